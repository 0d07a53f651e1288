import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { frameCounter, FrameRateMeter, isSlow, wholeFps } from "./frame-rate";

describe("FrameRateMeter", () => {
  /** Feeds readings every `step` ms of a camera sending `fps` frames a second; returns each rate. */
  function feed(fps: number[], step = 700) {
    const meter = new FrameRateMeter();
    let frames = 0;
    return fps.map((f, i) => {
      if (i > 0) frames += (f * step) / 1000;
      return meter.add(i * step, frames);
    });
  }

  it("has no rate until two seconds have been counted", () => {
    expect(feed([30, 30, 30])).toEqual([null, null, null]);
    expect(feed([30, 30, 30, 30]).at(-1)).toBeCloseTo(30, 10);
  });

  it.each([
    ["a steady 30 fps", [30, 30, 30, 30, 30], 30],
    ["a camera sending 8 fps", [8, 8, 8, 8, 8], 8],
    // The window slides: after three slow steps only the slow frames are counted.
    ["a camera that slows down", [30, 30, 30, 30, 10, 10, 10], 10],
  ])("%s", (_name, fps, rate) => {
    expect(feed(fps).at(-1)).toBeCloseTo(rate, 10);
  });

  it("counts over the time that actually passed between readings", () => {
    const meter = new FrameRateMeter();
    meter.add(0, 0);
    expect(meter.add(1999, 40)).toBeNull();
    expect(meter.add(2500, 50)).toBe(20);
  });

  it("a counter that has seen no frame in the window gives no rate, not zero", () => {
    expect(feed([0, 0, 0, 0, 0]).at(-1)).toBeNull();
  });
});

describe("the rate the user is told", () => {
  it.each([
    [null, null, false],
    [8, 8, true],
    [14.49, 14, true],
    [14.5, 15, false],
    [15, 15, false],
    [29.7, 30, false],
  ])("%s fps → %s, slow %s", (rate, whole, slow) => {
    expect(wholeFps(rate)).toBe(whole);
    expect(isSlow(wholeFps(rate))).toBe(slow);
  });
});

describe("frameCounter", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("counts frame callbacks and the engine's total alike, trusting whichever saw more", () => {
    const pending: (() => void)[] = [];
    const cancelled: number[] = [];
    let handles = 0;
    let total = 500;
    const video = {
      requestVideoFrameCallback: (cb: () => void) => (pending.push(cb), ++handles),
      cancelVideoFrameCallback: (h: number) => cancelled.push(h),
      getVideoPlaybackQuality: () => ({ totalVideoFrames: total }),
    } as unknown as HTMLVideoElement;
    const counter = frameCounter(video);
    // The page presented three frames while the engine's total moved by one.
    for (let i = 0; i < 3; i++) pending.shift()!();
    total += 1;
    expect(counter.count()).toBe(3);
    // A busy page presents fewer frames than the camera sent.
    total += 10;
    pending.shift()!();
    expect(counter.count()).toBe(11);
    counter.stop();
    expect(cancelled).toEqual([5]);
    pending.shift()?.();
    expect(handles).toBe(5);
  });

  it.each([
    [
      "the playback quality total",
      (total: () => number) => ({ getVideoPlaybackQuality: () => ({ totalVideoFrames: total() }) }),
    ],
    [
      "the decoded frame count",
      (total: () => number) => ({
        get webkitDecodedFrameCount() {
          return total();
        },
      }),
    ],
  ])("falls back to %s, counted from when counting began", (_name, make) => {
    let total = 120;
    const counter = frameCounter(make(() => total) as unknown as HTMLVideoElement);
    expect(counter.count()).toBe(0);
    total += 17;
    expect(counter.count()).toBe(17);
  });

  it("as a last resort counts the pictures that differ from the one before", () => {
    // Two new pictures, one repeat, one unreadable moment, one more new picture.
    const pictures = [[1], [2], [3], [3], null, [4]];
    const counter = frameCounter({} as HTMLVideoElement, () => pictures.shift() ?? [4]);
    vi.advanceTimersByTime(20 * 6);
    expect(counter.count()).toBe(3);
    counter.stop();
    pictures.push([5]);
    vi.advanceTimersByTime(100);
    expect(counter.count()).toBe(3);
  });
});
