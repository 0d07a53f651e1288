// Speaker check: a two-note chime, and the user's own word on whether they heard it.
import type { ReadinessStore } from "../store/readiness";
import { CHECK_TITLES, type CheckResult } from "../store/types";
import { sharedAudioContext } from "./audio";
import { bindRunner, type StoreLike } from "./runner";
import { retry, type Verdict } from "./verdict";

export const CHIME_MS = 950;
const NOTES = [587.33, 880];
const NOTE_GAP_S = 0.12;
const SILENT = 0.0001;
const ROUTE_WAIT_MS = 400;

export const WAITING_TEXT = "Give the tone a listen and tell us if it lands.";

export type SpeakerAnswer = "yes" | "no";

export function answerVerdict(answer: SpeakerAnswer): Verdict {
  return answer === "yes"
    ? { state: "pass", detail: "You heard it. Speakers are good." }
    : {
        state: "fail",
        detail: "No sound? Check the output device and volume.",
        fix: retry("Try again"),
      };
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

/** Plays the chime on the shared context; resolves 950 ms after it starts. */
export async function playChime(sinkId?: string): Promise<void> {
  const ctx = sharedAudioContext();
  const out = await chimeOutput(ctx, sinkId);
  scheduleChime(ctx, out.node);
  await new Promise((r) => setTimeout(r, CHIME_MS));
  out.release();
}

export interface SpeakerView {
  played: boolean;
  answer: SpeakerAnswer | null;
}

export interface SpeakerDeps {
  write: (result: CheckResult) => void;
  play: () => Promise<void>;
}

/** The card's speaker test: the played flag, the answer, and the results they lead to. */
export class SpeakerCheck {
  view: SpeakerView = { played: false, answer: null };
  private listeners = new Set<(v: SpeakerView) => void>();

  constructor(private readonly deps: SpeakerDeps) {}

  onView(listener: (v: SpeakerView) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Every run asks the user afresh. */
  run(): void {
    this.setView({ played: false, answer: null });
    this.write({ state: "untested", detail: WAITING_TEXT });
  }

  /** Never disabled: each press starts another chime, which may overlap the last. */
  play(): void {
    this.setView({ ...this.view, played: true });
    void this.deps.play().catch(() => {});
  }

  /** Taken only while the tone has been played and not yet answered in this run. */
  answer(answer: SpeakerAnswer): void {
    if (!this.view.played || this.view.answer) return;
    this.setView({ ...this.view, answer });
    this.write(answerVerdict(answer));
  }

  private write(v: Verdict) {
    this.deps.write({ id: "speaker", title: CHECK_TITLES.speaker, ...v });
  }

  private setView(view: SpeakerView) {
    this.view = view;
    this.listeners.forEach((l) => l(view));
  }
}

export function createSpeakerCheck(store: StoreLike<ReadinessStore>): SpeakerCheck {
  return new SpeakerCheck({
    write: (r) => store.getState().setResult(r),
    play: () => playChime(store.getState().settings.defaultDevices.speaker),
  });
}

export function startSpeakerRunner(store: StoreLike<ReadinessStore>, check: SpeakerCheck): () => void {
  return bindRunner(
    store,
    (s) => [s.tokens.speaker] as const,
    () => check.run(),
  );
}
