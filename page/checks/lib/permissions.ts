// Camera and microphone access: the probe, and the gate that runs it and stores the answers.
import type { ReadinessStore } from "../../store/readiness";
import type { PermissionState } from "../../store/types";
import { refreshDevices } from "./devices";

export interface PermissionAnswers {
  cam: PermissionState;
  mic: PermissionState;
}

// A device that is busy, missing or unsuitable was not refused: access itself is allowed.
const ALLOWED_ERRORS = new Set(["NotReadableError", "NotFoundError", "OverconstrainedError", "AbortError"]);
const REFUSED_ERRORS = new Set(["NotAllowedError", "SecurityError"]);

export function classifyPermissionError(err: unknown): PermissionState {
  const name = err && typeof err === "object" && "name" in err ? String((err as { name: unknown }).name) : "";
  if (REFUSED_ERRORS.has(name)) return "denied";
  if (ALLOWED_ERRORS.has(name)) return "granted";
  return "unknown";
}

function stopTracks(stream: MediaStream): void {
  for (const track of stream.getTracks()) track.stop();
}

async function request(constraints: MediaStreamConstraints): Promise<PermissionState> {
  try {
    const stream = await navigator.mediaDevices.getUserMedia(constraints);
    stopTracks(stream);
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
    stopTracks(stream);
    return { cam: "granted", mic: "granted" };
  } catch {
    const [cam, mic] = await Promise.all([request({ video: true }), request({ audio: true })]);
    return { cam, mic };
  }
}

interface GateStore {
  getState(): ReadinessStore;
  subscribe(listener: (state: ReadinessStore, prev: ReadinessStore) => void): () => void;
}

/**
 * Probes access whenever `gateToken` or `paused` changes (and once at start) while not paused.
 * Only the newest run writes; the returned function abandons every run.
 */
export function startPermissionGate(
  store: GateStore,
  probe: () => Promise<PermissionAnswers> = probePermissions,
): () => void {
  let run = 0;
  let stopped = false;
  const current = (mine: number) => !stopped && mine === run;

  const begin = (mine: number) => {
    if (!current(mine) || store.getState().paused) return;
    void probe().then(
      (answers) => {
        if (!current(mine)) return;
        store.getState().setPerms(answers);
        if (answers.cam === "granted" || answers.mic === "granted") void refreshDevices(store);
      },
      () => {},
    );
  };

  const unsubscribe = store.subscribe((state, prev) => {
    if (state.gateToken === prev.gateToken && state.paused === prev.paused) return;
    // The older run is superseded now; the new one starts once the changing action has returned.
    const mine = ++run;
    queueMicrotask(() => begin(mine));
  });
  begin(++run);
  return () => {
    stopped = true;
    unsubscribe();
  };
}
