// The page's one top-level screen: title strip, aura, takeover and the current view.
import type { Ref } from "preact";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";

import { installAudioUnlock } from "../app/audio-unlock";
import { later, useLater } from "../app/later";
import { CELEBRATE_MS, NO_CARD, TAKEOVER_OUT_MS, cardAfter, celebrationStep, type OpenCard } from "../app/celebration";
import { startShell } from "../app/start-up";
import { followTheme } from "../app/theme";
import { appWindow } from "../host";
import { heroPhaseFor } from "../store/overall";
import { readinessStore } from "../store/readiness";
import type { CheckId } from "../store/types";
import { useReadiness } from "../store/use-readiness";
import { Icon } from "./icons";
import { PreflightView, TakeoverContent } from "./preflight";

const settingsPart = later(() => import("./settings-view"));
/** Only a user not yet onboarded fetches it, as soon as the settings say so. */
export const onboardingPart = later(() => import("./onboarding"), false);

export type ViewName = "loading" | "onboarding" | "preflight" | "settings";
type TakeoverPhase = "in" | "out" | null;

function useCelebration() {
  const [phase, setPhase] = useState<TakeoverPhase>(null);
  const timers = useRef<number[]>([]);
  const cancel = useCallback(() => {
    timers.current.forEach((t) => clearTimeout(t));
    timers.current = [];
  }, []);
  const celebrate = useCallback(
    (ms: number = CELEBRATE_MS) => {
      cancel();
      setPhase("in");
      timers.current = [
        window.setTimeout(() => setPhase("out"), ms),
        window.setTimeout(() => setPhase(null), ms + TAKEOVER_OUT_MS),
      ];
    },
    [cancel],
  );
  useEffect(() => cancel, [cancel]);
  return { phase, celebrate };
}

type FocusTarget = "gear" | "first" | null;

/** Keyboard focus asked for by a view change, given after the next render has drawn the view. */
function useFocusAfterRender() {
  const pending = useRef<FocusTarget>(null);
  const [tick, setTick] = useState(0);
  const gear = useRef<HTMLButtonElement>(null);
  const main = useRef<HTMLElement>(null);
  useEffect(() => {
    const want = pending.current;
    pending.current = null;
    if (want === "gear") gear.current?.focus();
    else if (want === "first") firstControl(main.current)?.focus();
  }, [tick]);
  const request = useCallback((target: FocusTarget) => {
    pending.current = target;
    setTick((n) => n + 1);
  }, []);
  return { gear, main, request };
}

/** The first control a Tab would reach in `root`, skipping closed drawers and disabled controls. */
export function firstControl(root: HTMLElement | null): HTMLElement | null {
  if (!root) return null;
  const candidates = root.querySelectorAll<HTMLElement>(
    'button, select, input, a[href], [tabindex]:not([tabindex="-1"])',
  );
  return (
    Array.from(candidates).find(
      (el) => !el.matches(":disabled") && el.closest("[inert]") === null && el.tabIndex >= 0,
    ) ?? null
  );
}

/** The current view: start-up, the first view once settings load, and the host's events. */
function useViewFlow(focus: (target: FocusTarget) => void) {
  const [view, setView] = useState<ViewName>("loading");
  const settingsLoaded = useReadiness((s) => s.settingsLoaded);
  const onboarded = useReadiness((s) => s.settings.onboarded === true);
  // A view whose part is still on its way comes once it is in, unless another was asked for since.
  const asked = useRef(0);
  const goTo = useCallback((next: ViewName, then?: () => void) => {
    const turn = ++asked.current;
    const show = () => {
      if (turn !== asked.current) return;
      setView(next);
      then?.();
    };
    if (next !== "settings" || settingsPart.loaded) show();
    else settingsPart.load().then(show, () => {});
  }, []);

  // Layout effects: a plain effect waits for a painted frame, which a hidden window never paints;
  // a first-time user's window waits on both of these.
  useLayoutEffect(() => {
    const stop = startShell(readinessStore, {
      // The host shows the window for both events, so the keyboard starts on the view's first control.
      runPreflight: (afterShow) => {
        goTo("preflight");
        readinessStore.getState().runPreflight(afterShow);
        focus("first");
      },
      openSettings: () => goTo("settings", () => focus("first")),
      shown: () => focus("first"),
    });
    return stop;
  }, [focus, goTo]);

  useLayoutEffect(() => {
    if (!settingsLoaded) return;
    const first = onboarded ? "preflight" : "onboarding";
    const show = () => setView((v) => (v === "loading" ? first : v));
    if (first === "preflight" || onboardingPart.loaded) show();
    else onboardingPart.load().then(show, () => {});
  }, [settingsLoaded, onboarded]);
  return [view, goTo] as const;
}

/**
 * The one open card, and which card a finished run opens (celebrating when it is ready). Every
 * run the store starts (a full run or a single re-check) counts as the user's, except those made
 * through `pageRun`; runs that restart on their own (the first run, a window coming back, the
 * noise run after a voice test) start nothing in the store and so count as the page's.
 */
function useExpansion(celebrate: (ms?: number) => void) {
  const [open, setOpen] = useState<OpenCard>(NO_CARD);
  // A run the user asked for has started since the verdict last settled.
  const userRun = useRef(false);
  const pageRunning = useRef(false);
  // The rule reads the verdict the moment it changes, so it lives on the store, not in a render.
  useEffect(
    () =>
      readinessStore.subscribe((state, prev) => {
        if (state.tokens !== prev.tokens && !pageRunning.current) userRun.current = true;
        if (state.overall === prev.overall) return;
        const byUser = userRun.current;
        if (state.overall !== "idle" && state.overall !== "checking") userRun.current = false;
        const step = celebrationStep(state.overall, state.pendingCelebrate, state.results);
        if (step.kind === "none") return;
        setOpen((cur) => cardAfter(step, cur, byUser));
        if (step.kind === "celebrate") {
          celebrate(CELEBRATE_MS);
          readinessStore.getState().clearCelebrate();
        }
      }),
    [celebrate],
  );
  const pageRun = useCallback((run: () => void) => {
    pageRunning.current = true;
    try {
      run();
    } finally {
      pageRunning.current = false;
    }
  }, []);
  const toggleExpanded = useCallback(
    (id: CheckId) => setOpen((cur) => (cur.check === id ? NO_CARD : { check: id, byUser: true })),
    [],
  );
  return { expandedCheck: open.check, toggleExpanded, pageRun };
}

export function AppShell() {
  const { gear, main, request: focus } = useFocusAfterRender();
  const [view, goTo] = useViewFlow(focus);
  const { phase: takeover, celebrate } = useCelebration();
  const { expandedCheck, toggleExpanded, pageRun } = useExpansion(celebrate);
  const overall = useReadiness((s) => s.overall);
  const theme = useReadiness((s) => s.settings.theme);
  const heroPhase = heroPhaseFor(overall);
  const ready = overall === "ready" || overall === "ready-with-notes";

  useLayoutEffect(() => followTheme(theme), [theme]);
  // Installed after the start-up above; the user's press itself starts no run, so its re-run is the page's.
  useLayoutEffect(
    () => installAudioUnlock(readinessStore, () => pageRun(() => readinessStore.getState().recheck("noise"))),
    [pageRun],
  );

  // Escape puts the popover away, as its Close button does. Settings take the key to go back
  // first, and a control that has used it (an open list) keeps it.
  useEffect(() => {
    if (view === "settings") return;
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented) appWindow.hide().catch(() => {});
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [view]);

  const onboardingDone = () => {
    readinessStore.getState().patchSettings({ onboarded: true });
    goTo("preflight");
    readinessStore.getState().runPreflight();
  };
  const toggleSettings = () => goTo(view === "settings" ? "preflight" : "settings");
  // Leaving settings hands the keyboard back to the gear that opened them.
  const leaveSettings = () => {
    goTo("preflight");
    focus("gear");
  };

  return (
    <div class="app-shell" data-app={heroPhase} data-view={view}>
      <div class="aura" aria-hidden="true" />
      {takeover !== null && ready && (
        // The celebration repeats the verdict the heading has already announced, and holds no control.
        <div class={takeover === "out" ? "takeover out" : "takeover"} aria-hidden="true">
          <TakeoverContent phase={heroPhase} overall={overall} />
        </div>
      )}
      <TitleStrip showSettings={view !== "onboarding"} onSettings={toggleSettings} gearRef={gear} />
      <main class="pop-inner" ref={main}>
        {view === "onboarding" && <Onboarding onDone={onboardingDone} />}
        {view === "settings" && <Settings onBack={leaveSettings} />}
        {view === "preflight" && (
          <PreflightView
            heroPhase={heroPhase}
            ready={ready}
            expandedCheck={expandedCheck}
            toggleExpanded={toggleExpanded}
            celebrate={celebrate}
          />
        )}
      </main>
    </div>
  );
}

function Onboarding({ onDone }: { onDone: () => void }) {
  const part = useLater(onboardingPart);
  return part ? <part.OnboardingView onDone={onDone} /> : null;
}

function Settings({ onBack }: { onBack: () => void }) {
  const part = useLater(settingsPart);
  return part ? <part.SettingsView onBack={onBack} /> : null;
}

function startDragUnlessControl(e: MouseEvent) {
  if (e.button !== 0) return;
  const target = e.target instanceof Element ? e.target : null;
  if (target?.closest(".no-drag")) return;
  appWindow.startDragging().catch(() => {});
}

interface TitleStripProps {
  showSettings: boolean;
  onSettings: () => void;
  gearRef: Ref<HTMLButtonElement>;
}

function TitleStrip({ showSettings, onSettings, gearRef }: TitleStripProps) {
  return (
    <header class="titlestrip drag" onMouseDown={startDragUnlessControl}>
      <span class="ts-dot" aria-hidden="true" />
      <span class="ts-name">Onvela</span>
      <div class="ts-actions no-drag">
        {showSettings && (
          <button
            type="button"
            class="iconbtn"
            aria-label="Settings"
            title="Settings"
            ref={gearRef}
            onClick={onSettings}
          >
            <Icon name="gear" />
          </button>
        )}
        <button
          type="button"
          class="iconbtn"
          aria-label="Close"
          title="Close"
          onClick={() => appWindow.hide().catch(() => {})}
        >
          <Icon name="close" />
        </button>
      </div>
    </header>
  );
}
