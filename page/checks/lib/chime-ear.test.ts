import { describe, expect, it } from "vitest";

import { chimeTake, type TakeShape } from "../../testing/chime-signal";
import { chimeHits, heardChime, MIN_FRAMES, toneLevel } from "./chime-ear";

const RATE = 48000;

describe("toneLevel", () => {
  it.each([
    [587.33, 0.5, 0.5],
    [880, 0.1, 0.1],
  ])("reads a %s Hz sine of amplitude %s as %s", (hz, amplitude, level) => {
    const n = RATE * 0.02;
    const sine = Float32Array.from({ length: n }, (_, i) => amplitude * Math.sin((2 * Math.PI * hz * i) / RATE));
    expect(toneLevel(sine, 0, n, hz, RATE)).toBeCloseTo(level, 2);
    // 150 Hz away is outside the frame's main lobe: more than 30 dB down.
    expect(toneLevel(sine, 0, n, hz + 150, RATE)).toBeLessThan(level / 31);
  });
});

describe("heardChime", () => {
  it.each<[string, TakeShape, boolean]>([
    ["the chime, clean", {}, true],
    ["the chime 250 ms late", { delay: 0.25 }, true],
    ["a 30 dB quieter chime over a −60 dBFS room", { gainDb: -30, noiseDb: -60 }, true],
    ["a 40 dB quieter chime over a −60 dBFS room", { gainDb: -40, noiseDb: -60 }, false],
    ["the chime buried in loud noise", { gainDb: -20, noiseDb: -20 }, false],
    ["only the first note", { notes: [0] }, false],
    ["only the second note", { notes: [1] }, false],
    ["the chime's shape at other pitches", { pitches: [523.25, 784] }, false],
    ["a loud 700 Hz tone", { notes: [], tone: { hz: 700, amplitude: 0.3 } }, false],
    ["a loud 1 kHz tone", { notes: [], tone: { hz: 1000, amplitude: 0.5 } }, false],
    ["silence", { notes: [] }, false],
  ])("%s → %s", (_name, shape, heard) => {
    const { samples, split } = chimeTake(RATE, shape);
    expect(heardChime(samples, split, RATE)).toBe(heard);
  });

  it("noise that starts only with the chime cannot pass for it", () => {
    const { samples, split } = chimeTake(RATE, { notes: [] });
    const noisy = chimeTake(RATE, { notes: [], noiseDb: -20 }).samples;
    samples.set(noisy.subarray(split), split);
    expect(chimeHits(samples, split, RATE)).toEqual([0, 0]);
  });

  it("a steady tone at one note's pitch passes that note only", () => {
    const { samples, split } = chimeTake(RATE, { notes: [], tone: { hz: 880, amplitude: 0.3 } });
    const [first, second] = chimeHits(samples, split, RATE);
    expect(first).toBe(0);
    expect(second).toBeGreaterThanOrEqual(MIN_FRAMES);
  });

  it("works at 44.1 kHz too", () => {
    const { samples, split } = chimeTake(44100, { delay: 0.2 });
    expect(heardChime(samples, split, 44100)).toBe(true);
  });
});
