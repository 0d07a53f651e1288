// Speaker check: a two-note chime, and the user's own word on whether they heard it — unless the
// microphone, where access is already granted, hears the chime first and answers for them.
import type { StoreApi } from "zustand/vanilla";

import type { ReadinessStore } from "../store/readiness";
import { CHECK_TITLES, type AudioEndpoint, type CheckResult } from "../store/types";
import { holdAudioContext, micConstraints, runningAudioContext, sharedAudioContext } from "./lib/audio";
import { CHIME_MS, playChime } from "./lib/chime";
import { FLOOR_LEAD_MS, heardChime, LATENCY_TAIL_MS } from "./lib/chime-ear";
import { refreshAudioInUse } from "./lib/endpoints";
import { stopStream } from "./lib/media";
import { bindRunner } from "./lib/runner";
import { speakerSettingVerdict } from "./lib/sound-settings";
import { tapSamples, type SampleTap } from "./lib/take";
import { retry, type Verdict } from "./lib/verdict";

export const WAITING_TEXT = "Give the tone a listen and tell us if it lands.";

export type SpeakerAnswer = "yes" | "no";

export const HEARD_TEXT = "Your mic heard the tone, so your speakers work. Headphones keep echo out of the call.";

export function answerVerdict(answer: SpeakerAnswer): Verdict {
  return answer === "yes"
    ? { state: "pass", detail: "You heard it. Speakers are good." }
    : {
        state: "fail",
        detail: "No sound? Check the output device and volume.",
        fix: retry("Try again"),
      };
}

/** How long the microphone may take to open before the chime plays without it. */
export const EAR_OPEN_WAIT_MS = 600;
/** How long past its due the microphone's samples may lag before listening gives up. */
const EAR_SLACK_MS = 600;
const EAR_POLL_MS = 20;

/** The parts of an audio context the listening uses. */
export interface EarContext {
  readonly sampleRate: number;
  createMediaStreamSource(stream: MediaStream): MediaStreamAudioSourceNode;
}

export interface EarDeps {
  getUserMedia: (c: MediaStreamConstraints) => Promise<MediaStream>;
  /** The running context to listen on; the chime plays on it too. */
  audioContext: () => Promise<EarContext>;
  tap: (ctx: EarContext, source: MediaStreamAudioSourceNode) => SampleTap | null;
  /** Plays the chime, calling `onStart` as it is scheduled (see playChime). */
  play: (ctx: EarContext | null, onStart: () => void) => Promise<void>;
}

/** Resolves true once `ready()` holds, or false after `ms` or once `signal` is aborted. */
async function until(ready: () => boolean, ms: number, signal?: AbortSignal): Promise<boolean> {
  for (let waited = 0; !ready(); waited += EAR_POLL_MS) {
    if (waited >= ms || signal?.aborted) return false;
    await new Promise((r) => setTimeout(r, EAR_POLL_MS));
  }
  return true;
}

/** The microphone, or null if it is slow to open; a late stream is let go when it comes. */
function openInTime(deps: EarDeps, micId: string | undefined): Promise<MediaStream | null> {
  const opening = deps.getUserMedia(micConstraints(micId));
  return new Promise((resolve, reject) => {
    const late = setTimeout(() => {
      resolve(null);
      opening.then(stopStream, () => {});
    }, EAR_OPEN_WAIT_MS);
    opening.then(
      (stream) => (clearTimeout(late), resolve(stream)),
      (err) => (clearTimeout(late), reject(err)),
    );
  });
}

/**
 * Plays the chime while the microphone listens: a short stretch of the room first, then the chime
 * and the time its sound takes to come back. Resolves whether the microphone heard it; any
 * failure to listen plays the chime all the same and resolves false. Aborting `signal` lets the
 * microphone go at once (the window hid, or a new run began) and resolves false.
 */
export async function playAndListen(micId: string | undefined, deps: EarDeps, signal?: AbortSignal): Promise<boolean> {
  let stream: MediaStream | null = null;
  let source: MediaStreamAudioSourceNode | null = null;
  let tap: SampleTap | null = null;
  let ctx: EarContext | null = null;
  try {
    stream = await openInTime(deps, micId);
    if (stream && signal?.aborted) {
      stopStream(stream);
      return false;
    }
    if (stream) {
      ctx = await deps.audioContext();
      source = ctx.createMediaStreamSource(stream);
      tap = deps.tap(ctx, source);
    }
  } catch {
    tap = null;
  }
  const release = () => {
    stopStream(stream);
    source?.disconnect();
  };
  if (!tap || !ctx) {
    release();
    await deps.play(ctx, () => {});
    return false;
  }
  const ear = tap;
  const rate = ctx.sampleRate;
  await until(() => ear.count >= (rate * FLOOR_LEAD_MS) / 1000, FLOOR_LEAD_MS + EAR_SLACK_MS, signal);
  if (signal?.aborted) {
    ear.finish();
    release();
    return false;
  }
  const split = ear.count;
  let end = Infinity;
  const playing = deps.play(ctx, () => (end = ear.count + (rate * (CHIME_MS + LATENCY_TAIL_MS)) / 1000));
  await until(() => ear.count >= end, CHIME_MS + LATENCY_TAIL_MS + EAR_SLACK_MS, signal);
  const samples = ear.finish();
  release();
  await playing;
  return !signal?.aborted && heardChime(samples, split, rate);
}

export interface SpeakerView {
  played: boolean;
  /** "heard": the microphone heard the chime before the user answered. */
  answer: SpeakerAnswer | "heard" | null;
  /** The host said the output is muted: no tone is played into it. */
  muted: boolean;
}

export interface SpeakerDeps {
  write: (result: CheckResult) => void;
  /** Plays the chime, listening on the microphone when `listen`; resolves whether it was heard. */
  play: (listen: boolean, signal: AbortSignal) => Promise<boolean>;
  /** Asks the host which output is in use (its mute and volume), updating the side remark too. */
  inUse?: () => Promise<AudioEndpoint | null>;
}

/** The card's speaker test: the played flag, the answer, and the results they lead to. */
export class SpeakerCheck {
  view: SpeakerView = { played: false, answer: null, muted: false };
  /** The host has answered for this run, so whether the output is muted is known. */
  settled = false;
  private runs = 0;
  private listening: AbortController | null = null;
  private listeners = new Set<(v: SpeakerView) => void>();

  constructor(private readonly deps: SpeakerDeps) {}

  onView(listener: (v: SpeakerView) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Every run asks the user afresh, and the host about the output in use. */
  run(): void {
    const run = ++this.runs;
    this.stopListening();
    this.settled = !this.deps.inUse;
    this.setView({ played: false, answer: null, muted: this.view.muted });
    this.write({ state: "untested", detail: WAITING_TEXT });
    void this.deps
      .inUse?.()
      .catch(() => null)
      .then((speaker) => this.hostAnswered(run, speaker));
  }

  /**
   * A muted output is the verdict, and takes the question with it; a low volume stands until the
   * user answers, and the answer then decides.
   */
  private hostAnswered(run: number, speaker: AudioEndpoint | null) {
    if (run !== this.runs) return;
    this.settled = true;
    const muted = speaker?.muted === true;
    const setting = speakerSettingVerdict(speaker);
    const unanswered = this.view.answer === null;
    if (muted) this.stopListening();
    this.setView(muted ? { played: false, answer: null, muted } : { ...this.view, muted });
    if (setting && (muted || unanswered)) this.write(setting);
  }

  /**
   * Never disabled: each press starts another chime, which may overlap the last. Until the check
   * has its answer the microphone listens too, and hearing the chime answers for the user.
   */
  play(): void {
    if (this.view.muted) return;
    const run = this.runs;
    const listen = this.view.answer === null;
    // A new press listens for its own chime; the microphone is held once only.
    this.stopListening();
    const ear = new AbortController();
    this.listening = ear;
    this.setView({ ...this.view, played: true });
    void this.deps.play(listen, ear.signal).then(
      (heard) => {
        if (!heard || run !== this.runs || this.view.answer !== null) return;
        this.setView({ ...this.view, answer: "heard" });
        this.write({ state: "pass", detail: HEARD_TEXT });
      },
      () => {},
    );
  }

  /** Lets the microphone go at once, e.g. when the window hides; the chime itself plays out. */
  stopListening(): void {
    this.listening?.abort();
    this.listening = null;
  }

  /** Taken only while the tone has been played and not yet answered in this run. */
  answer(answer: SpeakerAnswer): void {
    if (!this.view.played || this.view.answer || this.view.muted) return;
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

/** The microphone may listen only where access is already granted and the voice test is not on it. */
function mayListen(store: StoreApi<ReadinessStore>): boolean {
  const s = store.getState();
  return s.micPerm === "granted" && !s.micTesting;
}

/** Enough for the room's stretch, the chime, its tail and a slow start. */
const EAR_MAX_SECONDS = 4;
/** How long a held-back context may take to run before the chime plays without listening. */
const EAR_RESUME_WAIT_MS = 300;

function browserEarDeps(sinkId: string | undefined): EarDeps {
  return {
    getUserMedia: (c) => navigator.mediaDevices.getUserMedia(c),
    audioContext: () => runningAudioContext(EAR_RESUME_WAIT_MS),
    tap: (ctx, source) => tapSamples(ctx as AudioContext, source, EAR_MAX_SECONDS),
    play: (ctx, onStart) => playChime(sinkId, (ctx as AudioContext | null) ?? sharedAudioContext(), onStart),
  };
}

export function createSpeakerCheck(store: StoreApi<ReadinessStore>): SpeakerCheck {
  return new SpeakerCheck({
    write: (r) => store.getState().setResult(r),
    play: (listen, signal) => {
      const { settings } = store.getState();
      // Taken at the press, so that a suspended context resumes within the user's gesture.
      sharedAudioContext();
      const letGo = holdAudioContext();
      const played =
        !listen || !mayListen(store)
          ? playChime(settings.defaultDevices.speaker).then(() => false)
          : playAndListen(settings.defaultDevices.mic, browserEarDeps(settings.defaultDevices.speaker), signal);
      return played.finally(letGo);
    },
    inUse: async () => (await refreshAudioInUse(store)).speaker,
  });
}

/**
 * Whether a run's chime may play by itself now: the microphone may listen, so the check can settle
 * without the user; the window is shown; and the room has been measured, so the chime neither
 * lengthens the noise check nor sounds over the voice test.
 */
export function mayChimeUnasked(s: ReadinessStore): boolean {
  const noise = s.results.noise.state;
  return s.micPerm === "granted" && !s.paused && !s.micTesting && noise !== "checking" && noise !== "idle";
}

/**
 * Runs the check at every change of its token; once per run, the chime plays by itself as soon as
 * the microphone may hear it. A microphone that hears nothing leaves the question, as a press does.
 */
export function startSpeakerRunner(store: StoreApi<ReadinessStore>, check: SpeakerCheck): () => void {
  let runToken: number | null = null;
  let chimedToken: number | null = null;
  const chimeUnasked = () => {
    const s = store.getState();
    // Between a token's change and its run the state still shows the old run.
    if (runToken === null || s.tokens.speaker !== runToken || chimedToken === runToken) return;
    // Only once the host has said whether the output is muted: a muted one gets no tone.
    if (!check.settled || check.view.muted) return;
    if (check.view.played || check.view.answer !== null || !mayChimeUnasked(s)) return;
    chimedToken = runToken;
    check.play();
  };
  const stopRunner = bindRunner(
    store,
    (s) => [s.tokens.speaker] as const,
    ([token]) => {
      check.run();
      runToken = token;
      chimeUnasked();
    },
  );
  const unsubscribe = store.subscribe(() => {
    // A hidden window holds no microphone, the ear's included.
    if (store.getState().paused) check.stopListening();
    chimeUnasked();
  });
  const offView = check.onView(chimeUnasked);
  return () => {
    offView();
    unsubscribe();
    stopRunner();
    check.stopListening();
  };
}
