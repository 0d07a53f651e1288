// Parts of the page its first frame does not need, kept out of the start script: each is fetched
// once, when first wanted or when the page is idle after its first paint (so it is in by then).
import { useEffect, useState } from "preact/hooks";

export interface Later<T> {
  /** The part's module once it is in; undefined before. */
  readonly loaded: T | undefined;
  /** Fetches the part (once; a failed fetch is tried again at the next call). */
  load(): Promise<T>;
}

const parts: Later<unknown>[] = [];

/** `whenIdle`: fetched with the others once the page is idle; otherwise only when first wanted. */
export function later<T>(fetch: () => Promise<T>, whenIdle = true): Later<T> {
  let loaded: T | undefined;
  let pending: Promise<T> | undefined;
  const part: Later<T> = {
    get loaded() {
      return loaded;
    },
    load() {
      pending ??= fetch().then(
        (m) => (loaded = m),
        (err: unknown) => {
          pending = undefined;
          throw err;
        },
      );
      return pending;
    },
  };
  if (whenIdle) parts.push(part);
  return part;
}

/** Fetches every idle-time part not yet in; the page calls it once idle after its first paint. */
export function loadLater(): Promise<unknown> {
  return Promise.allSettled(parts.map((p) => p.load()));
}

/** The part's module for a render: undefined until it is in, and the caller is drawn again then. */
export function useLater<T>(part: Later<T>): T | undefined {
  const [, arrived] = useState(0);
  const loaded = part.loaded;
  useEffect(() => {
    if (loaded) return;
    let gone = false;
    part.load().then(
      () => gone || arrived((n) => n + 1),
      () => {},
    );
    return () => {
      gone = true;
    };
  }, [loaded, part]);
  return loaded;
}

/** A later part's own style rules, in force from the moment its module runs. */
export function addStyles(...sheets: string[]): void {
  const style = document.createElement("style");
  style.textContent = sheets.join("\n");
  document.head.appendChild(style);
}
