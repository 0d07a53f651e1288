import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { TEXT_FACES_WAIT_MS, TEXT_WEIGHTS, textFacesReady } from "./text-faces";

describe("textFacesReady", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const settledWithin = async (p: Promise<void>, ms: number) => {
    let done = false;
    void p.then(() => (done = true));
    await vi.advanceTimersByTimeAsync(ms);
    return done;
  };

  it("asks for every weight of the text face and waits until all have loaded", async () => {
    const pending: Array<() => void> = [];
    const asked: string[] = [];
    const fonts = { load: (f: string) => (asked.push(f), new Promise<unknown>((r) => pending.push(() => r([])))) };
    const ready = textFacesReady(fonts);
    expect(asked).toEqual(TEXT_WEIGHTS.map((w) => `${w} 1em Figtree`));
    pending.slice(1).forEach((r) => r());
    expect(await settledWithin(ready, 10)).toBe(false);
    pending[0]();
    expect(await settledWithin(ready, 0)).toBe(true);
  });

  it.each([
    ["a face that fails", () => Promise.reject(new Error("decode failed")), 0],
    ["a face that never comes", () => new Promise<unknown>(() => {}), TEXT_FACES_WAIT_MS],
  ])("lets the page start with %s", async (_, load, waited) => {
    const ready = textFacesReady({ load }, TEXT_FACES_WAIT_MS);
    if (waited) expect(await settledWithin(ready, waited - 1)).toBe(false);
    expect(await settledWithin(ready, 1)).toBe(true);
  });

  it("starts at once where the engine has no font set", async () => {
    expect(await settledWithin(textFacesReady(undefined), 0)).toBe(true);
  });
});
