// Background noise check: listens to the room for a while through the chosen microphone and reports
// the median level in dBFS — quiet, a little noise, or noisy — or that the microphone sends nothing.
import type { StoreApi } from "zustand/vanilla";

import type { ReadinessStore } from "../store/readiness";
import { CHECK_TITLES, type AudioEndpoint, type CheckResult, type PermissionState } from "../store/types";
import { holdAudioContext, micConstraints, runningAudioContext, type AudioContextLike } from "./lib/audio";
import { chimeSounding } from "./lib/chime";
import { refreshAudioInUse } from "./lib/endpoints";
import { stopStream } from "./lib/media";
import { accessAllows } from "./lib/permissions";
import { bindRunner, sleep } from "./lib/runner";
import { mutedRoomVerdict, pureSilence, sentRms, silenceVerdict } from "./lib/sound-settings";
import { roundHalfUp, upperMedian } from "./lib/stats";
import type { Verdict } from "./lib/verdict";

export const NOISE_STEPS = 50;
export const NOISE_STEP_MS = 50;
export const NOISE_FFT_SIZE = 2048;
/** A microphone may send zeros for this long after it opens: silence counts only once it is over. */
export const NOISE_WAKE_MS = 5000;
/**
 * Steps left out while the test chime sounds are made up, and a waking microphone is waited for,
 * up to this many in all.
 */
export const NOISE_MAX_STEPS = 200;
const NOISY_ABOVE_DB = -45;
const SOME_NOISE_ABOVE_DB = -55;

/** The room level in whole dBFS; silence reads −140. */
export function noiseLevel(medianRms: number): number {
  return roundHalfUp(20 * Math.log10(medianRms + 1e-7));
}

export function noiseVerdict(level: number): Verdict {
  if (pureSilence(level)) return silenceVerdict();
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
  /** Asks the host which microphone is in use; a muted one is not opened. */
  micInUse?: () => Promise<AudioEndpoint | null>;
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
  const write = (v: Verdict) => deps.write(noiseResult(v));
  if (paused || micTesting) return;
  if (!accessAllows(perm, { state: "skipped", detail: "Needs mic access." }, write)) return;
  write({ state: "checking", detail: "Listening to the room…" });
  // A muted microphone is never opened: the host says so before any stream is asked for.
  const mic = deps.micInUse?.().catch(() => null) ?? Promise.resolve(null);
  void mic.then((inUse) => {
    if (signal.aborted) return;
    if (inUse?.muted === true) return write(mutedRoomVerdict());
    measure(micId, signal, deps);
  });
}

const noiseResult = (v: Verdict): CheckResult => ({ id: "noise", title: CHECK_TITLES.noise, ...v });

/** Listens to the room and writes what it heard, unless the run is superseded meanwhile. */
function measure(micId: string | undefined, signal: AbortSignal, deps: NoiseDeps): void {
  listen(micId, signal, deps).then(
    (level) => {
      if (level === null || signal.aborted) return;
      if (level === "suspended") {
        const held = noiseResult({ state: "checking", detail: "Listening to the room…" });
        heldBack.add(held);
        return deps.write(held);
      }
      deps.write(noiseResult(noiseVerdict(level)));
    },
    () => {
      if (!signal.aborted) deps.write(noiseResult({ state: "skipped", detail: "Couldn't sample the room." }));
    },
  );
}

const silentStep = (value: number) => pureSilence(noiseLevel(value));

/**
 * The room's readings: the RMS of the latest NOISE_STEPS steps. A microphone that has just opened may send
 * zeros for a while, so while every reading so far is silence the first sound starts afresh.
 */
export class RoomReadings {
  private values: number[] = [];

  add(value: number): void {
    if (!silentStep(value) && this.values.every(silentStep)) this.values = [];
    this.values.push(value);
    if (this.values.length > NOISE_STEPS) this.values.shift();
  }

  get count(): number {
    return this.values.length;
  }

  /** The level of the median reading, in whole dBFS. */
  get level(): number {
    return noiseLevel(upperMedian(this.values));
  }

  /** A full window that hears the room, or silence that outlasted the microphone's waking. */
  settled(msSinceOpen: number): boolean {
    return this.values.length >= NOISE_STEPS && (!pureSilence(this.level) || msSinceOpen >= NOISE_WAKE_MS);
  }
}

/**
 * The wait after step `i`: steps keep to a NOISE_STEP_MS grid from the first read, so timers that fire
 * late (a busy machine) shorten the next wait instead of stretching the listening window.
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
  const opened = Date.now();
  if (signal.aborted) {
    stopStream(stream);
    return null;
  }
  const stop = () => stopStream(stream);
  signal.addEventListener("abort", stop, { once: true });
  let source: MediaStreamAudioSourceNode | null = null;
  const letGo = holdAudioContext();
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
    const readings = new RoomReadings();
    const start = Date.now();
    for (let i = 0; !readings.settled(Date.now() - opened) && i < NOISE_MAX_STEPS && !signal.aborted; i++) {
      analyser.getFloatTimeDomainData(buf);
      // The verdict is on the room: the speaker's test chime is no background noise.
      if (!chimeSounding()) readings.add(sentRms(buf));
      if (!(await sleep(stepWait(start, i), signal))) break;
    }
    if (signal.aborted) return null;
    if (readings.count === 0) throw new Error("the chime covered every step");
    return readings.level;
  } finally {
    signal.removeEventListener("abort", stop);
    stop();
    source?.disconnect();
    letGo();
  }
}

const browserDeps = (store: StoreApi<ReadinessStore>): NoiseDeps => ({
  write: (r) => store.getState().setResult(r),
  audioContext: () => runningAudioContext(),
  getUserMedia: (c) => navigator.mediaDevices.getUserMedia(c),
  micInUse: async () => (await refreshAudioInUse(store)).mic,
});

/** Runs the check now and on every change of its inputs; returns the stop function. */
export function startNoiseRunner(store: StoreApi<ReadinessStore>, deps?: NoiseDeps): () => void {
  const d = deps ?? browserDeps(store);
  return bindRunner(
    store,
    (s) => [s.tokens.noise, s.micPerm, s.paused, s.micTesting, s.settings.defaultDevices.mic] as NoiseInputs,
    (inputs, signal) => runNoiseCheck(inputs, signal, d),
  );
}
