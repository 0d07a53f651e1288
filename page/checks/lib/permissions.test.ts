import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { createReadinessStore } from "../../store/readiness";
import { resetSettingsHandle } from "../../store/settings";
import { installFakeIpc, settle, type FakeIpc } from "../../testing/fake-ipc";
import { classifyPermissionError, probePermissions, startPermissionGate, type PermissionAnswers } from "./permissions";

const named = (name: string) => Object.assign(new Error(name), { name });

describe("classifyPermissionError", () => {
  it.each([
    ["NotAllowedError", "denied"],
    ["SecurityError", "denied"],
    ["NotReadableError", "granted"],
    ["NotFoundError", "granted"],
    ["OverconstrainedError", "granted"],
    ["AbortError", "granted"],
    ["TypeError", "unknown"],
    ["", "unknown"],
  ])("%s → %s", (name, expected) => {
    expect(classifyPermissionError(named(name))).toBe(expected);
  });

  it("treats a nameless or non-object error as unknown", () => {
    expect(classifyPermissionError("boom")).toBe("unknown");
    expect(classifyPermissionError(undefined)).toBe("unknown");
    expect(classifyPermissionError(new DOMException("x", "NotAllowedError"))).toBe("denied");
  });
});

// A getUserMedia that answers per constraint shape and counts the tracks it opened and stopped.
function fakeMedia(answer: (c: MediaStreamConstraints) => string | null) {
  const tracks: { stopped: boolean }[] = [];
  const getUserMedia = vi.fn(async (c: MediaStreamConstraints) => {
    const err = answer(c);
    if (err) throw named(err);
    const made = [c.video, c.audio].filter(Boolean).map(() => ({
      stopped: false,
      stop() {
        this.stopped = true;
      },
    }));
    tracks.push(...made);
    return { getTracks: () => made } as unknown as MediaStream;
  });
  const enumerateDevices = vi.fn(async () => [{ kind: "audioinput", label: "Mic", deviceId: "m1" }]);
  Object.defineProperty(navigator, "mediaDevices", {
    value: { getUserMedia, enumerateDevices },
    configurable: true,
  });
  return { getUserMedia, enumerateDevices, tracks };
}

describe("probePermissions", () => {
  it("answers both granted from the combined request and stops its tracks at once", async () => {
    const m = fakeMedia(() => null);
    expect(await probePermissions()).toEqual({ cam: "granted", mic: "granted" });
    expect(m.getUserMedia).toHaveBeenCalledTimes(1);
    expect(m.tracks.length).toBe(2);
    expect(m.tracks.every((t) => t.stopped)).toBe(true);
  });

  it("falls back to separate requests classified by error name", async () => {
    // No camera: the combined request fails, the camera alone is missing, the mic works.
    const m = fakeMedia((c) => (c.video ? "NotFoundError" : null));
    expect(await probePermissions()).toEqual({ cam: "granted", mic: "granted" });
    expect(m.getUserMedia).toHaveBeenCalledTimes(3);
    expect(m.tracks.every((t) => t.stopped)).toBe(true);
  });

  it("reports a refusal and an odd error separately", async () => {
    fakeMedia((c) => (c.video && c.audio ? "NotAllowedError" : c.video ? "NotAllowedError" : "TypeError"));
    expect(await probePermissions()).toEqual({ cam: "denied", mic: "unknown" });
  });
});

describe("startPermissionGate", () => {
  let ipc: FakeIpc;
  beforeEach(() => {
    resetSettingsHandle();
    ipc = installFakeIpc();
  });
  afterEach(() => ipc.uninstall());

  // A probe whose answers the test hands out one by one.
  function pendingProbe() {
    const pending: ((a: PermissionAnswers) => void)[] = [];
    const probe = vi.fn(() => new Promise<PermissionAnswers>((resolve) => pending.push(resolve)));
    return { probe, pending };
  }

  it("stores the answers and lists devices after a grant", async () => {
    const m = fakeMedia(() => null);
    const store = createReadinessStore();
    const { probe, pending } = pendingProbe();
    const stop = startPermissionGate(store, probe);
    expect(probe).toHaveBeenCalledTimes(1);
    pending[0]({ cam: "denied", mic: "granted" });
    await settle();
    expect(store.getState()).toMatchObject({ camPerm: "denied", micPerm: "granted" });
    expect(m.enumerateDevices).toHaveBeenCalledTimes(1);
    expect(store.getState().mics.map((d) => d.label)).toEqual(["Mic"]);
    stop();
  });

  it("lists nothing when both are refused", async () => {
    const m = fakeMedia(() => null);
    const store = createReadinessStore();
    const { probe, pending } = pendingProbe();
    const stop = startPermissionGate(store, probe);
    pending[0]({ cam: "denied", mic: "denied" });
    await settle();
    expect(store.getState().camPerm).toBe("denied");
    expect(m.enumerateDevices).not.toHaveBeenCalled();
    stop();
  });

  it("a run superseded by a new full run or by hiding writes nothing", async () => {
    fakeMedia(() => null);
    const store = createReadinessStore();
    const { probe, pending } = pendingProbe();
    const stop = startPermissionGate(store, probe);
    store.getState().runPreflight();
    await settle();
    expect(probe).toHaveBeenCalledTimes(2);

    store.getState().setPaused(true);
    await settle();
    expect(probe).toHaveBeenCalledTimes(2); // nothing runs while hidden

    pending[0]({ cam: "granted", mic: "granted" });
    pending[1]({ cam: "granted", mic: "granted" });
    await settle();
    expect(store.getState().camPerm).toBeUndefined();

    store.getState().setPaused(false);
    await settle();
    expect(probe).toHaveBeenCalledTimes(3);
    pending[2]({ cam: "unknown", mic: "denied" });
    await settle();
    expect(store.getState()).toMatchObject({ camPerm: "unknown", micPerm: "denied" });
    stop();
  });

  it("writes nothing once stopped and ignores unrelated store writes", async () => {
    fakeMedia(() => null);
    const store = createReadinessStore();
    const { probe, pending } = pendingProbe();
    const stop = startPermissionGate(store, probe);
    store.getState().recheck("camera");
    await settle();
    expect(probe).toHaveBeenCalledTimes(1);
    stop();
    pending[0]({ cam: "granted", mic: "granted" });
    store.getState().runPreflight();
    await settle();
    expect(probe).toHaveBeenCalledTimes(1);
    expect(store.getState().camPerm).toBeUndefined();
  });
});
