import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeIpc, settle, type FakeIpc } from "../testing/fake-ipc";
import { createReadinessStore } from "./readiness";
import { defaultSettings, resetSettingsHandle } from "./settings";

let ipc: FakeIpc;
let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  resetSettingsHandle();
  ipc = installFakeIpc();
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  ipc.uninstall();
  warn.mockRestore();
});

async function startWith(stored?: unknown) {
  if (stored !== undefined) ipc.files.set("settings.json", { settings: stored });
  const store = createReadinessStore();
  await store.getState().init();
  await settle();
  return store;
}
const shortcutSent = () => ipc.callsOf("set_global_shortcut").map((a) => a.accelerator);
const warnings = () => warn.mock.calls.map((c: unknown[]) => c[0]);

describe("loading", () => {
  it.each([
    ["no file", undefined, {}, "CmdOrCtrl+Shift+G"],
    ["theme only", { theme: "dark" }, { theme: "dark" }, "CmdOrCtrl+Shift+G"],
    [
      "one distraction flag",
      { distractions: { focusMode: true } },
      { distractions: { focusMode: true } },
      "CmdOrCtrl+Shift+G",
    ],
    ["hotkey disabled", { hotkeyEnabled: false }, { hotkeyEnabled: false }, null],
    ["empty hotkey", { hotkey: "", hotkeyEnabled: true }, { hotkey: "" }, null],
    ["own hotkey", { hotkey: "Alt+F5" }, { hotkey: "Alt+F5" }, "Alt+F5"],
    ["unknown key kept", { futureFlag: 7 }, { futureFlag: 7 }, "CmdOrCtrl+Shift+G"],
    [
      "meetings kept",
      { meetingsEnabled: false, autoSurfaceLeadMinutes: 10, calendarFeeds: ["https://a.example/x.ics"] },
      { meetingsEnabled: false, autoSurfaceLeadMinutes: 10, calendarFeeds: ["https://a.example/x.ics"] },
      "CmdOrCtrl+Shift+G",
    ],
    ["a lead that is not a choice", { autoSurfaceLeadMinutes: 3 }, {}, "CmdOrCtrl+Shift+G"],
    ["a lead as text", { autoSurfaceLeadMinutes: "5" }, {}, "CmdOrCtrl+Shift+G"],
    ["a switch that is not a flag", { meetingsEnabled: "no" }, {}, "CmdOrCtrl+Shift+G"],
    ["addresses that are not a list", { calendarFeeds: "https://a.example/x.ics" }, {}, "CmdOrCtrl+Shift+G"],
    [
      "addresses that are not text dropped",
      { calendarFeeds: [7, "webcal://a.example/x.ics", null, { u: 1 }] },
      { calendarFeeds: ["webcal://a.example/x.ics"] },
      "CmdOrCtrl+Shift+G",
    ],
  ])("%s", async (_name, stored, expected, accelerator) => {
    const store = await startWith(stored);
    const s = store.getState();
    expect(s.settingsLoaded).toBe(true);
    expect(s.settings).toEqual({ ...defaultSettings(), ...expected });
    expect(shortcutSent()).toEqual([accelerator]);
    expect(ipc.callsOf("store.save")).toEqual([]);
    expect(ipc.callsOf("store.load")[0]).toEqual({
      path: "settings.json",
      options: { autoSave: true, defaults: {} },
    });
  });

  it("falls back to the defaults when the store cannot be opened, and retries on persist", async () => {
    ipc.on("store.load", () => {
      throw "permission denied";
    });
    const store = await startWith();
    expect(store.getState().settingsLoaded).toBe(true);
    expect(store.getState().settings).toEqual(defaultSettings());
    expect(shortcutSent()).toEqual(["CmdOrCtrl+Shift+G"]);
    store.getState().patchSettings({ theme: "light" });
    store.getState().patchSettings({ theme: "dark" });
    await settle();
    expect(warnings()).toEqual(["settings load failed", "settings persist failed", "settings persist failed"]);
    expect(ipc.callsOf("store.load")).toHaveLength(3);
    expect(store.getState().settings.theme).toBe("dark");
  });

  it("logs a refused hotkey and keeps the setting", async () => {
    ipc.on("set_global_shortcut", () => {
      throw "already registered";
    });
    const store = await startWith({ hotkey: "Alt+Q" });
    expect(warnings()).toEqual(["global shortcut apply failed"]);
    expect(store.getState().settings.hotkey).toBe("Alt+Q");
  });
});

describe("persisting", () => {
  it("writes the whole object after every change, unknown keys included", async () => {
    const store = await startWith({ legacy: "x", theme: "dark" });
    store.getState().patchSettings({ distractions: { focusMode: true } });
    await settle();
    const saved = ipc.files.get("settings.json") as { settings: Record<string, unknown> };
    expect(Object.keys(ipc.files.get("settings.json")!)).toEqual(["settings"]);
    expect(saved.settings).toEqual({
      ...defaultSettings(),
      legacy: "x",
      theme: "dark",
      distractions: { focusMode: true },
    });
  });

  it("leaves an unresolved device out of the file", async () => {
    const store = await startWith();
    store.getState().setDevices({ cameras: [], mics: [{ id: "m1", label: "Mic", kind: "mic" }], speakers: [] });
    store.getState().patchSettings({ onboarded: true });
    await settle();
    const saved = ipc.files.get("settings.json")!.settings as { defaultDevices: object };
    expect(saved.defaultDevices).toEqual({ mic: "m1" });
  });
});

// A settings file whose "settings" value is not an object: the defaults, a warning where the value
// is damaged rather than empty, and the next change replaces it with a whole object.
describe("a stored value that is not an object", () => {
  it.each([
    ["a string", "dark", true],
    ["an array", [{ onboarded: true }], true],
    ["a number", 7, true],
    ["a boolean", true, true],
    ["null", null, false],
    ["the empty string", "", false],
  ])("settings stored as %s load as the defaults", async (_name, stored, warns) => {
    const store = await startWith(stored);
    expect(store.getState().settingsLoaded).toBe(true);
    expect(store.getState().settings).toEqual(defaultSettings());
    expect(warnings()).toEqual(warns ? ["settings load failed"] : []);
    expect(shortcutSent()).toEqual(["CmdOrCtrl+Shift+G"]);

    store.getState().patchSettings({ theme: "light" });
    await settle();
    const saved = ipc.files.get("settings.json") as { settings: Record<string, unknown> };
    expect(saved.settings).toEqual({ ...defaultSettings(), theme: "light" });
    expect(ipc.callsOf("store.load")).toHaveLength(1); // the open store is reused for the save
  });
});
