// The page's one store: check results, the overall verdict, re-run counters, devices,
// permissions, flags and the user's settings. Actions never throw.
import { createStore } from "zustand/vanilla";

import { commands } from "../host";
import { computeOverall } from "./overall";
import { applyHotkey, defaultSettings, loadSettings, mergeSettings, persistSettings } from "./settings";
import {
  CHECK_IDS,
  CHECK_TITLES,
  type CheckId,
  type AudioEndpoint,
  type CheckFacts,
  type CheckResult,
  type DeviceInfo,
  type DeviceKind,
  type HeadsUpNote,
  type OverallReadiness,
  type PermissionState,
  type Settings,
} from "./types";

export interface ReadinessState {
  settings: Settings;
  settingsLoaded: boolean;
  cameras: DeviceInfo[];
  mics: DeviceInfo[];
  speakers: DeviceInfo[];
  results: Record<CheckId, CheckResult>;
  tokens: Record<CheckId, number>;
  gateToken: number;
  overall: OverallReadiness;
  pendingCelebrate: boolean;
  paused: boolean;
  micTesting: boolean;
  camPerm?: PermissionState;
  micPerm?: PermissionState;
  /** The sound system's endpoints, asked afresh by the runs that need them. */
  audioEndpoints: AudioEndpoint[];
  facts: CheckFacts;
  /** A check's side remark that changes no verdict (shown in its drawer and in the report). */
  notes: Partial<Record<CheckId, string>>;
  /** Remarks about the computer itself (battery, power saver, banners, load), in their fixed order. */
  headsUp: HeadsUpNote[];
}

export interface DeviceLists {
  cameras: DeviceInfo[];
  mics: DeviceInfo[];
  speakers: DeviceInfo[];
}

export interface ReadinessActions {
  init(): Promise<void>;
  setDevices(lists: DeviceLists): void;
  selectDevice(kind: DeviceKind, deviceId: string): void;
  setResult(result: CheckResult): void;
  setPerms(perms: { cam?: PermissionState | null; mic?: PermissionState | null }): void;
  /**
   * A full run. Joined to a show (`afterShow`), it keeps what the show has just started again: the
   * runs of the checks that follow the window, the access probe and the heads-up question.
   */
  runPreflight(afterShow?: boolean): void;
  recheck(id: CheckId): void;
  clearCelebrate(): void;
  setPaused(flag: boolean): void;
  setMicTesting(flag: boolean): void;
  patchSettings(partial: Partial<Settings>): void;
  setAudioEndpoints(list: AudioEndpoint[]): void;
  setFacts<K extends keyof CheckFacts>(id: K, facts: CheckFacts[K]): void;
  setNote(id: CheckId, note: string | undefined): void;
  /** Stores the heads-up list; results, the verdict and the tray are left alone. */
  setHeadsUp(list: HeadsUpNote[]): void;
}

export type ReadinessStore = ReadinessState & ReadinessActions;

/** The checks whose runs read `paused`: showing the window starts each of them afresh. */
export const FOLLOW_WINDOW: readonly CheckId[] = ["camera", "mic", "noise"];

function placeholder(id: CheckId, state: CheckResult["state"]): CheckResult {
  return { id, title: CHECK_TITLES[id], state };
}

function everyCheck<T>(make: (id: CheckId) => T): Record<CheckId, T> {
  return Object.fromEntries(CHECK_IDS.map((id) => [id, make(id)])) as Record<CheckId, T>;
}

/** The chosen id stays when it is still plugged in; otherwise the first device's id, or absent. */
export function resolveDevice(wanted: string | undefined, list: DeviceInfo[]): string | undefined {
  if (wanted && list.some((d) => d.id === wanted)) return wanted;
  // Before access is granted some web views hide every id: such a list cannot show that the chosen
  // device is gone, and taking its empty first id would lose the user's choice at the next save.
  if (wanted && list.length > 0 && list.every((d) => d.id === "")) return wanted;
  return list.length > 0 ? list[0].id : undefined;
}

function sendTray(state: OverallReadiness): void {
  commands.setTrayState(state).catch(() => {});
}

export function initialState(): ReadinessState {
  return {
    settings: defaultSettings(),
    settingsLoaded: false,
    cameras: [],
    mics: [],
    speakers: [],
    results: everyCheck((id) => placeholder(id, "idle")),
    tokens: everyCheck(() => 0),
    gateToken: 0,
    overall: "idle",
    pendingCelebrate: true,
    paused: false,
    micTesting: false,
    audioEndpoints: [],
    facts: {},
    notes: {},
    headsUp: [],
  };
}

export function createReadinessStore() {
  return createStore<ReadinessStore>()((set, get) => ({
    ...initialState(),

    async init() {
      try {
        const settings = await loadSettings();
        set({ settings, settingsLoaded: true });
      } catch (err) {
        console.warn("settings load failed", err);
        set({ settingsLoaded: true });
      }
      applyHotkey(get().settings);
    },

    setDevices({ cameras, mics, speakers }) {
      const wanted = get().settings.defaultDevices ?? {};
      const defaultDevices = {
        camera: resolveDevice(wanted.camera, cameras),
        mic: resolveDevice(wanted.mic, mics),
        speaker: resolveDevice(wanted.speaker, speakers),
      };
      set({ cameras, mics, speakers, settings: { ...get().settings, defaultDevices } });
    },

    selectDevice(kind, deviceId) {
      const settings = {
        ...get().settings,
        defaultDevices: { ...get().settings.defaultDevices, [kind]: deviceId },
      };
      set({ settings });
      void persistSettings(settings);
      get().recheck(kind);
    },

    setResult(result) {
      const results = { ...get().results, [result.id]: result };
      const overall = computeOverall(CHECK_IDS.map((id) => results[id]));
      set({ results, overall });
      sendTray(overall);
    },

    setPerms({ cam, mic }) {
      const next: Partial<ReadinessState> = {};
      if (cam != null) next.camPerm = cam;
      if (mic != null) next.micPerm = mic;
      set(next);
    },

    runPreflight(afterShow = false) {
      const { tokens, gateToken, results } = get();
      const fresh = (id: CheckId) => !afterShow || !FOLLOW_WINDOW.includes(id);
      set({
        results: everyCheck((id) => (fresh(id) ? placeholder(id, "checking") : results[id])),
        overall: "checking",
        pendingCelebrate: true,
        tokens: everyCheck((id) => (fresh(id) ? tokens[id] + 1 : tokens[id])),
        ...(afterShow ? {} : { gateToken: gateToken + 1, camPerm: undefined, micPerm: undefined }),
      });
      sendTray("checking");
    },

    recheck(id) {
      const { results, tokens } = get();
      set({
        results: { ...results, [id]: placeholder(id, "checking") },
        tokens: { ...tokens, [id]: tokens[id] + 1 },
      });
      const overall = computeOverall(CHECK_IDS.map((cid) => get().results[cid]));
      set({ overall });
      sendTray(overall);
    },

    clearCelebrate() {
      set({ pendingCelebrate: false });
    },

    setPaused(flag) {
      set({ paused: flag });
    },

    setMicTesting(flag) {
      set({ micTesting: flag });
    },

    patchSettings(partial) {
      const settings = mergeSettings(get().settings, partial);
      set({ settings });
      void persistSettings(settings);
    },

    setAudioEndpoints(list) {
      set({ audioEndpoints: list });
    },

    setFacts(id, facts) {
      set({ facts: { ...get().facts, [id]: facts } });
    },

    setNote(id, note) {
      const notes = { ...get().notes };
      if (note) notes[id] = note;
      else delete notes[id];
      set({ notes });
    },

    setHeadsUp(list) {
      set({ headsUp: list });
    },
  }));
}

/** The store the running page uses. */
export const readinessStore = createReadinessStore();
