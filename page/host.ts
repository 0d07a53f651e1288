// The page's side of the bridge to the native host. Every call looks the injected bridge up anew,
// so a test can install a fake one before calling; without a bridge every call rejects softly.

import type { AudioEndpoint, Meeting } from "./store/types";

export type CommandArgs = Record<string, unknown>;

interface OnvelaIpc {
  invoke(cmd: string, args?: CommandArgs): Promise<unknown>;
}

declare global {
  interface Window {
    __onvela_ipc?: OnvelaIpc;
  }
}

export const HOST_EVENT = "onvela:host-event";

/** Every command the page calls: the host's own, then the shell's facility commands it uses. */
export const COMMAND_NAMES = [
  "set_tray_state",
  "set_global_shortcut",
  "active_network",
  "camera_in_use",
  "set_autostart",
  "autostart_enabled",
  "open_privacy_settings",
  "open_external_url",
  "audio_devices",
  "computer_state",
  "fix_audio_endpoint",
  "network_path",
  "fetch_calendar",
  "meetings",
  "set_meetings",
  "window.show",
  "window.hide",
  "window.set_focus",
  "window.start_dragging",
  "store.load",
  "store.get",
  "store.set",
  "store.save",
] as const;

export type CommandName = (typeof COMMAND_NAMES)[number];

export type HostEventName = "run-preflight" | "open-settings" | "meeting-due" | "meetings-changed";

export function invoke<T = unknown>(cmd: CommandName, args: CommandArgs = {}): Promise<T> {
  const ipc = typeof window === "undefined" ? undefined : window.__onvela_ipc;
  if (!ipc || typeof ipc.invoke !== "function") {
    return Promise.reject(new Error(`host bridge unavailable: ${cmd}`));
  }
  try {
    return Promise.resolve(ipc.invoke(cmd, args)) as Promise<T>;
  } catch (err) {
    return Promise.reject(err);
  }
}

/** Registers a handler for one host event; the returned function removes it. */
export function listen(event: HostEventName, handler: (payload: unknown) => void): () => void {
  const onEvent = (e: Event) => {
    const detail = (e as CustomEvent<{ event?: string; payload?: unknown }>).detail;
    if (detail && detail.event === event) handler(detail.payload ?? null);
  };
  window.addEventListener(HOST_EVENT, onEvent);
  return () => window.removeEventListener(HOST_EVENT, onEvent);
}

/** The overall verdicts the page sends; the host matches them exactly for the tray's image and tooltip. */
export type TrayState = "idle" | "checking" | "not-ready" | "ready-with-notes" | "almost" | "ready";
export type NetworkKind = "offline" | "wifi" | "vpn" | "ethernet" | "other";
export interface NetworkInfo {
  kind: NetworkKind;
  label: string;
}
export type { AudioEndpoint } from "./store/types";
/** What the host changes on a sound device: its mute, or a volume too low to be heard. */
export type AudioFix = "unmute" | "raise";
export type PrivacyPane = "camera" | "microphone" | "notifications";

// The host's own commands, typed once so callers cannot misspell a name or a key.
export const commands = {
  setTrayState: (state: TrayState) => invoke<null>("set_tray_state", { state }),
  setGlobalShortcut: (accelerator: string | null) => invoke<null>("set_global_shortcut", { accelerator }),
  activeNetwork: () => invoke<NetworkInfo>("active_network"),
  cameraInUse: () => invoke<boolean>("camera_in_use"),
  setAutostart: (enabled: boolean) => invoke<null>("set_autostart", { enabled }),
  autostartEnabled: () => invoke<boolean>("autostart_enabled"),
  openPrivacySettings: (pane: PrivacyPane) => invoke<null>("open_privacy_settings", { pane }),
  openExternalUrl: (url: string) => invoke<null>("open_external_url", { url }),
  audioDevices: () => invoke<AudioEndpoint[]>("audio_devices"),
  /** The machine's own state (battery, power saver, banners, load); read loosely, see heads-up/heads-up. */
  computerState: () => invoke<unknown>("computer_state"),
  /** Unmutes or raises the endpoint of `kind` labelled `label`; rejects with the host's reason. */
  fixAudioEndpoint: (kind: AudioEndpoint["kind"], label: string, fix: AudioFix) =>
    invoke<null>("fix_audio_endpoint", { kind, label, fix }),
  /** The STUN burst and the Wi‑Fi signal; read loosely, see checks/network. */
  networkPath: () => invoke<unknown>("network_path"),
  /** A calendar address's text; rejects with a short reason that never holds the address. */
  fetchCalendar: (url: string) => invoke<{ body: string }>("fetch_calendar", { url }),
  /** What the host knows of the coming meetings; read loosely, see meetings/meetings. */
  meetings: () => invoke<unknown>("meetings"),
  setMeetings: (enabled: boolean, leadMinutes: number, meetings: Meeting[]) =>
    invoke<null>("set_meetings", { enabled, lead_minutes: leadMinutes, meetings }),
};

// The window operations the page is allowed to use.
export const appWindow = {
  show: () => invoke<null>("window.show"),
  hide: () => invoke<null>("window.hide"),
  setFocus: () => invoke<null>("window.set_focus"),
  startDragging: () => invoke<null>("window.start_dragging"),
};

export interface StoreOptions {
  autoSave: boolean;
  defaults: Record<string, unknown>;
}

/** A handle on one key-value store file kept by the host in the app's data directory. */
export class HostStore {
  private constructor(private readonly rid: number) {}

  static async load(path: string, options: StoreOptions): Promise<HostStore> {
    const rid = await invoke<number>("store.load", { path, options });
    return new HostStore(rid);
  }

  async get<T>(key: string): Promise<T | undefined> {
    const [value, exists] = await invoke<[T, boolean]>("store.get", { rid: this.rid, key });
    return exists ? value : undefined;
  }

  set(key: string, value: unknown): Promise<null> {
    return invoke<null>("store.set", { rid: this.rid, key, value });
  }

  save(): Promise<null> {
    return invoke<null>("store.save", { rid: this.rid });
  }
}
