// Background noise check: listens to the room for 2.5 s through the chosen microphone and reports
// the median level in dBFS — quiet, a little noise, or noisy.
import type { ReadinessStore } from "../store/readiness";
import { CHECK_TITLES, type CheckResult, type PermissionState } from "../store/types";
import { micConstraints, runningAudioContext, type AudioContextLike } from "./audio";
import { bindRunner, sleep, stopStream, type StoreLike } from "./runner";
import { chimeSounding } from "./speaker";
import { rms, roundHalfUp, upperMedian } from "./stats";
import type { Verdict } from "./verdict";

export const NOISE_STEPS = 50;
export const NOISE_STEP_MS = 50;
export const NOISE_FFT_SIZE = 2048;
/** Steps taken while the test chime sounds are left out and made up, up to this many in all. */
export const NOISE_MAX_STEPS = 150;
const NOISY_ABOVE_DB = -45;
const SOME_NOISE_ABOVE_DB = -55;

/** The room level in whole dBFS; silence reads −140. */
export function noiseLevel(medianRms: number): number {
  return roundHalfUp(20 * Math.log10(medianRms + 1e-7));
}

export function noiseVerdict(level: number): Verdict {
  if (level > NOISY_ABOVE_DB) {
    return { state: "warn", detail: "It's noisy in here. Others may pick it up.", metric: level };
  }
  if (level > SOME_NOISE_ABOVE_DB) {
    return { state: "pass", detail: "A little background noise, nothing major.", metric: level };
  }
  return { state: "pass", detail: "Nice and quiet in here.", metric: level };
}

/** The card's label: a plain integer (hyphen-minus when negative) and " dB". */
export function dbLabel(level: number): string {
  return `${level} dB`;
}

export interface NoiseDeps {
  write: (result: CheckResult) => void;
  /** The shared audio context, asked for while the microphone is open (see runningAudioContext). */
  audioContext: () => Promise<AudioContextLike>;
  getUserMedia: (c: MediaStreamConstraints) => Promise<MediaStream>;
}

export type NoiseInputs = readonly [
  token: number,
  perm: PermissionState | undefined,
  paused: boolean,
  micTesting: boolean,
  micId: string | undefined,
];

// A result written because audio was held back reads exactly like a run still listening; the
// first user gesture needs to tell the two apart, so such results are remembered by identity.
const heldBack = new WeakSet<CheckResult>();

/** Whether `result` is the noise check saying it could not listen because audio was held back. */
export function heldBackByAudio(result: CheckResult): boolean {
  return heldBack.has(result);
}

/** One run of the check; a superseded run stops its stream at once and writes nothing. */
export function runNoiseCheck(inputs: NoiseInputs, signal: AbortSignal, deps: NoiseDeps): void {
  const [, perm, paused, micTesting, micId] = inputs;
  const result = (v: Verdict): CheckResult => ({ id: "noise", title: CHECK_TITLES.noise, ...v });
  const write = (v: Verdict) => deps.write(result(v));
  if (paused || micTesting) return;
  if (perm === undefined) return write({ state: "checking", detail: "Checking…" });
  if (perm === "denied") return write({ state: "skipped", detail: "Needs mic access." });
  write({ state: "checking", detail: "Listening to the room…" });
  listen(micId, signal, deps).then(
    (level) => {
      if (level === null || signal.aborted) return;
      if (level === "suspended") {
        const held = result({ state: "checking", detail: "Listening to the room…" });
        heldBack.add(held);
        return deps.write(held);
      }
      write(noiseVerdict(level));
    },
    () => {
      if (!signal.aborted) write({ state: "skipped", detail: "Couldn't sample the room." });
    },
  );
}

/**
 * The wait after step `i`: steps keep to a 50 ms grid from the first read, so timers that fire
 * late (a busy machine) shorten the next wait instead of stretching the 2.5 s window.
 */
export function stepWait(start: number, i: number, now: number = Date.now()): number {
  return Math.min(NOISE_STEP_MS, Math.max(0, start + (i + 1) * NOISE_STEP_MS - now));
}

/** The measured level; "suspended" while audio cannot run yet; null once superseded. */
async function listen(
  micId: string | undefined,
  signal: AbortSignal,
  deps: NoiseDeps,
): Promise<number | "suspended" | null> {
  // The microphone opens first: the engine lets audio run once a capture is live, so the context
  // is asked for while the stream is open and no user gesture is needed.
  const stream = await deps.getUserMedia(micConstraints(micId));
  if (signal.aborted) {
    stopStream(stream);
    return null;
  }
  const stop = () => stopStream(stream);
  signal.addEventListener("abort", stop, { once: true });
  let source: MediaStreamAudioSourceNode | null = null;
  try {
    const ctx = await deps.audioContext();
    if (signal.aborted) return null;
    // Still held back (no capture lets it run here): the analyser would read nothing but zeros.
    if (ctx.state !== "running") return "suspended";
    const analyser = ctx.createAnalyser();
    analyser.fftSize = NOISE_FFT_SIZE;
    source = ctx.createMediaStreamSource(stream);
    source.connect(analyser);
    const buf = new Float32Array(NOISE_FFT_SIZE);
    const values: number[] = [];
    const start = Date.now();
    for (let i = 0; values.length < NOISE_STEPS && i < NOISE_MAX_STEPS && !signal.aborted; i++) {
      analyser.getFloatTimeDomainData(buf);
      // The verdict is on the room: the speaker's test chime is no background noise.
      if (!chimeSounding()) values.push(rms(buf));
      if (!(await sleep(stepWait(start, i), signal))) break;
    }
    if (signal.aborted) return null;
    if (values.length === 0) throw new Error("the chime covered every step");
    return noiseLevel(upperMedian(values));
  } finally {
    signal.removeEventListener("abort", stop);
    stop();
    source?.disconnect();
  }
}

const browserDeps = (write: NoiseDeps["write"]): NoiseDeps => ({
  write,
  audioContext: () => runningAudioContext(),
  getUserMedia: (c) => navigator.mediaDevices.getUserMedia(c),
});

/** Runs the check now and on every change of its inputs; returns the stop function. */
export function startNoiseRunner(store: StoreLike<ReadinessStore>, deps?: NoiseDeps): () => void {
  const d = deps ?? browserDeps((r) => store.getState().setResult(r));
  return bindRunner(
    store,
    (s) => [s.tokens.noise, s.micPerm, s.paused, s.micTesting, s.settings.defaultDevices.mic] as NoiseInputs,
    (inputs, signal) => runNoiseCheck(inputs, signal, d),
  );
}
