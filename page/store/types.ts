// The shapes shared by the store, the checks and the views.

export const CHECK_IDS = ["camera", "mic", "noise", "speaker", "network"] as const;
export type CheckId = (typeof CHECK_IDS)[number];

export const CHECK_TITLES: Record<CheckId, string> = {
  camera: "Camera",
  mic: "Microphone",
  noise: "Background noise",
  speaker: "Speaker",
  network: "Network",
};

export type CheckState = "idle" | "checking" | "pass" | "warn" | "fail" | "needs-permission" | "untested" | "skipped";

/** A fix the host makes in the system's sound settings for the microphone or output in use. */
export type AudioFixAction = "unmute-mic" | "raise-mic" | "unmute-speaker" | "raise-speaker";

export interface CheckFix {
  label: string;
  action: "retry" | "open-settings:camera" | "open-settings:mic" | AudioFixAction;
}

export interface CheckResult {
  id: CheckId;
  title: string;
  state: CheckState;
  detail?: string;
  fix?: CheckFix;
  metric?: number;
}

export type OverallReadiness = "idle" | "checking" | "not-ready" | "ready-with-notes" | "almost" | "ready";

export type HeroPhase = "ready" | "notes" | "notready" | "checking";

export type DeviceKind = "camera" | "mic" | "speaker";

export interface DeviceInfo {
  id: string;
  label: string;
  kind: DeviceKind;
}

/** A sound endpoint as the host's sound system reports it (`audio_devices`). */
export interface AudioEndpoint {
  kind: "input" | "output";
  /** The name the web engine shows for the device. */
  label: string;
  isDefault: boolean;
  bluetooth: boolean;
  /** In the headset's narrow-band call profile, or (a microphone) puts the headset into it. */
  handsFree: boolean;
  sampleRate: number | null;
  /** Muted in the system's sound settings; null when the sound system does not say. */
  muted: boolean | null;
  /** The loudest channel as a fraction of the system's 100 % (it may pass 1); null when unknown. */
  volume: number | null;
}

/** What the sound system says about a device in use; a key is left out where it says nothing. */
export interface SoundFacts {
  label?: string;
  muted?: boolean;
  volume?: number;
}

/** The STUN burst on the path calls take, as the host measured it (`network_path`). */
export interface UdpPath {
  server: string;
  sent: number;
  received: number;
  /** One decimal. */
  lossPercent: number;
  rttMs: number;
  jitterMs: number;
}

/** The wireless link carrying the default route; `ssid` is left out where the system does not say. */
export interface WifiSignal {
  ssid?: string;
  /** 0–100. */
  signal: number;
}

/** The answer of `network_path`: `udp` null when no STUN server answered, `wifi` null when not known. */
export interface NetworkPath {
  udp: UdpPath | null;
  wifi: WifiSignal | null;
}

/** What a check measured beyond its verdict: the devices in use, the picture, the connection. */
export interface CheckFacts {
  camera?: { label?: string; width?: number; height?: number; fps?: number };
  mic?: SoundFacts;
  speaker?: SoundFacts;
  network?: {
    kind?: string;
    label?: string;
    latencyMs?: number | null;
    jitterMs?: number | null;
    /** Left out when the host gave no answer about the call path. */
    path?: NetworkPath;
  };
}

/** One remark about the computer itself, shown above the cards; it never touches a verdict. */
export interface HeadsUpNote {
  id: "battery" | "power" | "notifications" | "busy";
  text: string;
  /** A way to deal with it: a button that opens one of the system's settings panes. */
  action?: { label: string; pane: "notifications" };
}

export type PermissionState = "granted" | "denied" | "unknown";

/** One occurrence of a timed calendar event that carries a call link; times in Unix ms. */
export interface Meeting {
  /** The event's UID, "/", and the occurrence's original start in UTC (20270104T090000Z). */
  id: string;
  title: string;
  start: number;
  end: number;
  link: string;
}

export type Theme = "system" | "light" | "dark";

export interface Settings {
  defaultDevices: Partial<Record<DeviceKind, string>>;
  autostart: boolean;
  hotkey: string;
  hotkeyEnabled: boolean;
  distractions: { focusMode?: boolean; pauseMedia?: boolean; silenceApps?: boolean };
  theme: Theme;
  onboarded: boolean;
  hushPanelNudgeDismissed: boolean;
  /** Show the window and run the checks before each meeting. */
  meetingsEnabled: boolean;
  /** One of LEAD_MINUTES. */
  autoSurfaceLeadMinutes: number;
  /** The calendar addresses the user added: secrets, shown only by their host. */
  calendarFeeds: string[];
  // Keys written by other versions are carried through untouched.
  [unknownKey: string]: unknown;
}
