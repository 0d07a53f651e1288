import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { initialState, readinessStore } from "../store/readiness";
import { defaultSettings, resetSettingsHandle } from "../store/settings";
import type { Settings } from "../store/types";
import { installFakeIpc, settle, type FakeIpc } from "../testing/fake-ipc";
import { HOTKEY_UNAVAILABLE } from "../app/hotkey-apply";
import { HotkeyRecorder } from "./hotkey-recorder";

let ipc: FakeIpc;
let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  resetSettingsHandle();
  ipc = installFakeIpc();
  readinessStore.setState(initialState());
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(async () => {
  await act(() => cleanup());
  ipc.uninstall();
  warn.mockRestore();
});

async function mount(settings: Partial<Settings> = {}) {
  readinessStore.setState({ settings: { ...defaultSettings(), ...settings }, settingsLoaded: true });
  const view = render(<HotkeyRecorder mac={false} />);
  const button = view.getByLabelText(/^Change global hotkey, /) as HTMLButtonElement;
  const toggle = view.getByRole("switch");
  const chips = () => Array.from(button.querySelectorAll(".kbd")).map((k) => k.textContent);
  const error = () => view.container.querySelector(".sr-desc.error")?.textContent ?? null;
  const desc = () => view.container.querySelector(".sr-desc")!.textContent;
  const recording = () => button.classList.contains("recording");
  return { ...view, button, toggle, chips, error, desc, recording };
}

/** Presses a key on a focused element, as the user would; returns whether anything past the recorder saw it. */
async function press(key: string, code: string, mods: KeyboardEventInit = {}) {
  const reached = vi.fn();
  document.addEventListener("keydown", reached);
  const event = new KeyboardEvent("keydown", { key, code, bubbles: true, cancelable: true, ...mods });
  await act(() => {
    document.body.dispatchEvent(event);
  });
  await act(settle);
  document.removeEventListener("keydown", reached);
  return { prevented: event.defaultPrevented, reached: reached.mock.calls.length > 0 };
}

const stored = () => (ipc.files.get("settings.json")?.settings ?? {}) as Partial<Settings>;
const shortcuts = () => ipc.callsOf("set_global_shortcut").map((a) => a.accelerator);

describe("hotkey recorder", () => {
  it("records a combination: every key is held back, bare and unlisted keys are ignored", async () => {
    const r = await mount();
    expect(r.chips()).toEqual(["Ctrl", "⇧", "G"]);
    // The accessible name carries the chips it shows, as a voice user would read them.
    expect(r.button.getAttribute("aria-label")).toBe("Change global hotkey, Ctrl ⇧ G");
    expect(r.desc()).toBe("Summon the check from anywhere.");
    fireEvent.click(r.button);
    await act(settle);
    expect(r.button.getAttribute("aria-label")).toBe("Change global hotkey, Recording…");
    expect(r.recording()).toBe(true);
    expect(r.button.textContent).toBe("Recording…");
    expect(r.desc()).toBe("Press a key combination…");

    for (const [key, code, mods] of [
      ["Shift", "ShiftLeft", { shiftKey: true }],
      ["g", "KeyG", {}],
      ["5", "Numpad5", { ctrlKey: true }],
      ["Tab", "Tab", { ctrlKey: true }],
    ] as const) {
      expect(await press(key, code, mods)).toEqual({ prevented: true, reached: false });
    }
    expect(shortcuts()).toEqual([]);
    expect(r.recording()).toBe(true);

    await press("ArrowUp", "ArrowUp", { ctrlKey: true, altKey: true, shiftKey: true });
    expect(shortcuts()).toEqual(["CmdOrCtrl+Alt+Shift+Up"]);
    expect(r.recording()).toBe(false);
    expect(r.chips()).toEqual(["Ctrl", "Alt", "⇧", "↑"]);
    expect(stored()).toMatchObject({ hotkey: "CmdOrCtrl+Alt+Shift+Up", hotkeyEnabled: true });
    // Recording is over: keys reach the page again.
    expect(await press("a", "KeyA")).toEqual({ prevented: false, reached: true });
  });

  it("a refused combination shows the message, keeps the settings and keeps recording", async () => {
    ipc.on("set_global_shortcut", (a) => {
      if (a.accelerator === "Alt+F4") throw "hotkey taken";
      return null;
    });
    const r = await mount({ hotkey: "Alt+F1" });
    fireEvent.click(r.button);
    await act(settle);
    await press("F4", "F4", { altKey: true });
    expect(r.error()).toBe(HOTKEY_UNAVAILABLE);
    expect(HOTKEY_UNAVAILABLE).toBe("That shortcut is unavailable — it may be taken by another app.");
    expect(warn).toHaveBeenCalledWith("global shortcut registration failed", "hotkey taken");
    expect(r.recording()).toBe(true);
    expect(readinessStore.getState().settings.hotkey).toBe("Alt+F1");
    expect(ipc.callsOf("store.set")).toEqual([]);

    await press("F5", "F5", { altKey: true });
    expect(r.error()).toBeNull();
    expect(r.recording()).toBe(false);
    expect(stored().hotkey).toBe("Alt+F5");
  });

  it("Escape ends recording and sends nothing", async () => {
    const r = await mount({ hotkey: "Alt+F1" });
    fireEvent.click(r.button);
    await act(settle);
    expect((await press("Escape", "Escape")).prevented).toBe(true);
    expect(r.recording()).toBe(false);
    expect(shortcuts()).toEqual([]);
    expect(readinessStore.getState().settings.hotkey).toBe("Alt+F1");
  });

  it.each(["Backspace", "Delete"])(
    "%s restores and enables the default, also after the switch went off mid-recording",
    async (key) => {
      const r = await mount({ hotkey: "Alt+F1" });
      fireEvent.click(r.button);
      await act(settle);
      fireEvent.click(r.toggle);
      await act(settle);
      expect(r.button.disabled).toBe(true);
      expect(r.recording()).toBe(true);
      await press(key, key);
      expect(r.recording()).toBe(false);
      expect(shortcuts()).toEqual([null, "CmdOrCtrl+Shift+G"]);
      expect(stored()).toMatchObject({ hotkey: "CmdOrCtrl+Shift+G", hotkeyEnabled: true });
      expect(r.toggle.getAttribute("aria-checked")).toBe("true");
    },
  );

  it("the switch registers first and stores only what the host accepted", async () => {
    const r = await mount({ hotkey: "Alt+F1" });
    fireEvent.click(r.toggle);
    await act(settle);
    expect(shortcuts()).toEqual([null]);
    expect(stored().hotkeyEnabled).toBe(false);
    expect(r.toggle.getAttribute("aria-checked")).toBe("false");
    expect(r.toggle.classList.contains("on")).toBe(false);
    // Off: the button is dimmed and cannot start recording, but still shows the chips.
    expect(r.button.disabled).toBe(true);
    expect(r.chips()).toEqual(["Alt", "F1"]);

    ipc.on("set_global_shortcut", () => {
      throw "grab failed";
    });
    fireEvent.click(r.toggle);
    await act(settle);
    expect(shortcuts()).toEqual([null, "Alt+F1"]);
    expect(r.error()).toBe(HOTKEY_UNAVAILABLE);
    expect(r.toggle.getAttribute("aria-checked")).toBe("false");
    expect(readinessStore.getState().settings.hotkeyEnabled).toBe(false);

    ipc.on("set_global_shortcut", () => null);
    fireEvent.click(r.toggle);
    await act(settle);
    expect(r.error()).toBeNull();
    expect(r.toggle.classList.contains("on")).toBe(true);
    expect(stored().hotkeyEnabled).toBe(true);
  });

  it("pressing the recorder button clears the message and toggles recording", async () => {
    ipc.on("set_global_shortcut", () => {
      throw "no";
    });
    const r = await mount();
    fireEvent.click(r.toggle);
    await act(settle);
    expect(r.error()).not.toBeNull();
    fireEvent.click(r.button);
    await act(settle);
    expect(r.error()).toBeNull();
    expect(r.recording()).toBe(true);
    fireEvent.click(r.button);
    await act(settle);
    expect(r.recording()).toBe(false);
  });
});
