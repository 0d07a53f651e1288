// The test chime: two notes scheduled on an audio context, routed to the chosen speaker where the
// web view can, and the stretch of time in which it may be reaching a microphone.
import { holdAudioContext, sharedAudioContext } from "./audio";
import { LATENCY_TAIL_MS } from "./chime-ear";

export const CHIME_MS = 950;
const NOTES = [587.33, 880];
const NOTE_GAP_S = 0.12;
const SILENT = 0.0001;
const ROUTE_WAIT_MS = 400;

/** Wall-clock time (ms) until which a chime may still reach a microphone, latency included. */
let soundingUntil = 0;

/** Notes that a chime starts now; whoever measures the room leaves this stretch out. */
export function markChimeSounding(now: number = Date.now()): void {
  soundingUntil = Math.max(soundingUntil, now + CHIME_MS + LATENCY_TAIL_MS);
}

/** Whether a chime may be reaching a microphone at `now`. */
export function chimeSounding(now: number = Date.now()): boolean {
  return now < soundingUntil;
}

/** The parts of an audio context the chime uses. */
export interface ChimeContext {
  readonly currentTime: number;
  createGain(): GainNode;
  createOscillator(): OscillatorNode;
}

/** Schedules the chime from the context's current time into `out`; returns its start time. */
export function scheduleChime(ctx: ChimeContext, out: AudioNode): number {
  const t0 = ctx.currentTime;
  const master = ctx.createGain();
  master.gain.value = SILENT;
  master.gain.exponentialRampToValueAtTime(0.18, t0 + 0.02);
  master.gain.exponentialRampToValueAtTime(SILENT, t0 + 0.9);
  master.connect(out);
  NOTES.forEach((frequency, i) => {
    const t = t0 + NOTE_GAP_S * i;
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    osc.type = "sine";
    osc.frequency.value = frequency;
    gain.gain.value = SILENT;
    gain.gain.exponentialRampToValueAtTime(0.6, t + 0.02);
    gain.gain.exponentialRampToValueAtTime(SILENT, t + 0.6);
    osc.connect(gain);
    gain.connect(master);
    osc.start(t);
    osc.stop(t + 0.7);
  });
  return t0;
}

interface ChimeOutput {
  node: AudioNode;
  release(): void;
}

/**
 * Where the chime goes: the chosen speaker through a media element where the web view can route
 * one (setSinkId), otherwise the context's default output.
 */
async function chimeOutput(ctx: AudioContext, sinkId: string | undefined): Promise<ChimeOutput> {
  const fallback = { node: ctx.destination, release: () => {} };
  if (!sinkId || sinkId === "default" || typeof HTMLMediaElement.prototype.setSinkId !== "function") {
    return fallback;
  }
  const el = new Audio();
  try {
    const dest = ctx.createMediaStreamDestination();
    el.srcObject = dest.stream;
    // A routing that stalls must not swallow the chime: fall back after a short wait.
    const stall = new Promise<never>((_, reject) => setTimeout(() => reject(new Error("stalled")), ROUTE_WAIT_MS));
    await Promise.race([el.setSinkId(sinkId).then(() => el.play()), stall]);
    return { node: dest, release: () => ((el.srcObject = null), undefined) };
  } catch {
    el.srcObject = null;
    return fallback;
  }
}

/**
 * Plays the chime on `ctx` (the shared context by default); `onStart` runs as it is scheduled.
 * Resolves CHIME_MS after it starts.
 */
export async function playChime(
  sinkId?: string,
  ctx: AudioContext = sharedAudioContext(),
  onStart: () => void = () => {},
): Promise<void> {
  const letGo = holdAudioContext();
  try {
    const out = await chimeOutput(ctx, sinkId);
    scheduleChime(ctx, out.node);
    markChimeSounding();
    onStart();
    await new Promise((r) => setTimeout(r, CHIME_MS));
    out.release();
  } finally {
    letGo();
  }
}
