import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { startNoiseRunner, type NoiseDeps } from "../checks/noise";
import { createReadinessStore } from "../store/readiness";
import type { PermissionState } from "../store/types";
import { installFakeIpc, type FakeIpc } from "../testing/fake-ipc";
import { installAudioUnlock } from "./audio-unlock";

const resume = vi.fn(() => Promise.resolve());
vi.mock("../checks/lib/audio", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../checks/lib/audio")>()),
  existingAudioContext: () => ({ state: "suspended", resume }),
}));

describe("first-gesture audio unlock", () => {
  let ipc: FakeIpc;
  beforeEach(() => {
    vi.useFakeTimers();
    ipc = installFakeIpc();
    resume.mockClear();
  });
  afterEach(() => {
    ipc.uninstall();
    vi.useRealTimers();
  });

  /** A store whose noise check runs against an audio context that is in `audio` state, or never answers. */
  function noiseRunning(perm: PermissionState, audio: "running" | "suspended" | "never", noMic = false) {
    const store = createReadinessStore();
    const ctx = {
      state: audio,
      resume: async () => {},
      createAnalyser: () => ({ fftSize: 0, getFloatTimeDomainData: (b: Float32Array) => b.fill(0.001) }),
      createMediaStreamSource: () => ({ connect: () => {}, disconnect: () => {} }),
    };
    const deps: NoiseDeps = {
      write: (r) => store.getState().setResult(r),
      audioContext: () => (audio === "never" ? new Promise(() => {}) : Promise.resolve(ctx as never)),
      getUserMedia: async () => {
        if (noMic) throw new DOMException("no device", "NotFoundError");
        return { getTracks: () => [{ stop: () => {} }] } as unknown as MediaStream;
      },
    };
    const stop = startNoiseRunner(store, deps);
    store.getState().setPerms({ mic: perm });
    return { store, stop };
  }

  const press = (type: string) => window.dispatchEvent(new Event(type));

  it.each([
    ["audio held back: the room is listened to again", "granted", "suspended", false, 3000, "checking", 1],
    ["audio running, mid-listen: the run goes on", "granted", "running", false, 1000, "checking", 0],
    ["audio still starting: the run goes on", "granted", "never", false, 1000, "checking", 0],
    ["the room measured: the result stands", "granted", "running", false, 3000, "pass", 0],
    ["no microphone: the failure stands", "granted", "running", true, 3000, "skipped", 0],
    ["microphone access refused: the result stands", "denied", "running", false, 3000, "skipped", 0],
  ] as const)("%s", async (_, perm, audio, noMic, after, stateAtPress, reruns) => {
    const { store, stop } = noiseRunning(perm, audio, noMic);
    const remove = installAudioUnlock(store);
    await vi.advanceTimersByTimeAsync(after);
    expect(store.getState().results.noise.state).toBe(stateAtPress);
    const before = store.getState().tokens.noise;

    press("pointerdown");
    expect(resume).toHaveBeenCalledTimes(1);
    expect(store.getState().tokens.noise - before).toBe(reruns);
    // Only the first press of the page's life counts, even when the re-run is held back again.
    await vi.advanceTimersByTimeAsync(3000);
    press("keydown");
    press("pointerdown");
    expect(resume).toHaveBeenCalledTimes(1);
    expect(store.getState().tokens.noise - before).toBe(reruns);
    remove();
    stop();
  });
});
