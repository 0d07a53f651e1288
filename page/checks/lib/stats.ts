// Small statistics shared by the measurements.

/** Nearest integer with halves rounded up (towards +∞), also for negative values. */
export function roundHalfUp(x: number): number {
  return Math.floor(x + 0.5);
}

/** The middle value, or the mean of the two middle values for an even count. */
export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/** The value at position ⌊n/2⌋ of the sorted list (the upper middle, never a mean); 0 for none. */
export function upperMedian(values: number[]): number {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/** Population standard deviation (divides by n); 0 for a single value. */
export function populationSd(values: number[]): number {
  const mean = values.reduce((a, b) => a + b, 0) / values.length;
  const sq = values.reduce((a, v) => a + (v - mean) ** 2, 0) / values.length;
  return Math.sqrt(sq);
}

/** Root mean square of time-domain samples (−1 to 1); 0 for none. */
export function rms(samples: ArrayLike<number>): number {
  if (samples.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < samples.length; i++) sum += samples[i] * samples[i];
  return Math.sqrt(sum / samples.length);
}
