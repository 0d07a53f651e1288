// Microphone check: a short voice test (TEST_MS) the user starts. A bar meter follows the voice,
// the take is played back, and the levels decide whether a voice came through.
import type { StoreApi } from "zustand/vanilla";

import type { ReadinessStore } from "../store/readiness";
import { CHECK_TITLES, type AudioEndpoint, type CheckResult, type PermissionState } from "../store/types";
import { CLIP_STRETCHES, ClipTally } from "./lib/clipping";
import { captureErrorName, watchDeviceLoss, type DeviceWatch } from "./lib/devices";
import { CALL_MODE_MIC_TEXT, inCallMode, refreshAudioInUse } from "./lib/endpoints";
import { holdAudioContext, micConstraints, runningAudioContext, type AudioContextLike } from "./lib/audio";
import { noiseLevel } from "./noise";
import { failureName, stopStream } from "./lib/media";
import { accessAllows } from "./lib/permissions";
import { bindRunner, Runs } from "./lib/runner";
import { micSettingVerdict, pureSilence, sentRms, silenceVerdict } from "./lib/sound-settings";
import { playClip, startRecorder, tapTake, type RecorderLike, type TakeTap } from "./lib/take";
import { retry, type Verdict } from "./lib/verdict";

export const METER_BARS = 16;
export const TEST_MS = 3000;
export const MIC_FFT_SIZE = 1024;
const LOUD_PEAK = 0.3;
const PEAK_TO_FLOOR = 3.5;
const MIN_RATIO_PEAK = 0.12;
const BAR_MIN_PERCENT = 6;
/** How long the verdict waits for a stopping recorder's last data. */
export const RECORDER_STOP_WAIT_MS = 1500;

export const READY_TEXT = "Tap “Say something” to test your mic.";
const LISTENING_TEXT = "Listening… say a few words.";

const LEVEL_GAIN = 5;

/** One meter level from the analyser's time-domain samples: min(1, LEVEL_GAIN × RMS of what was sent). */
export function levelOf(samples: ArrayLike<number>): number {
  return Math.min(1, LEVEL_GAIN * sentRms(samples));
}

/** A take whose loudest frame is still below the silence floor: the microphone sent nothing. */
export function silentTake(levels: number[]): boolean {
  return levels.length > 0 && pureSilence(noiseLevel(Math.max(...levels) / LEVEL_GAIN));
}

/** Fill heights in percent: bar k is the mean of the k-th of METER_BARS equal runs of frequency bins. */
export function meterHeights(bins: ArrayLike<number>): number[] {
  const per = Math.floor(bins.length / METER_BARS);
  const out: number[] = [];
  for (let k = 0; k < METER_BARS; k++) {
    let sum = 0;
    for (let i = k * per; i < (k + 1) * per; i++) sum += bins[i];
    out.push(Math.max(BAR_MIN_PERCENT, ((per ? sum / per : 0) / 255) * 100));
  }
  return out;
}

/** A voice came through: a loud peak, or a clear rise above the opening floor. */
export function heardVoice(levels: number[]): boolean {
  const window = levels.slice(0, Math.max(3, Math.floor(levels.length * 0.25)));
  const floor = window.length ? Math.min(...window) : 0;
  const peak = levels.length ? Math.max(...levels) : 0;
  return peak > LOUD_PEAK || (peak > PEAK_TO_FLOOR * floor && peak > MIN_RATIO_PEAK);
}

export function voiceVerdict(heard: boolean): Verdict {
  return heard
    ? { state: "pass", detail: "Heard you, loud and clear." }
    : {
        state: "warn",
        detail: "We barely caught that. Is the mic muted, or try another input?",
        fix: retry(),
      };
}

/** A Bluetooth headset's mic: heard or not yet tested, the call profile is worth telling. */
export const callModeVerdict = (): Verdict => ({ state: "warn", detail: CALL_MODE_MIC_TEXT, fix: retry() });

/** What a finished take measured, and what the host says of the microphone in use. */
export interface TakeReading {
  heard: boolean;
  /** Not a sample above the silence floor. */
  silent?: boolean;
  clipStretches: number;
  /** A headset in call mode. */
  callMode: boolean;
  /** What the microphone's mute and volume alone make of it (see micSettingVerdict). */
  setting?: Verdict | null;
}

/**
 * The take's verdict: a muted microphone, or a take not heard at a volume set too low, is the
 * settings' doing; then not heard, clipping and call mode, before a plain pass.
 */
export function takeVerdict({ heard, silent = false, clipStretches, callMode, setting = null }: TakeReading): Verdict {
  if (setting && (setting.state === "fail" || !heard)) return setting;
  if (!heard) return silent ? silenceVerdict() : voiceVerdict(false);
  if (clipStretches >= CLIP_STRETCHES) {
    return {
      state: "warn",
      detail: "You're clipping: your voice distorts. Lower the input volume or sit back a little.",
      fix: retry(),
    };
  }
  return callMode ? callModeVerdict() : voiceVerdict(true);
}

const MIC_REFUSED: Verdict = {
  state: "needs-permission",
  detail: "Mic's blocked. Switch it on so we can hear you.",
  fix: { label: "Open Settings", action: "open-settings:mic" },
};

export function openErrorVerdict(name: string): Verdict {
  return {
    state: "warn",
    detail: name === "NotFoundError" ? "No mic in sight." : "Couldn't wake the mic.",
    fix: retry(),
  };
}

export interface MicDeps {
  write: (result: CheckResult) => void;
  setMicTesting: (flag: boolean) => void;
  chosenMic: () => string | undefined;
  getUserMedia: (c: MediaStreamConstraints) => Promise<MediaStream>;
  /** The device list, to notice the microphone going away mid-test. */
  devices?: DeviceWatch;
  /** The shared audio context, asked for once the microphone is open (see runningAudioContext). */
  audioContext: () => Promise<AudioContextLike>;
  requestFrame: (cb: () => void) => number;
  cancelFrame: (handle: number) => void;
  /** A recorder of the raw stream, or null when the web view has none. */
  createRecorder: (stream: MediaStream) => RecorderLike | null;
  /** The take straight from the audio graph, for when the recorder gives none; null if impossible. */
  tapTake: (ctx: AudioContextLike, source: MediaStreamAudioSourceNode) => TakeTap | null;
  playClip: (clip: Blob) => void;
  /** The name a failed open stands for (see captureErrorName); the error's own name without it. */
  nameError?: (err: unknown) => Promise<string>;
  /** Asks the host which microphone is in use: its mute, its volume, a headset's call mode. */
  inUse?: () => Promise<AudioEndpoint | null>;
  /** A steady clock in ms, for keying clipping by stretch of the take. */
  now?: () => number;
}

export interface MicView {
  testing: boolean;
  countdown: number;
  /** The host said the microphone is muted: there is no voice test to offer. */
  muted: boolean;
}

export type MicInputs = readonly [token: number, perm: PermissionState | undefined, paused: boolean];

/** Everything one voice test holds, so that it can be stopped as a whole. */
interface Take {
  cancelled: boolean;
  stream: MediaStream | null;
  source: MediaStreamAudioSourceNode | null;
  frame: number | null;
  countdown: ReturnType<typeof setInterval> | null;
  end: ReturnType<typeof setTimeout> | null;
  tap: TakeTap | null;
  /** Lets go of the shared audio context. */
  letGo: () => void;
  /** Stops watching for the microphone to go away. */
  unwatch: () => void;
}

/** The card's microphone: the runner's waiting results and the user's voice test. */
export class MicCheck {
  view: MicView = { testing: false, countdown: 0, muted: false };
  /** Receives the meter's fill heights once per frame while a test runs. */
  meterSink: ((heights: number[]) => void) | null = null;
  private take: Take | null = null;
  /** Each write supersedes the last, so a late answer from the host cannot overwrite a newer result. */
  private writes = new Runs();
  private listeners = new Set<(v: MicView) => void>();

  constructor(private readonly deps: MicDeps) {}

  onView(listener: (v: MicView) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  run([, perm, paused]: MicInputs, signal?: AbortSignal): void {
    if (paused) return this.cancelTest();
    const inUse = this.inUse();
    if (!accessAllows(perm, MIC_REFUSED, (v) => this.write(v)) || this.take) return;
    // The host answers after the waiting text is up; a muted or quiet microphone and a headset in
    // call mode are worth saying before the user even tests, unless something newer was written.
    const waiting = this.write({ state: "untested", detail: READY_TEXT });
    void inUse.then((mic) => {
      if (signal?.aborted) return;
      this.noteMuted(mic);
      const v = micSettingVerdict(mic) ?? (inCallMode(mic) ? callModeVerdict() : null);
      if (v && !this.take && !waiting.aborted) this.write(v);
    });
  }

  private inUse(): Promise<AudioEndpoint | null> {
    return this.deps.inUse ? this.deps.inUse().catch(() => null) : Promise.resolve(null);
  }

  private noteMuted(mic: AudioEndpoint | null) {
    const muted = mic?.muted === true;
    if (this.view.muted !== muted) this.setView({ ...this.view, muted });
  }

  /** The "Say something" button; a second press while a test runs, or a muted mic, does nothing. */
  async startTest(): Promise<void> {
    if (this.take || this.view.muted) return;
    const take: Take = {
      cancelled: false,
      stream: null,
      source: null,
      frame: null,
      countdown: null,
      end: null,
      tap: null,
      letGo: holdAudioContext(),
      unwatch: () => {},
    };
    this.take = take;
    this.deps.setMicTesting(true);
    this.setView({ ...this.view, testing: true, countdown: 3 });
    this.write({ state: "untested", detail: LISTENING_TEXT });
    try {
      take.stream = await this.deps.getUserMedia(micConstraints(this.deps.chosenMic()));
      if (take.cancelled) return stopStream(take.stream);
      const ctx = await this.deps.audioContext();
      if (take.cancelled) return;
      this.listen(take, take.stream, ctx);
    } catch (err) {
      const name = await failureName(err, this.deps.nameError);
      if (!take.cancelled)
        this.finish(
          take,
          this.inUse().then(() => openErrorVerdict(name)),
        );
    }
  }

  private listen(take: Take, stream: MediaStream, ctx: AudioContextLike) {
    const analyser = ctx.createAnalyser();
    analyser.fftSize = MIC_FFT_SIZE;
    take.source = ctx.createMediaStreamSource(stream);
    take.source.connect(analyser);
    const bins = new Uint8Array(analyser.frequencyBinCount);
    const samples = new Float32Array(MIC_FFT_SIZE);
    const levels: number[] = [];
    const clips = new ClipTally();
    const now = this.deps.now ?? (() => performance.now());
    const frame = () => {
      analyser.getByteFrequencyData(bins);
      this.meterSink?.(meterHeights(bins));
      analyser.getFloatTimeDomainData(samples);
      levels.push(levelOf(samples));
      clips.add(samples, now());
      take.frame = this.deps.requestFrame(frame);
    };
    take.frame = this.deps.requestFrame(frame);

    take.tap = this.deps.tapTake(ctx, take.source);
    const chunks: Blob[] = [];
    const recorder = startRecorder(this.deps.createRecorder(stream), chunks);
    take.countdown = setInterval(() => {
      this.setView({ ...this.view, countdown: Math.max(0, this.view.countdown - 1) });
    }, 1000);
    take.end = setTimeout(() => this.judge(take, levels, clips, recorder, chunks), TEST_MS);
    // A microphone unplugged mid-test: the test stops there and says it is gone. (Once the
    // judging has begun, the take stands.)
    take.unwatch = watchDeviceLoss(stream.getTracks()[0], "audioinput", this.deps.devices, () => {
      if (take.cancelled || take.countdown === null) return;
      this.stopLoops(take);
      this.finish(
        take,
        this.inUse().then(() => openErrorVerdict("NotFoundError")),
      );
    });
  }

  private judge(take: Take, levels: number[], clips: ClipTally, recorder: RecorderLike | null, chunks: Blob[]) {
    this.stopLoops(take);
    const reading = { heard: heardVoice(levels), silent: silentTake(levels), clipStretches: clips.count };
    // The host is asked while the recorder stops, so its answer rarely holds the verdict back.
    const verdict = this.inUse().then((mic) => {
      this.noteMuted(mic);
      return takeVerdict({ ...reading, callMode: inCallMode(mic), setting: micSettingVerdict(mic) });
    });
    // The user hears their take back just before the verdict lands: the recorder's take where it
    // gave one, else the audio graph's own.
    const playBack = () => {
      const tapped = take.tap?.finish() ?? null;
      take.tap = null;
      if (chunks.length > 0) {
        this.deps.playClip(new Blob(chunks, { type: recorder?.mimeType || "audio/webm" }));
      } else if (tapped) {
        this.deps.playClip(tapped);
      }
    };
    if (!recorder || recorder.state !== "recording") {
      playBack();
      return this.finish(take, verdict);
    }
    let done = false;
    const stopped = () => {
      if (done || take.cancelled) return;
      done = true;
      clearTimeout(take.end ?? undefined);
      take.end = null;
      playBack();
      this.finish(take, verdict);
    };
    recorder.onstop = stopped;
    // A recorder that is slow to stop must not hold the verdict back.
    take.end = setTimeout(stopped, RECORDER_STOP_WAIT_MS);
    try {
      recorder.stop();
    } catch {
      stopped();
    }
  }

  private finish(take: Take, verdict: Promise<Verdict>) {
    void verdict.then((v) => {
      if (take.cancelled) return;
      this.release(take);
      this.write(v);
    });
  }

  /** Ends a running test with no verdict (the page is hidden or the card goes away). */
  cancelTest(): void {
    if (this.take) this.release(this.take);
  }

  private release(take: Take) {
    take.cancelled = true;
    take.tap?.finish();
    take.tap = null;
    this.stopLoops(take);
    stopStream(take.stream);
    take.source?.disconnect();
    take.letGo();
    take.unwatch();
    if (this.take === take) {
      this.take = null;
      this.deps.setMicTesting(false);
      this.setView({ ...this.view, testing: false, countdown: 0 });
    }
  }

  private stopLoops(take: Take) {
    if (take.frame !== null) this.deps.cancelFrame(take.frame);
    if (take.countdown !== null) clearInterval(take.countdown);
    if (take.end !== null) clearTimeout(take.end);
    take.frame = take.countdown = take.end = null;
  }

  /** Writes the result; the signal is aborted once anything newer is written. */
  private write(v: Verdict): AbortSignal {
    const written = this.writes.start();
    this.deps.write({ id: "mic", title: CHECK_TITLES.mic, ...v });
    return written;
  }

  private setView(view: MicView) {
    this.view = view;
    this.listeners.forEach((l) => l(view));
  }
}

/** A microphone check on the real devices, writing into the store. */
export function createMicCheck(store: StoreApi<ReadinessStore>): MicCheck {
  const state = () => store.getState();
  return new MicCheck({
    write: (r) => state().setResult(r),
    setMicTesting: (flag) => state().setMicTesting(flag),
    chosenMic: () => state().settings.defaultDevices.mic,
    getUserMedia: (c) => navigator.mediaDevices.getUserMedia(c),
    devices: navigator.mediaDevices,
    audioContext: () => runningAudioContext(),
    requestFrame: (cb) => requestAnimationFrame(cb),
    cancelFrame: (h) => cancelAnimationFrame(h),
    createRecorder: (stream) => {
      try {
        return typeof MediaRecorder === "function" ? (new MediaRecorder(stream) as unknown as RecorderLike) : null;
      } catch {
        return null;
      }
    },
    tapTake: (ctx, source) => tapTake(ctx as AudioContext, source),
    playClip: (clip) => playClip(clip, state().settings.defaultDevices.speaker),
    nameError: (err) => captureErrorName(err, "audioinput"),
    inUse: async () => (await refreshAudioInUse(store)).mic,
  });
}

/** Binds the check to its inputs; the returned function stops it and any running test. */
export function startMicRunner(store: StoreApi<ReadinessStore>, check: MicCheck): () => void {
  const stop = bindRunner(
    store,
    (s) => [s.tokens.mic, s.micPerm, s.paused] as MicInputs,
    (inputs, signal) => check.run(inputs, signal),
  );
  return () => {
    stop();
    check.cancelTest();
  };
}
