import { describe, expect, it } from "vitest";

import { ClipTally, hasClipRun } from "./clipping";

/** 64 samples of a quiet voice with `run` samples at `level` from index 20. */
const withRun = (run: number, level: number) =>
  Float32Array.from({ length: 64 }, (_, i) => (i >= 20 && i < 20 + run ? level : 0.3 * Math.sin(i)));

describe("hasClipRun", () => {
  it.each([
    ["5 samples at full scale", withRun(5, 1), false],
    ["6 samples at full scale", withRun(6, 1), true],
    ["6 samples at −0.999", withRun(6, -0.999), true],
    ["6 samples at 0.998", withRun(6, 0.998), false],
    ["6 samples flipping sign at the limit", Float32Array.from({ length: 12 }, (_, i) => (i % 2 ? 1 : -1)), true],
    ["two runs of 3 split by one sample", Float32Array.from([1, 1, 1, 0.5, 1, 1, 1]), false],
    ["a run at the very end", Float32Array.from([0, 0, 1, 1, 1, 1, 1, 1]), true],
    ["nothing", new Float32Array(0), false],
  ])("%s → %s", (_name, samples, clipped) => {
    expect(hasClipRun(samples)).toBe(clipped);
  });
});

describe("ClipTally", () => {
  const clip = withRun(8, 1);
  const clean = withRun(0, 1);
  it.each([
    ["reads in two stretches", [0, 25], 2],
    ["reads in three stretches", [0, 25, 45], 3],
    // Overlapping reads within one 20 ms stretch are the same samples seen twice.
    ["three reads in one stretch", [40, 45, 59], 1],
    ["reads at 16 ms apart", [0, 16, 32, 48], 3],
  ])("clipping in %s → %s", (_name, times, count) => {
    const tally = new ClipTally();
    times.forEach((t) => tally.add(clip, t));
    tally.add(clean, 200);
    expect(tally.count).toBe(count);
  });
});
