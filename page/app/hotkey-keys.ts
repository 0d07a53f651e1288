// Hotkey text both ways: from a key press to an accelerator, and from an accelerator to key chips.

/** The subset of a key-down event the recorder reads. */
export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const BARE_MODIFIERS = new Set(["Control", "Alt", "Shift", "Meta"]);

const NAMED_CODES: Record<string, string> = {
  Space: "Space",
  Enter: "Enter",
  Backquote: "`",
  Minus: "-",
  Equal: "=",
  BracketLeft: "[",
  BracketRight: "]",
  Backslash: "\\",
  Semicolon: ";",
  Quote: "'",
  Comma: ",",
  Period: ".",
  Slash: "/",
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
};

/** The key's name from its physical position, so the keyboard layout never changes it. */
export function keyNameFromCode(code: string | undefined): string | null {
  if (!code) return null;
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1];
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1];
  m = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code);
  if (m) return code;
  return Object.hasOwn(NAMED_CODES, code) ? NAMED_CODES[code] : null;
}

/** The accelerator a key press stands for, or null when it is a bare modifier, unnamed or unmodified. */
export function acceleratorFromKey(e: KeyPress): string | null {
  if (BARE_MODIFIERS.has(e.key)) return null;
  const name = keyNameFromCode(e.code);
  if (!name) return null;
  const mods: string[] = [];
  if (e.ctrlKey || e.metaKey) mods.push("CmdOrCtrl");
  if (e.altKey) mods.push("Alt");
  if (e.shiftKey) mods.push("Shift");
  if (mods.length === 0) return null;
  return [...mods, name].join("+");
}

const MAC_TOKENS: Record<string, string> = {
  CmdOrCtrl: "⌘",
  Shift: "⇧",
  Alt: "⌥",
  Control: "⌃",
  Up: "↑",
  Down: "↓",
  Left: "←",
  Right: "→",
  Enter: "↵",
  Space: "Space",
};

const OTHER_TOKENS: Record<string, string> = {
  ...MAC_TOKENS,
  CmdOrCtrl: "Ctrl",
  Alt: "Alt",
  Control: "Ctrl",
};

export function isMacPlatform(platform: string): boolean {
  return /Mac|iPhone|iPad/.test(platform);
}

/** What the page's platform reports; the older field is the one every web view still fills. */
export function currentPlatform(): string {
  return typeof navigator === "undefined" ? "" : (navigator.platform ?? "");
}

/** One chip text per part of the accelerator; parts without a symbol show as themselves. */
export function displayTokens(accelerator: string, mac: boolean): string[] {
  if (!accelerator) return [];
  const table = mac ? MAC_TOKENS : OTHER_TOKENS;
  return accelerator
    .split("+")
    .filter((part) => part !== "")
    .map((part) => (Object.hasOwn(table, part) ? table[part] : part));
}
