import { afterEach, describe, expect, it, vi } from "vitest";

import { initialState } from "../store/readiness";
import type { CheckResult, NetworkPath } from "../store/types";
import { copyText, osFromAgent, reportDate, reportEnv, reportText, type ReportState } from "./report";

const IDS = { cam: "3f9a0c1d7e5b", mic: "a7c4e2f90b13", spk: "5d1e8b3c6a0f", other: "9e0f1a2b3c4d" };

/** A run with a backlit camera, a passed voice test, a stuck headset and a good connection. */
function fixture(): ReportState {
  const base = initialState();
  const r = (id: CheckResult["id"], state: CheckResult["state"], detail?: string, metric?: number): CheckResult => ({
    id,
    title: base.results[id].title,
    state,
    ...(detail ? { detail } : {}),
    ...(metric !== undefined ? { metric } : {}),
  });
  return {
    ...base,
    overall: "ready-with-notes",
    results: {
      camera: r("camera", "warn", "The light behind you hides your face. Face the light if you can."),
      mic: r("mic", "pass", "Heard you, loud and clear."),
      noise: r("noise", "pass", "Nice and quiet in here.", -52),
      speaker: r("speaker", "untested", "Give the tone a listen and tell us if it lands."),
      network: r("network", "pass", "Wi-Fi · 24 ms · solid", 24),
    },
    cameras: [
      { id: IDS.other, label: "Other Cam", kind: "camera" },
      { id: IDS.cam, label: "Desk Cam", kind: "camera" },
    ],
    mics: [{ id: IDS.mic, label: "Headset Mic", kind: "mic" }],
    speakers: [{ id: IDS.spk, label: "Headset", kind: "speaker" }],
    settings: { ...base.settings, defaultDevices: { camera: IDS.cam, mic: IDS.mic, speaker: IDS.spk } },
    facts: {
      camera: { label: "Desk Cam", width: 1280, height: 720, fps: 30 },
      mic: { label: "Headset Mic", muted: false, volume: 0.05 },
      // The sound system gave no volume for it.
      speaker: { label: "Headset", muted: true },
      network: {
        kind: "wifi",
        label: "Wi-Fi",
        latencyMs: 24,
        jitterMs: 3,
        path: {
          udp: { server: "stun.cloudflare.com", sent: 50, received: 49, lossPercent: 2, rttMs: 22, jitterMs: 3 },
          wifi: { ssid: "Home 5G", signal: 62 },
        },
      },
    },
    notes: { speaker: "Your headset is stuck in call mode, so sound is thin. Another app may be using its mic." },
    headsUp: [
      { id: "battery", text: "Battery at 12 % — plug in before the call." },
      {
        id: "notifications",
        text: "Notifications will pop up if you share your screen.",
        action: { label: "Notification settings", pane: "notifications" },
      },
    ],
  };
}

const ENV = { version: "1.0.2", os: "Linux", desktop: "GNOME" };
const NOW = new Date(2025, 5, 3, 9, 5, 42);

describe("reportText", () => {
  it("writes the run as plain text, devices by name, with the heads-up about the computer", () => {
    expect(reportText(fixture(), ENV, NOW)).toBe(
      [
        "Onvela check report",
        "Date: 2025-06-03 09:05",
        "Version: 1.0.2",
        "System: Linux",
        "Desktop: GNOME",
        "Verdict: You're ready",
        "  Good to go, with a couple of footnotes.",
        "",
        "Checks",
        "Camera: Heads up",
        "  The light behind you hides your face. Face the light if you can.",
        "Microphone: Good",
        "  Heard you, loud and clear.",
        "Background noise: Good",
        "  Nice and quiet in here.",
        "  Level: -52 dB",
        "Speaker: Test",
        "  Give the tone a listen and tell us if it lands.",
        "Network: Good",
        "  Wi-Fi · 24 ms · solid",
        "  Latency: 24 ms",
        "",
        "Devices",
        "  Camera: Desk Cam",
        "  Picture: 1280 × 720 · 30 fps",
        "  Microphone: Headset Mic · not muted · volume 5 %",
        "  Speaker: Headset · muted",
        "",
        "Network",
        "  Connection: Wi-Fi (wifi)",
        "  Latency: 24 ms",
        "  Jitter: 3 ms",
        "  Call path: 2.0 % loss · 22 ms · 3 ms jitter · quality 4.3 of 5 · 49 of 50 answered by stun.cloudflare.com",
        "  Wi‑Fi: Home 5G · 62 %",
        "",
        "Notes",
        "  Camera: The light behind you hides your face. Face the light if you can.",
        "  Speaker: Your headset is stuck in call mode, so sound is thin. Another app may be using its mic.",
        "",
        "Heads-up",
        "  Battery at 12 % — plug in before the call.",
        "  Notifications will pop up if you share your screen.",
        "",
      ].join("\n"),
    );
  });

  it("never writes a device id, even where it has only the lists to name a device by", () => {
    const state = { ...fixture(), facts: {} };
    const text = reportText(state, ENV, NOW);
    for (const id of Object.values(IDS)) expect(text).not.toContain(id);
    expect(text).toContain("  Camera: Desk Cam\n  Picture: none\n  Microphone: Headset Mic\n  Speaker: Headset\n");
    expect(text).toContain("Network\n  Not measured yet\n");
  });

  it("never writes a calendar address, nor its host", () => {
    const base = fixture();
    const secret = "webcal://calendar.example/private-5f3e1d/basic.ics";
    const state = { ...base, settings: { ...base.settings, calendarFeeds: [secret, "https://b.example/s-77.ics"] } };
    const text = reportText(state, ENV, NOW);
    for (const part of ["calendar.example", "private-5f3e1d", "b.example", "s-77"]) expect(text).not.toContain(part);
  });

  it("says what is missing: no devices, an unknown choice, no times, nothing to note, no heads-up", () => {
    const base = initialState();
    const state: ReportState = {
      ...base,
      cameras: [{ id: IDS.cam, label: "Desk Cam", kind: "camera" }],
      settings: { ...base.settings, defaultDevices: { camera: "unplugged" } },
      facts: { camera: { width: 640, height: 480 }, network: { kind: "other", label: "Network", latencyMs: null } },
    };
    const text = reportText(state, ENV, NOW);
    expect(text).toContain("Verdict: Checking the room…\n");
    expect(text).toContain("Camera: Waiting\nMicrophone: Waiting\n");
    expect(text).toContain(
      "  Camera: unknown\n  Picture: 640 × 480\n  Microphone: none\n  Speaker: none\n\nNetwork\n" +
        "  Connection: Network (other)\n  Latency: none\n  Jitter: none\n" +
        "  Call path: unknown\n  Wi‑Fi: unknown\n\nNotes\n  None\n\nHeads-up\n  None\n",
    );
  });
});

describe("the report's call-path lines", () => {
  const udp = { server: "stun.l.google.com", sent: 50, received: 45, lossPercent: 10, rttMs: 30, jitterMs: 4 };
  it.each<[string, NetworkPath, string]>([
    ["blocked, off Wi‑Fi", { udp: null, wifi: null }, "  Call path: UDP blocked\n  Wi‑Fi: none\n"],
    [
      "the second server, Wi‑Fi without its name",
      { udp, wifi: { signal: 28 } },
      "  Call path: 10.0 % loss · 30 ms · 4 ms jitter · quality 3.5 of 5 · 45 of 50 answered by stun.l.google.com\n" +
        "  Wi‑Fi: 28 %\n",
    ],
  ])("%s", (_name, path, lines) => {
    const state = fixture();
    state.facts.network = { ...state.facts.network, path };
    expect(reportText(state, ENV, NOW)).toContain(`  Jitter: 3 ms\n${lines}\n`);
  });
});

describe("the system the report names", () => {
  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", "Linux x86_64", "Linux"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/126.0", "Win32", "Windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", "MacIntel", "macOS"],
    ["Mozilla/5.0 (X11; CrOS x86_64 14541.0.0)", "Linux x86_64", "ChromeOS"],
    ["", "", "unknown"],
  ])("%s on %s → %s", (ua, platform, os) => {
    expect(osFromAgent(ua, platform)).toBe(os);
  });

  it("takes the host's words where it gives them, and the engine's otherwise", () => {
    const nav = { userAgent: "Mozilla/5.0 (X11; Linux x86_64)", platform: "Linux x86_64" };
    const win = (env?: object) => ({ navigator: nav, __onvela_env: env }) as unknown as Window;
    expect(reportEnv(win({ os: "Debian GNU/Linux 12", desktop: "KDE" }))).toMatchObject({
      os: "Debian GNU/Linux 12",
      desktop: "KDE",
    });
    expect(reportEnv(win())).toMatchObject({ os: "Linux", desktop: "unknown" });
    expect(reportEnv(win({ desktop: "GNOME" }))).toMatchObject({ os: "Linux", desktop: "GNOME" });
  });

  it("dates to the minute in local time, padded", () => {
    expect(reportDate(new Date(2026, 0, 9, 7, 3, 59))).toBe("2026-01-09 07:03");
  });
});

describe("copyText", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    delete (document as { execCommand?: unknown }).execCommand;
    document.body.innerHTML = "";
  });

  function withClipboard(clipboard: object | undefined) {
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: clipboard });
  }
  /** Stands in for the selection route; records what was selected when "copy" ran. */
  function execCommand(works: boolean) {
    const copied: string[] = [];
    Object.defineProperty(document, "execCommand", {
      configurable: true,
      value: (cmd: string) => {
        const area = document.querySelector("textarea");
        if (cmd === "copy" && area) copied.push(area.value.slice(area.selectionStart, area.selectionEnd));
        return works;
      },
    });
    return copied;
  }

  it.each([
    ["the clipboard takes it", { writeText: async () => {} }, true, true, false],
    [
      "the clipboard refuses: the selection route",
      { writeText: () => Promise.reject(new Error("denied")) },
      true,
      true,
      true,
    ],
    ["no clipboard at all: the selection route", undefined, true, true, true],
    ["nothing works", { writeText: () => Promise.reject(new Error("denied")) }, false, false, true],
  ])("%s", async (_name, clipboard, selectionWorks, ok, bySelection) => {
    withClipboard(clipboard);
    const copied = execCommand(selectionWorks);
    const button = document.body.appendChild(document.createElement("button"));
    button.focus();
    expect(await copyText("report\ntext")).toBe(ok);
    expect(copied).toEqual(bySelection ? ["report\ntext"] : []);
    // The helper text area is gone and focus is back on the button.
    expect(document.querySelector("textarea")).toBeNull();
    expect(document.activeElement).toBe(button);
  });
});
