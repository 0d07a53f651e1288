// What every check runner shares: one run at a time, started when its inputs in the store change,
// and a superseded run that can tell it must stop and write nothing.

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

export interface StoreLike<S> {
  getState(): S;
  subscribe(listener: () => void): () => void;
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
  store: StoreLike<S>,
  select: (state: S) => I,
  run: (inputs: I, signal: AbortSignal) => void,
): () => void {
  let current: AbortController | null = null;
  let started: I | null = null;
  let scheduled = false;
  let disposed = false;

  const start = () => {
    scheduled = false;
    if (disposed) return;
    const inputs = select(store.getState());
    if (current && sameInputs(started, inputs)) return;
    current?.abort();
    current = new AbortController();
    started = inputs;
    run(inputs, current.signal);
  };

  const onChange = () => {
    if (disposed || sameInputs(started, select(store.getState()))) return;
    // Supersede now so no late write of the old run slips in before the new run starts.
    current?.abort();
    current = null;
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
    current?.abort();
    current = null;
  };
}

/** Stops every track of a stream; safe on null. */
export function stopStream(stream: MediaStream | null | undefined): void {
  stream?.getTracks().forEach((t) => t.stop());
}

/** The name of a thrown DOMException-like error, or "" when it has none. */
export function errorName(err: unknown): string {
  if (err && typeof err === "object" && "name" in err && typeof err.name === "string") {
    return err.name;
  }
  return "";
}
