// The voice test's recordings of the take: the web view's media recorder, and its own from the
// audio graph that meters the microphone. Some engines offer a media recorder that refuses to
// start or hands back an empty take; the graph always has the samples, so the user still hears
// themselves.

/** A running capture of the microphone's samples; `finish` ends it and returns the take. */
export interface TakeTap {
  finish(): Blob | null;
}

/** Longest take kept, in seconds: longer than the voice test, the rest is slack for a slow stop. */
const MAX_SECONDS = 6;

/** 16-bit PCM WAV of mono samples in −1…1 (clipped). */
export function encodeWav(samples: Float32Array, sampleRate: number): Blob {
  const bytes = new ArrayBuffer(44 + samples.length * 2);
  const v = new DataView(bytes);
  const text = (at: number, s: string) => [...s].forEach((c, i) => v.setUint8(at + i, c.charCodeAt(0)));
  text(0, "RIFF");
  v.setUint32(4, 36 + samples.length * 2, true);
  text(8, "WAVE");
  text(12, "fmt ");
  v.setUint32(16, 16, true); // fmt chunk size
  v.setUint16(20, 1, true); // PCM
  v.setUint16(22, 1, true); // mono
  v.setUint32(24, sampleRate, true);
  v.setUint32(28, sampleRate * 2, true); // bytes per second
  v.setUint16(32, 2, true); // block align
  v.setUint16(34, 16, true); // bits per sample
  text(36, "data");
  v.setUint32(40, samples.length * 2, true);
  samples.forEach((x, i) => {
    const c = Math.max(-1, Math.min(1, x));
    v.setInt16(44 + i * 2, c < 0 ? c * 0x8000 : c * 0x7fff, true);
  });
  return new Blob([bytes], { type: "audio/wav" });
}

/** Joins captured blocks into one sample array. */
export function joinBlocks(blocks: readonly Float32Array[]): Float32Array {
  const out = new Float32Array(blocks.reduce((n, b) => n + b.length, 0));
  let at = 0;
  for (const b of blocks) {
    out.set(b, at);
    at += b.length;
  }
  return out;
}

/** A running capture of samples; `count` grows as they arrive, `finish` ends it. */
export interface SampleTap {
  readonly count: number;
  finish(): Float32Array;
}

/**
 * Taps `source` with a script processor, keeping at most `maxSeconds`. Its output carries silence,
 * but it must reach the destination or the engine never asks it for audio. Null where the context
 * has no processor.
 */
export function tapSamples(ctx: AudioContext, source: AudioNode, maxSeconds: number): SampleTap | null {
  if (typeof ctx.createScriptProcessor !== "function") return null;
  const node = ctx.createScriptProcessor(4096, 1, 1);
  const blocks: Float32Array[] = [];
  let kept = 0;
  const limit = maxSeconds * ctx.sampleRate;
  node.onaudioprocess = (e) => {
    if (kept >= limit) return;
    const block = e.inputBuffer.getChannelData(0).slice();
    blocks.push(block);
    kept += block.length;
  };
  source.connect(node);
  node.connect(ctx.destination);
  return {
    get count() {
      return kept;
    },
    finish() {
      node.onaudioprocess = null;
      source.disconnect(node);
      node.disconnect();
      return joinBlocks(blocks);
    },
  };
}

/** The voice test's take as a WAV clip; null where it cannot be tapped or nothing came. */
export function tapTake(ctx: AudioContext, source: AudioNode): TakeTap | null {
  const tap = tapSamples(ctx, source, MAX_SECONDS);
  if (!tap) return null;
  return {
    finish() {
      const samples = tap.finish();
      return samples.length > 0 ? encodeWav(samples, ctx.sampleRate) : null;
    },
  };
}

/** The parts of a media recorder the voice test uses. */
export interface RecorderLike {
  readonly state: string;
  readonly mimeType: string;
  ondataavailable: ((e: { data: Blob }) => void) | null;
  onstop: (() => void) | null;
  start(): void;
  stop(): void;
}

/**
 * Starts `recorder` collecting non-empty chunks; a recorder that cannot start (some engines have
 * the interface but no encoder) counts as no recorder.
 */
export function startRecorder(recorder: RecorderLike | null, chunks: Blob[]): RecorderLike | null {
  if (!recorder) return null;
  recorder.ondataavailable = (e) => {
    if (e.data && e.data.size > 0) chunks.push(e.data);
  };
  try {
    recorder.start();
    return recorder;
  } catch {
    recorder.ondataavailable = null;
    return null;
  }
}

/** Plays the take once, on the chosen speaker where the web view can pick one. */
export function playClip(clip: Blob, sinkId: string | undefined): void {
  const url = URL.createObjectURL(clip);
  const audio = new Audio(url);
  const release = () => URL.revokeObjectURL(url);
  audio.addEventListener("ended", release, { once: true });
  audio.addEventListener("error", release, { once: true });
  const routed = sinkId && typeof audio.setSinkId === "function" ? audio.setSinkId(sinkId) : Promise.resolve();
  void routed
    .catch(() => {})
    .then(() => audio.play())
    .catch(release);
}
