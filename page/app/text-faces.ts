// The page's text faces, in before its first drawing. The document preloads them, but a page laid
// out while one is still decoding draws that text in a fallback face (the faces are "swap"), and the
// engine then keeps the system's bold and serif faces loaded in the page's process for good. The
// first drawing waits for them, though never long: a face that cannot load must not keep the page
// from starting.

/** The weights of the text face that the styles ask for (550 and the like match the next one). */
export const TEXT_WEIGHTS = [400, 500, 600, 700, 800] as const;
/** How long the first drawing waits for the faces at most. */
export const TEXT_FACES_WAIT_MS = 1000;

/** The part of the document's FontFaceSet this needs. */
export interface FaceLoader {
  load(font: string): Promise<unknown>;
}

/** Resolves once every weight of the text face has loaded or failed, or after `waitMs`. */
export function textFacesReady(fonts: FaceLoader | undefined, waitMs = TEXT_FACES_WAIT_MS): Promise<void> {
  if (!fonts) return Promise.resolve();
  const loads = TEXT_WEIGHTS.map((weight) => fonts.load(`${weight} 1em Figtree`).catch(() => undefined));
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cap = new Promise<void>((resolve) => (timer = setTimeout(resolve, waitMs)));
  return Promise.race([Promise.all(loads).then(() => undefined), cap]).finally(() => clearTimeout(timer));
}
