import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { installFakeIpc, settle, type FakeIpc } from "../testing/fake-ipc";
import { createReadinessStore } from "./readiness";
import { defaultSettings, resetSettingsHandle } from "./settings";

// A settings file whose "settings" value is not an object: the defaults, a warning where the value
// is damaged rather than empty, and the next change replaces it with a whole object.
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

it.each([
  ["a string", "dark", true],
  ["an array", [{ onboarded: true }], true],
  ["a number", 7, true],
  ["a boolean", true, true],
  ["null", null, false],
  ["the empty string", "", false],
])("settings stored as %s load as the defaults", async (_name, stored, warns) => {
  ipc.files.set("settings.json", { settings: stored });
  const store = createReadinessStore();
  await store.getState().init();
  await settle();
  expect(store.getState().settingsLoaded).toBe(true);
  expect(store.getState().settings).toEqual(defaultSettings());
  expect(warn.mock.calls.map((c: unknown[]) => c[0])).toEqual(warns ? ["settings load failed"] : []);
  expect(ipc.callsOf("set_global_shortcut").map((a) => a.accelerator)).toEqual(["CmdOrCtrl+Shift+G"]);

  store.getState().patchSettings({ theme: "light" });
  await settle();
  const saved = ipc.files.get("settings.json") as { settings: Record<string, unknown> };
  expect(saved.settings).toEqual({ ...defaultSettings(), theme: "light" });
  expect(ipc.callsOf("store.load")).toHaveLength(1); // the open store is reused for the save
});
