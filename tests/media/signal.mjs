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

/**
 * Mean power of one frequency over the recording, normalised per sample: a Goertzel filter on
 * Hann-windowed 2048-sample frames, the frames' powers averaged. Summing frame powers rather than
 * one sum over the whole recording keeps a tone whose phase jumps (a block the sound server
 * dropped or repeated under load) from cancelling itself out.
 */
export function powerAt(samples, rate, frequency) {
  const n = 2048;
  const w = (2 * Math.PI * frequency) / rate;
  const coeff = 2 * Math.cos(w);
  let total = 0;
  let frames = 0;
  for (let at = 0; at + n <= samples.length; at += n) {
    let s1 = 0;
    let s2 = 0;
    for (let i = 0; i < n; i++) {
      const hann = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (n - 1));
      const s0 = samples[at + i] * hann + coeff * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    total += (s1 * s1 + s2 * s2 - coeff * s1 * s2) / (n * n);
    frames++;
  }
  return frames ? total / frames : 0;
}
