import { describe, expect, it, vi } from "vitest";

import { createReadinessStore } from "../store/readiness";
import type { AudioEndpoint } from "../store/types";
import { fakeHostEachTest } from "../testing/fake-ipc";
import { CALL_MODE_MIC_TEXT } from "./lib/endpoints";
import {
  heardVoice,
  levelOf,
  meterHeights,
  MicCheck,
  openErrorVerdict,
  READY_TEXT,
  startMicRunner,
  takeVerdict,
} from "./mic";
import type { RecorderLike } from "./lib/take";

const HEADSET_MIC: AudioEndpoint = {
  kind: "input",
  label: "Buds",
  isDefault: true,
  bluetooth: true,
  handsFree: true,
  sampleRate: 16000,
  muted: false,
  volume: 0.8,
};
const CLIPPING = "You're clipping: your voice distorts. Lower the input volume or sit back a little.";
const NOT_HEARD = "We barely caught that. Is the mic muted, or try another input?";

describe("levels and meter", () => {
  it.each([
    [0, 0],
    [0.01, 0.05],
    [0.06, 0.3],
    [0.5, 1],
  ])("RMS %s → level %s", (amplitude, level) => {
    const samples = Float32Array.from({ length: 1024 }, (_, i) => (i % 2 ? amplitude : -amplitude));
    expect(levelOf(samples)).toBeCloseTo(level, 6);
  });

  it("averages 32 bins per bar with a 6 % floor", () => {
    const bins = new Uint8Array(512);
    bins.fill(255, 0, 32); // bar 0 full
    bins.fill(51, 32, 64); // bar 1 at 20 %
    bins.fill(5, 64, 96); // bar 2 below the floor
    bins[511] = 255; // one bin of 32 in the last bar
    const h = meterHeights(bins);
    expect(h).toHaveLength(16);
    expect(h[0]).toBe(100);
    expect(h[1]).toBeCloseTo(20, 10);
    expect(h[2]).toBe(6);
    expect(h[3]).toBe(6);
    expect(h[15]).toBe(6); // 255/32/255 = 3.1 % → floor
  });
});

describe("heardVoice", () => {
  const quietThen = (floor: number, peak: number, n = 180) =>
    Array.from({ length: n }, (_, i) => (i < n / 2 ? floor : peak));
  it.each([
    ["silence", Array(180).fill(0.01), false],
    ["quiet start then speech at 0.15", quietThen(0.02, 0.15), true],
    ["noisy start, peak 0.25", quietThen(0.1, 0.25), false],
    ["any peak above 0.3", quietThen(0.29, 0.31), true],
    ["peak exactly 0.3 over a high floor", quietThen(0.2, 0.3), false],
    ["ratio met but peak only 0.12", quietThen(0.01, 0.12), false],
    ["two frames: floor is the smaller", [0.02, 0.2], true],
    ["no frames", [], false],
  ] as const)("%s → %s", (_name, levels, heard) => {
    expect(heardVoice([...levels])).toBe(heard);
  });

  it("takes the floor from the first quarter only", () => {
    // A low level after the first quarter must not lower the floor.
    const levels = [...Array(40).fill(0.1), ...Array(120).fill(0.25), 0.0];
    expect(heardVoice(levels)).toBe(false);
  });

  it.each([
    ["NotFoundError", "No mic in sight."],
    ["NotAllowedError", "Couldn't wake the mic."],
    ["", "Couldn't wake the mic."],
  ])("open error %s → %s", (name, detail) => {
    expect(openErrorVerdict(name)).toEqual({
      state: "warn",
      detail,
      fix: { label: "Retry", action: "retry" },
    });
  });
});

describe("takeVerdict", () => {
  // Not heard, then clipping, then call mode, then the pass.
  it.each([
    [false, 9, true, "warn", NOT_HEARD],
    [true, 3, true, "warn", CLIPPING],
    [true, 2, true, "warn", CALL_MODE_MIC_TEXT],
    [true, 2, false, "pass", "Heard you, loud and clear."],
    [true, 3, false, "warn", CLIPPING],
  ] as const)(
    "heard %s, clipping in %s stretches, call mode %s → %s %s",
    (heard, clipStretches, callMode, state, detail) => {
      const v = takeVerdict({ heard, clipStretches, callMode });
      expect(v).toEqual(
        state === "pass" ? { state, detail } : { state, detail, fix: { label: "Retry", action: "retry" } },
      );
    },
  );
});

class FakeRecorder implements RecorderLike {
  state = "inactive";
  mimeType = "audio/ogg";
  constructor(private readonly kind: "ok" | "refuses" | "empty" | "stuck" = "ok") {}
  ondataavailable: ((e: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  start() {
    if (this.kind === "refuses") throw new DOMException("no encoder", "NotSupportedError");
    this.state = "recording";
  }
  stop() {
    if (this.kind === "stuck") return;
    this.state = "inactive";
    this.ondataavailable?.({ data: new Blob([]) });
    if (this.kind === "ok") this.ondataavailable?.({ data: new Blob(["take"]) });
    setTimeout(() => this.onstop?.(), 30);
  }
}

describe("voice test", () => {
  fakeHostEachTest();

  type RecorderKind = "ok" | "refuses" | "empty" | "stuck" | "none";
  type Opts = {
    fail?: string;
    recorder?: RecorderKind;
    tap?: boolean;
    samples?: (b: Float32Array) => void;
    headset?: boolean;
  };
  function setup(amplitude: number, opts: Opts = {}) {
    const store = createReadinessStore();
    const tracks: (EventTarget & { stopped: boolean })[] = [];
    const events: string[] = [];
    const host = { headset: !!opts.headset, asked: 0, hold: null as Promise<void> | null };
    const getUserMedia = vi.fn(async (_c: MediaStreamConstraints) => {
      if (opts.fail) throw new DOMException("x", opts.fail);
      const ended = new EventTarget();
      const settings = () => ({ deviceId: "m1" });
      const track = Object.assign(ended, { stopped: false, stop: () => (track.stopped = true), getSettings: settings });
      tracks.push(track);
      return { getTracks: () => [track] } as unknown as MediaStream;
    });
    const analyser = {
      fftSize: 0,
      frequencyBinCount: 512,
      getByteFrequencyData: (b: Uint8Array) => b.fill(128),
      getFloatTimeDomainData: (b: Float32Array) => (opts.samples ? opts.samples(b) : b.fill(amplitude)),
    };
    const devices = Object.assign(new EventTarget(), {
      listed: ["m1", "m2"],
      enumerateDevices: async () =>
        devices.listed.map((deviceId) => ({ kind: "audioinput", deviceId }) as MediaDeviceInfo),
    });
    const check = new MicCheck({
      devices,
      inUse: async () => {
        host.asked++;
        await host.hold;
        return host.headset ? HEADSET_MIC : null;
      },
      now: () => Date.now(),
      write: (r) => {
        events.push(`write:${r.state}`);
        store.getState().setResult(r);
      },
      setMicTesting: (f) => store.getState().setMicTesting(f),
      chosenMic: () => store.getState().settings.defaultDevices.mic,
      getUserMedia,
      audioContext: async () =>
        ({
          state: "running",
          resume: async () => {},
          createAnalyser: () => analyser,
          createMediaStreamSource: () => ({ connect: () => {}, disconnect: () => {} }),
        }) as never,
      requestFrame: (cb) => setTimeout(cb, 16) as unknown as number,
      cancelFrame: (h) => clearTimeout(h),
      createRecorder: () => (opts.recorder === "none" ? null : new FakeRecorder(opts.recorder)),
      tapTake: () => (opts.tap === false ? null : { finish: () => new Blob(["tapped take"], { type: "audio/wav" }) }),
      playClip: (clip) => events.push(`play:${clip.type}:${clip.size}`),
    });
    const meters: number[][] = [];
    check.meterSink = (h) => meters.push(h);
    const stop = startMicRunner(store, check);
    store.getState().setPerms({ mic: "granted" });
    return {
      store,
      host,
      check,
      devices,
      tracks,
      events,
      getUserMedia,
      meters,
      stop,
      result: () => store.getState().results.mic,
    };
  }

  it("waits untested, listens 3 s with the countdown, plays the take back, then passes", async () => {
    const t = setup(0.1);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.result().detail).toBe(READY_TEXT);
    void t.check.startTest();
    void t.check.startTest(); // a second press starts nothing
    await vi.advanceTimersByTimeAsync(0);
    expect(t.getUserMedia).toHaveBeenCalledTimes(1);
    expect(t.getUserMedia).toHaveBeenCalledWith({
      audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
    });
    expect(t.store.getState().micTesting).toBe(true);
    expect(t.result()).toMatchObject({ state: "untested", detail: "Listening… say a few words." });
    const counts = [t.check.view.countdown];
    for (let i = 0; i < 2; i++) {
      await vi.advanceTimersByTimeAsync(1000);
      counts.push(t.check.view.countdown);
    }
    expect(counts).toEqual([3, 2, 1]);
    expect(t.meters.length).toBeGreaterThan(100);
    expect(t.meters[0][0]).toBeCloseTo((128 / 255) * 100, 6);
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.result().state).toBe("untested"); // the recorder is still stopping
    await vi.advanceTimersByTimeAsync(30);
    expect(t.events.slice(-2)).toEqual(["play:audio/ogg:4", "write:pass"]);
    expect(t.result()).toMatchObject({ state: "pass", detail: "Heard you, loud and clear." });
    expect(t.tracks[0].stopped).toBe(true);
    expect(t.store.getState().micTesting).toBe(false);
    expect(t.check.view).toEqual({ testing: false, countdown: 0, muted: false });
    t.stop();
  });

  it("warns on silence, and judges at once without a recorder or a tap", async () => {
    const t = setup(0.001, { recorder: "none", tap: false });
    void t.check.startTest();
    await vi.advanceTimersByTimeAsync(3000);
    expect(t.result()).toMatchObject({ state: "warn", fix: { label: "Retry", action: "retry" } });
    expect(t.events.some((e) => e.startsWith("play:"))).toBe(false);
    t.stop();
  });

  // Engines whose recorder cannot give a take: the audio graph's own take is played instead, and
  // the verdict comes from the levels either way.
  it.each([
    ["no recorder at all", "none", 3000],
    ["a recorder that refuses to start", "refuses", 3000],
    ["a recorder that hands back an empty take", "empty", 3030],
    ["a recorder that never stops", "stuck", 3000 + 1500],
  ] as const)("%s → the tapped take is played, then the verdict", async (_name, recorder, verdictAt) => {
    const t = setup(0.1, { recorder });
    void t.check.startTest();
    await vi.advanceTimersByTimeAsync(verdictAt - 1);
    expect(t.result().state).toBe("untested");
    await vi.advanceTimersByTimeAsync(1);
    expect(t.events.slice(-2)).toEqual(["play:audio/wav:11", "write:pass"]);
    expect(t.tracks[0].stopped).toBe(true);
    expect(t.store.getState().micTesting).toBe(false);
    t.stop();
  });

  it("a missing microphone ends the test with a warning", async () => {
    const t = setup(0.1, { fail: "NotFoundError" });
    void t.check.startTest();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.result()).toMatchObject({ state: "warn", detail: "No mic in sight." });
    expect(t.store.getState().micTesting).toBe(false);
    t.stop();
  });

  it.each([
    ["mid-test, its track ending", 1500, "ended", "warn", "No mic in sight."],
    ["mid-test, leaving the device list", 1500, "devicechange", "warn", "No mic in sight."],
    ["while the take is judged", 3000, "devicechange", "pass", "Heard you, loud and clear."],
  ] as const)("a microphone unplugged %s", async (_, at, how, state, detail) => {
    const t = setup(0.5, { recorder: "stuck" });
    void t.check.startTest();
    await vi.advanceTimersByTimeAsync(at);
    if (how === "ended") t.tracks[0].dispatchEvent(new Event("ended"));
    else {
      t.devices.listed = ["m2"];
      t.devices.dispatchEvent(new Event("devicechange"));
    }
    await vi.advanceTimersByTimeAsync(5000);
    expect(t.result()).toMatchObject({ state, detail });
    expect(t.store.getState().micTesting).toBe(false);
    expect(t.tracks[0].stopped).toBe(true);
    t.stop();
  });

  it("hiding the page stops the test without a verdict; showing it asks again", async () => {
    const t = setup(0.1);
    void t.check.startTest();
    await vi.advanceTimersByTimeAsync(1000);
    t.store.getState().setPaused(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.tracks[0].stopped).toBe(true);
    expect(t.store.getState().micTesting).toBe(false);
    await vi.advanceTimersByTimeAsync(5000);
    expect(t.result().detail).toBe("Listening… say a few words.");
    t.store.getState().setPaused(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.result().detail).toBe(READY_TEXT);
    t.stop();
  });

  it("choosing another microphone mid-test leaves the test to finish with its verdict", async () => {
    const t = setup(0.1);
    void t.check.startTest();
    await vi.advanceTimersByTimeAsync(500);
    t.store.getState().selectDevice("mic", "other");
    await vi.advanceTimersByTimeAsync(0);
    expect(t.result().state).toBe("checking");
    await vi.advanceTimersByTimeAsync(3000);
    expect(t.result().state).toBe("pass");
    t.stop();
  });

  it("stopping the card mid-test releases the microphone", async () => {
    const t = setup(0.1);
    void t.check.startTest();
    await vi.advanceTimersByTimeAsync(500);
    t.stop();
    expect(t.tracks[0].stopped).toBe(true);
    expect(t.store.getState().micTesting).toBe(false);
    await vi.advanceTimersByTimeAsync(5000);
    expect(t.events).not.toContain("write:pass");
  });

  // A quiet voice whose peaks sit flat at full scale for 8 samples in every frame read.
  const clippedVoice = (b: Float32Array) => {
    b.fill(0.1);
    b.fill(1, 100, 108);
  };

  it.each([
    ["a heard take on a headset in call mode", 0.1, {}, true, "warn", CALL_MODE_MIC_TEXT],
    ["a silent take on a headset in call mode", 0.001, {}, true, "warn", NOT_HEARD],
    ["a clipped take on a headset in call mode", 0, { samples: clippedVoice }, true, "warn", CLIPPING],
    ["a clipped take", 0, { samples: clippedVoice }, false, "warn", CLIPPING],
    ["a missing headset mic", 0, { fail: "NotFoundError" }, true, "warn", "No mic in sight."],
  ] as const)("%s → %s %s", async (_name, amplitude, opts, headset, state, detail) => {
    const t = setup(amplitude, { ...opts, recorder: "none", headset });
    await vi.advanceTimersByTimeAsync(0);
    const asked = t.host.asked;
    void t.check.startTest();
    await vi.advanceTimersByTimeAsync(3000);
    expect(t.result()).toEqual({
      id: "mic",
      title: "Microphone",
      state,
      detail,
      fix: { label: "Retry", action: "retry" },
    });
    // The host was asked again for the verdict.
    expect(t.host.asked).toBeGreaterThan(asked);
    t.stop();
  });

  it("a headset in call mode is told while waiting, but not over a test that started meanwhile", async () => {
    const t = setup(0.1, { recorder: "none", headset: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(t.result()).toMatchObject({ state: "warn", detail: CALL_MODE_MIC_TEXT });
    // Each run asks afresh; a test started before the host answers keeps its own text.
    let answer = () => {};
    t.host.hold = new Promise((r) => (answer = r));
    t.store.getState().recheck("mic");
    await vi.advanceTimersByTimeAsync(0);
    expect(t.result().detail).toBe(READY_TEXT);
    void t.check.startTest();
    await vi.advanceTimersByTimeAsync(0);
    answer();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.result().detail).toBe("Listening… say a few words.");
    await vi.advanceTimersByTimeAsync(3000);
    expect(t.result()).toMatchObject({ state: "warn", detail: CALL_MODE_MIC_TEXT });
    t.stop();
  });
});
