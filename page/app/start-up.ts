// The page's start-up: the first-time greeting, the device listing, the window's visibility and
// the host's events.
import type { StoreApi } from "zustand/vanilla";

import { dropAudioContext } from "../checks/lib/audio";
import { refreshDevices, watchDevices } from "../checks/lib/devices";
import { watchHeadsUp } from "../heads-up/heads-up";
import { appWindow, listen } from "../host";
import { loadLater } from "./later";
import { watchMeetings } from "../meetings/meetings";
import type { ReadinessStore } from "../store/readiness";

/** How long a run asked for before a hidden start's first device listing waits for it. */
export const LISTING_WAIT_MS = 1000;
/** How long apart a show and the host's run-preflight count as the same summons, in either order. */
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
export function startShell(store: StoreApi<ReadinessStore>, handlers: HostEventHandlers): () => void {
  let stopped = false;
  let unwatchDevices = () => {};
  // The first device listing starts the web view's capture-device monitor: memory for as long as
  // the page lives, and time on the bridge. A first-time user's window waits on the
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
  // The calendars are read once the start is over: after the first frame, or for a window that
  // starts hidden, once the page has loaded.
  const meetings = watchMeetings(store);
  // The parts kept out of the start script come in when the page is next idle, ahead of their use.
  const idle = (then: () => void) =>
    typeof requestIdleCallback === "function" ? requestIdleCallback(then) : setTimeout(then, 0);
  const onLoaded = () => {
    meetings.begin();
    if (!stopped) idle(() => void loadLater());
  };
  const beginMeetings = (hidden: boolean) => {
    if (!hidden) void afterFrame().then(onLoaded);
    else if (document.readyState === "complete") setTimeout(onLoaded, 0);
    else window.addEventListener("load", onLoaded, { once: true });
  };
  const onSettled = () => {
    if (stopped) return;
    const hidden = windowHidden();
    if (hidden) deferred = true;
    else setTimeout(listDevices, 0);
    beginMeetings(hidden);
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
  // A run asked for before that listing waits for it (LISTING_WAIT_MS at most), so that its checks open
  // the devices the lists settle on rather than reopening them a moment later.
  // The host shows the window, then asks for a run: the show starts the checks that follow the
  // window again, so the run joins them instead of opening every device a second time. The page
  // may hear of the run before it hears that it is visible: a run asked for while hidden waits
  // for the show (SHOW_JOIN_MS at most).
  let joinable: ReturnType<typeof setTimeout> | undefined;
  const endJoin = () => {
    const joined = joinable !== undefined;
    clearTimeout(joinable);
    joinable = undefined;
    return joined;
  };
  let awaitingShow: ReturnType<typeof setTimeout> | undefined;
  const run = (afterShow: boolean) => {
    if (!deferred || listing) return handlers.runPreflight(afterShow);
    const cap = new Promise<void>((done) => setTimeout(done, LISTING_WAIT_MS));
    void Promise.race([afterFrame().then(listDevices), cap]).then(() => {
      if (!stopped) handlers.runPreflight(afterShow);
    });
  };
  const runPreflight = () => {
    if (awaitingShow !== undefined) return;
    if (!windowHidden()) return run(endJoin());
    awaitingShow = setTimeout(() => {
      awaitingShow = undefined;
      run(false);
    }, SHOW_JOIN_MS);
  };
  let wasHidden = windowHidden();
  const onVisibility = () => {
    const hidden = windowHidden();
    store.getState().setPaused(hidden);
    endJoin();
    const shown = wasHidden && !hidden;
    if (shown && awaitingShow === undefined) joinable = setTimeout(endJoin, SHOW_JOIN_MS);
    if (shown) handlers.shown?.();
    if (shown) meetings.shown();
    wasHidden = hidden;
    if (deferred && !hidden && !listing) void afterFrame().then(listDevices);
    if (shown && awaitingShow !== undefined) {
      clearTimeout(awaitingShow);
      awaitingShow = undefined;
      run(true);
    }
    // A running audio context holds the audio device and keeps waking the web view even with
    // nothing to play; hidden, nothing may use it. The next use makes a fresh one.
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
    clearTimeout(awaitingShow);
    unwatchGreeting();
    unwatchDevices();
    document.removeEventListener("visibilitychange", onVisibility);
    unwatchHeadsUp();
    meetings.stop();
    window.removeEventListener("load", onLoaded);
    unlisten.forEach((off) => off());
  };
}
