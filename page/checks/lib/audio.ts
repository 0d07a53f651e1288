// The page's one audio context, shared by the voice test, the noise check and the test tone.

let context: AudioContext | null = null;
/** How many checks, tests and tones are using the context now. */
let users = 0;
let idleTimer: ReturnType<typeof setTimeout> | undefined;

/** How long the context outlives its last user, so that one run's checks share it. */
export const IDLE_CLOSE_MS = 1000;

/** Creates the context on first use and asks it to resume whenever it is fetched while suspended. */
export function sharedAudioContext(): AudioContext {
  if (!context) context = new AudioContext();
  if (context.state === "suspended") context.resume().catch(() => {});
  return context;
}

/** How long a context may take to start running before it counts as held back. */
export const RESUME_WAIT_MS = 1000;

/** Waits until `ctx` runs, its resume settles, or `ms` pass, whichever comes first. */
function settle(ctx: AudioContext, ms: number): Promise<void> {
  return new Promise((resolve) => {
    if (ctx.state === "running") return resolve();
    const done = () => {
      clearTimeout(timer);
      ctx.removeEventListener("statechange", onState);
      resolve();
    };
    const onState = () => {
      if (ctx.state === "running") done();
    };
    const timer = setTimeout(done, ms);
    ctx.addEventListener("statechange", onState);
    ctx.resume().then(done, done);
  });
}

/**
 * The shared context, running where the web view lets it run; call it while a capture is live.
 * Some engines hold a context made before any capture until a user gesture, and its resume()
 * never settles, while a context made during a capture runs at once: so one still held back after
 * a short wait is replaced by a fresh one. Whoever asks next gets the fresh one.
 */
export async function runningAudioContext(waitMs: number = RESUME_WAIT_MS): Promise<AudioContext> {
  const held = sharedAudioContext();
  await settle(held, waitMs);
  if (held.state === "running" || context !== held) return context ?? held;
  context = new AudioContext();
  held.close().catch(() => {});
  await settle(context, waitMs);
  return context;
}

/** How long a running context's clock is watched before it is closed. */
export const STALL_PROBE_MS = 200;

/**
 * Lets go of the context, if any; the next use creates a fresh one. A running context is closed
 * once its clock is seen moving: one whose clock stands still is blocked on a sound server that
 * went away, and any call on it would block the page as well, so it is left alone.
 */
export function dropAudioContext(): void {
  const gone = context;
  context = null;
  if (!gone || gone.state === "closed") return;
  if (gone.state !== "running") {
    gone.close().catch(() => {});
    return;
  }
  const before = gone.currentTime;
  setTimeout(() => {
    if (gone.currentTime > before) gone.close().catch(() => {});
  }, STALL_PROBE_MS);
}

/**
 * Marks the context in use until the returned function is called (once is enough). A context
 * nobody uses is closed shortly after: it is bound to the sound server it was made on, and after
 * that server restarts the engine blocks in every call on it (resume, suspend and close alike),
 * so none may outlive the check that needed it. The next use makes a fresh one on the server
 * that is there then.
 */
export function holdAudioContext(): () => void {
  users++;
  clearTimeout(idleTimer);
  let held = true;
  return () => {
    if (!held) return;
    held = false;
    users--;
    if (users > 0) return;
    idleTimer = setTimeout(() => {
      if (users === 0) dropAudioContext();
    }, IDLE_CLOSE_MS);
  };
}

/** The context if one was created, without creating it. */
export function existingAudioContext(): AudioContext | null {
  return context;
}

/** Microphone constraints for measuring: the browser's voice processing would change the levels. */
export function micConstraints(deviceId: string | undefined): MediaStreamConstraints {
  const audio: MediaTrackConstraints = {
    echoCancellation: false,
    noiseSuppression: false,
    autoGainControl: false,
  };
  if (deviceId) audio.deviceId = { exact: deviceId };
  return { audio };
}

/** The parts of an audio context the checks use. */
export interface AudioContextLike {
  readonly state: string;
  resume(): Promise<void>;
  createAnalyser(): AnalyserNode;
  createMediaStreamSource(stream: MediaStream): MediaStreamAudioSourceNode;
}
