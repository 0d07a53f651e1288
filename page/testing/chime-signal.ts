// Synthetic microphone takes around the test chime, sample for sample what the engine renders
// for scheduleChime (checked against an offline rendering: they differ by less than 1e-6).

const SILENT = 1e-4;
const expRamp = (v0: number, t0: number, v1: number, t1: number, t: number) => v0 * (v1 / v0) ** ((t - t0) / (t1 - t0));
const master = (t: number) =>
  t < 0.02 ? expRamp(SILENT, 0, 0.18, 0.02, t) : t < 0.9 ? expRamp(0.18, 0.02, SILENT, 0.9, t) : SILENT;
// A note's gain ramps from the context's start, so the late note rises over 0.14 s.
const noteGain = (start: number, t: number) =>
  t < start + 0.02
    ? expRamp(SILENT, 0, 0.6, start + 0.02, t)
    : t < start + 0.6
      ? expRamp(0.6, start + 0.02, SILENT, start + 0.6, t)
      : SILENT;

export interface TakeShape {
  /** Seconds of room before the chime is scheduled. */
  lead?: number;
  /** Seconds of take after the chime is scheduled. */
  after?: number;
  /** Seconds between scheduling and the chime reaching the microphone. */
  delay?: number;
  /** The chime's level at the microphone, in dB against the rendered chime. */
  gainDb?: number;
  /** Which of the two notes sound, and at which pitches. */
  notes?: readonly number[];
  pitches?: readonly [number, number];
  /** Gaussian noise through the whole take, in dBFS RMS. */
  noiseDb?: number;
  /** A steady sine from the chime's scheduling on. */
  tone?: { hz: number; amplitude: number };
}

/** A take at `rate`; returns it with the index at which the chime was scheduled. */
export function chimeTake(rate: number, shape: TakeShape = {}): { samples: Float32Array; split: number } {
  const { lead = 0.2, after = 1.35, delay = 0.05, gainDb = 0, notes = [0, 1], pitches = [587.33, 880] } = shape;
  const samples = new Float32Array(Math.round(rate * (lead + after)));
  const split = Math.round(rate * lead);
  const gain = 10 ** (gainDb / 20);
  const noise = shape.noiseDb === undefined ? 0 : 10 ** (shape.noiseDb / 20);
  let seed = 7;
  const uniform = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const gauss = () => Array.from({ length: 12 }, uniform).reduce((a, b) => a + b) - 6;
  for (let n = 0; n < samples.length; n++) {
    const t = n / rate - lead - delay;
    let v = 0;
    for (const i of t >= 0 ? notes : []) {
      const start = 0.12 * i;
      if (t >= start && t < start + 0.7) v += Math.sin(2 * Math.PI * pitches[i] * (t - start)) * noteGain(start, t);
    }
    v *= gain * master(Math.max(0, t));
    if (noise) v += noise * gauss();
    if (shape.tone && n >= split) v += shape.tone.amplitude * Math.sin((2 * Math.PI * shape.tone.hz * n) / rate);
    samples[n] = v;
  }
  return { samples, split };
}
