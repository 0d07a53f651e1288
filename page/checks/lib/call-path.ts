// The host's measurement of the path calls take (`network_path`): read loosely, the E-model's
// estimate of call quality from it, and the line the network card and the report show.
import type { NetworkPath, UdpPath, WifiSignal } from "../../store/types";
import { roundHalfUp } from "./stats";

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null;
const isCount = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v >= 0;
const isPercent = (v: unknown): v is number => isCount(v) && v <= 100;

/** One decimal, as the host sends a loss: a value with more is brought to it, halves up. */
const oneDecimal = (x: number) => roundHalfUp(x * 10) / 10;

function readUdp(v: Record<string, unknown>): UdpPath | undefined {
  const { server, sent, received, lossPercent, rttMs, jitterMs } = v;
  if (typeof server !== "string" || !isPercent(lossPercent)) return undefined;
  if (!isCount(sent) || !isCount(received) || !isCount(rttMs) || !isCount(jitterMs)) return undefined;
  return {
    server,
    sent,
    received,
    lossPercent: oneDecimal(lossPercent),
    rttMs: roundHalfUp(rttMs),
    jitterMs: roundHalfUp(jitterMs),
  };
}

function readWifi(v: unknown): WifiSignal | null {
  if (!isObject(v) || !isPercent(v.signal)) return null;
  const signal = roundHalfUp(v.signal);
  return typeof v.ssid === "string" && v.ssid !== "" ? { ssid: v.ssid, signal } : { signal };
}

/**
 * The answer as the checks use it, or undefined when it says nothing about UDP: only a real
 * `udp` null means no STUN server answered, so an answer of another shape must not claim it.
 * A `wifi` of another shape reads as not known.
 */
export function readNetworkPath(answer: unknown): NetworkPath | undefined {
  if (!isObject(answer) || !("udp" in answer)) return undefined;
  const udp = answer.udp === null ? null : isObject(answer.udp) ? readUdp(answer.udp) : undefined;
  if (udp === undefined) return undefined;
  return { udp, wifi: readWifi(answer.wifi) };
}

/**
 * The E-model's estimate of a call's quality on a scale of 1 to 5, with one decimal, from the
 * round trip, the jitter and the loss. Below a rating of 0 the cubic rises again, so the rating
 * is held at 0 there (quality 1), as the E-model holds it.
 */
export function callQuality(udp: Pick<UdpPath, "rttMs" | "jitterMs" | "lossPercent">): number {
  const e = udp.rttMs + 2 * udp.jitterMs + 10;
  let r = e < 160 ? 93.2 - e / 40 : 93.2 - (e - 120) / 10;
  r -= 2.5 * udp.lossPercent;
  r = Math.max(r, 0);
  const q = 1 + 0.035 * r + 7e-6 * r * (r - 60) * (100 - r);
  return oneDecimal(Math.min(Math.max(q, 1), 4.5));
}

/** A loss with its one decimal always written, so 4 % reads "4.0". */
export const lossText = (p: number) => p.toFixed(1);

/** The UDP part of the call-path line: loss, round trip and jitter, or that UDP is blocked. */
export function udpText(udp: UdpPath | null): string {
  return udp ? `${lossText(udp.lossPercent)} % loss · ${udp.rttMs} ms · ${udp.jitterMs} ms jitter` : "UDP blocked";
}

/** The drawer's foot-note: "Call path: …", the Wi‑Fi signal when known, then the quality. */
export function callPathLine(path: NetworkPath): string {
  const parts = [`Call path: ${udpText(path.udp)}`];
  if (path.wifi) parts.push(`Wi‑Fi ${path.wifi.signal} %`);
  if (path.udp) parts.push(`quality ${callQuality(path.udp).toFixed(1)} of 5`);
  return parts.join(" · ");
}
