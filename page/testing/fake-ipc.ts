// An in-memory stand-in for the host bridge: records every call and answers like the host would.
import { afterEach, beforeEach, vi } from "vitest";

import type { AudioEndpoint } from "../store/types";

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

/** `computer_state` from a machine where the host can tell nothing. */
export const COMPUTER_UNKNOWN = {
  onBattery: null,
  batteryPercent: null,
  minutesToEmpty: null,
  powerSaver: null,
  banners: null,
  cpuPressure: null,
  cpuUse: null,
} as const;

/** `network_path` on a good wired path: every STUN request answered, quickly and evenly. */
export const GOOD_PATH = {
  udp: { server: "stun.cloudflare.com", sent: 50, received: 50, lossPercent: 0, rttMs: 20, jitterMs: 2 },
  wifi: null,
} as const;

export interface FakeIpc {
  calls: Call[];
  /** The store files, by path: what the host would hold on disk. */
  files: Map<string, Record<string, unknown>>;
  /** The sound endpoints `audio_devices` lists; `fix_audio_endpoint` changes them as the host would. */
  endpoints: AudioEndpoint[];
  /** Replace or add a command's answer; a thrown error becomes a rejection. */
  on(cmd: string, handler: Handler): void;
  callsOf(cmd: string): Record<string, unknown>[];
  /** The names this bridge answers, in the order it learned them. */
  answers(): string[];
  uninstall(): void;
}

export function installFakeIpc(): FakeIpc {
  const calls: Call[] = [];
  const files = new Map<string, Record<string, unknown>>();
  const open = new Map<number, { path: string; data: Record<string, unknown> }>();
  const endpoints: AudioEndpoint[] = [];
  let nextRid = 1;
  const handlers = new Map<string, Handler>([
    ["set_tray_state", () => null],
    ["set_global_shortcut", () => null],
    ["active_network", () => ({ kind: "wifi", label: "Wi-Fi" })],
    ["camera_in_use", () => false],
    ["set_autostart", () => null],
    ["autostart_enabled", () => false],
    ["open_privacy_settings", () => null],
    ["open_external_url", () => null],
    ["audio_devices", () => structuredClone(endpoints)],
    ["computer_state", () => ({ ...COMPUTER_UNKNOWN })],
    ["fix_audio_endpoint", (a) => fixEndpoint(endpoints, a)],
    ["network_path", () => structuredClone(GOOD_PATH)],
    ["fetch_calendar", () => Promise.reject("The server could not be reached.")],
    ["meetings", () => ({ calendars: null, meetings: [] })],
    ["set_meetings", () => null],
    ["window.show", () => null],
    ["window.hide", () => null],
    ["window.set_focus", () => null],
    ["window.start_dragging", () => null],
    [
      "store.load",
      (a) => {
        const path = String(a.path);
        const rid = nextRid++;
        open.set(rid, { path, data: structuredClone(files.get(path) ?? {}) });
        return rid;
      },
    ],
    [
      "store.get",
      (a) => {
        const data = open.get(Number(a.rid))?.data;
        if (!data) throw "store not found";
        const key = String(a.key);
        return key in data ? [data[key], true] : [null, false];
      },
    ],
    [
      "store.set",
      (a) => {
        const entry = open.get(Number(a.rid));
        if (!entry) throw "store not found";
        entry.data[String(a.key)] = structuredClone(a.value);
        return null;
      },
    ],
    [
      "store.save",
      (a) => {
        const entry = open.get(Number(a.rid));
        if (!entry) throw "store not found";
        files.set(entry.path, structuredClone(entry.data));
        return null;
      },
    ],
  ]);

  window.__onvela_ipc = {
    invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      const handler = handlers.get(cmd);
      if (!handler) return Promise.reject(`command ${cmd} not found`);
      try {
        return Promise.resolve(handler(args));
      } catch (err) {
        return Promise.reject(err);
      }
    },
  };

  return {
    calls,
    files,
    endpoints,
    on: (cmd, handler) => handlers.set(cmd, handler),
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    answers: () => [...handlers.keys()],
    uninstall: () => {
      delete window.__onvela_ipc;
    },
  };
}

/**
 * Unmutes, or raises to 100 %, the endpoint of the kind and label asked for: among several of one
 * label the default one, as the host picks it.
 */
function fixEndpoint(endpoints: AudioEndpoint[], args: Record<string, unknown>): null {
  const named = endpoints.filter((e) => e.kind === args.kind && e.label === args.label);
  const target = named.find((e) => e.isDefault) ?? named[0];
  if (!target) throw "No such sound device";
  const at = endpoints.indexOf(target);
  if (args.fix === "unmute") endpoints[at] = { ...target, muted: false };
  else if (target.volume !== null && target.volume < 1) endpoints[at] = { ...target, volume: 1 };
  return null;
}

/** Lets pending promise chains run to their end. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

/**
 * Fake timers and a fresh stand-in bridge for every test of the calling suite. The answer stands
 * for the bridge of the test that is running.
 */
export function fakeHostEachTest(): FakeIpc {
  let current: FakeIpc | undefined;
  beforeEach(() => {
    vi.useFakeTimers();
    current = installFakeIpc();
  });
  afterEach(() => {
    current?.uninstall();
    current = undefined;
    vi.useRealTimers();
  });
  const running = (): FakeIpc => {
    if (!current) throw new Error("the stand-in bridge exists only while a test runs");
    return current;
  };
  return new Proxy({} as FakeIpc, {
    get: (_, key) => Reflect.get(running(), key),
    set: (_, key, value) => Reflect.set(running(), key, value),
  });
}
