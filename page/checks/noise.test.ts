import { describe, expect, it, vi } from "vitest";

import { createReadinessStore } from "../store/readiness";
import { fakeHostEachTest } from "../testing/fake-ipc";
import {
  dbLabel,
  NOISE_MAX_STEPS,
  noiseLevel,
  noiseVerdict,
  startNoiseRunner,
  stepWait,
  type NoiseDeps,
} from "./noise";
import { chimeSounding, markChimeSounding } from "./lib/chime";

describe("noise level and verdict", () => {
  it.each([
    [0, -140],
    [0.01, -40],
    [0.003, -50],
    [1, 0],
    // −45.5 dB exactly would round up to −45; just below it rounds down.
    [10 ** (-45.5 / 20) * 0.999, -46],
  ])("median RMS %s → %s dBFS", (m, level) => {
    expect(noiseLevel(m)).toBe(level);
  });

  it.each([
    [-44, "warn", "It's noisy in here. Others may pick it up."],
    [-45, "pass", "A little background noise, nothing major."],
    [-54, "pass", "A little background noise, nothing major."],
    [-55, "pass", "Nice and quiet in here."],
    // The quietest room there is; below it the microphone sends nothing (see sound-settings).
    [-100, "pass", "Nice and quiet in here."],
  ] as const)("%s dB → %s", (level, state, detail) => {
    expect(noiseVerdict(level)).toEqual({ state, detail, metric: level });
  });

  it("labels with a plain hyphen-minus", () => {
    expect(dbLabel(-140)).toBe("-140 dB");
    expect(dbLabel(-140).charCodeAt(0)).toBe(0x2d);
    expect(dbLabel(0)).toBe("0 dB");
  });
});

/** A fake audio context whose analyser reads samples of the given amplitudes in turn. */
function fakeAudio(amplitudes: number[], state = "running") {
  const reads: number[] = [];
  const ctx = {
    state,
    resume: vi.fn(async () => {}),
    createAnalyser: () => ({
      fftSize: 0,
      getFloatTimeDomainData(buf: Float32Array) {
        const a = amplitudes[Math.min(reads.length, amplitudes.length - 1)];
        reads.push(this.fftSize);
        for (let i = 0; i < buf.length; i++) buf[i] = i % 2 ? a : -a;
      },
    }),
    createMediaStreamSource: () => ({ connect: () => {}, disconnect: () => {} }),
  };
  return { ctx, reads };
}

describe("noise step spacing", () => {
  // Steps keep to a 50 ms grid from the first read, so late timers do not stretch the window.
  it.each([
    ["on time", 0, 1000, 1000, 50],
    ["a timer 3 ms late", 1, 1000, 1053, 47],
    ["far behind", 10, 1000, 1700, 0],
    ["the clock stepped back", 2, 1000, 900, 50],
  ])("%s", (_, step, start, now, wait) => {
    expect(stepWait(start, step, now)).toBe(wait);
  });
});

describe("noise runner", () => {
  fakeHostEachTest();

  function setup(amplitudes: number[], opts: { state?: string; fail?: string } = {}) {
    const store = createReadinessStore();
    const audio = fakeAudio(amplitudes, opts.state);
    const tracks: { stopped: boolean }[] = [];
    const getUserMedia = vi.fn(async (_c: MediaStreamConstraints) => {
      if (opts.fail) throw new DOMException("x", opts.fail);
      const track = { stopped: false, stop: () => (track.stopped = true) };
      tracks.push(track);
      return { getTracks: () => [track] } as unknown as MediaStream;
    });
    const deps: NoiseDeps = {
      write: (r) => store.getState().setResult(r),
      audioContext: async () => audio.ctx as never,
      getUserMedia,
    };
    const stop = startNoiseRunner(store, deps);
    const result = () => store.getState().results.noise;
    return { store, audio, tracks, getUserMedia, stop, result };
  }

  it("waits for the permission, listens 50 × 50 ms with processing off, and writes the median level", async () => {
    const t = setup([0.01]);
    expect(t.result()).toMatchObject({ state: "checking", detail: "Checking…" });
    t.store.getState().setPerms({ mic: "granted" });
    await vi.advanceTimersByTimeAsync(0);
    expect(t.result()).toMatchObject({ state: "checking", detail: "Listening to the room…" });
    expect(t.getUserMedia).toHaveBeenCalledWith({
      audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
    });
    await vi.advanceTimersByTimeAsync(2499);
    expect(t.result().state).toBe("checking");
    await vi.advanceTimersByTimeAsync(1);
    expect(t.audio.reads).toHaveLength(50);
    expect(t.audio.reads[0]).toBe(2048);
    expect(t.result()).toEqual({
      id: "noise",
      title: "Background noise",
      state: "warn",
      detail: "It's noisy in here. Others may pick it up.",
      metric: -40,
    });
    expect(t.tracks[0].stopped).toBe(true);
    t.stop();
  });

  it("uses the chosen microphone and the value at ⌊n/2⌋", async () => {
    // 25 quiet readings then 25 loud ones: position 25 of the sorted list is loud.
    const t = setup([...Array(25).fill(0.001), ...Array(25).fill(0.5)]);
    t.store.getState().setDevices({ cameras: [], mics: [{ id: "m1", label: "M", kind: "mic" }], speakers: [] });
    t.store.getState().setPerms({ mic: "unknown" });
    await vi.advanceTimersByTimeAsync(2500);
    expect(t.getUserMedia).toHaveBeenLastCalledWith({
      audio: {
        echoCancellation: false,
        noiseSuppression: false,
        autoGainControl: false,
        deviceId: { exact: "m1" },
      },
    });
    expect(t.result().metric).toBe(-6);
    t.stop();
  });

  it.each([
    [{ fail: "NotFoundError" }, "granted", "skipped", "Couldn't sample the room.", 0],
    [{}, "denied", "skipped", "Needs mic access.", 0],
    // Audio still held back with the microphone open: the stream is let go again at once.
    [{ state: "suspended" }, "granted", "checking", "Listening to the room…", 1],
  ] as const)("%j with %s → %s %s", async (opts, perm, state, detail, opened) => {
    const t = setup([0], opts);
    t.store.getState().setPerms({ mic: perm });
    await vi.advanceTimersByTimeAsync(3000);
    expect(t.result()).toEqual({ id: "noise", title: "Background noise", state, detail });
    expect(t.tracks).toHaveLength(opened);
    expect(t.tracks.every((tr) => tr.stopped)).toBe(true);
    t.stop();
  });

  it("the voice test supersedes a run: the stream stops at once and nothing is written", async () => {
    const t = setup([0.001]);
    t.store.getState().setPerms({ mic: "granted" });
    await vi.advanceTimersByTimeAsync(1000);
    t.store.getState().setMicTesting(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.tracks[0].stopped).toBe(true);
    await vi.advanceTimersByTimeAsync(3000);
    expect(t.result().detail).toBe("Listening to the room…");
    // The end of the voice test starts a fresh run.
    t.store.getState().setMicTesting(false);
    await vi.advanceTimersByTimeAsync(2500);
    expect(t.result()).toMatchObject({ state: "pass", metric: -60 });
    expect(t.tracks).toHaveLength(2);
    t.stop();
  });

  // A chime counts as sounding, latency tail included, for 1350 ms: 27 steps of 50 ms when it starts
  // between two steps.
  it.each([
    ["one chime mid-listen: its steps are made up", [1025], 50 + 27, "pass"],
    [
      "chimes back to back: the steps stop at the cap",
      [0, ...Array.from({ length: 10 }, (_, i) => 1025 + i * 1000)],
      NOISE_MAX_STEPS,
      "skipped",
    ],
  ] as const)("%s", async (_name, chimesAt, reads, state) => {
    vi.setSystemTime(Date.now() + 60_000); // past any chime an earlier case marked
    const t = setup([0]);
    // The room is quiet; whatever is read while a chime sounds is loud.
    t.audio.ctx.createAnalyser = () => ({
      fftSize: 0,
      getFloatTimeDomainData(buf: Float32Array) {
        t.audio.reads.push(0);
        buf.fill(chimeSounding() ? 0.5 : 0.001);
      },
    });
    for (const at of chimesAt) {
      if (at === 0) markChimeSounding();
      else setTimeout(() => markChimeSounding(), at);
    }
    t.store.getState().setPerms({ mic: "granted" });
    await vi.advanceTimersByTimeAsync(NOISE_MAX_STEPS * 50 + 1000);
    expect(t.result()).toMatchObject(
      state === "pass" ? { state, metric: -60 } : { state, detail: "Couldn't sample the room." },
    );
    expect(t.audio.reads).toHaveLength(reads);
    expect(t.tracks[0].stopped).toBe(true);
    t.stop();
  });

  it("stopping the runner mid-listen stops the stream and writes nothing", async () => {
    const t = setup([0.3]);
    t.store.getState().setPerms({ mic: "granted" });
    await vi.advanceTimersByTimeAsync(500);
    t.stop();
    expect(t.tracks[0].stopped).toBe(true);
    await vi.advanceTimersByTimeAsync(3000);
    expect(t.result().state).toBe("checking");
  });
});
