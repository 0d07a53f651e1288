// Camera and microphone access: the probe, the gate that runs it and stores the answers, and what
// a check's run does before it may open its device.
import type { StoreApi } from "zustand/vanilla";

import type { ReadinessStore } from "../../store/readiness";
import type { PermissionState } from "../../store/types";
import { refreshDevices } from "./devices";
import { errorName, isRefusal, stopStream } from "./media";
import { Runs } from "./runner";
import type { Verdict } from "./verdict";

export interface PermissionAnswers {
  cam: PermissionState;
  mic: PermissionState;
}

// A device that is busy, missing or unsuitable was not refused: access itself is allowed.
const ALLOWED_ERRORS = new Set(["NotReadableError", "NotFoundError", "OverconstrainedError", "AbortError"]);

export function classifyPermissionError(err: unknown): PermissionState {
  const name = errorName(err);
  if (isRefusal(name)) return "denied";
  if (ALLOWED_ERRORS.has(name)) return "granted";
  return "unknown";
}

async function request(constraints: MediaStreamConstraints): Promise<PermissionState> {
  try {
    const stream = await navigator.mediaDevices.getUserMedia(constraints);
    stopStream(stream);
    return "granted";
  } catch (err) {
    return classifyPermissionError(err);
  }
}

/** Asks for both devices at once, then each alone; every stream is stopped as soon as it opens. */
export async function probePermissions(): Promise<PermissionAnswers> {
  if (!navigator.mediaDevices || typeof navigator.mediaDevices.getUserMedia !== "function") {
    return { cam: "unknown", mic: "unknown" };
  }
  try {
    const stream = await navigator.mediaDevices.getUserMedia({ video: true, audio: true });
    stopStream(stream);
    return { cam: "granted", mic: "granted" };
  } catch {
    const [cam, mic] = await Promise.all([request({ video: true }), request({ audio: true })]);
    return { cam, mic };
  }
}

/**
 * Probes access whenever `gateToken` or `paused` changes (and once at start) while not paused.
 * Only the newest run writes; the returned function abandons every run.
 */
export function startPermissionGate(
  store: StoreApi<ReadinessStore>,
  probe: () => Promise<PermissionAnswers> = probePermissions,
): () => void {
  const runs = new Runs();

  const begin = (signal: AbortSignal) => {
    if (signal.aborted || store.getState().paused) return;
    void probe().then(
      (answers) => {
        if (signal.aborted) return;
        store.getState().setPerms(answers);
        if (answers.cam === "granted" || answers.mic === "granted") void refreshDevices(store);
      },
      () => {},
    );
  };

  const unsubscribe = store.subscribe((state, prev) => {
    if (state.gateToken === prev.gateToken && state.paused === prev.paused) return;
    // The older run is superseded now; the new one starts once the changing action has returned.
    const signal = runs.start();
    queueMicrotask(() => begin(signal));
  });
  begin(runs.start());
  return () => {
    runs.drop();
    unsubscribe();
  };
}

/** What a check's run writes while access is not yet known. */
export const CHECKING: Verdict = { state: "checking", detail: "Checking…" };

/**
 * The start every device check shares: "Checking…" while access is not known yet, the check's own
 * `refused` verdict when it is refused. True when the run may go on to its device.
 */
export function accessAllows(
  perm: PermissionState | undefined,
  refused: Verdict,
  write: (v: Verdict) => void,
): boolean {
  if (perm === undefined) write(CHECKING);
  else if (perm === "denied") write(refused);
  return perm !== undefined && perm !== "denied";
}
