import { describe, expect, it } from "vitest";

import { median, populationSd, rms, roundHalfUp, upperMedian } from "./stats";

describe("median and spread", () => {
  it.each([
    [[40, 60], 50, 10],
    [[30, 32, 90, 31], 31.5, null],
    [[25], 25, 0],
    [[10, 30, 20], 20, null],
  ])("%j → median %s, sd %s", (samples, med, sd) => {
    expect(median(samples)).toBe(med);
    if (sd !== null) expect(populationSd(samples)).toBe(sd);
  });

  it("divides by n, not n − 1", () => {
    expect(populationSd([1, 3])).toBe(1);
  });

  it.each([
    [31.5, 32],
    [31.49, 31],
    [-50.5, -50],
    [-50.51, -51],
    [0.5, 1],
  ])("rounds %s half up to %s", (x, r) => {
    expect(roundHalfUp(x)).toBe(r);
  });
});

describe("upperMedian and rms", () => {
  it.each([
    [[], 0],
    [[3], 3],
    [[4, 1], 4],
    [[5, 1, 3], 3],
    [Array.from({ length: 50 }, (_, i) => 49 - i), 25],
  ])("upperMedian %j → %s (position ⌊n/2⌋, never a mean)", (values, m) => {
    expect(upperMedian(values)).toBe(m);
  });

  it.each([
    [[], 0],
    [[0, 0, 0], 0],
    [[0.5, -0.5], 0.5],
    [[1, 0, -1, 0], Math.SQRT1_2],
  ])("rms %j → %s", (samples, r) => {
    expect(rms(samples)).toBeCloseTo(r, 12);
  });
});
