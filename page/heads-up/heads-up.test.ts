import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { createReadinessStore } from "../store/readiness";
import { CHECK_IDS } from "../store/types";
import { COMPUTER_UNKNOWN, installFakeIpc, settle, type FakeIpc } from "../testing/fake-ipc";
import {
  BANNERS_TEXT,
  BUSY_TEXT,
  COMPUTER_STATE_WAIT_MS,
  POWER_SAVER_TEXT,
  headsUpNotes,
  refreshHeadsUp,
  watchHeadsUp,
} from "./heads-up";

const battery = (n: number) => `Battery at ${n} % — plug in before the call.`;
const state = (more: Record<string, unknown>) => ({ ...COMPUTER_UNKNOWN, ...more });
const texts = (answer: unknown) => headsUpNotes(answer).map((n) => n.text);

describe("headsUpNotes", () => {
  it.each<[string, Record<string, unknown>, string[]]>([
    ["nothing known", {}, []],
    // battery: on battery, with the percentage known, and low by percentage or by time left
    ["on battery at 20 %", { onBattery: true, batteryPercent: 20 }, [battery(20)]],
    ["on battery at 20.4 %", { onBattery: true, batteryPercent: 20.4 }, []],
    ["on battery at 21 %", { onBattery: true, batteryPercent: 21 }, []],
    ["on battery at 12.6 %: the rounded figure", { onBattery: true, batteryPercent: 12.6 }, [battery(13)]],
    [
      "on battery at 80 % with 30 minutes left",
      { onBattery: true, batteryPercent: 80, minutesToEmpty: 30 },
      [battery(80)],
    ],
    ["on battery at 80 % with 31 minutes left", { onBattery: true, batteryPercent: 80, minutesToEmpty: 31 }, []],
    ["on battery at 80 %, time not estimated (0)", { onBattery: true, batteryPercent: 80, minutesToEmpty: 0 }, []],
    ["on mains at 5 %", { onBattery: false, batteryPercent: 5, minutesToEmpty: 10 }, []],
    ["mains unknown at 5 %", { onBattery: null, batteryPercent: 5 }, []],
    ["on battery, percentage unknown, 10 minutes left", { onBattery: true, minutesToEmpty: 10 }, []],
    ["on battery, percentage a string", { onBattery: true, batteryPercent: "12" }, []],
    ["on battery, percentage out of range", { onBattery: true, batteryPercent: -1 }, []],
    ["on battery as a string", { onBattery: "true", batteryPercent: 5 }, []],
    ["on battery at 50 %, minutes a string", { onBattery: true, batteryPercent: 50, minutesToEmpty: "10" }, []],
    // power saver
    ["power saver on", { powerSaver: true }, [POWER_SAVER_TEXT]],
    ["power saver off", { powerSaver: false }, []],
    ["power saver as 1", { powerSaver: 1 }, []],
    // banners
    ["banners will show", { banners: true }, [BANNERS_TEXT]],
    ["banners held back", { banners: false }, []],
    // a busy processor: pressure, or use where pressure is not known
    ["pressure 59.9 %", { cpuPressure: 59.9 }, []],
    ["pressure 60 %", { cpuPressure: 60 }, [BUSY_TEXT]],
    ["use 89 %", { cpuUse: 89 }, []],
    ["use 90 %", { cpuUse: 90 }, [BUSY_TEXT]],
    ["pressure low, use high", { cpuPressure: 5, cpuUse: 95 }, [BUSY_TEXT]],
    ["pressure not a number", { cpuPressure: "99", cpuUse: Number.NaN }, []],
  ])("%s", (_name, fields, expected) => {
    expect(texts(state(fields))).toEqual(expected);
    // Missing fields read as unknown, as nulls do.
    expect(texts(fields)).toEqual(expected);
  });

  it("keeps the fixed order whatever the field order, with the settings action on banners only", () => {
    const notes = headsUpNotes({
      cpuUse: 99,
      banners: true,
      powerSaver: true,
      minutesToEmpty: 12,
      batteryPercent: 41,
      onBattery: true,
      somethingNew: { nested: true },
    });
    expect(notes.map((n) => n.id)).toEqual(["battery", "power", "notifications", "busy"]);
    expect(notes[0].text).toBe(battery(41));
    expect(notes.filter((n) => n.action)).toEqual([
      {
        id: "notifications",
        text: "Notifications will pop up if you share your screen.",
        action: { label: "Notification settings", pane: "notifications" },
      },
    ]);
  });

  it.each([null, undefined, "on battery", 12, true, [{ onBattery: true, batteryPercent: 5 }]])(
    "a malformed answer (%j) gives no notes",
    (answer) => {
      expect(headsUpNotes(answer)).toEqual([]);
    },
  );
});

describe("refreshHeadsUp", () => {
  let ipc: FakeIpc;
  beforeEach(() => {
    ipc = installFakeIpc();
  });
  afterEach(() => {
    ipc.uninstall();
    vi.useRealTimers();
  });

  const LOW = state({ onBattery: true, batteryPercent: 12 });

  /** A store showing the low-battery note, every check passed and the tray told "ready". */
  async function readyWithNote() {
    const store = createReadinessStore();
    for (const id of CHECK_IDS) store.getState().setResult({ id, title: id, state: "pass" });
    ipc.on("computer_state", () => LOW);
    await refreshHeadsUp(store);
    expect(store.getState().headsUp.map((n) => n.text)).toEqual([battery(12)]);
    return store;
  }

  it.each<[string, () => void]>([
    [
      "a failing host",
      () =>
        ipc.on("computer_state", () => {
          throw "command computer_state not found";
        }),
    ],
    ["a malformed answer", () => ipc.on("computer_state", () => "busy")],
    ["a host without the bridge", () => ipc.uninstall()],
  ])("%s clears the notes and shows no error", async (_name, breakHost) => {
    const store = await readyWithNote();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    breakHost();
    await refreshHeadsUp(store);
    expect(store.getState().headsUp).toEqual([]);
    expect([warn.mock.calls, error.mock.calls]).toEqual([[], []]);
    warn.mockRestore();
    error.mockRestore();
  });

  it("a host that does not answer within its second counts as telling nothing", async () => {
    const store = await readyWithNote();
    vi.useFakeTimers();
    ipc.on("computer_state", () => new Promise(() => {}));
    const done = refreshHeadsUp(store);
    await vi.advanceTimersByTimeAsync(COMPUTER_STATE_WAIT_MS - 1);
    expect(store.getState().headsUp).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(store.getState().headsUp).toEqual([]);
  });

  it("never touches the results, the verdict or the tray", async () => {
    const store = await readyWithNote();
    const { results, overall } = store.getState();
    const traySends = ipc.callsOf("set_tray_state").length;
    ipc.on("computer_state", () => state({ onBattery: true, batteryPercent: 3, powerSaver: true, cpuUse: 100 }));
    await refreshHeadsUp(store);
    await settle();
    expect(store.getState().headsUp).toHaveLength(3);
    expect(store.getState().results).toBe(results);
    expect(overall).toBe("ready");
    expect(store.getState().overall).toBe("ready");
    expect(ipc.callsOf("set_tray_state")).toHaveLength(traySends);
  });

  it("drops an answer that comes back after a newer request was made", async () => {
    const store = createReadinessStore();
    const answers: ((v: unknown) => void)[] = [];
    ipc.on("computer_state", () => new Promise((resolve) => answers.push(resolve)));
    const older = refreshHeadsUp(store);
    const newer = refreshHeadsUp(store);
    answers[1](state({ powerSaver: true }));
    await newer;
    answers[0](LOW);
    await older;
    expect(store.getState().headsUp.map((n) => n.id)).toEqual(["power"]);
  });

  it("an unchanged list is not written again", async () => {
    const store = await readyWithNote();
    const writes = vi.fn();
    store.subscribe(writes);
    await refreshHeadsUp(store);
    expect(writes).not.toHaveBeenCalled();
  });
});

describe("watchHeadsUp", () => {
  let ipc: FakeIpc;
  beforeEach(() => {
    ipc = installFakeIpc();
  });
  afterEach(() => ipc.uninstall());

  const asks = () => ipc.callsOf("computer_state").length;

  it.each<[string, boolean, (s: ReturnType<typeof createReadinessStore>) => void, number]>([
    ["a full run", false, (s) => s.getState().runPreflight(), 1],
    ["the window coming back into view", true, (s) => s.getState().setPaused(false), 1],
    ["the window hiding", false, (s) => s.getState().setPaused(true), 0],
    ["a single check re-run", false, (s) => s.getState().recheck("network"), 0],
    ["a check's verdict", false, (s) => s.getState().setResult({ id: "mic", title: "Microphone", state: "pass" }), 0],
  ])("asks again on %s", async (_name, hidden, change, more) => {
    const store = createReadinessStore();
    store.getState().setPaused(hidden);
    const stop = watchHeadsUp(store);
    // A shown page asks once at start; a hidden one waits until it is shown.
    expect(asks()).toBe(hidden ? 0 : 1);
    const before = asks();
    change(store);
    expect(asks() - before).toBe(more);
    stop();
  });

  it("stopping drops the answer still on its way", async () => {
    const store = createReadinessStore();
    let answer: (v: unknown) => void = () => {};
    ipc.on("computer_state", () => new Promise((resolve) => (answer = resolve)));
    const stop = watchHeadsUp(store);
    stop();
    answer(state({ banners: true }));
    await settle();
    expect(store.getState().headsUp).toEqual([]);
    store.getState().runPreflight();
    expect(asks()).toBe(1);
  });
});
