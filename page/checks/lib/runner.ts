// What every check runner shares: one run at a time, started when its inputs in the store change,
// and a superseded run that can tell it must stop and write nothing.
import type { StoreApi } from "zustand/vanilla";

/** Waits `ms`; resolves false straight away, or when aborted, if the run was superseded meanwhile. */
export function sleep(ms: number, signal: AbortSignal): Promise<boolean> {
  return new Promise((resolve) => {
    if (signal.aborted) return resolve(false);
    const timer = setTimeout(() => {
      signal.removeEventListener("abort", onAbort);
      resolve(true);
    }, ms);
    const onAbort = () => {
      clearTimeout(timer);
      resolve(false);
    };
    signal.addEventListener("abort", onAbort, { once: true });
  });
}

/**
 * One run at a time: starting a run supersedes the one before it, whose signal is aborted so it
 * can tell it must stop and write nothing.
 */
export class Runs {
  private current: AbortController | null = null;

  /** Supersedes the running run, if any, and returns the new run's signal. */
  start(): AbortSignal {
    this.current?.abort();
    this.current = new AbortController();
    return this.current.signal;
  }

  /** Supersedes the running run without starting another. */
  drop(): void {
    this.current?.abort();
    this.current = null;
  }

  /** Whether a run started and is not superseded yet. */
  get live(): boolean {
    return this.current !== null && !this.current.signal.aborted;
  }
}

export type RunInputs = readonly unknown[];

function sameInputs(a: RunInputs | null, b: RunInputs): boolean {
  return a !== null && a.length === b.length && a.every((v, i) => Object.is(v, b[i]));
}

/**
 * Runs `run` once at once and again whenever the selected inputs change. The old run's signal is
 * aborted at the moment its inputs change; the new one starts after the changing action has returned.
 * The returned function abandons the current run and stops watching.
 */
export function bindRunner<S, I extends RunInputs>(
  store: StoreApi<S>,
  select: (state: S) => I,
  run: (inputs: I, signal: AbortSignal) => void,
): () => void {
  const runs = new Runs();
  let started: I | null = null;
  let scheduled = false;
  let disposed = false;

  const start = () => {
    scheduled = false;
    if (disposed) return;
    const inputs = select(store.getState());
    if (runs.live && sameInputs(started, inputs)) return;
    started = inputs;
    run(inputs, runs.start());
  };

  const onChange = () => {
    if (disposed || sameInputs(started, select(store.getState()))) return;
    // Supersede now so no late write of the old run slips in before the new run starts.
    runs.drop();
    if (!scheduled) {
      scheduled = true;
      queueMicrotask(start);
    }
  };

  const unsubscribe = store.subscribe(onChange);
  start();
  return () => {
    disposed = true;
    unsubscribe();
    runs.drop();
  };
}
