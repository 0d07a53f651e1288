// How fast the camera really delivers pictures. A camera's settings only say what it was asked
// for; in a dim room many cameras stretch their exposure and send far fewer frames, so the rate is
// counted from the frames that actually reach the preview.

/** The rate is counted over this much time before it means anything. */
export const RATE_WINDOW_MS = 2000;
/** Below this many frames a second a call looks choppy. */
export const SLOW_FPS = 15;
/** How often the last-resort counter looks for a new picture. */
const DISTINCT_POLL_MS = 20;

/** A running total of the frames the preview has received since the counter started. */
export interface FrameCounter {
  count(): number;
  stop(): void;
}

type VideoLike = HTMLVideoElement & { webkitDecodedFrameCount?: number };

/** Reads a tiny copy of the current picture, or null when it cannot. */
export type PictureSampler = (video: HTMLVideoElement) => ArrayLike<number> | null;

/**
 * Counts frames with every counter the engine offers: a callback per presented frame, and the
 * engine's own decoded-frame total. Each can only miss frames, never invent them — a busy or
 * hidden page presents fewer than the camera sends, an engine may leave its total at zero — so the
 * larger count is the nearer to what the camera delivered. With neither, distinct pictures are
 * counted instead.
 */
export function frameCounter(video: HTMLVideoElement, sample: PictureSampler = samplePicture): FrameCounter {
  const v = video as VideoLike;
  const counters: FrameCounter[] = [];
  if (typeof v.requestVideoFrameCallback === "function") counters.push(frameCallbacks(v));
  const total = engineTotal(v);
  if (total) {
    const base = total();
    counters.push({ count: () => total() - base, stop: () => {} });
  }
  if (counters.length === 0) return distinctPictures(video, sample);
  return {
    count: () => Math.max(...counters.map((c) => c.count())),
    stop: () => counters.forEach((c) => c.stop()),
  };
}

function frameCallbacks(v: HTMLVideoElement): FrameCounter {
  let frames = 0;
  let handle = 0;
  let stopped = false;
  const onFrame = () => {
    if (stopped) return;
    frames++;
    handle = v.requestVideoFrameCallback(onFrame);
  };
  handle = v.requestVideoFrameCallback(onFrame);
  return {
    count: () => frames,
    stop: () => {
      stopped = true;
      v.cancelVideoFrameCallback?.(handle);
    },
  };
}

function engineTotal(v: VideoLike): (() => number) | null {
  if (typeof v.getVideoPlaybackQuality === "function") {
    return () => v.getVideoPlaybackQuality().totalVideoFrames;
  }
  if (typeof v.webkitDecodedFrameCount === "number") return () => v.webkitDecodedFrameCount ?? 0;
  return null;
}

/** Counts changes of the picture. A perfectly still scene counts as no frames, hence last resort. */
export function distinctPictures(video: HTMLVideoElement, sample: PictureSampler): FrameCounter {
  let frames = 0;
  let last: string | null = null;
  const timer = setInterval(() => {
    const px = sample(video);
    if (!px) return;
    const key = Array.prototype.join.call(px, ",");
    if (last !== null && key !== last) frames++;
    last = key;
  }, DISTINCT_POLL_MS);
  return { count: () => frames, stop: () => clearInterval(timer) };
}

let thumb: HTMLCanvasElement | null = null;

function samplePicture(video: HTMLVideoElement): ArrayLike<number> | null {
  thumb ??= document.createElement("canvas");
  thumb.width = 8;
  thumb.height = 8;
  try {
    const ctx = thumb.getContext("2d", { willReadFrequently: true });
    if (!ctx) return null;
    ctx.drawImage(video, 0, 0, 8, 8);
    return ctx.getImageData(0, 0, 8, 8).data;
  } catch {
    return null;
  }
}

/**
 * Turns readings of a frame counter into frames per second over a sliding window of about
 * RATE_WINDOW_MS; null until that much time has been counted, and while no frame is counted.
 */
export class FrameRateMeter {
  private readings: { at: number; frames: number }[] = [];

  add(at: number, frames: number): number | null {
    this.readings.push({ at, frames });
    // The newest reading at least a window old is where the count starts; older ones are done with.
    let start = -1;
    for (let i = 0; i < this.readings.length; i++) {
      if (at - this.readings[i].at >= RATE_WINDOW_MS) start = i;
    }
    if (start < 0) return null;
    this.readings.splice(0, start);
    const from = this.readings[0];
    // The preview already showed a picture, so not one frame counted means the counter is blind
    // (an engine that paints no frame it cannot show, a perfectly still scene), not a camera at 0 fps.
    if (frames === from.frames) return null;
    return ((frames - from.frames) * 1000) / (at - from.at);
  }
}

/** The whole number of frames a second that the user is told, or null while not yet known. */
export function wholeFps(rate: number | null): number | null {
  return rate === null ? null : Math.round(rate);
}

export function isSlow(fps: number | null): boolean {
  return fps !== null && fps < SLOW_FPS;
}
