import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { createReadinessStore } from "../../store/readiness";
import { resetSettingsHandle } from "../../store/settings";
import { installFakeIpc, settle, type FakeIpc } from "../../testing/fake-ipc";
import {
  LOSS_RECHECKS,
  LOSS_RECHECK_MS,
  captureErrorName,
  refreshDevices,
  toDeviceLists,
  watchDeviceLoss,
  watchDevices,
} from "./devices";

type Raw = { deviceId: string; kind: string; label: string };
const dev = (kind: Raw["kind"], label = "", deviceId = "") => ({ kind, label, deviceId }) as Raw;

class FakeMediaDevices extends EventTarget {
  list: Raw[] = [];
  fail = false;
  async enumerateDevices() {
    if (this.fail) throw new DOMException("nope", "NotAllowedError");
    return this.list as unknown as MediaDeviceInfo[];
  }
}

let md: FakeMediaDevices;
let ipc: FakeIpc;
beforeEach(() => {
  resetSettingsHandle();
  ipc = installFakeIpc();
  md = new FakeMediaDevices();
  Object.defineProperty(navigator, "mediaDevices", { value: md, configurable: true });
});
afterEach(() => ipc.uninstall());

describe("toDeviceLists", () => {
  it("numbers unnamed devices per kind and keeps names and order", () => {
    const lists = toDeviceLists([
      dev("videoinput", "Front Cam", "c0"),
      dev("audioinput"),
      dev("videoinput", "", "c1"),
      dev("audiooutput", "Headphones", "s0"),
      dev("audioinput", "", "m1"),
      dev("other", "ignored"),
      dev("videoinput", "", "c2"),
      dev("audiooutput"),
    ]);
    expect(lists.cameras).toEqual([
      { id: "c0", label: "Front Cam", kind: "camera" },
      { id: "c1", label: "Camera 1", kind: "camera" },
      { id: "c2", label: "Camera 2", kind: "camera" },
    ]);
    expect(lists.mics.map((d) => d.label)).toEqual(["Microphone 1", "Microphone 2"]);
    expect(lists.speakers.map((d) => d.label)).toEqual(["Headphones", "Speaker 1"]);
  });

  it("keeps a device listed twice under one id once; unnamed ones without ids all stay", () => {
    const lists = toDeviceLists([
      dev("audioinput", "Virtual_Mic", "m0"),
      dev("audioinput", "Virtual_Mic", "m0"),
      dev("audiooutput", "Speaker", "s0"),
      dev("audioinput", "USB", "m1"),
      dev("audiooutput", "Speaker", "s0"),
      dev("audioinput"),
      dev("audioinput"),
    ]);
    expect(lists.mics.map((d) => d.id + ":" + d.label)).toEqual([
      "m0:Virtual_Mic",
      "m1:USB",
      ":Microphone 1",
      ":Microphone 2",
    ]);
    expect(lists.speakers).toHaveLength(1);
  });

  it("gives three empty lists for no devices", () => {
    expect(toDeviceLists([])).toEqual({ cameras: [], mics: [], speakers: [] });
  });
});

describe("refreshDevices and watchDevices", () => {
  it("stores the lists and resolves the chosen devices; a failure keeps the old lists", async () => {
    const store = createReadinessStore();
    md.list = [dev("audioinput", "USB Mic", "m9"), dev("videoinput", "Cam", "c9")];
    await refreshDevices(store);
    expect(store.getState().mics.map((d) => d.id)).toEqual(["m9"]);
    expect(store.getState().settings.defaultDevices).toEqual({ camera: "c9", mic: "m9", speaker: undefined });

    md.fail = true;
    await expect(refreshDevices(store)).resolves.toBeUndefined();
    expect(store.getState().cameras.map((d) => d.id)).toEqual(["c9"]);
  });

  it("re-lists on devicechange until unsubscribed", async () => {
    const store = createReadinessStore();
    const stop = watchDevices(store);
    md.list = [dev("audioinput", "A", "a"), dev("audioinput", "B", "b")];
    md.dispatchEvent(new Event("devicechange"));
    await settle();
    expect(store.getState().mics).toHaveLength(2);

    stop();
    md.list = [];
    md.dispatchEvent(new Event("devicechange"));
    await settle();
    expect(store.getState().mics).toHaveLength(2);
  });

  it("an unplugged chosen microphone falls back to the first one", async () => {
    const store = createReadinessStore();
    store.getState().setDevices(toDeviceLists([dev("audioinput", "A", "a"), dev("audioinput", "B", "b")]));
    store.getState().selectDevice("mic", "b");
    md.list = [dev("audioinput", "A", "a")];
    await refreshDevices(store);
    expect(store.getState().settings.defaultDevices.mic).toBe("a");
  });
});

describe("captureErrorName", () => {
  const err = (name: string) => new DOMException("x", name);
  const listing =
    (...kinds: string[]) =>
    async () =>
      kinds.map((kind) => ({ kind }));
  it.each([
    ["OverconstrainedError", "no camera listed", listing("audioinput"), "NotFoundError"],
    ["AbortError", "nothing listed", listing(), "NotFoundError"],
    ["OverconstrainedError", "a camera listed", listing("videoinput"), "OverconstrainedError"],
    ["NotReadableError", "a camera listed", listing("videoinput"), "NotReadableError"],
    // A refusal stays a refusal even with nothing listed (labels and devices hide before access).
    ["NotAllowedError", "nothing listed", listing(), "NotAllowedError"],
    [
      "OverconstrainedError",
      "a listing that fails",
      async () => {
        throw new Error("no");
      },
      "OverconstrainedError",
    ],
  ] as const)("%s with %s → %s", async (name, _what, list, expected) => {
    expect(await captureErrorName(err(name), "videoinput", list)).toBe(expected);
  });
});

describe("watchDeviceLoss", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  /** A device list the test changes by hand; each change is announced once, as the engine does. */
  function deviceList(ids: string[]) {
    const target = new EventTarget();
    let listed = ids.map((deviceId) => ({ kind: "audioinput", deviceId }) as MediaDeviceInfo);
    return Object.assign(target, {
      enumerateDevices: async () => listed,
      drop(id: string, announce = true) {
        const at = listed.findIndex((d) => d.deviceId === id);
        listed = listed.filter((_, i) => i !== at);
        if (announce) target.dispatchEvent(new Event("devicechange"));
      },
    });
  }
  const trackOf = (deviceId: string) =>
    Object.assign(new EventTarget(), { getSettings: () => ({ deviceId }) }) as unknown as MediaStreamTrack;

  it.each([
    [
      "both its entries go at the change",
      (l: ReturnType<typeof deviceList>) => {
        l.drop("m1", false);
        l.drop("m1");
      },
      1,
    ],
    [
      "its second entry goes after the one change is announced",
      (l: ReturnType<typeof deviceList>) => {
        l.drop("m1");
        setTimeout(() => l.drop("m1", false), LOSS_RECHECK_MS * 2);
      },
      1,
    ],
    ["another device goes", (l: ReturnType<typeof deviceList>) => l.drop("m2"), 0],
  ] as const)("the device counts as gone when %s", async (_, change, losses) => {
    const list = deviceList(["m1", "m1", "m2"]);
    const lost = vi.fn();
    watchDeviceLoss(trackOf("m1"), "audioinput", list, lost);
    change(list);
    await vi.advanceTimersByTimeAsync(LOSS_RECHECK_MS * (LOSS_RECHECKS + 2));
    expect(lost).toHaveBeenCalledTimes(losses);
  });

  it("an ended track counts once; nothing counts once the watch is stopped", async () => {
    const list = deviceList(["m1"]);
    const track = trackOf("m1");
    const lost = vi.fn();
    watchDeviceLoss(track, "audioinput", list, lost);
    track.dispatchEvent(new Event("ended"));
    list.drop("m1");
    await vi.advanceTimersByTimeAsync(LOSS_RECHECK_MS * 2);
    expect(lost).toHaveBeenCalledTimes(1);

    const other = trackOf("m2");
    const again = vi.fn();
    const stop = watchDeviceLoss(other, "audioinput", deviceList(["m2"]), again);
    stop();
    other.dispatchEvent(new Event("ended"));
    expect(again).not.toHaveBeenCalled();
  });
});
