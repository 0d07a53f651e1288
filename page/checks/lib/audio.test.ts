import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import {
  IDLE_CLOSE_MS,
  STALL_PROBE_MS,
  dropAudioContext,
  existingAudioContext,
  holdAudioContext,
  sharedAudioContext,
} from "./audio";

/** An audio context whose clock the test moves by hand. */
class FakeContext {
  static made: FakeContext[] = [];
  state: "running" | "suspended" | "closed" = "running";
  currentTime = 0;
  close = vi.fn(async () => {
    this.state = "closed";
  });
  resume = vi.fn(async () => {});
  constructor() {
    FakeContext.made.push(this);
  }
}

describe("the shared audio context's life", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    FakeContext.made = [];
    vi.stubGlobal("AudioContext", FakeContext);
  });
  afterEach(() => {
    dropAudioContext();
    vi.runOnlyPendingTimers();
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("outlives its last user by a moment, then closes; a use in between keeps it", () => {
    const first = holdAudioContext();
    const ctx = sharedAudioContext() as unknown as FakeContext;
    first();
    first(); // letting go twice counts once
    vi.advanceTimersByTime(IDLE_CLOSE_MS - 1);
    const second = holdAudioContext();
    vi.advanceTimersByTime(IDLE_CLOSE_MS);
    expect(existingAudioContext()).toBe(ctx);
    second();
    vi.advanceTimersByTime(IDLE_CLOSE_MS);
    expect(existingAudioContext()).toBeNull();
    ctx.currentTime = 0.5; // its clock still moves: the server is there, so it is closed
    vi.advanceTimersByTime(STALL_PROBE_MS);
    expect(ctx.close).toHaveBeenCalledTimes(1);
    expect(sharedAudioContext()).not.toBe(ctx);
  });

  it.each([
    ["a running context whose clock moves is closed", "running", 0.3, 1],
    ["a running context whose clock stands still is left alone", "running", 0, 0],
    ["a suspended context is closed at once", "suspended", 0, 1],
  ] as const)("%s", (_, state, ticks, closes) => {
    const ctx = sharedAudioContext() as unknown as FakeContext;
    ctx.state = state;
    dropAudioContext();
    expect(existingAudioContext()).toBeNull();
    ctx.currentTime += ticks;
    vi.advanceTimersByTime(STALL_PROBE_MS);
    expect(ctx.close).toHaveBeenCalledTimes(closes);
  });
});
