import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

import { loadLater } from "../app/later";

import { heroPhaseFor } from "../store/overall";
import { initialState, readinessStore } from "../store/readiness";
import { resetSettingsHandle } from "../store/settings";
import { CHECK_IDS, type CheckId, type CheckResult, type HeadsUpNote, type OverallReadiness } from "../store/types";
import { installFakeIpc, settle, type FakeIpc } from "../testing/fake-ipc";
import { meetingsStore, resetMeetings } from "../meetings/meetings";
import { PreflightView, blockingResult, headerTexts, notesOf } from "./preflight";

vi.mock("./cards", async () => {
  const { CHECK_IDS } = await import("../store/types");
  return {
    checkCards: Object.fromEntries(
      CHECK_IDS.map((id) => [
        id,
        ({ index }: { index: number }) => <div class="stub-card" data-id={id} data-index={index} />,
      ]),
    ),
  };
});
// The gate has its own tests; here it only has to be started and stopped with the view.
const gate = vi.hoisted(() => ({ started: 0, stopped: 0 }));
vi.mock("../checks/lib/permissions", () => ({
  startPermissionGate: () => {
    gate.started++;
    return () => gate.stopped++;
  },
}));

let ipc: FakeIpc;
const store = () => readinessStore.getState();
// The page fetches its later parts once idle after its first paint; here they are in from the start.
beforeAll(() => loadLater());

beforeEach(() => {
  resetSettingsHandle();
  ipc = installFakeIpc();
  readinessStore.setState(initialState());
});
afterEach(async () => {
  await act(() => cleanup());
  ipc.uninstall();
});

function results(states: Partial<Record<CheckId, [CheckResult["state"], string?]>>) {
  const out = { ...initialState().results };
  for (const [id, [state, detail]] of Object.entries(states) as [CheckId, [CheckResult["state"], string?]][]) {
    out[id] = { id, title: out[id].title, state, ...(detail !== undefined ? { detail } : {}) };
  }
  return out;
}

function show(overall: OverallReadiness, states: Parameters<typeof results>[0] = {}) {
  readinessStore.setState({ overall, results: results(states) });
  const celebrate = vi.fn();
  const phase = heroPhaseFor(overall);
  const view = render(
    <PreflightView
      heroPhase={phase}
      ready={overall === "ready" || overall === "ready-with-notes"}
      expandedCheck={null}
      toggleExpanded={() => {}}
      celebrate={celebrate}
    />,
  );
  return { ...view, celebrate, root: view.container };
}

describe("the meeting line's place", () => {
  afterEach(() => resetMeetings());
  it("sits above the verdict while a meeting is near, and the verdict stays", () => {
    const now = Date.now();
    const link = "https://meet.google.com/abc-defg-hij";
    meetingsStore.setState({ host: [{ id: "a/1", title: "Standup", start: now + 60_000, end: now + 600_000, link }] });
    const { root } = show("ready");
    const order = Array.from(root.querySelectorAll(".meet-line, .gr-head")).map((e) => e.className.split(" ")[0]);
    expect(order).toEqual(["meet-line", "gr-head"]);
    expect(root.querySelector(".head-status")!.textContent).toBe("You're ready");
  });
});

describe("derived texts and choices", () => {
  it.each([
    ["idle", "Checking the room…", "One sec, sizing up your setup."],
    ["checking", "Checking the room…", "One sec, sizing up your setup."],
    ["almost", "Almost set", "Give your mic and speaker a quick test."],
    ["ready", "You're ready", "Camera, mic, network: all green."],
    ["ready-with-notes", "You're ready", "Good to go, with a couple of footnotes."],
    ["not-ready", "Almost there", "One thing to sort, then you're set."],
  ] as const)("header for %s", (overall, status, sub) => {
    expect(headerTexts(overall, heroPhaseFor(overall))).toEqual([status, sub]);
  });

  it("the blocking result is the first failing or blocked check in check order", () => {
    const r = results({ network: ["fail"], mic: ["needs-permission"], camera: ["fail"] });
    expect(blockingResult(r)?.id).toBe("camera");
    expect(blockingResult(results({ speaker: ["warn"] }))).toBeUndefined();
  });

  it("notes are warnings with a detail, in check order", () => {
    const r = results({ network: ["warn", "Slow"], noise: ["warn", "Loud"], speaker: ["warn"], mic: ["warn", ""] });
    expect(notesOf(r).map((n) => n.detail)).toEqual(["Loud", "Slow"]);
  });
});

describe("PreflightView", () => {
  it("draws the header ring, the five cards in order and starts the gate for its lifetime", async () => {
    const before = { ...gate };
    const { root, unmount } = show("checking");
    expect(
      Array.from(root.querySelectorAll<HTMLElement>(".stub-card")).map((c) => [c.dataset.id, c.dataset.index]),
    ).toEqual(CHECK_IDS.map((id, i) => [id, String(i)]));
    expect(root.querySelector(".hero-light .hero-ring")!.classList.contains("is-checking")).toBe(true);
    const arc = root.querySelector(".hr-arc")!;
    expect(Number(arc.getAttribute("stroke-dashoffset")) / Number(arc.getAttribute("stroke-dasharray"))).toBeCloseTo(
      0.4,
      6,
    );
    expect(root.querySelector<HTMLButtonElement>(".gr-foot .btn")!.disabled).toBe(true);
    expect(root.querySelector(".fix-card, .notes, .hp-nudge, .heads-up")).toBeNull();
    await act(settle);
    expect(gate.started).toBe(before.started + 1);
    await act(() => unmount());
    expect(gate.stopped).toBe(before.stopped + 1);
  });

  it("the status is the view's heading and the overall verdict's polite live region", () => {
    const { root } = show("checking");
    const status = root.querySelector(".head-status")!;
    expect(status.tagName).toBe("H1");
    expect(status.textContent).toBe("Checking the room…");
    expect([status.getAttribute("aria-live"), status.getAttribute("aria-atomic")]).toEqual(["polite", "true"]);
    // Besides it, only the cards' verdict announcer and the report button's outcome are live.
    const live = [...root.querySelectorAll("[aria-live]")].filter((n) => n !== status);
    expect(live.map((n) => n.className)).toEqual(["sr-only check-announcer", "sr-only report-said"]);
  });

  it("the fix card names the first blocking check and re-checks it", async () => {
    const { root, getByText } = show("not-ready", {
      camera: ["fail", "Can't see a thing."],
      mic: ["needs-permission", "Blocked"],
    });
    expect(root.querySelector(".fc-title")!.textContent).toBe("Camera needs a look");
    expect(root.querySelector(".fc-desc")!.textContent).toBe("Can't see a thing.");
    const footer = root.querySelector<HTMLButtonElement>(".gr-foot .btn")!;
    expect(footer.disabled).toBe(false);
    fireEvent.click(getByText("Re-check", { selector: ".fix-card button" }));
    expect(store().results.camera.state).toBe("checking");
    expect(store().results.mic.state).toBe("needs-permission");
    expect(store().tokens.camera).toBe(1);
  });

  it("a fix in the sound settings that the blocking result carries sits beside Re-check", () => {
    const { root } = show("not-ready", { speaker: ["fail", "No sound?"] });
    const muted: CheckResult = {
      id: "mic",
      title: "Microphone",
      state: "fail",
      detail: "Your mic is muted in your sound settings.",
      fix: { label: "Unmute", action: "unmute-mic" },
    };
    act(() => readinessStore.setState({ results: { ...store().results, mic: muted } }));
    const buttons = [...root.querySelectorAll(".fc-actions button")].map((b) => [b.className, b.textContent]);
    expect(buttons).toEqual([
      ["btn accent", "Re-check"],
      ["btn accent sm", "Unmute"],
    ]);
  });

  it("a permission block reads as needing the green light", () => {
    const { root } = show("not-ready", { mic: ["needs-permission", "Blocked"] });
    expect(root.querySelector(".fc-title")!.textContent).toBe("Microphone needs the green light");
  });

  it("shows notes only for ready-with-notes and offers the replay", () => {
    const { root, celebrate } = show("ready-with-notes", { network: ["warn", "VPN on."], speaker: ["warn"] });
    expect(Array.from(root.querySelectorAll(".note")).map((n) => n.textContent)).toEqual(["VPN on."]);
    const hero = root.querySelector<HTMLElement>(".hero-light")!;
    expect(hero.title).toBe("Replay");
    fireEvent.click(hero);
    expect(celebrate).toHaveBeenCalledWith(1500);
  });

  it("the footer's Re-check runs everything", () => {
    const { getByText } = show("ready");
    fireEvent.click(getByText("Re-check"));
    expect(store().overall).toBe("checking");
    expect(store().gateToken).toBe(1);
  });

  it("the footer offers the report beside Re-check, usable while a run is under way", () => {
    const { root } = show("checking");
    const footer = [...root.querySelector(".gr-foot")!.children].map((el) => [el.className, el.textContent]);
    expect(footer.map(([, t]) => t)).toEqual(["Re-check", "Copy report", "", "", "Local only"]);
    const report = root.querySelector<HTMLButtonElement>(".gr-foot .report-btn")!;
    expect(report.className).toBe("btn ghost sm no-drag report-btn");
    expect(report.disabled).toBe(false);
  });

  it("the nudge opens the companion page and its dismiss is persisted", async () => {
    const { root, getByText, getByLabelText } = show("ready");
    expect(root.querySelector<HTMLImageElement>(".hp-mark")!.getAttribute("src")).toBe("/hushpanel-wordmark.png");
    fireEvent.click(getByText("Try Hushpanel"));
    const [{ url }] = ipc.callsOf("open_external_url");
    expect(new URL(String(url)).searchParams.get("ref")).toBe("onvela");

    fireEvent.click(getByLabelText("Dismiss"));
    await act(settle);
    expect(root.querySelector(".hp-nudge")).toBeNull();
    const saved = ipc.files.get("settings.json")?.settings as Record<string, unknown>;
    expect(saved.hushPanelNudgeDismissed).toBe(true);
  });

  it("logs a failed open of the companion page", async () => {
    ipc.on("open_external_url", () => {
      throw "No URL to open";
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { getByText } = show("ready");
    fireEvent.click(getByText("Try Hushpanel"));
    await act(settle);
    expect(warn).toHaveBeenCalledWith("open url failed", "No URL to open");
    warn.mockRestore();
  });

  it("no replay, no nudge while not ready", () => {
    const { root, celebrate } = show("almost", { mic: ["untested"] });
    const hero = root.querySelector<HTMLElement>(".hero-light")!;
    expect(hero.hasAttribute("title")).toBe(false);
    fireEvent.click(hero);
    expect(celebrate).not.toHaveBeenCalled();
    expect(root.querySelector(".hp-nudge, .fix-card, .notes")).toBeNull();
  });
});

describe("the heads-up line", () => {
  const HEADS_UP: HeadsUpNote[] = [
    { id: "battery", text: "Battery at 12 % — plug in before the call." },
    { id: "power", text: "Power saver is on — video may stutter." },
    {
      id: "notifications",
      text: "Notifications will pop up if you share your screen.",
      action: { label: "Notification settings", pane: "notifications" },
    },
    { id: "busy", text: "Your computer is busy — close heavy apps for smoother video." },
  ];
  const rows = (root: Element) => [...root.querySelectorAll(".heads-up .hu-row")].map((r) => r.textContent);

  it("sits below the notes and above the cards, one row per note, and goes when the notes do", () => {
    readinessStore.setState({ headsUp: HEADS_UP });
    const { root } = show("ready-with-notes", { network: ["warn", "VPN on."] });
    expect(rows(root)).toEqual([
      HEADS_UP[0].text,
      HEADS_UP[1].text,
      HEADS_UP[2].text + "Notification settings",
      HEADS_UP[3].text,
    ]);
    const order = [...root.children].map((el) => el.classList[0]).filter((c) => c !== "sr-only");
    expect(order.slice(0, 4)).toEqual(["gr-head", "notes", "heads-up", "cards"]);
    act(() => store().setHeadsUp([]));
    expect(root.querySelector(".heads-up")).toBeNull();
  });

  it("only the notifications row has a button, and it opens the notification settings", () => {
    readinessStore.setState({ headsUp: HEADS_UP });
    const { root, getByRole } = show("checking");
    const buttons = root.querySelectorAll<HTMLButtonElement>(".heads-up button");
    expect(buttons).toHaveLength(1);
    const button = getByRole("button", { name: "Notification settings" }) as HTMLButtonElement;
    expect([button.className, button.type, button.tabIndex]).toEqual(["btn ghost sm no-drag", "button", 0]);
    expect(button.closest(".hu-row")).toBe(root.querySelectorAll(".hu-row")[2]);
    fireEvent.click(button);
    expect(ipc.callsOf("open_privacy_settings")).toEqual([{ pane: "notifications" }]);
  });

  it("a pane that will not open is passed over quietly", async () => {
    ipc.on("open_privacy_settings", () => {
      throw "no settings app";
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    readinessStore.setState({ headsUp: HEADS_UP.slice(2, 3) });
    const { getByRole, root } = show("ready");
    fireEvent.click(getByRole("button", { name: "Notification settings" }));
    await act(settle);
    expect(warn).not.toHaveBeenCalled();
    expect(rows(root)).toHaveLength(1);
    warn.mockRestore();
  });
});
