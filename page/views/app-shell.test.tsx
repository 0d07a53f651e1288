import { act, cleanup, fireEvent, render, waitFor } from "@testing-library/preact";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

import { loadLater } from "../app/later";
import { HOST_EVENT } from "../host";
import { initialState, readinessStore } from "../store/readiness";
import { resetSettingsHandle } from "../store/settings";
import type { CheckId, CheckState } from "../store/types";
import { installFakeIpc, settle, type FakeIpc } from "../testing/fake-ipc";
import { AppShell, onboardingPart } from "./app-shell";
import { markOs } from "../app/theme";
import { runNoiseCheck } from "../checks/noise";

// Cards that only report how the shell binds them, so the flow is tested without measurements.
vi.mock("./cards", async () => {
  const { CHECK_IDS } = await import("../store/types");
  const cards = Object.fromEntries(
    CHECK_IDS.map((id) => [
      id,
      ({ expanded, toggle }: { expanded: boolean; toggle: () => void }) => (
        <button type="button" class="stub-card" data-id={id} data-expanded={String(expanded)} onClick={toggle} />
      ),
    ]),
  );
  return { checkCards: cards };
});

const resume = vi.fn(() => Promise.resolve());
const drop = vi.fn();
let audioCreated = false;
vi.mock("../checks/lib/audio", () => ({
  micConstraints: () => ({ audio: true }),
  sharedAudioContext: () => ({ state: "running", resume }),
  existingAudioContext: () => (audioCreated ? { state: "running", resume } : null),
  dropAudioContext: () => drop(),
  holdAudioContext: () => () => {},
}));

// The page fetches its later parts once idle after its first paint; here they are in from the start.
beforeAll(() => Promise.all([loadLater(), onboardingPart.load()]));

let ipc: FakeIpc;
const store = () => readinessStore.getState();
const calls = () => ipc.calls.map((c) => c.cmd).filter((c) => c.startsWith("window."));
const hostEvent = (event: string) =>
  act(() => {
    window.dispatchEvent(new CustomEvent(HOST_EVENT, { detail: { event, payload: null } }));
  });

beforeEach(() => {
  resetSettingsHandle();
  ipc = installFakeIpc();
  readinessStore.setState(initialState());
  resume.mockClear();
  drop.mockClear();
  audioCreated = false;
  Object.defineProperty(navigator, "mediaDevices", {
    configurable: true,
    value: Object.assign(new EventTarget(), {
      enumerateDevices: async () => [{ kind: "videoinput", label: "", deviceId: "c1" }],
      getUserMedia: async () => ({ getTracks: () => [] }),
    }),
  });
});
afterEach(async () => {
  await act(() => cleanup());
  ipc.uninstall();
  vi.useRealTimers();
});

async function start(stored?: Record<string, unknown>) {
  if (stored) ipc.files.set("settings.json", { settings: stored });
  const view = render(<AppShell />);
  await act(settle);
  const shell = view.container.querySelector<HTMLElement>(".app-shell")!;
  return { ...view, shell };
}

const expanded = (root: HTMLElement) =>
  Array.from(root.querySelectorAll<HTMLElement>(".stub-card[data-expanded=true]")).map((e) => e.dataset.id);

const tick = (ms: number) =>
  act(() => {
    vi.advanceTimersByTime(ms);
  });

async function finish(states: Partial<Record<CheckId, CheckState>>) {
  await act(() => {
    for (const [id, state] of Object.entries(states)) {
      store().setResult({ id: id as CheckId, title: store().results[id as CheckId].title, state });
    }
  });
}

describe("start-up and view flow", () => {
  it("a first start shows and focuses the window on onboarding, then lists the devices", async () => {
    const { shell } = await start();
    expect(shell.dataset.view).toBe("onboarding");
    expect(calls()).toEqual(["window.show", "window.set_focus"]);
    expect(shell.querySelector("[aria-label=Settings]")).toBeNull();
    expect(ipc.callsOf("set_global_shortcut")).toEqual([{ accelerator: "CmdOrCtrl+Shift+G" }]);
    // The device listing would hold up the settings, and so the window: it comes after both.
    expect(store().cameras).toEqual([]);
    await act(() => new Promise((r) => setTimeout(r, 0)));
    await act(settle);
    expect(store().cameras.map((d) => d.label)).toEqual(["Camera 1"]);
  });

  it("an onboarded start goes to preflight without showing the window", async () => {
    const { shell } = await start({ onboarded: true });
    expect(shell.dataset.view).toBe("preflight");
    expect(calls()).toEqual([]);
    expect(shell.querySelectorAll(".stub-card")).toHaveLength(5);
  });

  it("run-preflight during loading starts a run; the late load leaves the view alone", async () => {
    let release: (answer: [unknown, boolean]) => void = () => {};
    ipc.on("store.get", () => new Promise((r) => (release = r)));
    const { shell } = await start();
    expect(shell.dataset.view).toBe("loading");
    expect(shell.querySelector(".pop-inner")!.childElementCount).toBe(0);
    await hostEvent("run-preflight");
    expect(shell.dataset.view).toBe("preflight");
    expect(ipc.callsOf("set_tray_state").at(-1)).toEqual({ state: "checking" });
    await act(async () => {
      release([{ theme: "light" }, true]);
      await settle();
    });
    expect(store().settings.theme).toBe("light");
    expect(shell.dataset.view).toBe("preflight");
    expect(calls()).toEqual(["window.show", "window.set_focus"]);
  });

  it("open-settings works from onboarding, and Back leads to preflight while still not onboarded", async () => {
    const { shell, getByLabelText } = await start();
    await hostEvent("open-settings");
    expect(shell.dataset.view).toBe("settings");
    fireEvent.click(getByLabelText("Back"));
    await act(settle);
    expect(shell.dataset.view).toBe("preflight");
    expect(store().settings.onboarded).toBe(false);
    await hostEvent("open-settings");
    await hostEvent("run-preflight");
    expect(shell.dataset.view).toBe("preflight");
    expect(store().overall).toBe("checking");
  });

  it("the settings button toggles between settings and preflight", async () => {
    const { shell, getByLabelText } = await start({ onboarded: true });
    const gear = getByLabelText("Settings");
    expect(gear.getAttribute("title")).toBe("Settings");
    fireEvent.click(gear);
    await act(settle);
    expect(shell.dataset.view).toBe("settings");
    fireEvent.click(getByLabelText("Settings"));
    await act(settle);
    expect(shell.dataset.view).toBe("preflight");
  });

  it("finishing onboarding persists onboarded and runs the first check", async () => {
    const { shell, getByText, getAllByText } = await start();
    // The first check opens only once camera and microphone access are both granted.
    for (const allow of getAllByText("Allow")) fireEvent.click(allow);
    await act(settle);
    fireEvent.click(getByText("Run my first check"));
    await act(settle);
    expect(shell.dataset.view).toBe("preflight");
    expect(store().overall).toBe("checking");
    expect((ipc.files.get("settings.json")?.settings as { onboarded: boolean }).onboarded).toBe(true);
  });

  it("close hides the window; the strip drags only from outside controls with the primary button", async () => {
    const { shell, getByLabelText } = await start({ onboarded: true });
    fireEvent.click(getByLabelText("Close"));
    fireEvent.mouseDown(shell.querySelector(".ts-name")!, { button: 0 });
    fireEvent.mouseDown(shell.querySelector(".ts-name")!, { button: 2 });
    fireEvent.mouseDown(getByLabelText("Close"), { button: 0 });
    await act(settle);
    expect(calls()).toEqual(["window.hide", "window.start_dragging"]);
  });
});

/** One noise run that finds audio held back, as a web view holding audio until a gesture leaves it. */
async function noiseHeldBack() {
  runNoiseCheck([store().tokens.noise, "granted", false, false, undefined], new AbortController().signal, {
    write: (r) => store().setResult(r),
    audioContext: async () => ({ state: "suspended" }) as never,
    getUserMedia: async () => ({ getTracks: () => [] }) as unknown as MediaStream,
  });
  await act(settle);
}

describe("celebration and expansion", () => {
  it("a ready run celebrates once: 1700 ms in, 450 ms out; a re-check does not celebrate again", async () => {
    vi.useFakeTimers();
    const { shell } = await start({ onboarded: true });
    await act(() => store().runPreflight());
    await finish({ camera: "pass", mic: "pass", noise: "pass", speaker: "pass", network: "pass" });
    const takeover = () => shell.querySelector(".takeover");
    expect(takeover()?.className).toBe("takeover");
    expect(takeover()?.textContent).toContain("READY");
    expect(store().pendingCelebrate).toBe(false);
    await tick(1699);
    expect(takeover()?.className).toBe("takeover");
    await tick(1);
    expect(takeover()?.className).toBe("takeover out");
    await tick(449);
    expect(takeover()).not.toBeNull();
    await tick(1);
    expect(takeover()).toBeNull();

    await act(() => store().recheck("network"));
    await finish({ network: "pass" });
    expect(takeover()).toBeNull();
  });

  it("a replay restarts the takeover, cancelling the earlier timers; leaving ready hides it at once", async () => {
    vi.useFakeTimers();
    const { shell } = await start({ onboarded: true });
    await finish({ camera: "pass", mic: "pass", noise: "pass", speaker: "pass", network: "pass" });
    const takeover = () => shell.querySelector(".takeover");
    await tick(1000);
    const hero = shell.querySelector<HTMLElement>(".hero-light")!;
    expect(hero.title).toBe("Replay");
    fireEvent.click(hero);
    await tick(1000);
    expect(takeover()?.className).toBe("takeover"); // the first pair would have faded by now
    await tick(500);
    expect(takeover()?.className).toBe("takeover out");
    fireEvent.click(hero);
    await act(settle);
    expect(takeover()?.className).toBe("takeover");
    await act(() => store().recheck("camera"));
    expect(takeover()).toBeNull();
    fireEvent.click(shell.querySelector<HTMLElement>(".hero-light")!);
    await act(settle);
    expect(takeover()).toBeNull(); // no replay while not ready
  });

  it.each([
    [
      "not-ready opens the first blocking card",
      { camera: "pass", mic: "needs-permission", speaker: "fail" },
      ["mic"],
      false,
    ],
    [
      "almost opens the first untested card",
      { camera: "pass", mic: "untested", speaker: "untested", network: "pass" },
      ["mic"],
      false,
    ],
    [
      "notes opens the first warning and celebrates",
      { camera: "pass", mic: "pass", speaker: "warn", network: "warn" },
      ["speaker"],
      true,
    ],
    ["a noise warning opens nothing", { noise: "warn", speaker: "warn", camera: "pass" }, [], true],
  ] as const)("%s", async (_, states, open, celebrates) => {
    const { shell } = await start({ onboarded: true });
    await act(() => store().runPreflight());
    const allPass = { camera: "pass", mic: "pass", noise: "pass", speaker: "pass", network: "pass" } as const;
    const all: Partial<Record<CheckId, CheckState>> = { ...allPass, ...states };
    await finish(all);
    expect(expanded(shell)).toEqual(open);
    expect(shell.querySelector(".takeover") !== null).toBe(celebrates);
    expect(store().pendingCelebrate).toBe(!celebrates);
  });

  it("an almost run celebrates later when the remaining tests pass", async () => {
    const { shell } = await start({ onboarded: true });
    await act(() => store().runPreflight());
    await finish({ camera: "pass", mic: "untested", noise: "pass", speaker: "untested", network: "pass" });
    expect(shell.querySelector(".takeover")).toBeNull();
    await finish({ mic: "pass", speaker: "pass" });
    expect(shell.querySelector(".takeover")).not.toBeNull();
    expect(shell.dataset.app).toBe("ready");
  });

  it("keeps at most one card open and toggles it shut", async () => {
    const { shell } = await start({ onboarded: true });
    const cardOf = (id: string) => shell.querySelector<HTMLElement>(`.stub-card[data-id=${id}]`)!;
    fireEvent.click(cardOf("camera"));
    await act(settle);
    expect(expanded(shell)).toEqual(["camera"]);
    fireEvent.click(cardOf("network"));
    await act(settle);
    expect(expanded(shell)).toEqual(["network"]);
    fireEvent.click(cardOf("network"));
    fireEvent.click(cardOf("noise"));
    await act(settle);
    expect(expanded(shell)).toEqual([]);
  });
});

describe("a card the user opened and the runs that end", () => {
  const cardOf = (shell: HTMLElement, id: CheckId) => shell.querySelector<HTMLElement>(`.stub-card[data-id=${id}]`)!;
  // What an engine with no devices settles on: the rule would open the failing camera card.
  const besideNoise = { camera: "fail", mic: "untested", speaker: "untested", network: "pass" } as const;
  const noDevices = { ...besideNoise, noise: "skipped" } as const;

  it("the first press on a card opens it, and the noise re-run it causes leaves it open", async () => {
    const { shell } = await start({ onboarded: true });
    await noiseHeldBack();
    await finish(besideNoise);
    expect(store().overall).toBe("checking");
    const before = store().tokens.noise;
    fireEvent.pointerDown(cardOf(shell, "mic"));
    fireEvent.click(cardOf(shell, "mic"));
    await act(settle);
    expect(store().tokens.noise).toBe(before + 1);
    await finish({ noise: "skipped" });
    expect(store().overall).toBe("not-ready");
    expect(expanded(shell)).toEqual(["mic"]);
    expect(store().pendingCelebrate).toBe(true);
  });

  it.each([
    ["not-ready keeps the user's card", ["network"], noDevices, ["network"], false],
    [
      "ready-with-notes celebrates and keeps the user's card",
      ["mic"],
      { camera: "warn", mic: "pass", noise: "pass", speaker: "pass", network: "pass" },
      ["mic"],
      true,
    ],
    ["with the user's card closed again, the rule opens its own", ["network", "network"], noDevices, ["camera"], false],
  ] as const)("the start-up run's end: %s", async (_, clicks, states, open, celebrates) => {
    const { shell } = await start({ onboarded: true });
    for (const id of clicks) fireEvent.click(cardOf(shell, id));
    await act(settle);
    await finish(states);
    expect(expanded(shell)).toEqual(open);
    expect(shell.querySelector(".takeover") !== null).toBe(celebrates);
  });

  it.each([
    ["the footer's Re-check", (shell: HTMLElement) => fireEvent.click(shell.querySelector(".gr-foot button")!)],
    ["the tray's or the hotkey's run-preflight", () => hostEvent("run-preflight")],
    ["the fix card's Re-check", (shell: HTMLElement) => fireEvent.click(shell.querySelector(".fc-actions button")!)],
  ])("after %s the rule opens the card that needs the user", async (_, rerun) => {
    const { shell } = await start({ onboarded: true });
    await finish(noDevices);
    expect(expanded(shell)).toEqual(["camera"]);
    fireEvent.click(cardOf(shell, "network"));
    await act(settle);
    expect(expanded(shell)).toEqual(["network"]);
    await rerun(shell);
    await act(settle);
    expect(store().overall).toBe("checking");
    await finish(noDevices);
    expect(expanded(shell)).toEqual(["camera"]);
  });
});

describe("page surroundings", () => {
  // A start in the tray lists no devices: the listing keeps the engine's device monitor running.
  it.each([
    ["the lists arrive", true],
    ["the listing never answers (a second at most)", false],
  ])("hidden at start, devices are listed once shown, and the run that shows it waits: %s", async (_, answers) => {
    let hidden = true;
    Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
    const waiting: ((list: unknown[]) => void)[] = [];
    const listed = () => waiting.length;
    Object.defineProperty(navigator, "mediaDevices", {
      configurable: true,
      value: Object.assign(new EventTarget(), {
        enumerateDevices: () => new Promise((r) => waiting.push(r)),
        getUserMedia: async () => ({ getTracks: () => [] }),
      }),
    });
    try {
      await start({ onboarded: true });
      await act(() => new Promise((r) => setTimeout(r, 20)));
      expect(listed()).toBe(0);

      hidden = false;
      await act(() => {
        document.dispatchEvent(new Event("visibilitychange"));
      });
      await hostEvent("run-preflight");
      await waitFor(() => expect(listed()).toBeGreaterThan(0));
      expect(store().overall).toBe("idle");
      if (answers) {
        await act(async () => {
          waiting.forEach((answer) => answer([{ kind: "videoinput", label: "Desk cam", deviceId: "c1" }]));
          await settle();
        });
        expect(store().cameras.map((d) => d.label)).toEqual(["Desk cam"]);
        expect(store().overall).toBe("checking");
      } else {
        await waitFor(() => expect(store().overall).toBe("checking"), { timeout: 2000 });
      }
    } finally {
      hidden = false;
    }
  });

  it("mirrors the document's visibility into paused; hidden, the audio device is let go", async () => {
    await start({ onboarded: true });
    audioCreated = true;
    let hidden = true;
    Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
    await act(() => {
      document.dispatchEvent(new Event("visibilitychange"));
    });
    expect(store().paused).toBe(true);
    expect(drop).toHaveBeenCalledTimes(1);
    hidden = false;
    await act(() => {
      document.dispatchEvent(new Event("visibilitychange"));
    });
    expect(store().paused).toBe(false);
    expect(drop).toHaveBeenCalledTimes(1);
  });

  it("asks for the heads-up when shown, at every run and each time the window comes back into view", async () => {
    let hidden = false;
    Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
    const asks = () => ipc.callsOf("computer_state").length;
    const { shell } = await start({ onboarded: true });
    expect(asks()).toBe(1);
    expect(shell.querySelector(".heads-up")).toBeNull();

    ipc.on("computer_state", () => ({ onBattery: true, batteryPercent: 12 }));
    await hostEvent("run-preflight");
    await act(settle);
    expect(asks()).toBe(2);
    expect(shell.querySelector(".heads-up")!.textContent).toBe("Battery at 12 % — plug in before the call.");

    ipc.on("computer_state", () => ({ onBattery: false, batteryPercent: 12 }));
    for (const now of [true, false]) {
      hidden = now;
      await act(() => {
        document.dispatchEvent(new Event("visibilitychange"));
      });
    }
    await act(settle);
    expect(asks()).toBe(3);
    expect(shell.querySelector(".heads-up")).toBeNull();

    act(() => {
      for (const id of ["camera", "mic", "noise", "speaker", "network"] as CheckId[]) {
        store().setResult({ id, title: id, state: "pass" });
      }
    });
    fireEvent.click(shell.querySelector<HTMLButtonElement>(".gr-foot .btn")!);
    expect(asks()).toBe(4);
    expect(ipc.callsOf("set_tray_state").at(-1)).toEqual({ state: "checking" });
  });

  it("applies the theme at once and follows the OS only while on system", async () => {
    let dark = true;
    const listeners = new Set<() => void>();
    vi.spyOn(window, "matchMedia").mockImplementation(
      () =>
        ({
          get matches() {
            return dark;
          },
          addEventListener: (_: string, l: () => void) => listeners.add(l),
          removeEventListener: (_: string, l: () => void) => listeners.delete(l),
        }) as unknown as MediaQueryList,
    );
    const root = document.documentElement;
    await start({ onboarded: true });
    expect(root.dataset.theme).toBe("dark");
    dark = false;
    await act(() => listeners.forEach((l) => l()));
    expect(root.dataset.theme).toBe("light");
    await act(() => store().patchSettings({ theme: "dark" }));
    expect(root.dataset.theme).toBe("dark");
    expect(listeners.size).toBe(0);
    vi.restoreAllMocks();
  });

  it("the first gesture, even on Close, resumes audio and re-checks noise held back by it, once", async () => {
    const { shell } = await start({ onboarded: true });
    await noiseHeldBack();
    audioCreated = true;
    const before = store().tokens.noise;
    fireEvent.pointerDown(shell.querySelector("[aria-label=Close]")!);
    fireEvent.keyDown(window, { key: "a" });
    fireEvent.pointerDown(shell);
    expect(resume).toHaveBeenCalledTimes(1);
    expect(store().tokens.noise).toBe(before + 1);
    expect(store().results.noise.state).toBe("checking");
  });

  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120", "windows"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", null],
  ])("marks the OS for %s", (ua, expected) => {
    const root = document.createElement("html");
    markOs(ua, root);
    expect(root.getAttribute("data-os")).toBe(expected);
  });
});

describe("landmarks and focus", () => {
  const active = () => document.activeElement as HTMLElement | null;
  const label = () => active()?.getAttribute("aria-label") ?? active()?.className;

  it.each([
    ["onboarding", undefined, "Welcome to Onvela"],
    ["preflight", { onboarded: true }, "Checking the room…"],
  ])("%s has one main landmark and one level-one heading", async (_, stored, heading) => {
    const { shell, container } = await start(stored);
    expect(container.querySelectorAll("main")).toHaveLength(1);
    expect(container.querySelector("main")!.classList.contains("pop-inner")).toBe(true);
    expect(Array.from(container.querySelectorAll("h1")).map((h) => h.textContent)).toEqual([heading]);
    expect(shell.querySelector("header.titlestrip")).not.toBeNull();
  });

  it("settings take focus on Back and give it back to the gear by Back or Escape", async () => {
    const { shell, getByLabelText, container } = await start({ onboarded: true });
    for (const leave of ["Back", "Escape"]) {
      fireEvent.click(getByLabelText("Settings"));
      await act(settle);
      expect(shell.dataset.view).toBe("settings");
      expect(Array.from(container.querySelectorAll("h1")).map((h) => h.textContent)).toEqual(["Settings"]);
      expect(label()).toBe("Back");
      if (leave === "Back") fireEvent.click(getByLabelText("Back"));
      else fireEvent.keyDown(document.body, { key: "Escape" });
      await act(settle);
      expect(shell.dataset.view).toBe("preflight");
      expect(label()).toBe("Settings");
    }
    // Leaving settings by Escape did not also put the window away.
    expect(calls()).not.toContain("window.hide");
    // Once gone, settings no longer listen for Escape: it now hides the popover.
    fireEvent.keyDown(document.body, { key: "Escape" });
    await act(settle);
    expect(shell.dataset.view).toBe("preflight");
    expect(calls().filter((c) => c === "window.hide")).toEqual(["window.hide"]);
  });

  it.each([
    [true, "preflight"],
    [false, "onboarding"],
  ])(
    "Escape hides the popover from the first view (onboarded %s: %s), unless a control used it",
    async (onboarded, first) => {
      const { shell } = await start({ onboarded });
      expect(shell.dataset.view).toBe(first);
      const used = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
      used.preventDefault();
      await act(() => {
        document.body.dispatchEvent(used);
      });
      expect(calls()).not.toContain("window.hide");
      fireEvent.keyDown(document.body, { key: "Escape" });
      await act(settle);
      expect(calls()).toContain("window.hide");
    },
  );

  it("a key another control has used does not leave settings", async () => {
    const { shell } = await start({ onboarded: true });
    await hostEvent("open-settings");
    const esc = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    esc.preventDefault();
    await act(() => {
      document.body.dispatchEvent(esc);
    });
    expect(shell.dataset.view).toBe("settings");
  });

  it("a page drawn offstage before the first show counts as hidden until the window is shown", async () => {
    // The engine calls the offstage page visible; the host's flag says its window is hidden.
    let hidden = false;
    Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
    window.__onvela_offstage = true;
    const opened = vi.spyOn(navigator.mediaDevices, "getUserMedia");
    try {
      const { shell } = await start({ onboarded: true });
      expect(store().paused).toBe(true);
      expect(opened).not.toHaveBeenCalled();
      expect(ipc.callsOf("computer_state")).toHaveLength(0);

      // The host ends the flag and moves the view into the hidden window; later the window shows.
      window.__onvela_offstage = false;
      for (const now of [true, false]) {
        hidden = now;
        await act(() => {
          document.dispatchEvent(new Event("visibilitychange"));
        });
      }
      await act(settle);
      expect(store().paused).toBe(false);
      expect(opened).toHaveBeenCalled();
      expect(ipc.callsOf("computer_state")).toHaveLength(1);
      expect(active()).toBe(shell.querySelector(".stub-card"));
    } finally {
      delete window.__onvela_offstage;
    }
  });

  it("host events and a window coming back into view put focus on the view's first control", async () => {
    const { shell } = await start({ onboarded: true });
    await hostEvent("open-settings");
    expect(label()).toBe("Back");
    await hostEvent("run-preflight");
    expect(active()).toBe(shell.querySelector(".stub-card"));
    active()!.blur();
    let hidden = true;
    Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
    await act(() => {
      document.dispatchEvent(new Event("visibilitychange"));
    });
    expect(active()).toBe(document.body);
    hidden = false;
    await act(() => {
      document.dispatchEvent(new Event("visibilitychange"));
    });
    expect(active()).toBe(shell.querySelector(".stub-card"));
  });
});
