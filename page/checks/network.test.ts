import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { NetworkInfo } from "../host";
import { createReadinessStore } from "../store/readiness";
import type { NetworkPath, UdpPath } from "../store/types";
import { fakeHostEachTest, GOOD_PATH, settle } from "../testing/fake-ipc";
import type { Verdict } from "./lib/verdict";
import {
  measureNetwork,
  networkVerdict,
  probeUrl,
  signalBars,
  startNetworkRunner,
  type NetworkMeasurement,
  type ProbeEnv,
} from "./network";

const measured = (latencyMs: number, jitterMs = 3): NetworkMeasurement => ({
  online: true,
  latencyMs,
  jitterMs,
  samples: 4,
});

describe("probeUrl", () => {
  it("appends the unique time with ? or &", () => {
    expect(probeUrl("https://a.example/generate_204", 12.25)).toBe("https://a.example/generate_204?_=12.25");
    expect(probeUrl("https://a.example/x?y=1", 3)).toBe("https://a.example/x?y=1&_=3");
  });
});

describe("networkVerdict", () => {
  const eth = { kind: "ethernet", label: "Ethernet" } as const;
  const vpn = { kind: "vpn", label: "wg0" } as const;
  it.each([
    [measured(24), eth, "pass", "Ethernet · 24 ms · solid"],
    [measured(150, 100), eth, "pass", "Ethernet · 150 ms · solid"],
    [measured(151, 3), eth, "warn", "Ethernet · 151 ms · 3 ms jitter, a little jumpy"],
    [measured(40, 101), eth, "warn", "Ethernet · 40 ms · 101 ms jitter, a little jumpy"],
    [measured(24), vpn, "warn", "On VPN · 24 ms. Calls might lag a touch."],
    [measured(200, 3), vpn, "warn", "On VPN · 200 ms · 3 ms jitter, a bit jumpy"],
    [measured(24), { kind: "other", label: "Network" }, "pass", "Network · 24 ms · solid"],
    [measured(24), { kind: "wifi", label: "" }, "pass", "Network · 24 ms · solid"],
    // The route probe can say offline while probes got through (IPv6-only link): never "Offline · …".
    [measured(24), { kind: "offline", label: "Offline" }, "pass", "Network · 24 ms · solid"],
    [{ ...measured(24), jitterMs: null }, eth, "pass", "Ethernet · 24 ms · solid"],
  ] as const)("%j on %j → %s %s", (m, net, state, detail) => {
    const v = networkVerdict(m, net);
    expect(v).toEqual({ state, detail, metric: m.latencyMs });
  });

  describe("with the call path", () => {
    const path = (udp: Partial<UdpPath> | null, wifi: NetworkPath["wifi"] = null): NetworkPath => ({
      udp: udp && {
        server: "stun.cloudflare.com",
        sent: 50,
        received: 50,
        lossPercent: 0,
        rttMs: 20,
        jitterMs: 2,
        ...udp,
      },
      wifi,
    });
    const weak = { ssid: "Home 5G", signal: 39 };
    const bad = path(null, weak);
    const retryFix = { label: "Retry", action: "retry" } as const;
    const home = { kind: "wifi", label: "Home 5G" } as const;
    // In the order the rules apply: each row's path would also break every rule below it.
    it.each<[string, NetworkMeasurement, NetworkInfo, NetworkPath | undefined, Verdict]>([
      [
        "offline first",
        { online: false, latencyMs: null, jitterMs: null, samples: 0 },
        home,
        bad,
        {
          state: "fail",
          detail: "Offline. No signal here.",
          fix: retryFix,
        },
      ],
      [
        "then stalled",
        { online: true, latencyMs: null, jitterMs: null, samples: 0 },
        home,
        bad,
        {
          state: "warn",
          detail: "Connected, but the test pings stalled. Could be a weak link.",
          fix: retryFix,
        },
      ],
      [
        "then VPN",
        measured(24),
        vpn,
        bad,
        { state: "warn", detail: "On VPN · 24 ms. Calls might lag a touch.", metric: 24 },
      ],
      [
        "then slow",
        measured(151),
        home,
        bad,
        {
          state: "warn",
          detail: "Home 5G · 151 ms · 3 ms jitter, a little jumpy",
          metric: 151,
        },
      ],
      [
        "1. UDP blocked",
        measured(24),
        home,
        bad,
        {
          state: "warn",
          detail: "Home 5G · 24 ms, but UDP is blocked. Calls will connect, but may lag.",
          metric: 24,
          fix: retryFix,
        },
      ],
      [
        "2. loss at 4.0 %",
        measured(24),
        home,
        path({ lossPercent: 4, jitterMs: 31 }, weak),
        {
          state: "warn",
          detail: "Home 5G · 24 ms · 4.0 % of packets lost. Video may freeze.",
          metric: 24,
          fix: retryFix,
        },
      ],
      [
        "3. jitter at 31 ms",
        measured(24),
        home,
        path({ lossPercent: 3.9, jitterMs: 31 }, weak),
        {
          state: "warn",
          detail: "Home 5G · 24 ms · 31 ms jitter on the call path. Voices may break up.",
          metric: 24,
          fix: retryFix,
        },
      ],
      [
        "4. Wi‑Fi at 39 %",
        measured(24),
        home,
        path({ lossPercent: 3.9, jitterMs: 30 }, weak),
        {
          state: "warn",
          detail: "Home 5G · weak Wi‑Fi signal (39 %). Move closer or plug in a cable.",
          metric: 24,
          fix: retryFix,
        },
      ],
      [
        "5. just under every limit",
        measured(24),
        home,
        path({ lossPercent: 3.9, jitterMs: 30 }, { signal: 40 }),
        {
          state: "pass",
          detail: "Home 5G · 24 ms · solid",
          metric: 24,
        },
      ],
      [
        "a loss of 10 % with its one decimal",
        measured(24),
        eth,
        path({ lossPercent: 10 }),
        {
          state: "warn",
          detail: "Ethernet · 24 ms · 10.0 % of packets lost. Video may freeze.",
          metric: 24,
          fix: retryFix,
        },
      ],
      [
        "the name as the pass sentence takes it",
        measured(24),
        { kind: "offline", label: "Offline" },
        bad,
        {
          state: "warn",
          detail: "Network · 24 ms, but UDP is blocked. Calls will connect, but may lag.",
          metric: 24,
          fix: retryFix,
        },
      ],
      // No answer from the host says nothing about the path: never "UDP is blocked".
      [
        "no answer about the path",
        measured(24),
        home,
        undefined,
        {
          state: "pass",
          detail: "Home 5G · 24 ms · solid",
          metric: 24,
        },
      ],
    ])("%s", (_name, m, net, p, verdict) => {
      expect(networkVerdict(m, net, p)).toEqual(verdict);
    });
  });

  it.each([
    [true, "warn", "Connected, but the test pings stalled. Could be a weak link."],
    [false, "fail", "Offline. No signal here."],
  ] as const)("no latency, online %s → %s", (online, state, detail) => {
    const v = networkVerdict({ online, latencyMs: null, jitterMs: null, samples: 0 }, eth);
    expect(v).toEqual({ state, detail, fix: { label: "Retry", action: "retry" } });
  });

  it.each([
    ["pass", 4],
    ["warn", 3],
    ["fail", 1],
    ["skipped", 0],
    ["needs-permission", 0],
  ] as const)("%s lights %d bars", (state, n) => {
    expect(signalBars(state)).toBe(n);
  });
});

/** A fake browser whose probes answer after the given delays (null: reject, "hang": never). */
function fakeEnv(delays: (number | null | "hang")[], online = true) {
  const requests: { url: string; init: RequestInit }[] = [];
  const env: ProbeEnv = {
    now: () => Date.now(), // faked along with the timers
    onLine: () => online,
    fetch: (url, init) => {
      const delay = delays[requests.length];
      requests.push({ url, init });
      return new Promise((resolve, reject) => {
        init.signal?.addEventListener("abort", () => reject(new DOMException("x", "AbortError")));
        if (delay === null) reject(new TypeError("Failed to fetch"));
        else if (delay !== "hang") setTimeout(() => resolve({}), delay);
      });
    },
  };
  return { env, requests };
}

describe("measureNetwork", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("sends four sequential probes alternating the two targets, no-cors and no-store", async () => {
    const { env, requests } = fakeEnv([30, 32, 90, 31]);
    const p = measureNetwork(env);
    await vi.runAllTimersAsync();
    expect(await p).toEqual({ online: true, latencyMs: 32, jitterMs: 26, samples: 4 });
    expect(requests.map((r) => new URL(r.url).pathname)).toEqual([
      "/generate_204",
      "/cdn-cgi/trace",
      "/generate_204",
      "/cdn-cgi/trace",
    ]);
    expect(new Set(requests.map((r) => r.url)).size).toBe(4);
    for (const r of requests) {
      expect(r.init).toMatchObject({ method: "GET", mode: "no-cors", cache: "no-store" });
      expect(r.init.signal).toBe(requests[0].init.signal);
    }
  });

  it("skips rejected probes and uses the rest", async () => {
    const { env, requests } = fakeEnv([null, 40, null, 60]);
    const p = measureNetwork(env);
    await vi.runAllTimersAsync();
    expect(await p).toEqual({ online: true, latencyMs: 50, jitterMs: 10, samples: 2 });
    expect(requests).toHaveLength(4);
  });

  it("stops at the 1500 ms budget with what it has", async () => {
    const { env, requests } = fakeEnv([20, "hang", 20, 20]);
    const p = measureNetwork(env);
    await vi.advanceTimersByTimeAsync(1499);
    expect(requests).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(await p).toEqual({ online: true, latencyMs: 20, jitterMs: 0, samples: 1 });
    expect(requests).toHaveLength(2);
  });

  it("sends nothing while the browser is offline", async () => {
    const { env, requests } = fakeEnv([10], false);
    expect(await measureNetwork(env)).toEqual({
      online: false,
      latencyMs: null,
      jitterMs: null,
      samples: 0,
    });
    expect(requests).toHaveLength(0);
  });
});

describe("network runner", () => {
  const ipc = fakeHostEachTest();

  it("writes checking, then the verdict with the latency as metric", async () => {
    ipc.on("active_network", () => ({ kind: "ethernet", label: "Ethernet" }));
    const store = createReadinessStore();
    const stop = startNetworkRunner(store, fakeEnv([24, 24, 24, 24]).env);
    expect(store.getState().results.network).toEqual({
      id: "network",
      title: "Network",
      state: "checking",
      detail: "Checking…",
    });
    await vi.runAllTimersAsync();
    expect(store.getState().results.network).toEqual({
      id: "network",
      title: "Network",
      state: "pass",
      detail: "Ethernet · 24 ms · solid",
      metric: 24,
    });
    expect(store.getState().facts.network).toEqual({
      kind: "ethernet",
      label: "Ethernet",
      latencyMs: 24,
      jitterMs: 0,
      path: GOOD_PATH,
    });
    stop();
  });

  it("falls back to Network when active_network fails", async () => {
    ipc.on("active_network", () => {
      throw "boom";
    });
    const store = createReadinessStore();
    const stop = startNetworkRunner(store, fakeEnv([24, 24, 24, 24]).env);
    await vi.runAllTimersAsync();
    expect(store.getState().results.network.detail).toBe("Network · 24 ms · solid");
    expect(store.getState().facts.network).toEqual({
      kind: "other",
      label: "Network",
      latencyMs: 24,
      jitterMs: 0,
      path: GOOD_PATH,
    });
    stop();
  });

  it("waits for the call path as well, and says what it found", async () => {
    ipc.on(
      "network_path",
      () => new Promise((r) => setTimeout(() => r({ udp: null, wifi: { ssid: "Home 5G", signal: 80 } }), 2400)),
    );
    const store = createReadinessStore();
    const stop = startNetworkRunner(store, fakeEnv([24, 24, 24, 24]).env);
    await vi.advanceTimersByTimeAsync(2399);
    expect(store.getState().results.network.state).toBe("checking");
    await vi.advanceTimersByTimeAsync(1);
    expect(store.getState().results.network).toMatchObject({
      state: "warn",
      detail: "Wi-Fi · 24 ms, but UDP is blocked. Calls will connect, but may lag.",
      fix: { label: "Retry", action: "retry" },
    });
    expect(store.getState().facts.network?.path).toEqual({ udp: null, wifi: { ssid: "Home 5G", signal: 80 } });
    stop();
  });

  it.each<[string, () => unknown]>([
    ["refused", () => Promise.reject("command network_path not found")],
    [
      "thrown",
      () => {
        throw "boom";
      },
    ],
    ["answered with another shape", () => ({ ok: true })],
  ])("a network_path %s leaves the path unknown: the pass, and no path in the facts", async (_name, answer) => {
    ipc.on("network_path", answer);
    const store = createReadinessStore();
    const stop = startNetworkRunner(store, fakeEnv([24, 24, 24, 24]).env);
    await vi.runAllTimersAsync();
    expect(store.getState().results.network).toMatchObject({ state: "pass", detail: "Wi-Fi · 24 ms · solid" });
    expect(store.getState().facts.network).not.toHaveProperty("path");
    stop();
  });

  it("drops a superseded run's verdict and writes only the latest", async () => {
    let slowFirst = true;
    ipc.on("active_network", () =>
      slowFirst
        ? ((slowFirst = false), new Promise((r) => setTimeout(() => r({ kind: "vpn", label: "tun0" }), 5000)))
        : { kind: "wifi", label: "Wi-Fi" },
    );
    const store = createReadinessStore();
    const writes: string[] = [];
    store.subscribe((s, prev) => {
      if (s.results.network !== prev.results.network) writes.push(s.results.network.detail ?? "");
    });
    const stop = startNetworkRunner(store, fakeEnv([20, 20, 20, 20, 20, 20, 20, 20]).env);
    await vi.advanceTimersByTimeAsync(10);
    store.getState().recheck("network");
    await settle();
    await vi.runAllTimersAsync();
    expect(writes.filter((d) => d.startsWith("On VPN"))).toEqual([]);
    expect(store.getState().results.network.detail).toBe("Wi-Fi · 20 ms · solid");
    expect(store.getState().facts.network?.kind).toBe("wifi");
    stop();
  });

  it("keeps the connection's facts with no times when offline, and none from a stopped run", async () => {
    const store = createReadinessStore();
    const stop = startNetworkRunner(store, fakeEnv([], false).env);
    await vi.runAllTimersAsync();
    expect(store.getState().facts.network).toEqual({
      kind: "wifi",
      label: "Wi-Fi",
      latencyMs: null,
      jitterMs: null,
      path: GOOD_PATH,
    });
    stop();
    const quiet = createReadinessStore();
    startNetworkRunner(quiet, fakeEnv([20, 20, 20, 20]).env)();
    await vi.runAllTimersAsync();
    expect(quiet.getState().facts.network).toBeUndefined();
  });

  it("writes nothing after it is stopped", async () => {
    const store = createReadinessStore();
    const stop = startNetworkRunner(store, fakeEnv([20, 20, 20, 20]).env);
    stop();
    await vi.runAllTimersAsync();
    expect(store.getState().results.network.state).toBe("checking");
  });
});
