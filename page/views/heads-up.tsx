// The heads-up line above the cards: remarks about the computer itself, and for banners a way into
// the system's notification settings. Nothing is drawn without notes.
import { commands } from "../host";
import type { HeadsUpNote } from "../store/types";
import { useReadiness } from "../store/use-readiness";

export function HeadsUp() {
  const notes = useReadiness((s) => s.headsUp);
  if (notes.length === 0) return null;
  return (
    <ul class="heads-up fade-in" aria-label="Heads-up">
      {notes.map((note) => (
        <li class="hu-row" key={note.id} data-note={note.id}>
          <span class="hu-text">{note.text}</span>
          {note.action && <ActionButton {...note.action} />}
        </li>
      ))}
    </ul>
  );
}

function ActionButton({ label, pane }: NonNullable<HeadsUpNote["action"]>) {
  // As with the other settings openers, a pane that cannot be opened is simply not opened.
  return (
    <button
      type="button"
      class="btn ghost sm no-drag"
      onClick={() => void commands.openPrivacySettings(pane).catch(() => {})}
    >
      {label}
    </button>
  );
}
