// The app shell's work outside drawing: start-up, theme, audio unlock and the celebration rule.
import { dropAudioContext, existingAudioContext } from "../checks/lib/audio";
import { refreshDevices, watchDevices } from "../checks/lib/devices";
import { watchHeadsUp } from "../heads-up/heads-up";
import { heldBackByAudio } from "../checks/noise";
import { appWindow, listen } from "../host";
import type { ReadinessStore } from "../store/readiness";
import { CHECK_IDS, type CheckId, type CheckResult, type OverallReadiness, type Theme } from "../store/types";

/** A run's celebration holds this long before fading; a replay holds shorter; the fade-out lasts 450 ms. */
export const CELEBRATE_MS = 1700;
export const REPLAY_MS = 1500;
export const TAKEOVER_OUT_MS = 450;

interface ShellStore {
  getState(): ReadinessStore;
  subscribe(listener: (state: ReadinessStore, prev: ReadinessStore) => void): () => void;
}

/** Marks the document for the Windows frame; every other platform keeps the plain one. */
export function markOs(userAgent: string, root: HTMLElement = document.documentElement): void {
  if (userAgent.includes("Windows")) root.setAttribute("data-os", "windows");
}

const DARK_QUERY = "(prefers-color-scheme: dark)";

function darkQuery(): MediaQueryList | null {
  return typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : null;
}

export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  const dark = theme === "dark" || (theme === "system" && darkQuery()?.matches === true);
  root.setAttribute("data-theme", dark ? "dark" : "light");
}

/** Applies the theme now and, for "system", again on every change of the OS setting. */
export function followTheme(theme: Theme, root: HTMLElement = document.documentElement): () => void {
  applyTheme(theme, root);
  const query = theme === "system" ? darkQuery() : null;
  if (!query || typeof query.addEventListener !== "function") return () => {};
  const onChange = () => applyTheme(theme, root);
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}

/**
 * The first pointer or key press of the page's life resumes the shared audio context. Where the
 * noise check could not listen because audio was held back until then, it re-runs that check
 * through `rerunNoise`; any other noise result stands, so the press starts no run of its own.
 */
export function installAudioUnlock(
  store: ShellStore,
  rerunNoise: () => void = () => store.getState().recheck("noise"),
): () => void {
  const events = ["pointerdown", "keydown"] as const;
  const remove = () => events.forEach((e) => window.removeEventListener(e, unlock, true));
  function unlock() {
    remove();
    // A context in use resumes within this gesture; none is made here, as one nobody uses is
    // closed again (the press itself lets the next one run where the engine waits for one).
    existingAudioContext()
      ?.resume()
      .catch(() => {});
    if (heldBackByAudio(store.getState().results.noise)) rerunNoise();
  }
  events.forEach((e) => window.addEventListener(e, unlock, true));
  return remove;
}

/** How long after a show the host's run-preflight counts as the same summons. */
export const SHOW_JOIN_MS = 500;

export interface HostEventHandlers {
  /** `afterShow`: the run the host asked for with the show just before it (see runPreflight). */
  runPreflight(afterShow: boolean): void;
  openSettings(): void;
  /** The hidden window became visible again (a tray click shows it without an event). */
  shown?(): void;
}

declare global {
  interface Window {
    /** Set by the host while it draws the page before the window's first show. */
    __onvela_offstage?: boolean;
  }
}

/**
 * Whether the window is out of sight. The host may draw a hidden start's page once offstage, so
 * that its first show has a frame at once; the engine calls such a page visible.
 */
function windowHidden(): boolean {
  return document.hidden || window.__onvela_offstage === true;
}

/** The once-per-page start-up; the returned function undoes every subscription. */
export function startShell(store: ShellStore, handlers: HostEventHandlers): () => void {
  let stopped = false;
  let unwatchDevices = () => {};
  // The first device listing starts the web view's capture-device monitor: several MB for as long
  // as the page lives, and about 100 ms of the bridge. A first-time user's window waits on the
  // settings, so devices come next; a window that starts hidden lists them when it is first shown,
  // once that frame is up.
  let deferred = false;
  let listing: Promise<void> | undefined;
  const listDevices = (): Promise<void> => {
    if (stopped) return Promise.resolve();
    if (!listing) {
      listing = refreshDevices(store);
      unwatchDevices = watchDevices(store);
    }
    return listing;
  };
  const afterFrame = () => new Promise<void>((done) => requestAnimationFrame(() => setTimeout(done, 0)));
  const onSettled = () => {
    if (windowHidden()) deferred = true;
    else setTimeout(listDevices, 0);
  };
  // A first-time user is greeted by the window itself (everyone else summons it) as soon as the
  // settings say so, not after the redraw they cause: the window maps while the page draws.
  const greet = (state: ReadinessStore, prev?: ReadinessStore) => {
    const { settingsLoaded, settings } = state;
    if (prev && prev.settingsLoaded === settingsLoaded && prev.settings.onboarded === settings.onboarded) return;
    if (settingsLoaded && !settings.onboarded) {
      appWindow.show().catch(() => {});
      appWindow.setFocus().catch(() => {});
    }
  };
  greet(store.getState());
  const unwatchGreeting = store.subscribe(greet);
  void store.getState().init().then(onSettled, onSettled);
  // A run asked for before that listing waits for it (a second at most), so that its checks open
  // the devices the lists settle on rather than reopening them a moment later.
  // The host shows the window, then asks for a run: the show has already started the checks that
  // follow the window again, so the run joins them instead of opening every device a second time.
  let joinable: ReturnType<typeof setTimeout> | undefined;
  const endJoin = () => {
    const joined = joinable !== undefined;
    clearTimeout(joinable);
    joinable = undefined;
    return joined;
  };
  const runPreflight = () => {
    const afterShow = endJoin();
    if (!deferred || listing) return handlers.runPreflight(afterShow);
    const cap = new Promise<void>((done) => setTimeout(done, 1000));
    void Promise.race([afterFrame().then(listDevices), cap]).then(() => {
      if (!stopped) handlers.runPreflight(afterShow);
    });
  };
  let wasHidden = windowHidden();
  const onVisibility = () => {
    const hidden = windowHidden();
    store.getState().setPaused(hidden);
    endJoin();
    if (wasHidden && !hidden) {
      joinable = setTimeout(endJoin, SHOW_JOIN_MS);
      handlers.shown?.();
    }
    wasHidden = hidden;
    if (deferred && !hidden && !listing) void afterFrame().then(listDevices);
    // A running audio context holds the audio device and wakes the web view hundreds of times a
    // second even with nothing to play; hidden, nothing may use it. The next use makes a fresh one.
    if (hidden) dropAudioContext();
  };
  onVisibility();
  document.addEventListener("visibilitychange", onVisibility);
  // After the first visibility write, so a page that starts hidden asks only once it is shown.
  const unwatchHeadsUp = watchHeadsUp(store);
  const unlisten = [listen("run-preflight", runPreflight), listen("open-settings", () => handlers.openSettings())];
  return () => {
    stopped = true;
    endJoin();
    unwatchGreeting();
    unwatchDevices();
    document.removeEventListener("visibilitychange", onVisibility);
    unwatchHeadsUp();
    unlisten.forEach((off) => off());
  };
}

export type CelebrationStep =
  { kind: "none" } | { kind: "expand"; check: CheckId | null } | { kind: "celebrate"; check: CheckId | null };

function firstIn(results: Record<CheckId, CheckResult>, states: readonly string[]): CheckId | null {
  return CHECK_IDS.find((id) => states.includes(results[id].state)) ?? null;
}

/** What a new verdict asks of the shell: nothing, open the card that needs the user, or celebrate. */
export function celebrationStep(
  overall: OverallReadiness,
  pendingCelebrate: boolean,
  results: Record<CheckId, CheckResult>,
): CelebrationStep {
  if (overall === "idle" || overall === "checking" || !pendingCelebrate) return { kind: "none" };
  if (overall === "not-ready") {
    return { kind: "expand", check: firstIn(results, ["fail", "needs-permission"]) };
  }
  if (overall === "almost") return { kind: "expand", check: firstIn(results, ["untested"]) };
  const check = overall === "ready-with-notes" ? firstIn(results, ["warn"]) : null;
  return { kind: "celebrate", check };
}

/** The expanded card, and whether the user opened it (rather than a run's end). */
export interface OpenCard {
  check: CheckId | null;
  byUser: boolean;
}

export const NO_CARD: OpenCard = { check: null, byUser: false };

/**
 * The card open once a step has been taken. A run the user asked for opens the card it points
 * at, as does any run while no card is open or the open one was the page's pick; a run the page
 * started itself never takes away a card the user opened, so their click is not undone.
 */
export function cardAfter(step: CelebrationStep, open: OpenCard, userRun: boolean): OpenCard {
  if (step.kind === "none") return open;
  if (open.byUser && open.check !== null && !userRun) return open;
  return { check: step.check, byUser: false };
}
