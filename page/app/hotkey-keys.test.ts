import { describe, expect, it } from "vitest";

import { acceleratorFromKey, displayTokens, isMacPlatform, type KeyPress } from "./hotkey-keys";

type Mods = Partial<Pick<KeyPress, "ctrlKey" | "metaKey" | "altKey" | "shiftKey">>;
const press = (key: string, code: string, mods: Mods = {}): KeyPress => ({
  key,
  code,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe("acceleratorFromKey", () => {
  const cases: [string, KeyPress, string | null][] = [
    ["Ctrl+Shift+G", press("G", "KeyG", { ctrlKey: true, shiftKey: true }), "CmdOrCtrl+Shift+G"],
    ["Meta+Shift+G", press("G", "KeyG", { metaKey: true, shiftKey: true }), "CmdOrCtrl+Shift+G"],
    ["Ctrl and Meta together", press("g", "KeyG", { ctrlKey: true, metaKey: true }), "CmdOrCtrl+G"],
    ["Alt+Shift+F12", press("F12", "F12", { altKey: true, shiftKey: true }), "Alt+Shift+F12"],
    [
      "Ctrl+Alt+Shift+ArrowUp",
      press("ArrowUp", "ArrowUp", { ctrlKey: true, altKey: true, shiftKey: true }),
      "CmdOrCtrl+Alt+Shift+Up",
    ],
    ["Ctrl+Digit5", press("5", "Digit5", { ctrlKey: true }), "CmdOrCtrl+5"],
    ["Ctrl+F24", press("F24", "F24", { ctrlKey: true }), "CmdOrCtrl+F24"],
    ["Ctrl+Backquote", press("`", "Backquote", { ctrlKey: true }), "CmdOrCtrl+`"],
    ["Ctrl+Backslash", press("\\", "Backslash", { ctrlKey: true }), "CmdOrCtrl+\\"],
    ["Alt+Space", press(" ", "Space", { altKey: true }), "Alt+Space"],
    // A German layout labels the US "Y" position "Z"; the physical code wins.
    ["non-US layout by code", press("z", "KeyY", { ctrlKey: true }), "CmdOrCtrl+Y"],
    ["Shift alone", press("Shift", "ShiftLeft", { shiftKey: true }), null],
    ["Control alone", press("Control", "ControlLeft", { ctrlKey: true }), null],
    ["Meta alone", press("Meta", "MetaLeft", { metaKey: true }), null],
    ["Alt alone, even with Shift held", press("Alt", "AltLeft", { altKey: true, shiftKey: true }), null],
    ["G without modifiers", press("g", "KeyG"), null],
    ["Ctrl+Numpad5", press("5", "Numpad5", { ctrlKey: true }), null],
    ["Ctrl+Tab", press("Tab", "Tab", { ctrlKey: true }), null],
    ["Ctrl+F25 is not a key name", press("F25", "F25", { ctrlKey: true }), null],
    ["Ctrl with no code", press("g", "", { ctrlKey: true }), null],
  ];
  it.each(cases)("%s", (_name, event, expected) => {
    expect(acceleratorFromKey(event)).toBe(expected);
  });
});

describe("displayTokens", () => {
  const cases: [string, boolean, string[]][] = [
    ["CmdOrCtrl+Shift+G", false, ["Ctrl", "⇧", "G"]],
    ["CmdOrCtrl+Shift+G", true, ["⌘", "⇧", "G"]],
    ["CmdOrCtrl+Alt+Shift+Up", false, ["Ctrl", "Alt", "⇧", "↑"]],
    ["CmdOrCtrl+Alt+Shift+Up", true, ["⌘", "⌥", "⇧", "↑"]],
    ["Control+Enter", true, ["⌃", "↵"]],
    ["Control+Down", false, ["Ctrl", "↓"]],
    ["Alt+Left+Right", false, ["Alt", "←", "→"]],
    ["Alt+Space", true, ["⌥", "Space"]],
    ["Alt+F12", false, ["Alt", "F12"]],
    ["", false, []],
  ];
  it.each(cases)("%s (mac %s)", (accelerator, mac, tokens) => {
    expect(displayTokens(accelerator, mac)).toEqual(tokens);
  });

  it("counts Mac, iPhone and iPad platforms as Mac", () => {
    expect(["MacIntel", "iPhone", "iPad", "Win32", "Linux x86_64"].map(isMacPlatform)).toEqual([
      true,
      true,
      true,
      false,
      false,
    ]);
  });
});
