// What the preflight view hands every check card. Kept apart from the card table so that the
// cards can import it without importing the table that imports them.
export interface CardProps {
  index: number;
  expanded: boolean;
  toggle: () => void;
}
