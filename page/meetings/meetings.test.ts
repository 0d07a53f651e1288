import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { startShell } from "../app/start-up";
import { HOST_EVENT } from "../host";
import { createReadinessStore } from "../store/readiness";
import type { Settings } from "../store/types";
import { fakeHostEachTest, settle } from "../testing/fake-ipc";
import {
  feedAddressOk,
  feedHost,
  meetingsStore,
  REFRESH_MS,
  resetMeetings,
  STALE_MS,
  watchMeetings,
  type MeetingsWatch,
} from "./meetings";

const NOW = Date.parse("2027-03-29T08:00:00Z");
const FEED = "webcal://calendar.example/private-5f3e1d/basic.ics";
const OTHER = "https://other.example/secret-77/cal.ics";
const MEET = "https://meet.google.com/abc-defg-hij";

const ics = (summary: string, start = "20270329T090000Z") =>
  [
    "BEGIN:VCALENDAR",
    "VERSION:2.0",
    "BEGIN:VEVENT",
    `UID:${summary}@example`,
    `DTSTART:${start}`,
    "DURATION:PT30M",
    `SUMMARY:${summary}`,
    `LOCATION:${MEET}`,
    "END:VEVENT",
    "END:VCALENDAR",
  ].join("\r\n");

const ipc = fakeHostEachTest();
let watch: MeetingsWatch | undefined;
let consoleOut: ReturnType<typeof vi.spyOn>[] = [];

beforeEach(() => {
  vi.setSystemTime(NOW);
  resetMeetings();
  sessionStorage.clear();
  consoleOut = (["log", "info", "warn", "error", "debug"] as const).map((k) =>
    vi.spyOn(console, k).mockImplementation(() => {}),
  );
});
afterEach(() => {
  watch?.stop();
  watch = undefined;
  consoleOut.forEach((s) => s.mockRestore());
});

function storeWith(over: Partial<Settings>) {
  const store = createReadinessStore();
  store.setState({ settingsLoaded: true, settings: { ...store.getState().settings, ...over } });
  return store;
}

// The parser chunk loads on first use in real time; the page's clock stands still meanwhile.
const realTimeout = globalThis.setTimeout;
async function until(what: () => boolean, ms = 5000) {
  const deadline = performance.now() + ms;
  for (;;) {
    await settle();
    if (what()) return;
    if (performance.now() > deadline) throw new Error("the condition never held");
    await new Promise((done) => realTimeout(done, 5));
    // Timers already due run; the clock does not move.
    await vi.advanceTimersByTimeAsync(0);
  }
}

const handed = () => ipc.callsOf("set_meetings");
const lastHanded = () => handed().at(-1) as { enabled: boolean; lead_minutes: number; meetings: { title: string }[] };
const fetched = () => ipc.callsOf("fetch_calendar").map((a) => a.url);

function serve(bodies: Record<string, string | { error: string }>) {
  ipc.on("fetch_calendar", (a) => {
    const answer = bodies[String(a.url)];
    if (answer === undefined) throw "The server could not be reached.";
    if (typeof answer !== "string") throw answer.error;
    return { body: answer };
  });
}

describe("calendar addresses", () => {
  it.each([
    ["https://calendar.example/a.ics", true, "calendar.example"],
    ["webcal://calendar.example/a.ics", true, "calendar.example"],
    ["WEBCAL://Calendar.Example/a.ics", true, "calendar.example"],
    ["http://calendar.example/a.ics", false, "calendar.example"],
    ["ftp://calendar.example/a.ics", false, ""],
    ["calendar.example/a.ics", false, ""],
    ["https://", false, ""],
  ])("%s: may be added %s, shown as %j", (address, ok, host) => {
    expect(feedAddressOk(address)).toBe(ok);
    if (ok || host) expect(feedHost(address)).toBe(host);
  });
});

describe("feeds handed to the host", () => {
  it("tells the host the settings at the start even with no address, and fetches nothing", async () => {
    watch = watchMeetings(storeWith({ meetingsEnabled: false, autoSurfaceLeadMinutes: 5 }));
    expect(ipc.calls).toEqual([]);
    watch.begin();
    await until(() => handed().length === 1);
    expect(ipc.callsOf("meetings")).toHaveLength(1);
    expect(handed()).toEqual([{ enabled: false, lead_minutes: 5, meetings: [] }]);
    expect(fetched()).toEqual([]);
  });

  it("fetches each address, hands over its meetings and keeps the last good copy through a failure", async () => {
    serve({ [FEED]: ics("Standup"), [OTHER]: ics("Review", "20270329T100000Z") });
    watch = watchMeetings(storeWith({ calendarFeeds: [FEED, OTHER] }));
    watch.begin();
    await until(() => lastHanded()?.meetings.length === 2);
    expect(lastHanded()).toMatchObject({ enabled: true, lead_minutes: 2 });
    expect(lastHanded().meetings.map((m) => m.title)).toEqual(["Standup", "Review"]);
    expect(meetingsStore.getState().feeds[FEED]).toEqual({ updatedAt: NOW });

    serve({ [FEED]: { error: "HTTP 404" }, [OTHER]: ics("Review", "20270329T100000Z") });
    const before = handed().length;
    await vi.advanceTimersByTimeAsync(REFRESH_MS);
    await until(() => handed().length > before);
    expect(fetched()).toEqual([FEED, OTHER, FEED, OTHER]);
    expect(meetingsStore.getState().feeds[FEED]).toEqual({ updatedAt: NOW, error: "HTTP 404" });
    expect(lastHanded().meetings.map((m) => m.title)).toEqual(["Standup", "Review"]);
  });

  it("keeps the last good copy for a page that loads again, as after resting while hidden", async () => {
    serve({ [FEED]: ics("Standup"), [OTHER]: ics("Review", "20270329T100000Z") });
    const store = storeWith({ calendarFeeds: [FEED, OTHER] });
    watch = watchMeetings(store);
    watch.begin();
    await until(() => lastHanded()?.meetings.length === 2);
    store.getState().patchSettings({ calendarFeeds: [FEED] });
    await until(() => lastHanded().meetings.length === 1);
    watch.stop();

    // The next page of this session: the address fails now, and the other one was removed.
    resetMeetings();
    serve({ [FEED]: { error: "HTTP 404" }, [OTHER]: ics("Review", "20270329T100000Z") });
    const before = handed().length;
    watch = watchMeetings(storeWith({ calendarFeeds: [FEED, OTHER] }));
    watch.begin();
    await until(() => meetingsStore.getState().feeds[FEED]?.error !== undefined && handed().length > before + 1);
    expect(meetingsStore.getState().feeds[FEED]).toEqual({ updatedAt: NOW, error: "HTTP 404" });
    const titles = handed()
      .slice(before)
      .map((h) => (h as { meetings: { title: string }[] }).meetings.map((m) => m.title));
    expect(titles).toEqual([["Standup"], ["Standup", "Review"]]);
  });

  it("keeps no older copy of an address whose new copy is over the engine's quota", async () => {
    serve({ [FEED]: ics("Standup") });
    watch = watchMeetings(storeWith({ calendarFeeds: [FEED] }));
    watch.begin();
    await until(() => lastHanded()?.meetings.length === 1);
    const setItem = sessionStorage.setItem.bind(sessionStorage);
    const full = vi.spyOn(sessionStorage, "setItem").mockImplementation((key, value) => {
      if (value.includes("Planning")) throw new DOMException("quota", "QuotaExceededError");
      setItem(key, value);
    });
    serve({ [FEED]: ics("Planning") });
    await vi.advanceTimersByTimeAsync(REFRESH_MS);
    await until(() => lastHanded().meetings[0]?.title === "Planning");
    watch.stop();
    full.mockRestore();

    resetMeetings();
    serve({ [FEED]: { error: "HTTP 404" } });
    watch = watchMeetings(storeWith({ calendarFeeds: [FEED] }));
    watch.begin();
    await until(() => meetingsStore.getState().feeds[FEED]?.error !== undefined);
    expect(meetingsStore.getState().feeds[FEED]).toEqual({ error: "HTTP 404" });
    await until(() => handed().length >= 5);
    expect(lastHanded().meetings).toEqual([]);
  });

  it("leaves out occurrences that ended, and says so of a text that is no calendar", async () => {
    serve({ [FEED]: ics("Done", "20270329T070000Z"), [OTHER]: "<html>Sign in</html>" });
    watch = watchMeetings(storeWith({ calendarFeeds: [FEED, OTHER] }));
    watch.begin();
    await until(() => meetingsStore.getState().feeds[OTHER] !== undefined && handed().length === 2);
    expect(lastHanded().meetings).toEqual([]);
    expect(meetingsStore.getState().feeds[OTHER]).toEqual({ error: "It is not an iCalendar file." });
  });

  it("fetches again at a show only a copy older than five minutes", async () => {
    serve({ [FEED]: ics("Standup") });
    watch = watchMeetings(storeWith({ calendarFeeds: [FEED] }));
    watch.begin();
    await until(() => meetingsStore.getState().feeds[FEED]?.updatedAt !== undefined);
    await vi.advanceTimersByTimeAsync(STALE_MS);
    watch.shown();
    await until(() => handed().length === 2);
    expect(fetched()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    watch.shown();
    await until(() => fetched().length === 2);
  });

  it("hands over again when the switch, the lead or the addresses change", async () => {
    serve({ [FEED]: ics("Standup"), [OTHER]: ics("Review", "20270329T100000Z") });
    const store = storeWith({ calendarFeeds: [FEED] });
    watch = watchMeetings(store);
    watch.begin();
    await until(() => lastHanded()?.meetings.length === 1);
    store.getState().patchSettings({ meetingsEnabled: false });
    await until(() => lastHanded().enabled === false);
    store.getState().patchSettings({ autoSurfaceLeadMinutes: 10 });
    await until(() => lastHanded().lead_minutes === 10);
    store.getState().patchSettings({ calendarFeeds: [FEED, OTHER] });
    await until(() => lastHanded().meetings.length === 2);
    expect(fetched()).toEqual([FEED, OTHER]);
    store.getState().patchSettings({ calendarFeeds: [OTHER] });
    await until(() => lastHanded().meetings.length === 1);
    expect(lastHanded().meetings[0].title).toBe("Review");
    expect(meetingsStore.getState().feeds[FEED]).toBeUndefined();
  });

  it("never writes an address to the console, nor shows a reason that holds one", async () => {
    serve({ [FEED]: { error: `TLS failure at ${FEED}` }, [OTHER]: ics("Review") });
    watch = watchMeetings(storeWith({ calendarFeeds: [FEED, OTHER] }));
    watch.begin();
    await until(() => Object.keys(meetingsStore.getState().feeds).length === 2);
    expect(meetingsStore.getState().feeds[FEED].error).toBe("The server could not be reached.");
    const written = JSON.stringify(consoleOut.flatMap((s) => s.mock.calls));
    for (const secret of ["private-5f3e1d", "secret-77"]) expect(written).not.toContain(secret);
  });
});

describe("the host's list", () => {
  const send = (event: string, payload: unknown) =>
    window.dispatchEvent(new CustomEvent(HOST_EVENT, { detail: { event, payload } }));
  const host = { id: "h/20270329T090000Z", title: "Local", start: NOW + 60_000, end: NOW + 600_000, link: MEET };

  it("reads the answer of meetings, follows meetings-changed, and keeps the meeting just due", async () => {
    ipc.on("meetings", () => ({ calendars: 2, meetings: [host, { title: "broken" }] }));
    watch = watchMeetings(storeWith({}));
    send("meetings-changed", { calendars: 1, meetings: [] });
    expect(meetingsStore.getState()).toMatchObject({ calendars: 1, host: [] });
    watch.begin();
    await until(() => meetingsStore.getState().calendars === 2);
    expect(meetingsStore.getState().host).toEqual([host]);
    send("meetings-changed", { calendars: null, meetings: [] });
    expect(meetingsStore.getState()).toMatchObject({ calendars: null, host: [] });
    send("meeting-due", { title: "Local", start: host.start, end: host.end, link: MEET });
    expect(meetingsStore.getState().due).toMatchObject({ title: "Local", start: host.start, link: MEET });
  });
});

describe("at start-up", () => {
  let hidden = false;
  let frames: FrameRequestCallback[] = [];
  const drawFrame = () => frames.splice(0).forEach((f) => f(performance.now()));
  beforeEach(() => {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
  });
  afterEach(() => {
    hidden = false;
    frames = [];
    vi.unstubAllGlobals();
  });
  const calendarCalls = () =>
    ipc.calls.filter((c) => ["meetings", "fetch_calendar", "set_meetings"].includes(c.cmd)).map((c) => c.cmd);

  it("asks nothing about meetings before the first frame has been drawn", async () => {
    ipc.files.set("settings.json", { settings: { onboarded: true, calendarFeeds: [FEED] } });
    serve({ [FEED]: ics("Standup") });
    const store = createReadinessStore();
    const stop = startShell(store, { runPreflight: () => {}, openSettings: () => {} });
    await until(() => store.getState().settingsLoaded);
    await vi.advanceTimersByTimeAsync(1000);
    expect(calendarCalls()).toEqual([]);
    drawFrame();
    await until(() => calendarCalls().includes("fetch_calendar"));
    expect(calendarCalls()[0]).toBe("meetings");
    stop();
  });

  it("waits for the page's load when the window starts hidden", async () => {
    hidden = true;
    ipc.files.set("settings.json", { settings: { onboarded: true } });
    const ready = Object.getOwnPropertyDescriptor(document, "readyState");
    Object.defineProperty(document, "readyState", { configurable: true, get: () => "loading" });
    try {
      const store = createReadinessStore();
      const stop = startShell(store, { runPreflight: () => {}, openSettings: () => {} });
      await until(() => store.getState().settingsLoaded);
      drawFrame();
      await vi.advanceTimersByTimeAsync(1000);
      expect(calendarCalls()).toEqual([]);
      window.dispatchEvent(new Event("load"));
      await until(() => calendarCalls().length === 2);
      expect(calendarCalls()).toEqual(["meetings", "set_meetings"]);
      stop();
    } finally {
      if (ready) Object.defineProperty(document, "readyState", ready);
      else delete (document as { readyState?: unknown }).readyState;
    }
  });
});
