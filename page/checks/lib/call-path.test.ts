import { describe, expect, it } from "vitest";

import type { NetworkPath, UdpPath } from "../../store/types";
import { callPathLine, callQuality, readNetworkPath } from "./call-path";

const udp = (rttMs: number, jitterMs: number, lossPercent: number): UdpPath => ({
  server: "stun.cloudflare.com",
  sent: 50,
  received: 50,
  lossPercent,
  rttMs,
  jitterMs,
});

describe("callQuality", () => {
  it.each([
    // round trip, jitter, loss → quality, worked out by hand from the E-model's formula
    [20, 2, 0, 4.4],
    [0, 0, 0, 4.4], // the best a path can give
    [150, 5, 0, 4.3], // past the knee
    [370, 10, 0, 3.4], // far past the knee, where the two branches of the rating are far apart
    [20, 2, 3.9, 4.1],
    [20, 2, 10, 3.5],
    // A rating below 0, where the cubic alone rises again.
    [20, 2, 40, 1],
    [20, 2, 90, 1],
  ])("%d ms, %d ms jitter, %d %% loss → %d", (rtt, jitter, loss, q) => {
    expect(callQuality(udp(rtt, jitter, loss))).toBe(q);
  });
});

describe("readNetworkPath", () => {
  const good = udp(20, 2, 0);
  it.each<[string, unknown, NetworkPath | undefined]>([
    ["a good path", { udp: good, wifi: null }, { udp: good, wifi: null }],
    ["UDP blocked, no Wi‑Fi key", { udp: null }, { udp: null, wifi: null }],
    [
      "Wi‑Fi with its name",
      { udp: null, wifi: { ssid: "Home 5G", signal: 28 } },
      { udp: null, wifi: { ssid: "Home 5G", signal: 28 } },
    ],
    ["Wi‑Fi without a name", { udp: null, wifi: { signal: 80 } }, { udp: null, wifi: { signal: 80 } }],
    ["an empty name is no name", { udp: null, wifi: { ssid: "", signal: 80 } }, { udp: null, wifi: { signal: 80 } }],
    ["a signal out of range is not known", { udp: null, wifi: { signal: 180 } }, { udp: null, wifi: null }],
    ["a signal as text is not known", { udp: null, wifi: { signal: "80" } }, { udp: null, wifi: null }],
    [
      "figures brought to the loss's one decimal and whole milliseconds",
      { udp: { ...good, lossPercent: 3.96, rttMs: 20.5, jitterMs: 2.4 }, wifi: { signal: 39.5 } },
      { udp: { ...good, lossPercent: 4, rttMs: 21, jitterMs: 2 }, wifi: { signal: 40 } },
    ],
    // Nothing of these may read as "UDP is blocked".
    ["no answer", undefined, undefined],
    ["null", null, undefined],
    ["no udp key", { wifi: { signal: 80 } }, undefined],
    ["udp of another shape", { udp: { server: "x" }, wifi: null }, undefined],
    ["udp with a loss over 100", { udp: { ...good, lossPercent: 101 } }, undefined],
    ["udp as text", { udp: "blocked" }, undefined],
  ])("%s", (_name, answer, read) => {
    expect(readNetworkPath(answer)).toEqual(read);
  });
});

describe("callPathLine", () => {
  it.each<[string, NetworkPath, string]>([
    ["wired", { udp: udp(20, 2, 0), wifi: null }, "Call path: 0.0 % loss · 20 ms · 2 ms jitter · quality 4.4 of 5"],
    [
      "on Wi‑Fi, the loss with its one decimal",
      { udp: udp(20, 2, 10), wifi: { ssid: "Home 5G", signal: 62 } },
      "Call path: 10.0 % loss · 20 ms · 2 ms jitter · Wi‑Fi 62 % · quality 3.5 of 5",
    ],
    ["blocked: no quality", { udp: null, wifi: null }, "Call path: UDP blocked"],
    ["blocked on Wi‑Fi", { udp: null, wifi: { signal: 28 } }, "Call path: UDP blocked · Wi‑Fi 28 %"],
  ])("%s", (_name, path, line) => {
    expect(callPathLine(path)).toBe(line);
  });
});
