// Meetings from this computer's calendars, in the app's own engine: Evolution Data Server runs on
// the run's session bus (run.sh gives what the bus starts the run's own HOME and XDG dirs), its
// system calendar written before the server first reads it, and the real app, onboarded and
// hidden, comes up by itself before a meeting with a call link, or does not.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import * as S from "./session.mjs";

const MEET = "https://meet.google.com/abc-defg-hij";
const LEAD_MS = 60000;
// How long after the lead time the window may take to come up.
const LATE_MS = 5000;

// Whole seconds from now, as the calendar keeps its times.
const inSeconds = (s) => Math.ceil(Date.now() / 1000 + s) * 1000;
const ical = (ms) => new Date(ms).toISOString().replace(/[-:]/g, "").replace(/\.\d{3}/, "");

/** A timed event of `minutes` from `startMs`, with more iCalendar lines. */
function event(uid, startMs, lines, minutes = 30) {
  return ["BEGIN:VEVENT", `UID:${uid}`, `DTSTAMP:${ical(Date.now())}`, `DTSTART:${ical(startMs)}`,
    `DURATION:PT${minutes}M`, ...lines, "END:VEVENT"];
}

/** The system calendar of the bus's user, written before the calendar factory reads it. */
function writeLocalCalendar(...events) {
  const folder = join(process.env.XDG_DATA_HOME, "evolution", "calendar", "system");
  mkdirSync(folder, { recursive: true });
  const lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Onvela tests//EN", ...events.flat(), "END:VCALENDAR", ""];
  writeFileSync(join(folder, "calendar.ics"), lines.join("\r\n"));
}

/** The devices a full check uses, an onboarded user with a one-minute lead and a stand-in browser. */
async function meetingDesk(env = {}) {
  await S.startAudioServer();
  await S.virtualSpeaker();
  await S.virtualMic("virt_mic", S.makeWav("hum", ["synth", "3", "sine", "100", "vol", "0.001414"]), "Virtual_Mic");
  S.setDefaultSource("virt_mic");
  await S.virtualCamera("virt_cam", { pattern: "smpte" });
  const home = S.newUser();
  S.seedSettings(home, { autoSurfaceLeadMinutes: 1, meetingsEnabled: true });
  const browser = S.standInBrowser(home);
  const host = S.startHost(home, { env });
  const page = await host.connect();
  await S.waitFor("the page to start", () => page.eval(`document.querySelector(".app-shell") !== null`));
  assert.equal(S.shownWindow(), null, "an onboarded start stays hidden");
  return { host, page, browser, home };
}

/** The page's web processes under the host (ps shows 15 characters of the name). */
const webProcesses = (host) => S.childrenOf(host.child.pid).filter(([, name]) => name === "WebKitWebProces");

/** When the window came up (polled): not before `dueMs`, and at most LATE_MS after it. */
async function shownAt(what, dueMs) {
  const left = dueMs + LATE_MS - Date.now();
  await S.waitFor(what, S.shownWindow, Math.max(left, 0), 100);
  const at = Date.now();
  assert.ok(at >= dueMs - 500, `${what}: up ${dueMs - at} ms before the lead time`);
  return at;
}

const lineText = (page) => page.eval(`document.querySelector(".meet-line .ml-text")?.textContent ?? null`);

export default {
  async meeting_on_this_computer_brings_the_app_up_and_joins() {
    const start = inSeconds(25) + LEAD_MS;
    writeLocalCalendar(event("review", start, ["SUMMARY:Design review", `LOCATION:${MEET}`]));
    const { page, browser, home } = await meetingDesk();
    const at = await shownAt("the window to come up by itself at the lead time", start - LEAD_MS);
    console.log(`shown ${at - (start - LEAD_MS)} ms after the lead time`);
    assert.equal(await lineText(page), "Design review · in 1 min");
    await S.realClick(page, ".meet-line button");
    await S.waitFor("the stand-in browser to get the link", () => browser.opened().includes(MEET), 10000);
    assert.deepEqual(browser.opened(), [MEET]);
    await S.waitFor("the window to hide after Join", () => S.shownWindow() === null, 5000);
    // Settings name what is read here: a fresh user's "Personal" and "Birthdays".
    S.secondLaunch(home);
    await S.waitFor("the window to come back", S.shownWindow, 10000);
    await S.realClick(page, 'button[aria-label="Settings"]');
    const row = `document.querySelector('[data-row="local-calendars"]')?.textContent ?? null`;
    await S.waitFor("the calendars line", async () => (await page.eval(row))?.includes("Reading 2 calendars of this computer."), 10000);
  },

  async meetings_without_a_link_or_struck_out_today_stay_hidden() {
    // At the same lead time: an event without a call link, and today's occurrence of a daily
    // meeting struck out by EXDATE. A meeting a little later comes up, and only at its own time.
    const start = inSeconds(25) + LEAD_MS;
    const later = start + 12000;
    writeLocalCalendar(
      event("lunch", start, ["SUMMARY:Lunch", "LOCATION:Canteen, https://example.com/menu"]),
      event("daily", start - 3 * 86400000, ["SUMMARY:Stand-up", "RRULE:FREQ=DAILY", `EXDATE:${ical(start)}`, `URL:${MEET}`]),
      event("later", later, ["SUMMARY:Later", `URL:${MEET}`]),
    );
    await meetingDesk();
    const at = await shownAt("the window to come up for the later meeting only", later - LEAD_MS);
    console.log(`shown ${at - (later - LEAD_MS)} ms after the later meeting's lead time`);
  },

  async meeting_while_another_app_records_the_mic_stays_hidden() {
    // While another client records from the microphone a call is under way: its meeting does not
    // bring the window up, then or later; the next one, once the recording ended, does.
    const start = inSeconds(25) + LEAD_MS;
    const next = start + 14000;
    writeLocalCalendar(
      event("in-call", start, ["SUMMARY:In a call", `URL:${MEET}`]),
      event("next", next, ["SUMMARY:Next", `URL:${MEET}`]),
    );
    await meetingDesk();
    const file = join(S.work, "other-app.raw");
    const recorder = S.start("parecord", ["--raw", "--format=s16le", "--channels=1", "-d", "virt_mic", file]);
    await S.waitFor("the other client to record", () => existsSync(file) && statSync(file).size > 0, 10000);
    await S.waitFor(
      "the first meeting's lead time to pass with the window hidden",
      () => {
        assert.equal(S.shownWindow(), null, "the window came up during another app's call");
        return Date.now() > start - LEAD_MS + 4000;
      },
      start - LEAD_MS + 10000 - Date.now(),
      100,
    );
    await S.stop(recorder);
    const at = await shownAt("the window to come up for the next meeting", next - LEAD_MS);
    console.log(`shown ${at - (next - LEAD_MS)} ms after the next meeting's lead time`);
  },

  async meeting_while_the_page_rests_brings_it_back() {
    // The host keeps the timers: a page that rested (its web process gone) while hidden is brought
    // back at the lead time, and its line comes from what the host knows.
    const start = inSeconds(40) + LEAD_MS;
    writeLocalCalendar(event("rested", start, ["SUMMARY:After a rest", `URL:${MEET}`]));
    const { host, page } = await meetingDesk({ ONVELA_REST_AFTER_SECONDS: "2" });
    await S.waitFor("the hidden page to rest", () => webProcesses(host).length === 0, 30000);
    assert.ok(Date.now() < start - LEAD_MS, "the page rested only after the lead time");
    page.close();
    const at = await shownAt("the window to come up by itself at the lead time", start - LEAD_MS);
    console.log(`shown ${at - (start - LEAD_MS)} ms after the lead time, from a rested page`);
    const back = await S.bridgedPage(15000);
    await S.waitFor("the meeting's line", async () => (await lineText(back)) === "After a rest · in 1 min", 10000);
    assert.equal(webProcesses(host).length, 1, "one web process again");
    back.close();
  },
};
