import { describe, expect, it } from "vitest";

import { encodeWav, joinBlocks } from "./take";

describe("the tapped take", () => {
  it("encodes mono 16-bit PCM WAV with a correct header, clipping out-of-range samples", async () => {
    const wav = encodeWav(Float32Array.from([0, 0.5, -0.5, 1.5, -2]), 48000);
    expect(wav.type).toBe("audio/wav");
    const v = new DataView(await wav.arrayBuffer());
    const text = (at: number, n: number) =>
      String.fromCharCode(...Array.from({ length: n }, (_, i) => v.getUint8(at + i)));
    expect([text(0, 4), text(8, 4), text(12, 4), text(36, 4)]).toEqual(["RIFF", "WAVE", "fmt ", "data"]);
    expect(v.getUint32(4, true)).toBe(36 + 10);
    expect([v.getUint16(20, true), v.getUint16(22, true), v.getUint32(24, true)]).toEqual([1, 1, 48000]);
    expect([v.getUint32(28, true), v.getUint16(32, true), v.getUint16(34, true)]).toEqual([96000, 2, 16]);
    expect(v.getUint32(40, true)).toBe(10);
    const samples = Array.from({ length: 5 }, (_, i) => v.getInt16(44 + 2 * i, true));
    expect(samples).toEqual([0, 16383, -16384, 32767, -32768]);
  });

  it("joins blocks in order", () => {
    const joined = joinBlocks([Float32Array.from([1, 2]), new Float32Array(0), Float32Array.from([3])]);
    expect(Array.from(joined)).toEqual([1, 2, 3]);
  });
});
