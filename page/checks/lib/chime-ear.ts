// Whether the microphone heard the test chime: a speaker that the room's microphone picks up
// proves itself without asking the user. The rule works on short frames (EAR_FRAME_MS) of the microphone's
// samples and asks each of the chime's two notes to stand clearly above both the room's level at
// that pitch before the chime and the level at nearby pitches in the same frame, so that noise, a
// voice or a tone at another pitch cannot pass for it.

export const EAR_FRAME_MS = 20;
/** The chime's two notes, in Hz (see scheduleChime). */
export const CHIME_NOTES = [587.33, 880] as const;
/** The off-note pitches sit this far either side of a note: outside a frame's main lobe. */
export const OFF_NOTE_HZ = 150;
/** How far a note must rise above its level before the chime. */
export const RISE_DB = 10;
/** How far a note must stand above the louder of its two off-note pitches in the same frame. */
export const OFF_NOTE_DB = 10;
/** Below this a note counts as silence whatever the room does (digital silence has no floor). */
export const MIN_NOTE_DBFS = -100;
/** Frames in which each note must pass. */
export const MIN_FRAMES = 4;
/** How long the microphone listens before the chime is scheduled, to learn the room's level. */
export const FLOOR_LEAD_MS = 200;
/** Sound goes out and comes back through the sound server and the engine: this covers the trip. */
export const LATENCY_TAIL_MS = 400;

const dbToAmp = (db: number) => 10 ** (db / 20);

/**
 * The amplitude of `freq` in samples[start, start + length): a Hann-windowed Goertzel, scaled so
 * that a full-scale sine at that pitch reads 1.
 */
export function toneLevel(
  samples: ArrayLike<number>,
  start: number,
  length: number,
  freq: number,
  sampleRate: number,
): number {
  const coeff = 2 * Math.cos((2 * Math.PI * freq) / sampleRate);
  let s1 = 0;
  let s2 = 0;
  let windowSum = 0;
  for (let i = 0; i < length; i++) {
    const w = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (length - 1));
    windowSum += w;
    const s0 = w * samples[start + i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return windowSum > 0 ? (2 * Math.sqrt(Math.max(0, power))) / windowSum : 0;
}

/** Per note: its level and the louder of its two off-note levels, one entry per frame. */
export interface NoteFrames {
  note: number[];
  off: number[];
}

/** Splits samples[from, to) into whole 20 ms frames and reads each note in each. */
export function noteFrames(samples: ArrayLike<number>, from: number, to: number, sampleRate: number): NoteFrames[] {
  const size = Math.round((sampleRate * EAR_FRAME_MS) / 1000);
  return CHIME_NOTES.map((f) => {
    const out: NoteFrames = { note: [], off: [] };
    for (let at = from; at + size <= to; at += size) {
      out.note.push(toneLevel(samples, at, size, f, sampleRate));
      out.off.push(
        Math.max(
          toneLevel(samples, at, size, f - OFF_NOTE_HZ, sampleRate),
          toneLevel(samples, at, size, f + OFF_NOTE_HZ, sampleRate),
        ),
      );
    }
    return out;
  });
}

function median(values: number[]): number {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/** How many frames each note passed in; the floor is read from samples[0, split). */
export function chimeHits(samples: ArrayLike<number>, split: number, sampleRate: number): number[] {
  const before = noteFrames(samples, 0, split, sampleRate);
  const during = noteFrames(samples, split, samples.length, sampleRate);
  return during.map(({ note, off }, k) => {
    const floor = Math.max(median(before[k].note) * dbToAmp(RISE_DB), dbToAmp(MIN_NOTE_DBFS));
    return note.filter((a, i) => a >= floor && a >= off[i] * dbToAmp(OFF_NOTE_DB)).length;
  });
}

/**
 * Whether the chime came through: samples[0, split) were taken before it was scheduled, the rest
 * while it played and for the latency tail after it.
 */
export function heardChime(samples: ArrayLike<number>, split: number, sampleRate: number): boolean {
  return chimeHits(samples, split, sampleRate).every((n) => n >= MIN_FRAMES);
}
