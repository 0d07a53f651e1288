import { describe, expect, it } from "vitest";
import { createStore } from "zustand/vanilla";

import { bindRunner } from "./runner";

describe("bindRunner", () => {
  it("supersedes at once, starts the new run after the action, once per batch of changes", async () => {
    const store = createStore<{ a: number; b: number; other: number }>()(() => ({ a: 0, b: 0, other: 0 }));
    const runs: { inputs: readonly number[]; signal: AbortSignal }[] = [];
    const stop = bindRunner(
      store,
      (s) => [s.a, s.b] as const,
      (inputs, signal) => runs.push({ inputs, signal }),
    );
    expect(runs.map((r) => r.inputs)).toEqual([[0, 0]]);

    store.setState({ other: 1 }); // not an input
    store.setState({ a: 1 });
    expect(runs[0].signal.aborted).toBe(true);
    store.setState({ b: 1 });
    expect(runs).toHaveLength(1); // not inside the action
    await Promise.resolve();
    expect(runs.map((r) => r.inputs)).toEqual([
      [0, 0],
      [1, 1],
    ]);

    stop();
    expect(runs[1].signal.aborted).toBe(true);
    store.setState({ a: 2 });
    await Promise.resolve();
    expect(runs).toHaveLength(2);
  });

  it("a change that returns to the running inputs still restarts the superseded run", async () => {
    const store = createStore<{ a: number }>()(() => ({ a: 0 }));
    let count = 0;
    bindRunner(
      store,
      (s) => [s.a],
      () => count++,
    );
    store.setState({ a: 1 });
    store.setState({ a: 0 });
    await Promise.resolve();
    expect(count).toBe(2);
  });
});
