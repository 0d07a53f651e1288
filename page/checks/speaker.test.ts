import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { createReadinessStore } from "../store/readiness";
import type { AudioEndpoint } from "../store/types";
import { chimeTake, type TakeShape } from "../testing/chime-signal";
import { installFakeIpc, settle, type FakeIpc } from "../testing/fake-ipc";
import { scheduleChime, type ChimeContext } from "./lib/chime";
import { FLOOR_LEAD_MS } from "./lib/chime-ear";
import {
  EAR_OPEN_WAIT_MS,
  HEARD_TEXT,
  playAndListen,
  SpeakerCheck,
  startSpeakerRunner,
  WAITING_TEXT,
  type EarDeps,
} from "./speaker";
import { audioEndpoint } from "../testing/audio-endpoint";

/** A context that logs every scheduling call as text. */
function recordingContext(t0: number) {
  const log: string[] = [];
  let gains = 0;
  let oscs = 0;
  const param = (name: string) => ({
    set value(v: number) {
      log.push(`${name}=${v}`);
    },
    exponentialRampToValueAtTime: (v: number, t: number) => log.push(`${name}→${v}@${+(t - t0).toFixed(3)}`),
  });
  const node = (name: string) => ({
    connect: (to: { name: string }) => log.push(`${name}>${to.name ?? "out"}`),
    name,
  });
  const ctx: ChimeContext = {
    currentTime: t0,
    createGain: () => {
      const name = gains++ === 0 ? "master" : `gain${gains - 1}`;
      return { ...node(name), gain: param(name) } as unknown as GainNode;
    },
    createOscillator: () => {
      const name = `osc${++oscs}`;
      return {
        ...node(name),
        frequency: param(`${name}.f`),
        set type(v: string) {
          log.push(`${name}.type=${v}`);
        },
        start: (t: number) => log.push(`${name} start@${+(t - t0).toFixed(3)}`),
        stop: (t: number) => log.push(`${name} stop@${+(t - t0).toFixed(3)}`),
      } as unknown as OscillatorNode;
    },
  };
  return { ctx, log };
}

describe("scheduleChime", () => {
  it("schedules the two notes and the master envelope exactly", () => {
    const { ctx, log } = recordingContext(12.5);
    scheduleChime(ctx, { name: "out" } as unknown as AudioNode);
    expect(log).toEqual([
      "master=0.0001",
      "master→0.18@0.02",
      "master→0.0001@0.9",
      "master>out",
      "osc1.type=sine",
      "osc1.f=587.33",
      "gain1=0.0001",
      "gain1→0.6@0.02",
      "gain1→0.0001@0.6",
      "osc1>gain1",
      "gain1>master",
      "osc1 start@0",
      "osc1 stop@0.7",
      "osc2.type=sine",
      "osc2.f=880",
      "gain2=0.0001",
      "gain2→0.6@0.14",
      "gain2→0.0001@0.72",
      "osc2>gain2",
      "gain2>master",
      "osc2 start@0.12",
      "osc2 stop@0.82",
    ]);
  });
});

describe("speaker check", () => {
  let ipc: FakeIpc;
  beforeEach(() => (ipc = installFakeIpc()));
  afterEach(() => ipc.uninstall());

  function setup() {
    const store = createReadinessStore();
    // Each press's chime: the test settles whether the microphone heard it.
    const chimes: ((heard: boolean) => void)[] = [];
    const play = vi.fn((_listen: boolean, _signal: AbortSignal) => new Promise<boolean>((r) => chimes.push(r)));
    const inUse = vi.fn(async (): Promise<AudioEndpoint | null> => null);
    const check = new SpeakerCheck({ write: (r) => store.getState().setResult(r), play, inUse });
    const stop = startSpeakerRunner(store, check);
    return { store, check, play, chimes, inUse, stop, result: () => store.getState().results.speaker };
  }

  it("asks, plays on every press, takes one answer, and asks again on the next run", async () => {
    const t = setup();
    expect(t.result()).toEqual({ id: "speaker", title: "Speaker", state: "untested", detail: WAITING_TEXT });
    t.check.answer("yes"); // not offered before the tone
    expect(t.result().state).toBe("untested");
    t.check.play();
    t.check.play();
    expect(t.play).toHaveBeenCalledTimes(2);
    t.check.answer("yes");
    t.check.answer("no"); // the question is gone once answered
    expect(t.result()).toMatchObject({ state: "pass", detail: "You heard it. Speakers are good." });
    t.store.getState().runPreflight();
    await Promise.resolve();
    expect(t.check.view).toEqual({ played: false, answer: null, muted: false });
    expect(t.result().detail).toBe(WAITING_TEXT);
    t.check.play();
    t.check.answer("no");
    expect(t.result()).toEqual({
      id: "speaker",
      title: "Speaker",
      state: "fail",
      detail: "No sound? Check the output device and volume.",
      fix: { label: "Try again", action: "retry" },
    });
    t.stop();
  });

  it("the microphone hearing the chime passes without the question, and the host is asked each run", async () => {
    const t = setup();
    expect(t.inUse).toHaveBeenCalledTimes(1);
    t.check.play();
    expect(t.play).toHaveBeenLastCalledWith(true, expect.any(AbortSignal));
    t.chimes[0](true);
    await Promise.resolve();
    expect(t.check.view).toEqual({ played: true, answer: "heard", muted: false });
    expect(t.result()).toEqual({ id: "speaker", title: "Speaker", state: "pass", detail: HEARD_TEXT });
    t.check.answer("no"); // nothing left to answer
    expect(t.result().state).toBe("pass");
    t.check.play(); // answered: the microphone is left alone
    expect(t.play).toHaveBeenLastCalledWith(false, expect.any(AbortSignal));
    t.store.getState().recheck("speaker");
    await Promise.resolve();
    expect(t.inUse).toHaveBeenCalledTimes(2);
    t.stop();
  });

  it.each([
    ["the user's No before the microphone's verdict stands", "no", true, "fail"],
    ["the user's Yes before it stands with its own text", "yes", true, "pass"],
    ["a microphone that heard nothing leaves the question", null, false, "untested"],
  ] as const)("%s", async (_name, answer, heard, state) => {
    const t = setup();
    t.check.play();
    if (answer) t.check.answer(answer);
    t.chimes[0](heard);
    await Promise.resolve();
    expect(t.result().state).toBe(state);
    expect(t.result().detail).not.toBe(HEARD_TEXT);
    expect(t.check.view.answer).toBe(answer);
    t.stop();
  });

  it("a chime from before a new run cannot answer it", async () => {
    const t = setup();
    t.check.play();
    t.store.getState().runPreflight();
    await Promise.resolve();
    t.chimes[0](true);
    await Promise.resolve();
    expect(t.result().detail).toBe(WAITING_TEXT);
    expect(t.check.view).toEqual({ played: false, answer: null, muted: false });
    t.stop();
  });

  it("plays the chime by itself once a run, when the microphone may hear it and the room is measured", async () => {
    const t = setup();
    await settle(); // the host has said the output is not muted
    const s = () => t.store.getState();
    const room = { id: "noise", title: "Background noise", state: "pass", detail: "Nice and quiet in here." } as const;
    s().setPaused(true);
    s().setPerms({ mic: "granted" });
    s().setResult(room);
    expect(t.play).not.toHaveBeenCalled(); // hidden
    s().setPaused(false);
    expect(t.play).toHaveBeenCalledTimes(1);
    expect(t.play).toHaveBeenLastCalledWith(true, expect.any(AbortSignal));
    expect(t.check.view.played).toBe(true);
    t.chimes[0](false); // not heard: the question, as after a press
    await Promise.resolve();
    s().setResult({ ...room, detail: "A little background noise, nothing major." });
    expect(t.play).toHaveBeenCalledTimes(1); // once per run

    // The next run waits for the room again, and for access; then plays once more.
    s().runPreflight();
    await settle();
    expect(t.play).toHaveBeenCalledTimes(1);
    s().setResult(room);
    expect(t.play).toHaveBeenCalledTimes(1); // access not probed yet
    s().setPerms({ mic: "denied" });
    expect(t.play).toHaveBeenCalledTimes(1);
    s().setPerms({ mic: "granted" });
    expect(t.play).toHaveBeenCalledTimes(2);
    t.chimes[1](true);
    await Promise.resolve();
    expect(t.result()).toEqual({ id: "speaker", title: "Speaker", state: "pass", detail: HEARD_TEXT });

    // Not over the voice test.
    s().setMicTesting(true);
    s().recheck("speaker");
    await settle();
    expect(t.play).toHaveBeenCalledTimes(2);
    s().setMicTesting(false);
    expect(t.play).toHaveBeenCalledTimes(3);
    t.stop();
  });

  it("plays by itself only once the host has said the output is not muted", async () => {
    const t = setup();
    const s = () => t.store.getState();
    let answer = (_speaker: AudioEndpoint | null) => {};
    t.inUse.mockImplementation(() => new Promise((r) => (answer = r)));
    s().recheck("speaker");
    await settle();
    s().setPerms({ mic: "granted" });
    s().setResult({ id: "noise", title: "Background noise", state: "pass", detail: "Nice and quiet in here." });
    expect(t.play).not.toHaveBeenCalled();
    answer(audioEndpoint("output", "Speakers", { muted: true, volume: 0.5 }));
    await settle();
    expect(t.result()).toMatchObject({ state: "fail", detail: "Your sound is muted." });
    expect(t.play).not.toHaveBeenCalled();
    s().recheck("speaker");
    await settle();
    answer(null);
    await settle();
    expect(t.play).toHaveBeenCalledTimes(1);
    t.stop();
  });

  it("lets the microphone go when the window hides, a new run begins or the tone is pressed again", async () => {
    const t = setup();
    const signal = (i: number) => t.play.mock.calls[i][1] as AbortSignal;
    t.check.play();
    t.store.getState().setPaused(true);
    expect(signal(0).aborted).toBe(true);
    t.store.getState().setPaused(false);
    t.check.play();
    t.check.play();
    expect([signal(1).aborted, signal(2).aborted]).toEqual([true, false]);
    t.store.getState().recheck("speaker");
    await Promise.resolve();
    expect(signal(2).aborted).toBe(true);
    t.stop();
  });

  it("ignores pausing and the permission states", async () => {
    const t = setup();
    t.check.play();
    t.store.getState().setPaused(true);
    t.store.getState().setPerms({ mic: "denied" });
    await Promise.resolve();
    expect(t.check.view.played).toBe(true);
    t.stop();
  });
});

describe("playAndListen", () => {
  const RATE = 16000;
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  /**
   * A microphone that delivers samples as fake time passes, in 4096-sample blocks like a script
   * processor; what it hears is the room (`shape`) with the chime arriving `delay` after it starts.
   */
  function ear(shape: TakeShape, opts: { open?: "fails" | "slow"; noTap?: boolean } = {}) {
    const tracks: { stopped: boolean }[] = [];
    const log: string[] = [];
    let openedAt = Date.now();
    let chimeAt: number | null = null;
    const deps: EarDeps = {
      getUserMedia: vi.fn(async () => {
        if (opts.open === "fails") throw new DOMException("x", "NotReadableError");
        if (opts.open === "slow") await new Promise((r) => setTimeout(r, EAR_OPEN_WAIT_MS + 500));
        const track = { stopped: false, stop: () => (track.stopped = true) };
        tracks.push(track);
        log.push("open");
        return { getTracks: () => [track] } as unknown as MediaStream;
      }),
      audioContext: async () => ({ sampleRate: RATE, createMediaStreamSource: () => ({ disconnect() {} }) as never }),
      tap: () => {
        if (opts.noTap) return null;
        openedAt = Date.now();
        const heard = () => Math.floor((((Date.now() - openedAt) / 1000) * RATE) / 4096) * 4096;
        return {
          get count() {
            return heard();
          },
          finish() {
            const lead = chimeAt === null ? 0 : (chimeAt - openedAt) / 1000;
            const take = chimeTake(RATE, { ...shape, lead, after: 3 });
            log.push("finish");
            return take.samples.slice(0, heard());
          },
        };
      },
      play: vi.fn(async (ctx, onStart) => {
        chimeAt = Date.now();
        log.push(`play after ${chimeAt - openedAt} ms${ctx ? "" : " without listening"}`);
        onStart();
        await new Promise((r) => setTimeout(r, 950));
      }),
    };
    return { deps, tracks, log };
  }

  async function listen(e: ReturnType<typeof ear>, micId?: string) {
    let heard: boolean | null = null;
    void playAndListen(micId, e.deps).then((h) => (heard = h));
    await vi.advanceTimersByTimeAsync(5000);
    return heard;
  }

  it.each<[string, TakeShape, boolean]>([
    ["the chime reaching the microphone is heard", {}, true],
    ["the chime 250 ms late is heard", { delay: 0.25 }, true],
    ["only the room is not", { notes: [], noiseDb: -50 }, false],
  ])("%s", async (_name, shape, heard) => {
    const e = ear(shape);
    expect(await listen(e, "m1")).toBe(heard);
    expect(e.deps.getUserMedia).toHaveBeenCalledWith({
      audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false, deviceId: { exact: "m1" } },
    });
    // The room is heard for a while before the chime; the microphone is let go once it is judged.
    const wait = Number(/play after (\d+) ms/.exec(e.log[1])?.[1]);
    expect(wait).toBeGreaterThanOrEqual(FLOOR_LEAD_MS);
    expect(wait).toBeLessThan(FLOOR_LEAD_MS + 300);
    expect(e.log[2]).toBe("finish");
    expect(e.tracks.every((t) => t.stopped)).toBe(true);
  });

  it.each([
    ["a microphone that cannot open", { open: "fails" as const }, "play after 0 ms without listening"],
    ["a web view without a sample tap", { noTap: true }, "play after 0 ms"],
  ])("%s: the chime plays at once and nothing is heard", async (_name, opts, played) => {
    const e = ear({}, opts);
    expect(await listen(e)).toBe(false);
    expect(e.log.filter((l) => l.startsWith("play"))).toEqual([played]);
    expect(e.tracks.every((t) => t.stopped)).toBe(true);
  });

  it.each([
    ["before the chime", 100, 0],
    ["while the chime sounds", FLOOR_LEAD_MS + 300, 1],
  ])("aborted %s: the microphone goes at once and nothing is heard", async (_name, at, chimes) => {
    const e = ear({});
    const stop = new AbortController();
    let heard: boolean | null = null;
    void playAndListen("m1", e.deps, stop.signal).then((h) => (heard = h));
    await vi.advanceTimersByTimeAsync(at);
    stop.abort();
    await vi.advanceTimersByTimeAsync(100);
    expect(e.tracks.map((t) => t.stopped)).toEqual([true]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(heard).toBe(false);
    expect(e.log.filter((l) => l.startsWith("play"))).toHaveLength(chimes);
  });

  it("a microphone slow to open does not hold the chime back, and is let go when it comes", async () => {
    const e = ear({}, { open: "slow" });
    let heard: boolean | null = null;
    void playAndListen(undefined, e.deps).then((h) => (heard = h));
    await vi.advanceTimersByTimeAsync(EAR_OPEN_WAIT_MS);
    expect(e.deps.play).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(2000);
    expect(heard).toBe(false);
    expect(e.tracks).toHaveLength(1);
    expect(e.tracks[0].stopped).toBe(true);
  });
});
