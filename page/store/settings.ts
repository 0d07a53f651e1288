// The user's settings: defaults, the one-level merge, and their file behind the host's store.
import { HostStore, commands } from "../host";
import type { Settings } from "./types";

export const SETTINGS_FILE = "settings.json";
export const SETTINGS_KEY = "settings";
export const DEFAULT_HOTKEY = "CmdOrCtrl+Shift+G";
/** The choices of how long before a meeting the window comes up. */
export const LEAD_MINUTES = [1, 2, 5, 10] as const;
const DEFAULT_LEAD = 2;

export function defaultSettings(): Settings {
  return {
    defaultDevices: {},
    autostart: false,
    hotkey: DEFAULT_HOTKEY,
    hotkeyEnabled: true,
    autoSurfaceLeadMinutes: DEFAULT_LEAD,
    distractions: { focusMode: false, pauseMedia: false, silenceApps: false },
    theme: "system",
    onboarded: false,
    hushPanelNudgeDismissed: false,
    meetingsEnabled: true,
    calendarFeeds: [],
  };
}

/** Lays `over` on `base` one level deep: a nested object in `over` replaces the whole field. */
export function mergeSettings(base: Settings, over: Partial<Settings>): Settings {
  const merged: Settings = { ...base };
  for (const [key, value] of Object.entries(over)) {
    if (value !== undefined) merged[key] = value;
  }
  return withMeetingFields(merged);
}

// The fields the host's timers act on are held to their few meaningful values.
function withMeetingFields(settings: Settings): Settings {
  const lead = settings.autoSurfaceLeadMinutes;
  if (!(LEAD_MINUTES as readonly unknown[]).includes(lead)) settings.autoSurfaceLeadMinutes = DEFAULT_LEAD;
  if (typeof settings.meetingsEnabled !== "boolean") settings.meetingsEnabled = true;
  const feeds: unknown = settings.calendarFeeds;
  settings.calendarFeeds = Array.isArray(feeds) ? feeds.filter((f): f is string => typeof f === "string") : [];
  return settings;
}

const STORE_OPTIONS = { autoSave: true, defaults: {} };
let handle: HostStore | null = null;

/** Opens the settings file (once per page life) and reads the stored object laid over the defaults. */
export async function loadSettings(): Promise<Settings> {
  handle = await HostStore.load(SETTINGS_FILE, STORE_OPTIONS);
  const stored = await handle.get<unknown>(SETTINGS_KEY);
  if (stored === undefined || stored === null || stored === "") return defaultSettings();
  // Anything but an object is a damaged file: the caller reports it and keeps the defaults.
  if (typeof stored !== "object" || Array.isArray(stored)) {
    throw new Error(`stored settings are ${Array.isArray(stored) ? "an array" : typeof stored}, not an object`);
  }
  return mergeSettings(defaultSettings(), stored as Partial<Settings>);
}

/** Writes the whole object and saves at once; failures are logged, never thrown. */
export async function persistSettings(settings: Settings): Promise<void> {
  try {
    if (!handle) handle = await HostStore.load(SETTINGS_FILE, STORE_OPTIONS);
    await handle.set(SETTINGS_KEY, withoutAbsent(settings));
    await handle.save();
  } catch (err) {
    console.warn("settings persist failed", err);
  }
}

/** The accelerator to register for these settings, or null for none. */
export function hotkeyFor(settings: Settings): string | null {
  return settings.hotkeyEnabled && settings.hotkey ? settings.hotkey : null;
}

export function applyHotkey(settings: Settings): void {
  commands.setGlobalShortcut(hotkeyFor(settings)).catch((err) => {
    console.warn("global shortcut apply failed", err);
  });
}

// Absent fields (an unresolved device entry among them) are left out of the file.
function withoutAbsent(settings: Settings): Settings {
  const out: Settings = { ...settings };
  const devices = settings.defaultDevices;
  if (devices && typeof devices === "object") {
    out.defaultDevices = Object.fromEntries(Object.entries(devices).filter(([, id]) => id !== undefined));
  }
  for (const key of Object.keys(out)) if (out[key] === undefined) delete out[key];
  return out;
}

/** Forgets the open handle; tests use it to start each case from a fresh page. */
export function resetSettingsHandle(): void {
  handle = null;
}
