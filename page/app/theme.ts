// The document's look: the Windows frame mark and the light or dark theme.
import type { Theme } from "../store/types";

/** Marks the document for the Windows frame; every other platform keeps the plain one. */
export function markOs(userAgent: string, root: HTMLElement = document.documentElement): void {
  if (userAgent.includes("Windows")) root.setAttribute("data-os", "windows");
}

const DARK_QUERY = "(prefers-color-scheme: dark)";

function darkQuery(): MediaQueryList | null {
  return typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : null;
}

export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  const dark = theme === "dark" || (theme === "system" && darkQuery()?.matches === true);
  root.setAttribute("data-theme", dark ? "dark" : "light");
}

/** Applies the theme now and, for "system", again on every change of the OS setting. */
export function followTheme(theme: Theme, root: HTMLElement = document.documentElement): () => void {
  applyTheme(theme, root);
  const query = theme === "system" ? darkQuery() : null;
  if (!query || typeof query.addEventListener !== "function") return () => {};
  const onChange = () => applyTheme(theme, root);
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}
