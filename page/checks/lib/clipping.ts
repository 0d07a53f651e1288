// Clipping in the voice test: a voice too loud for the input sits flat against full scale. A lone
// sample at full scale can be an honest peak; several in a row are the converter running out of room.

/** A sample this close to full scale counts as at the limit. */
export const CLIP_LEVEL = 0.999;
/** Consecutive samples at the limit that make a clip. */
export const CLIP_RUN = 6;
/** The take is split into stretches this long; each counts once however often it is read. */
export const CLIP_STRETCH_MS = 20;
/** Stretches with clipping that make the take a clipped one. */
export const CLIP_STRETCHES = 3;

/** Whether `samples` hold a run of at least CLIP_RUN samples with |x| ≥ CLIP_LEVEL. */
export function hasClipRun(samples: ArrayLike<number>): boolean {
  let run = 0;
  for (let i = 0; i < samples.length; i++) {
    run = Math.abs(samples[i]) >= CLIP_LEVEL ? run + 1 : 0;
    if (run >= CLIP_RUN) return true;
  }
  return false;
}

/**
 * The stretches of a take in which clipping was seen. The analyser's windows overlap from one
 * read to the next, so reads are keyed by the stretch they were taken in rather than counted.
 */
export class ClipTally {
  private readonly stretches = new Set<number>();

  /** One read of the latest samples, taken at `atMs` on any steady clock. */
  add(samples: ArrayLike<number>, atMs: number): void {
    if (hasClipRun(samples)) this.stretches.add(Math.floor(atMs / CLIP_STRETCH_MS));
  }

  get count(): number {
    return this.stretches.size;
  }
}
