// Network check: a short burst of timed HTTPS probes for latency and jitter, the kind of adapter
// that carries the default route, and the host's STUN burst and Wi‑Fi signal, folded into one
// verdict sentence.
import type { StoreApi } from "zustand/vanilla";

import { commands, type NetworkInfo } from "../host";
import type { ReadinessStore } from "../store/readiness";
import { CHECK_TITLES, type CheckFacts, type CheckResult, type CheckState, type NetworkPath } from "../store/types";
import { lossText, readNetworkPath } from "./lib/call-path";
import { bindRunner } from "./lib/runner";
import { median, populationSd, roundHalfUp } from "./lib/stats";
import { retry, type Verdict } from "./lib/verdict";

export const PROBE_TARGETS = [
  "https://www.gstatic.com/generate_204",
  "https://www.cloudflare.com/cdn-cgi/trace",
] as const;
export const PROBE_COUNT = 4;
export const PROBE_BUDGET_MS = 1500;
const SLOW_LATENCY_MS = 150;
const SLOW_JITTER_MS = 100;
/** Call-path limits: loss from which video freezes, jitter above which voices break up, weak Wi‑Fi. */
const LOSSY_PERCENT = 4;
const JUMPY_PATH_MS = 30;
const WEAK_WIFI_PERCENT = 40;
const FALLBACK_NETWORK: NetworkInfo = { kind: "other", label: "Network" };

export interface NetworkMeasurement {
  online: boolean;
  latencyMs: number | null;
  jitterMs: number | null;
  samples: number;
}

/** What a measurement touches in the browser, so tests can stand in for it. */
export interface ProbeEnv {
  fetch: (url: string, init: RequestInit) => Promise<unknown>;
  now: () => number;
  onLine: () => boolean;
}

const browserEnv: ProbeEnv = {
  fetch: (url, init) => fetch(url, init),
  now: () => performance.now(),
  onLine: () => navigator.onLine,
};

/** Every probe gets an address of its own so no cache along the way can answer it. */
export function probeUrl(target: string, nowMs: number): string {
  return `${target}${target.includes("?") ? "&" : "?"}_=${nowMs}`;
}

export async function measureNetwork(env: ProbeEnv = browserEnv): Promise<NetworkMeasurement> {
  if (!env.onLine()) return { online: false, latencyMs: null, jitterMs: null, samples: 0 };
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_BUDGET_MS);
  const samples: number[] = [];
  try {
    for (let i = 0; i < PROBE_COUNT; i++) {
      const url = probeUrl(PROBE_TARGETS[i % PROBE_TARGETS.length], env.now());
      const t0 = env.now();
      try {
        await env.fetch(url, {
          method: "GET",
          mode: "no-cors",
          cache: "no-store",
          signal: controller.signal,
        });
        samples.push(env.now() - t0);
      } catch {
        if (controller.signal.aborted) break;
      }
    }
  } finally {
    clearTimeout(timer);
  }
  if (samples.length === 0) {
    return { online: env.onLine(), latencyMs: null, jitterMs: null, samples: 0 };
  }
  return {
    online: true,
    latencyMs: roundHalfUp(median(samples)),
    jitterMs: roundHalfUp(populationSd(samples)),
    samples: samples.length,
  };
}

/**
 * The verdict for one measurement, the host's answer about the active adapter and its answer about
 * the call path (undefined when it gave none: then nothing is said about the path).
 */
export function networkVerdict(m: NetworkMeasurement, net: NetworkInfo, path?: NetworkPath): Verdict {
  if (!m.online || m.latencyMs === null) {
    const fix = retry();
    return m.online
      ? { state: "warn", detail: "Connected, but the test pings stalled. Could be a weak link.", fix }
      : { state: "fail", detail: "Offline. No signal here.", fix };
  }
  const L = m.latencyMs;
  const J = m.jitterMs ?? 0;
  const slow = L > SLOW_LATENCY_MS || J > SLOW_JITTER_MS;
  // Probes got through, so an "offline" route answer (e.g. an IPv6-only link) must not name the link.
  const name = net.kind === "offline" || !net.label ? "Network" : net.label;
  if (net.kind === "vpn") {
    const detail = slow
      ? `On VPN · ${L} ms · ${J} ms jitter, a bit jumpy`
      : `On VPN · ${L} ms. Calls might lag a touch.`;
    return { state: "warn", detail, metric: L };
  }
  if (slow) return { state: "warn", detail: `${name} · ${L} ms · ${J} ms jitter, a little jumpy`, metric: L };
  const warning = path && callPathWarning(path, name, L);
  return warning
    ? { state: "warn", detail: warning, metric: L, fix: retry() }
    : { state: "pass", detail: `${name} · ${L} ms · solid`, metric: L };
}

/** The first thing on the call path that will hurt a call, in the order a user should hear it. */
function callPathWarning({ udp, wifi }: NetworkPath, name: string, L: number): string | undefined {
  if (!udp) return `${name} · ${L} ms, but UDP is blocked. Calls will connect, but may lag.`;
  if (udp.lossPercent >= LOSSY_PERCENT) {
    return `${name} · ${L} ms · ${lossText(udp.lossPercent)} % of packets lost. Video may freeze.`;
  }
  if (udp.jitterMs > JUMPY_PATH_MS) {
    return `${name} · ${L} ms · ${udp.jitterMs} ms jitter on the call path. Voices may break up.`;
  }
  if (wifi && wifi.signal < WEAK_WIFI_PERCENT) {
    return `${name} · weak Wi‑Fi signal (${wifi.signal} %). Move closer or plug in a cable.`;
  }
  return undefined;
}

/** How many of the card's four signal bars are lit. */
export function signalBars(state: CheckState): number {
  return state === "pass" ? 4 : state === "warn" ? 3 : state === "fail" ? 1 : 0;
}

export type WriteResult = (result: CheckResult) => void;
export type WriteFacts = (facts: CheckFacts["network"]) => void;

/** The connection as measured, for the report: the host's kind and name, the probe times, the path. */
export function networkFacts(m: NetworkMeasurement, net: NetworkInfo, path?: NetworkPath): CheckFacts["network"] {
  const facts = { kind: net.kind, label: net.label, latencyMs: m.latencyMs, jitterMs: m.jitterMs };
  return path ? { ...facts, path } : facts;
}

/** One run: "checking", then the measurement and the two host queries side by side, then the verdict. */
export async function runNetworkCheck(
  signal: AbortSignal,
  write: WriteResult,
  env: ProbeEnv = browserEnv,
  writeFacts: WriteFacts = () => {},
): Promise<void> {
  const base = { id: "network", title: CHECK_TITLES.network } as const;
  write({ ...base, state: "checking", detail: "Checking…" });
  const [m, net, path] = await Promise.all([
    measureNetwork(env),
    commands.activeNetwork().then(
      (n) => n ?? FALLBACK_NETWORK,
      () => FALLBACK_NETWORK,
    ),
    // An older host, or none, has no answer: the path stays unknown rather than "blocked".
    commands.networkPath().then(readNetworkPath, () => undefined),
  ]);
  if (signal.aborted) return;
  writeFacts(networkFacts(m, net, path));
  write({ ...base, ...networkVerdict(m, net, path) });
}

/** Runs the check now and again on every change of its re-run counter; returns the stop function. */
export function startNetworkRunner(store: StoreApi<ReadinessStore>, env?: ProbeEnv): () => void {
  return bindRunner(
    store,
    (s) => [s.tokens.network] as const,
    (_inputs, signal) => {
      const state = () => store.getState();
      void runNetworkCheck(
        signal,
        (r) => state().setResult(r),
        env,
        (f) => state().setFacts("network", f),
      );
    },
  );
}
