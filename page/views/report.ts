// The plain-text report a user can paste into a support chat or a message to IT: what each check
// found, with the devices named the way the user knows them, and the heads-up about the computer.
// Device ids are never written: they identify the machine and mean nothing to a reader.
import { callQuality, udpText } from "../checks/lib/call-path";
import { heroPhaseFor } from "../store/overall";
import type { ReadinessState } from "../store/readiness";
import {
  CHECK_IDS,
  CHECK_TITLES,
  type CheckId,
  type CheckResult,
  type DeviceKind,
  type NetworkPath,
} from "../store/types";
import { pictureLine } from "./cards/camera-card";
import { pillFor } from "./check-card";
import { headerTexts, notesOf } from "./verdict-words";

declare global {
  interface Window {
    /** What the host knows about the machine; absent in an older host or a plain browser. */
    __onvela_env?: { os?: string; desktop?: string };
  }
}

export type ReportState = Pick<
  ReadinessState,
  "overall" | "results" | "facts" | "notes" | "headsUp" | "cameras" | "mics" | "speakers" | "settings"
>;

export interface ReportEnv {
  version: string;
  os: string;
  desktop: string;
}

const UNKNOWN = "unknown";

/** The operating system as a browser's user agent and platform name it. */
export function osFromAgent(userAgent: string, platform: string): string {
  const s = `${userAgent} ${platform}`;
  if (/Windows|Win32|Win64/.test(s)) return "Windows";
  if (/CrOS/.test(s)) return "ChromeOS";
  if (/Android/.test(s)) return "Android";
  if (/Mac OS X|Macintosh|MacIntel/.test(s)) return "macOS";
  if (/Linux|X11|FreeBSD/.test(s)) return "Linux";
  return UNKNOWN;
}

/** The host's own words for the system where it gives them; the engine's otherwise. */
export function reportEnv(win: Window = window): ReportEnv {
  const given = win.__onvela_env;
  const nav = win.navigator;
  return {
    version: __APP_VERSION__,
    os: given?.os || osFromAgent(nav?.userAgent ?? "", nav?.platform ?? ""),
    desktop: given?.desktop || UNKNOWN,
  };
}

const two = (n: number) => String(n).padStart(2, "0");

/** Local date and time to the minute, e.g. 2025-06-03 09:05. */
export function reportDate(now: Date): string {
  const date = `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
  return `${date} ${two(now.getHours())}:${two(now.getMinutes())}`;
}

const METRIC: Partial<Record<CheckId, [string, string]>> = {
  noise: ["Level", "dB"],
  network: ["Latency", "ms"],
};

function checkLines(r: CheckResult): string[] {
  const lines = [`${r.title}: ${pillFor(r.state).text}`];
  if (r.detail) lines.push(`  ${r.detail}`);
  if (typeof r.metric === "number") {
    const [name, unit] = METRIC[r.id] ?? ["Measure", ""];
    lines.push(`  ${name}: ${r.metric}${unit ? ` ${unit}` : ""}`);
  }
  return lines;
}

const LISTS: Record<DeviceKind, "cameras" | "mics" | "speakers"> = {
  camera: "cameras",
  mic: "mics",
  speaker: "speakers",
};

/** The device a check used, by its name: what the check saw, else the chosen one in the list. */
function deviceName(state: ReportState, kind: DeviceKind): string {
  const seen = state.facts[kind]?.label;
  if (seen) return seen;
  const list = state[LISTS[kind]];
  if (list.length === 0) return "none";
  const chosen = state.settings.defaultDevices[kind];
  return list.find((d) => d.id === chosen)?.label || UNKNOWN;
}

/** The device's name, and its mute and volume where the sound system gave them. */
function soundDevice(state: ReportState, kind: "mic" | "speaker"): string {
  const facts = state.facts[kind];
  const parts = [deviceName(state, kind)];
  if (facts?.muted !== undefined) parts.push(facts.muted ? "muted" : "not muted");
  if (facts?.volume !== undefined) parts.push(`volume ${Math.round(facts.volume * 100)} %`);
  return parts.join(" · ");
}

function networkLines(state: ReportState): string[] {
  const net = state.facts.network;
  if (!net) return ["  Not measured yet"];
  const ms = (v: number | null | undefined) => (typeof v === "number" ? `${v} ms` : "none");
  const name = net.label || UNKNOWN;
  return [
    `  Connection: ${net.kind && net.kind !== name ? `${name} (${net.kind})` : name}`,
    `  Latency: ${ms(net.latencyMs)}`,
    `  Jitter: ${ms(net.jitterMs)}`,
    ...callPathLines(net.path),
  ];
}

/** The STUN burst with its server and count, so IT can see which way was tried; then the Wi‑Fi. */
function callPathLines(path: NetworkPath | undefined): string[] {
  if (!path) return ["  Call path: unknown", "  Wi‑Fi: unknown"];
  const { udp, wifi } = path;
  const measured = udp
    ? ` · quality ${callQuality(udp).toFixed(1)} of 5 · ${udp.received} of ${udp.sent} answered by ${udp.server}`
    : "";
  const signal = wifi ? [wifi.ssid, `${wifi.signal} %`].filter(Boolean).join(" · ") : "none";
  return [`  Call path: ${udpText(udp)}${measured}`, `  Wi‑Fi: ${signal}`];
}

/** Warnings and side remarks, in check order, each under its check's title. */
function noteLines(state: ReportState): string[] {
  const warned = new Map(notesOf(state.results).map((r) => [r.id, r.detail!]));
  const lines: string[] = [];
  for (const id of CHECK_IDS) {
    for (const text of new Set([warned.get(id), state.notes[id]])) {
      if (text) lines.push(`  ${CHECK_TITLES[id]}: ${text}`);
    }
  }
  return lines.length ? lines : ["  None"];
}

export function reportText(state: ReportState, env: ReportEnv, now: Date): string {
  const [status, sub] = headerTexts(state.overall, heroPhaseFor(state.overall));
  const picture = pictureLine(state.facts.camera);
  return [
    "Onvela check report",
    `Date: ${reportDate(now)}`,
    `Version: ${env.version}`,
    `System: ${env.os}`,
    `Desktop: ${env.desktop}`,
    `Verdict: ${status}`,
    `  ${sub}`,
    "",
    "Checks",
    ...CHECK_IDS.flatMap((id) => checkLines(state.results[id])),
    "",
    "Devices",
    `  Camera: ${deviceName(state, "camera")}`,
    `  Picture: ${picture ? picture : "none"}`,
    `  Microphone: ${soundDevice(state, "mic")}`,
    `  Speaker: ${soundDevice(state, "speaker")}`,
    "",
    "Network",
    ...networkLines(state),
    "",
    "Notes",
    ...noteLines(state),
    "",
    "Heads-up",
    ...(state.headsUp.length ? state.headsUp.map((n) => `  ${n.text}`) : ["  None"]),
    "",
  ].join("\n");
}

/**
 * Puts text on the clipboard. The asynchronous clipboard is tried first (it must be called inside
 * the click that asked for it); where it is missing or refuses, a hidden text area is selected and
 * copied, and focus goes back where it was.
 */
export async function copyText(text: string, doc: Document = document): Promise<boolean> {
  const clipboard = doc.defaultView?.navigator.clipboard;
  if (clipboard && typeof clipboard.writeText === "function") {
    try {
      await clipboard.writeText(text);
      return true;
    } catch {
      // Refused (no permission, no focus): the selection route below may still work.
    }
  }
  return copyBySelection(text, doc);
}

function copyBySelection(text: string, doc: Document): boolean {
  const before = doc.activeElement as HTMLElement | null;
  const area = doc.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.setAttribute("aria-hidden", "true");
  area.tabIndex = -1;
  // Fixed and off-screen, so selecting it neither scrolls nor moves anything.
  area.style.cssText = "position:fixed;top:0;left:-9999px;width:1px;height:1px;opacity:0";
  doc.body.appendChild(area);
  let copied = false;
  try {
    area.select();
    copied = typeof doc.execCommand === "function" && doc.execCommand("copy");
  } catch {
    copied = false;
  } finally {
    area.remove();
    before?.focus?.({ preventScroll: true });
  }
  return copied;
}
