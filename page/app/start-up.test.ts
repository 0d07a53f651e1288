import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { HOST_EVENT } from "../host";
import { createReadinessStore } from "../store/readiness";
import { installFakeIpc } from "../testing/fake-ipc";
import { later } from "./later";
import { SHOW_JOIN_MS, startShell } from "./start-up";

describe("greeting a first-time user", () => {
  it("asks for the window the moment the settings say so, once per change, and never once onboarded", () => {
    const ipc = installFakeIpc();
    for (const cmd of ["store.load", "store.get"]) ipc.on(cmd, () => new Promise(() => {})); // written by the test
    const store = createReadinessStore();
    const stop = startShell(store, { runPreflight: () => {}, openSettings: () => {} });
    const asked = () => ipc.calls.map((c) => c.cmd).filter((c) => c.startsWith("window."));
    expect(asked()).toEqual([]);
    // Synchronously, within the store's write: ahead of the redraw it causes.
    store.setState({ settingsLoaded: true });
    expect(asked()).toEqual(["window.show", "window.set_focus"]);
    store.getState().setPaused(true);
    store.setState({ settings: { ...store.getState().settings, onboarded: true } });
    expect(asked()).toHaveLength(2);
    stop();
    store.setState({ settings: { ...store.getState().settings, onboarded: false } });
    expect(asked()).toHaveLength(2);
    ipc.uninstall();
  });
});

describe("the host's run-preflight after a show", () => {
  let hidden = false;
  beforeEach(() => {
    vi.useFakeTimers();
    Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
  });
  afterEach(() => {
    hidden = false;
    vi.useRealTimers();
  });

  const setHidden = (flag: boolean) => {
    hidden = flag;
    document.dispatchEvent(new Event("visibilitychange"));
  };
  const show = () => {
    setHidden(true);
    setHidden(false);
  };
  const hostRun = () =>
    window.dispatchEvent(new CustomEvent(HOST_EVENT, { detail: { event: "run-preflight", payload: null } }));

  it.each<[string, () => unknown, boolean[]]>([
    [
      "sent right after the show, joins it; the next one does not",
      () => {
        show();
        hostRun();
        hostRun();
      },
      [true, false],
    ],
    [
      "sent once the show is long past, runs on its own",
      async () => {
        show();
        await vi.advanceTimersByTimeAsync(SHOW_JOIN_MS);
        hostRun();
      },
      [false],
    ],
    ["sent with no show, runs on its own", () => hostRun(), [false]],
    [
      "sent while hidden, joins the show that follows at once",
      () => {
        setHidden(true);
        hostRun();
        hostRun();
        setHidden(false);
      },
      [true],
    ],
    [
      "sent while hidden and no show follows, runs on its own",
      () => {
        show();
        setHidden(true);
        hostRun();
      },
      [false],
    ],
  ])("%s", async (_, events, joined) => {
    const ipc = installFakeIpc();
    const runs: boolean[] = [];
    const stop = startShell(createReadinessStore(), {
      runPreflight: (afterShow) => runs.push(afterShow),
      openSettings: () => {},
    });
    await vi.advanceTimersByTimeAsync(0);
    await events();
    await vi.advanceTimersByTimeAsync(SHOW_JOIN_MS);
    expect(runs).toEqual(joined);
    stop();
    ipc.uninstall();
  });
});

describe("the parts kept for later", () => {
  let frames: FrameRequestCallback[] = [];
  afterEach(() => {
    frames = [];
    vi.unstubAllGlobals();
  });

  it("are fetched once the page is idle after its first frame, not before", async () => {
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
    const ipc = installFakeIpc();
    ipc.files.set("settings.json", { settings: { onboarded: true } });
    const fetch = vi.fn(() => Promise.resolve({}));
    later(fetch);
    // The page's timers on a clock of the test's; its frames drawn by the test alone.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "requestIdleCallback"] });
    const store = createReadinessStore();
    const stop = startShell(store, { runPreflight: () => {}, openSettings: () => {} });
    try {
      // Every timer of the page's next second runs, but no frame is drawn.
      await vi.advanceTimersByTimeAsync(1000);
      expect(store.getState().settingsLoaded).toBe(true);
      expect(fetch).not.toHaveBeenCalled();
      frames.splice(0).forEach((f) => f(performance.now()));
      await vi.advanceTimersByTimeAsync(1000);
      expect(fetch).toHaveBeenCalledTimes(1);
    } finally {
      stop();
      ipc.uninstall();
      vi.useRealTimers();
    }
  });
});
