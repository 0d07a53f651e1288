import { describe, expect, it, vi } from "vitest";

import { createReadinessStore } from "../../store/readiness";
import type { AudioEndpoint, CheckId, CheckResult } from "../../store/types";
import { fakeHostEachTest } from "../../testing/fake-ipc";
import { refreshAudioInUse } from "./endpoints";
import { MicCheck, startMicRunner } from "../mic";
import { startNoiseRunner } from "../noise";
import { SpeakerCheck, startSpeakerRunner } from "../speaker";
import type { Verdict } from "./verdict";
import { audioEndpoint } from "../../testing/audio-endpoint";

/** What the microphone sends, by ms since it was opened: the RMS of its samples. */
type Room = (ms: number) => number;
const dbfs =
  (db: number): Room =>
  () =>
    10 ** (db / 20);
const zerosThen =
  (ms: number, db: number): Room =>
  (t) =>
    t < ms ? 0 : 10 ** (db / 20);

const retry = { label: "Retry", action: "retry" } as const;
const READY: Verdict = { state: "untested", detail: "Tap “Say something” to test your mic." };
const NOT_HEARD: Verdict = {
  state: "warn",
  detail: "We barely caught that. Is the mic muted, or try another input?",
  fix: retry,
};
const SILENCE: Verdict = {
  state: "warn",
  detail: "Your mic sends pure silence. It may be switched off or blocked.",
  fix: retry,
};
const MIC_MUTED: Verdict = {
  state: "fail",
  detail: "Your mic is muted in your sound settings.",
  fix: { label: "Unmute", action: "unmute-mic" },
};
const micLow = (n: number): Verdict => ({
  state: "warn",
  detail: `Your mic's volume is very low (${n} %). Others may barely hear you.`,
  fix: { label: "Raise volume", action: "raise-mic" },
});
const ROOM_MUTED: Verdict = { state: "skipped", detail: "Your mic is muted, so the room can't be measured." };
const quiet = (metric: number): Verdict => ({ state: "pass", detail: "Nice and quiet in here.", metric });
const ASKING: Verdict = { state: "untested", detail: "Give the tone a listen and tell us if it lands." };
const SOUND_MUTED: Verdict = {
  state: "fail",
  detail: "Your sound is muted.",
  fix: { label: "Unmute", action: "unmute-speaker" },
};
const speakerLow = (n: number): Verdict => ({
  state: "warn",
  detail: `Your volume is very low (${n} %). You may not hear the others.`,
  fix: { label: "Raise volume", action: "raise-speaker" },
});

interface Setup {
  mic?: Partial<AudioEndpoint>;
  speaker?: Partial<AudioEndpoint>;
  room?: Room;
}

interface Expected {
  /** The microphone's result before any voice test. */
  mic: Verdict;
  /** After a voice test; "not offered" when there is none to run, null when not tried. */
  take: Verdict | "not offered" | null;
  noise: Verdict;
  /** When the room's verdict lands, in ms after access is granted. */
  noiseAt: number;
  speaker: Verdict;
  /** Whether a test tone plays, by itself or at a press. */
  tone: boolean;
}

/** A -60 dBFS hum with nothing known of mute or volume: no card says anything about them. */
const PLAIN: Expected = { mic: READY, take: NOT_HEARD, noise: quiet(-60), noiseAt: 2500, speaker: ASKING, tone: true };

const endpoint = audioEndpoint;

describe("mute, volume and silence of the sound in use", () => {
  const ipc = fakeHostEachTest();

  /** The three sound checks on one store, against a fake microphone that sends `room`. */
  function sound({ mic, speaker, room = dbfs(-60) }: Setup) {
    const store = createReadinessStore();
    ipc.endpoints.push(endpoint("input", "Desk Mic", mic), endpoint("output", "Desk Speakers", speaker));
    let openedAt = 0;
    const getUserMedia = vi.fn(
      async () => ({ openedAt: Date.now(), getTracks: () => [{ stop() {}, kind: "audio" }] }) as unknown as MediaStream,
    );
    const analyser = {
      fftSize: 0,
      frequencyBinCount: 512,
      getByteFrequencyData: (b: Uint8Array) => b.fill(0),
      getFloatTimeDomainData: (b: Float32Array) => {
        const a = room(Date.now() - openedAt);
        for (let i = 0; i < b.length; i++) b[i] = i % 2 ? a : -a;
      },
    };
    const ctx = {
      state: "running",
      resume: async () => {},
      createAnalyser: () => analyser,
      createMediaStreamSource: (s: { openedAt: number }) => {
        openedAt = s.openedAt;
        return { connect() {}, disconnect() {} };
      },
    } as never;
    const write = (r: CheckResult) => store.getState().setResult(r);
    const inUse = () => refreshAudioInUse(store);
    const micCheck = new MicCheck({
      write,
      setMicTesting: (f) => store.getState().setMicTesting(f),
      chosenMic: () => undefined,
      getUserMedia,
      audioContext: async () => ctx,
      requestFrame: (cb) => setTimeout(cb, 16) as unknown as number,
      cancelFrame: (h) => clearTimeout(h),
      createRecorder: () => null,
      tapTake: () => null,
      playClip: () => {},
      inUse: async () => (await inUse()).mic,
    });
    const tone = vi.fn(async () => false);
    const speakerCheck = new SpeakerCheck({ write, play: tone, inUse: async () => (await inUse()).speaker });
    const noiseDeps = { write, audioContext: async () => ctx, getUserMedia, micInUse: async () => (await inUse()).mic };
    const stops = [
      startMicRunner(store, micCheck),
      startNoiseRunner(store, noiseDeps),
      startSpeakerRunner(store, speakerCheck),
    ];
    store.getState().setPerms({ mic: "granted" });
    const result = (id: CheckId) => store.getState().results[id];
    return { micCheck, speakerCheck, tone, getUserMedia, result, stop: () => stops.forEach((s) => s()) };
  }

  it.each<[string, Setup, Expected]>([
    [
      "a muted mic",
      { mic: { muted: true } },
      { ...PLAIN, mic: MIC_MUTED, take: "not offered", noise: ROOM_MUTED, noiseAt: 0 },
    ],
    ["mic volume at 10 %", { mic: { muted: false, volume: 0.1 } }, { ...PLAIN, mic: micLow(10), take: micLow(10) }],
    ["mic volume at 11 %", { mic: { muted: false, volume: 0.11 } }, PLAIN],
    ["a muted output", { speaker: { muted: true } }, { ...PLAIN, speaker: SOUND_MUTED, tone: false }],
    ["output volume at 10 %", { speaker: { muted: false, volume: 0.1 } }, { ...PLAIN, speaker: speakerLow(10) }],
    ["output volume at 11 %", { speaker: { muted: false, volume: 0.11 } }, PLAIN],
    ["a -60 dBFS hum, mute and volume unknown", {}, PLAIN],
    ["every sample 0", { room: () => 0 }, { ...PLAIN, take: SILENCE, noise: SILENCE, noiseAt: 5000 }],
    ["-101 dBFS", { room: dbfs(-101) }, { ...PLAIN, take: SILENCE, noise: SILENCE, noiseAt: 5000 }],
    ["-99 dBFS", { room: dbfs(-99) }, { ...PLAIN, noise: quiet(-99) }],
    // The engine dithers a microphone's zeros into whole capture steps of ±1 (about -90 dBFS here).
    [
      "zeros dithered by the engine",
      { room: () => 1 / 32768 },
      { ...PLAIN, take: SILENCE, noise: SILENCE, noiseAt: 5000 },
    ],
    // The room is measured afresh from the first sound: the zeros were the microphone waking.
    ["zeros for 3 s, then a hum", { room: zerosThen(3000, -60) }, { ...PLAIN, take: null, noiseAt: 5500 }],
  ])("%s", async (_name, setup, expected) => {
    const t = sound(setup);
    const is = (id: CheckId, v: Verdict) => expect(t.result(id)).toEqual({ id, title: t.result(id).title, ...v });
    if (expected.noiseAt > 0) {
      await vi.advanceTimersByTimeAsync(expected.noiseAt - 1);
      expect(t.result("noise").state).toBe("checking");
    }
    await vi.advanceTimersByTimeAsync(1);
    is("noise", expected.noise);
    is("mic", expected.mic);
    t.speakerCheck.play();
    await vi.advanceTimersByTimeAsync(0);
    is("speaker", expected.speaker);
    expect(t.tone.mock.calls.length > 0).toBe(expected.tone);

    if (expected.take !== null) {
      void t.micCheck.startTest();
      await vi.advanceTimersByTimeAsync(3000);
      if (expected.take === "not offered") {
        is("mic", expected.mic);
        expect(t.getUserMedia).not.toHaveBeenCalled();
      } else {
        is("mic", expected.take);
      }
    }
    t.stop();
  });
});
