// Camera check: opens the chosen camera into the card's preview and judges the picture every
// ANALYSIS_MS — covered lens, dim room, light behind the user, a camera too slow, or fine — warning too
// when another app shares the camera.
import type { StoreApi } from "zustand/vanilla";

import { commands } from "../host";
import type { ReadinessStore } from "../store/readiness";
import { CHECK_TITLES, type CheckFacts, type CheckResult, type DeviceInfo, type PermissionState } from "../store/types";
import { captureErrorName, watchDeviceLoss, type DeviceWatch } from "./lib/devices";
import { frameCounter, FrameRateMeter, isSlow, wholeFps, type FrameCounter } from "./lib/frame-rate";
import { failureName, stopStream } from "./lib/media";
import { accessAllows, CHECKING } from "./lib/permissions";
import { bindRunner, sleep } from "./lib/runner";
import { retry, type Verdict } from "./lib/verdict";

export const SETTLE_MS = 600;
export const ANALYSIS_MS = 700;
export const ANALYSIS_WIDTH = 64;
/** How long an opened camera may take to deliver its first picture. */
export const FIRST_FRAME_MS = 4000;
const FRAME_POLL_MS = 100;

export interface FrameMeasurement {
  brightness: number;
  variance: number;
  /** Mean luma (0–255) of the middle third of the picture in both directions. */
  centre?: number;
  /** Mean luma (0–255) of the rest of the picture. */
  border?: number;
}
export type FrameClass = "covered" | "dark" | "backlit" | "ok";
export type CameraVerdictClass = FrameClass | "slow" | "inuse";

/** A border at least this bright (of 255) is a light source or a lit window behind the user. */
const BACKLIGHT_BORDER = 140;

export const CAMERA_VERDICTS: Record<Exclude<CameraVerdictClass, "slow">, Verdict> = {
  ok: { state: "pass", detail: "You're in frame and looking good." },
  inuse: {
    state: "warn",
    detail: "You look good. Another app's using the camera too, which can soften the picture.",
  },
  dark: { state: "warn", detail: "A bit dim in here. Face a window if you can." },
  covered: { state: "warn", detail: "Can't see a thing. Is the lens covered?" },
  backlit: { state: "warn", detail: "The light behind you hides your face. Face the light if you can." },
};

/** The result of a verdict class; a slow camera's sentence carries the rate it was measured at. */
export function cameraVerdict(cls: CameraVerdictClass, fps: number | null): Verdict {
  if (cls === "slow") {
    return { state: "warn", detail: `Your camera is slow (${fps} fps). More light usually helps.` };
  }
  return CAMERA_VERDICTS[cls];
}

/**
 * Mean luma (0–1) and population variance of luma (0–255 scale) of RGBA pixels; alpha ignored.
 * Given the picture's width, also the mean luma of its centre and of its border.
 */
export function measurePixels(rgba: ArrayLike<number>, width?: number): FrameMeasurement | null {
  const n = Math.floor(rgba.length / 4);
  if (n === 0) return null;
  const regions = width ? regionMeans(rgba, width) : null;
  const luma = new Float64Array(n);
  let sum = 0;
  for (let i = 0; i < n; i++) {
    const y = 0.299 * rgba[4 * i] + 0.587 * rgba[4 * i + 1] + 0.114 * rgba[4 * i + 2];
    luma[i] = y;
    sum += y;
  }
  const mean = sum / n;
  let sq = 0;
  for (let i = 0; i < n; i++) sq += (luma[i] - mean) ** 2;
  return { brightness: mean / 255, variance: sq / n, ...regions };
}

/** Where a middle third starts and ends along a side of `length` pixels. */
function middleThird(length: number): [number, number] {
  const edge = Math.floor(length / 3);
  return [edge, length - edge];
}

/**
 * Mean luma of the middle third (both ways) and of everything around it. Luma is summed with
 * whole-number weights so an even grey gives its level exactly, not a hair under it.
 */
export function regionMeans(rgba: ArrayLike<number>, width: number): { centre: number; border: number } | null {
  const height = Math.floor(rgba.length / 4 / width);
  const [x0, x1] = middleThird(width);
  const [y0, y1] = middleThird(height);
  const inner = (x1 - x0) * (y1 - y0);
  const outer = width * height - inner;
  if (inner <= 0 || outer <= 0) return null;
  let centre = 0;
  let border = 0;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = 4 * (y * width + x);
      const y1000 = 299 * rgba[i] + 587 * rgba[i + 1] + 114 * rgba[i + 2];
      if (x >= x0 && x < x1 && y >= y0 && y < y1) centre += y1000;
      else border += y1000;
    }
  }
  return { centre: centre / 1000 / inner, border: border / 1000 / outer };
}

export function frameClass(m: FrameMeasurement | null): FrameClass {
  if (!m) return "ok";
  if (m.brightness < 0.05 && m.variance < 40) return "covered";
  if (m.brightness < 0.13) return "dark";
  return isBacklit(m) ? "backlit" : "ok";
}

/** A face much darker than a bright surround: centre below 0.55 of the border (compared as 20:11). */
function isBacklit({ centre, border }: FrameMeasurement): boolean {
  if (centre === undefined || border === undefined) return false;
  return border >= BACKLIGHT_BORDER && centre * 20 < border * 11;
}

/**
 * What the picture says outranks how fast it comes, and both outrank the shared-camera warning.
 * `fps` is the measured whole rate, null while it is still being counted.
 */
export function verdictClass(frame: FrameClass, inUse: boolean, fps: number | null = null): CameraVerdictClass {
  if (frame !== "ok") return frame;
  if (isSlow(fps)) return "slow";
  return inUse ? "inuse" : "ok";
}

/** The analysis surface: 64 wide, height in proportion, rounded, at least 1. */
export function analysisSize(width: number, height: number): { width: number; height: number } {
  return { width: ANALYSIS_WIDTH, height: Math.max(1, Math.round((height * ANALYSIS_WIDTH) / width)) };
}

const CAMERA_REFUSED: Verdict = {
  state: "needs-permission",
  detail: "Camera's blocked. Flip it on to see yourself.",
  fix: { label: "Open Settings", action: "open-settings:camera" },
};

export function openErrorVerdict(name: string): Verdict {
  if (name === "NotReadableError") {
    return { state: "warn", detail: "Another app's hogging the camera right now.", fix: retry() };
  }
  if (name === "NotFoundError") return { state: "fail", detail: "No camera in sight." };
  return { state: "fail", detail: "Couldn't wake the camera.", fix: retry() };
}

let surface: HTMLCanvasElement | null = null;

/** Measures the preview's current frame; null while it has no size or cannot be read back. */
export function measureVideoFrame(video: HTMLVideoElement): FrameMeasurement | null {
  if (!video.videoWidth || !video.videoHeight) return null;
  const size = analysisSize(video.videoWidth, video.videoHeight);
  surface ??= document.createElement("canvas");
  surface.width = size.width;
  surface.height = size.height;
  try {
    const ctx = surface.getContext("2d", { willReadFrequently: true });
    if (!ctx) return null;
    ctx.drawImage(video, 0, 0, size.width, size.height);
    return measurePixels(ctx.getImageData(0, 0, size.width, size.height).data, size.width);
  } catch {
    return null;
  }
}

export interface CameraView {
  live: boolean;
  covered: boolean;
}

/** What the open camera delivers: the picture's size and its measured rate (null until known). */
export interface CameraPicture {
  /** The device the stream came from, to name it by; never shown. */
  deviceId?: string;
  width: number;
  height: number;
  fps: number | null;
}

export interface CameraDeps {
  write: (result: CheckResult) => void;
  cameraInUse: () => Promise<boolean>;
  getUserMedia: (c: MediaStreamConstraints) => Promise<MediaStream>;
  /** The device list, to notice the camera going away while it is shown. */
  devices?: DeviceWatch;
  measure: (video: HTMLVideoElement) => FrameMeasurement | null;
  /** Whether the preview shows a picture yet; without it every preview counts as showing one. */
  hasFrame?: (video: HTMLVideoElement) => boolean;
  /** The name a failed open stands for (see captureErrorName); the error's own name without it. */
  nameError?: (err: unknown) => Promise<string>;
  /** Counts the frames the preview receives; without it no rate is measured. */
  countFrames?: (video: HTMLVideoElement) => FrameCounter;
  /** Milliseconds on a steady clock. */
  now?: () => number;
  /** Told the picture's size and rate when they change, and null when the camera stops. */
  picture?: (picture: CameraPicture | null) => void;
}

export type CameraInputs = readonly [
  token: number,
  cameraId: string | undefined,
  perm: PermissionState | undefined,
  paused: boolean,
];

const browserDeps = (write: CameraDeps["write"]): CameraDeps => ({
  write,
  cameraInUse: () => commands.cameraInUse(),
  getUserMedia: (c) => navigator.mediaDevices.getUserMedia(c),
  devices: navigator.mediaDevices,
  measure: measureVideoFrame,
  hasFrame: (video) => video.videoWidth > 0 && video.videoHeight > 0,
  nameError: (err) => captureErrorName(err, "videoinput"),
  countFrames: (video) => frameCounter(video),
  now: () => performance.now(),
});

/** The card's camera: owns the stream, the preview element and the analysis timer. */
export class CameraCheck {
  view: CameraView = { live: false, covered: false };
  private stream: MediaStream | null = null;
  private unwatch: () => void = () => {};
  private timer: ReturnType<typeof setInterval> | null = null;
  private video: HTMLVideoElement | null = null;
  private listeners = new Set<(v: CameraView) => void>();
  private picture: CameraPicture | null = null;

  constructor(private readonly deps: CameraDeps) {}

  onView(listener: (v: CameraView) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** The preview element, or null when it leaves the page. */
  attachVideo(el: HTMLVideoElement | null): void {
    this.video = el;
    if (el && el.srcObject !== this.stream) this.showStream(el);
  }

  run([, cameraId, perm, paused]: CameraInputs, signal: AbortSignal): void {
    const write = (v: Verdict) => this.deps.write({ id: "camera", title: CHECK_TITLES.camera, ...v });
    if (paused) return this.stopAll();
    if (perm === "denied") this.stopAll();
    if (!accessAllows(perm, CAMERA_REFUSED, write)) return;
    write(CHECKING);
    void this.open(cameraId, signal, write);
  }

  private async open(cameraId: string | undefined, signal: AbortSignal, write: (v: Verdict) => void) {
    this.stopAll();
    if (!(await sleep(SETTLE_MS, signal))) return;
    const inUse = await this.deps.cameraInUse().then(
      (v) => v === true,
      () => false,
    );
    if (signal.aborted) return;
    let stream: MediaStream;
    try {
      stream = await this.deps.getUserMedia({ video: cameraId ? { deviceId: { exact: cameraId } } : true });
    } catch (err) {
      const name = await failureName(err, this.deps.nameError);
      if (signal.aborted) return;
      this.setView({ live: false, covered: false });
      return write(openErrorVerdict(name));
    }
    if (signal.aborted) return stopStream(stream);
    this.stream = stream;
    // A camera unplugged while it is shown: the run ends there, saying it is gone.
    this.unwatch = watchDeviceLoss(stream.getTracks()[0], "videoinput", this.deps.devices, () => {
      if (this.stream !== stream) return;
      this.stopAll();
      write(openErrorVerdict("NotFoundError"));
    });
    if (this.video) this.showStream(this.video);
    // A camera can open and still send nothing: the lens stays "warming up" until a picture comes,
    // and one that never comes is no working camera.
    const framed = await this.firstFrame(signal);
    if (signal.aborted || this.stream !== stream) return;
    if (!framed) {
      this.stopAll();
      return write(openErrorVerdict(""));
    }
    this.setView({ live: true, covered: false });
    this.judgeEvery(inUse, cameraId, signal, write);
  }

  /** Resolves true once the preview shows a picture, false after FIRST_FRAME_MS or when superseded. */
  private async firstFrame(signal: AbortSignal): Promise<boolean> {
    const hasFrame = this.deps.hasFrame;
    if (!hasFrame) return true;
    for (let waited = 0; ; waited += FRAME_POLL_MS) {
      if (this.video && hasFrame(this.video)) return true;
      if (waited >= FIRST_FRAME_MS || !(await sleep(FRAME_POLL_MS, signal))) return false;
    }
  }

  /**
   * Judges now and every ANALYSIS_MS; writes only when the verdict class changes. A slow camera's rate
   * may drift by a frame or two while it stays slow; its sentence keeps the rate it was first
   * written with rather than speaking up again for each such drift.
   */
  private judgeEvery(inUse: boolean, cameraId: string | undefined, signal: AbortSignal, write: (v: Verdict) => void) {
    let last: CameraVerdictClass | null = null;
    const video = this.video;
    const counter = video && this.deps.countFrames ? this.deps.countFrames(video) : null;
    const meter = new FrameRateMeter();
    const now = this.deps.now ?? (() => performance.now());
    const deviceId = this.stream?.getTracks()[0]?.getSettings?.().deviceId || cameraId;
    const judge = () => {
      const m = this.video ? this.deps.measure(this.video) : null;
      const fps = counter ? wholeFps(meter.add(now(), counter.count())) : null;
      if (video?.videoWidth && video.videoHeight) {
        this.setPicture({ deviceId, width: video.videoWidth, height: video.videoHeight, fps });
      }
      const cls = verdictClass(frameClass(m), inUse, fps);
      if (cls === last) return;
      last = cls;
      write(cameraVerdict(cls, fps));
      this.setView({ live: true, covered: cls === "covered" });
    };
    judge();
    const timer = setInterval(judge, ANALYSIS_MS);
    this.timer = timer;
    // A superseded run loses its timer at once; its stream and preview stay for the next run.
    signal.addEventListener("abort", () => {
      clearInterval(timer);
      counter?.stop();
      if (this.timer === timer) this.timer = null;
    });
  }

  private setPicture(picture: CameraPicture | null) {
    const was = this.picture;
    const same =
      was === picture ||
      (was !== null &&
        picture !== null &&
        was.deviceId === picture.deviceId &&
        was.width === picture.width &&
        was.height === picture.height &&
        was.fps === picture.fps);
    if (same) return;
    this.picture = picture;
    this.deps.picture?.(picture);
  }

  private showStream(el: HTMLVideoElement) {
    el.srcObject = this.stream;
    if (this.stream) el.play()?.catch(() => {});
  }

  private setView(view: CameraView) {
    this.view = view;
    this.listeners.forEach((l) => l(view));
  }

  /** Stops the timer and the stream and marks the preview not live. */
  stopAll(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    this.unwatch();
    this.unwatch = () => {};
    stopStream(this.stream);
    this.stream = null;
    if (this.video) this.video.srcObject = null;
    if (this.view.live || this.view.covered) this.setView({ live: false, covered: false });
    this.setPicture(null);
  }
}

/** Binds a camera check to the store's inputs; the returned function stops it for good. */
export function startCameraRunner(store: StoreApi<ReadinessStore>, check: CameraCheck): () => void {
  const stop = bindRunner(
    store,
    (s) => [s.tokens.camera, s.settings.defaultDevices.camera, s.camPerm, s.paused] as CameraInputs,
    (inputs, signal) => check.run(inputs, signal),
  );
  return () => {
    stop();
    check.stopAll();
  };
}

/** The facts the store keeps about the camera in use: named from the device list, never by id. */
export function cameraFacts(picture: CameraPicture | null, cameras: readonly DeviceInfo[]): CheckFacts["camera"] {
  if (!picture) return undefined;
  const label = cameras.find((c) => picture.deviceId && c.id === picture.deviceId)?.label;
  return {
    ...(label ? { label } : {}),
    width: picture.width,
    height: picture.height,
    ...(picture.fps !== null ? { fps: picture.fps } : {}),
  };
}

/** A camera check on the real camera and host, writing into the store. */
export function createCameraCheck(store: StoreApi<ReadinessStore>): CameraCheck {
  return new CameraCheck({
    ...browserDeps((r) => store.getState().setResult(r)),
    picture: (p) => store.getState().setFacts("camera", cameraFacts(p, store.getState().cameras)),
  });
}
