// Measurements of what reached the virtual speaker.

/** The loudest 100 ms window's RMS level in dBFS (−Infinity for silence or no samples). */
export function loudestWindowDb(samples, rate) {
  const n = Math.floor(rate / 10);
  let best = 0;
  for (let at = 0; at + n <= samples.length; at += n) {
    let sum = 0;
    for (let i = at; i < at + n; i++) sum += samples[i] * samples[i];
    best = Math.max(best, Math.sqrt(sum / n));
  }
  return 20 * Math.log10(best);
}

/** Power of one frequency over the whole recording (Goertzel), normalised per sample. */
export function powerAt(samples, rate, frequency) {
  const w = (2 * Math.PI * frequency) / rate;
  const coeff = 2 * Math.cos(w);
  let s1 = 0;
  let s2 = 0;
  for (const x of samples) {
    const s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return (s1 * s1 + s2 * s2 - coeff * s1 * s2) / (samples.length * samples.length);
}
