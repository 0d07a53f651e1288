import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

import { loadLater } from "../app/later";
import { HOST_EVENT } from "../host";
import packageJson from "../package.json?raw";
import { initialState, readinessStore } from "../store/readiness";
import { defaultSettings, resetSettingsHandle } from "../store/settings";
import type { DeviceInfo, Settings } from "../store/types";
import { installFakeIpc, settle, type FakeIpc } from "../testing/fake-ipc";
import { AppShell } from "./app-shell";
import { SettingsView } from "./settings-view";

vi.mock("../checks/lib/audio", () => ({
  sharedAudioContext: () => ({ state: "running", resume: () => Promise.resolve() }),
  existingAudioContext: () => null,
  dropAudioContext: () => {},
  holdAudioContext: () => () => {},
}));

let ipc: FakeIpc;
let warn: ReturnType<typeof vi.spyOn>;

// The page fetches its later parts once idle after its first paint; here they are in from the start.
beforeAll(() => loadLater());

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
  const onBack = vi.fn();
  const view = render(<SettingsView onBack={onBack} />);
  await act(settle);
  const row = (name: string) => view.container.querySelector<HTMLElement>(`.set-row[data-row="${name}"]`)!;
  return { ...view, onBack, row };
}

const stored = () => (ipc.files.get("settings.json")?.settings ?? {}) as Partial<Settings>;
const device = (kind: DeviceInfo["kind"], id: string): DeviceInfo => ({ id, label: `Device ${id}`, kind });

describe("settings view", () => {
  it("shows the sections as stored texts, the back button and the closing text with the build's version", async () => {
    const { container, getByLabelText, onBack } = await mount();
    const labels = Array.from(container.querySelectorAll(".set-label")).map((e) => e.textContent);
    expect(labels).toEqual(["Devices", "General", "Meetings", "Appearance", "In-call controls"]);
    fireEvent.click(getByLabelText("Back"));
    expect(onBack).toHaveBeenCalledTimes(1);
    const { version } = JSON.parse(packageJson);
    expect(container.querySelector(".set-about")!.innerHTML).toBe(
      `Onvela v${version}. Fully local: no accounts, no cloud, no telemetry.<br>Free, from the team behind Hushpanel.`,
    );
  });

  it("device rows follow the store's lists and store the choice", async () => {
    readinessStore.setState({ cameras: [device("camera", "c1"), device("camera", "c2")] });
    const { row } = await mount({ defaultDevices: { camera: "c2" } });
    const select = row("camera").querySelector("select")!;
    expect(select.className).toBe("btn ghost sm no-drag");
    expect(select.value).toBe("c2");
    expect(Array.from(select.options).map((o) => o.textContent)).toEqual(["Device c1", "Device c2"]);
    expect(row("mic").querySelector("select")).toBeNull();
    expect(row("mic").textContent).toContain("System default");

    fireEvent.change(Object.assign(select, { value: "c1" }));
    await act(settle);
    expect(readinessStore.getState().settings.defaultDevices.camera).toBe("c1");
    expect(stored().defaultDevices).toEqual({ camera: "c1" });
    expect(readinessStore.getState().results.camera.state).toBe("checking");

    // A microphone plugged in while the view is open shows up at once.
    const { cameras, speakers } = readinessStore.getState();
    await act(() => readinessStore.getState().setDevices({ cameras, speakers, mics: [device("mic", "m1")] }));
    expect(row("mic").querySelector("select")!.value).toBe("m1");
  });

  it("launch at login shows the stored value, then the host's answer, without storing it", async () => {
    let answer: (on: boolean) => void = () => {};
    ipc.on("autostart_enabled", () => new Promise((r) => (answer = r)));
    const { getByLabelText } = await mount({ autostart: false });
    const sw = getByLabelText("Launch at login");
    expect(sw.getAttribute("aria-checked")).toBe("false");
    await act(async () => {
      answer(true);
      await settle();
    });
    expect(sw.getAttribute("aria-checked")).toBe("true");
    expect(sw.classList.contains("on")).toBe(true);
    expect(readinessStore.getState().settings.autostart).toBe(false);
    expect(ipc.callsOf("store.set")).toEqual([]);
  });

  it("a failed first query keeps the stored position", async () => {
    ipc.on("autostart_enabled", () => {
      throw "no answer";
    });
    const { getByLabelText } = await mount({ autostart: true });
    expect(getByLabelText("Launch at login").getAttribute("aria-checked")).toBe("true");
  });

  const fails = (err: string) => () => {
    throw err;
  };
  const toggles: [string, () => unknown, () => unknown, boolean, boolean | undefined][] = [
    ["the host accepts: the setting follows", () => null, () => false, true, true],
    ["the host refuses: the switch shows the host's answer", fails("denied"), () => false, false, undefined],
    ["refused and the query fails too: back to the earlier position", fails("denied"), fails("gone"), false, undefined],
  ];
  it.each(toggles)("toggle: %s", async (_name, set, query, shown, saved) => {
    const { getByLabelText } = await mount({ autostart: false });
    ipc.on("set_autostart", set);
    ipc.on("autostart_enabled", query);
    const sw = getByLabelText("Launch at login");
    fireEvent.click(sw);
    expect(sw.getAttribute("aria-checked")).toBe("true");
    await act(settle);
    expect(ipc.callsOf("set_autostart")).toEqual([{ enabled: true }]);
    expect(sw.getAttribute("aria-checked")).toBe(String(shown));
    expect(stored().autostart).toBe(saved);
    expect(readinessStore.getState().settings.autostart).toBe(saved ?? false);
    if (saved === undefined) expect(warn).toHaveBeenCalledWith("autostart toggle failed", "denied");
  });

  it("Try it opens the companion page with the referral; a failure is only logged", async () => {
    const { getByText } = await mount();
    fireEvent.click(getByText("Try it"));
    await act(settle);
    const url = new URL(String(ipc.callsOf("open_external_url")[0].url));
    expect(url.protocol).toBe("https:");
    expect(url.searchParams.get("ref")).toBe("onvela");
    ipc.on("open_external_url", () => {
      throw "no browser";
    });
    fireEvent.click(getByText("Try it"));
    await act(settle);
    expect(warn).toHaveBeenCalledWith("open url failed", "no browser");
  });
});

describe("theme control", () => {
  it("marks the stored theme and applies a pressed one at once", async () => {
    Object.defineProperty(navigator, "mediaDevices", {
      configurable: true,
      value: Object.assign(new EventTarget(), { enumerateDevices: async () => [] }),
    });
    // Not onboarded, so no check runs behind the settings view.
    ipc.files.set("settings.json", { settings: { theme: "light" } });
    const { getByText, container } = render(<AppShell />);
    await act(settle);
    await act(() => {
      window.dispatchEvent(new CustomEvent(HOST_EVENT, { detail: { event: "open-settings", payload: null } }));
    });
    const pressedOf = () =>
      Array.from(container.querySelectorAll('.seg[aria-label="Theme"] button.on')).map((b) => b.textContent);
    const theme = () => document.documentElement.dataset.theme;
    expect(pressedOf()).toEqual(["Light"]);
    expect(theme()).toBe("light");
    fireEvent.click(getByText("Dark"));
    expect(theme()).toBe("dark");
    expect(pressedOf()).toEqual(["Dark"]);
    await act(settle);
    expect(stored().theme).toBe("dark");
    fireEvent.click(getByText("System"));
    expect(theme()).toBe(window.matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light");
  });
});
