// Calendar addresses in the app's own engine inside a private network (private-network.sh): the
// feeds are served over HTTPS by calendar.onvela.test on the loopback address, under the test CA
// the namespace alone trusts. A hidden app comes up by itself for a weekly meeting of a Berlin
// calendar; a feed that fails keeps its last good copy, a huge one is refused, and the secret
// address reaches neither the host's log nor the copied report.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { readFileSync } from "node:fs";
import { createServer } from "node:https";
import { join } from "node:path";

import { showBySecondLaunch } from "./checks.mjs";
import * as S from "./session.mjs";

const MINUTE = 60_000;
const BIG = 11 * 1024 * 1024;
const TEAMS = "https://teams.microsoft.com/l/meetup-join/19%3ameeting_feedtest%40thread.v2/0?context=onvela";
const ZONE = "Europe/Berlin";
const WEB = "WebKitWebProces"; // ps shows 15 characters of the name

const dir = () => {
  const at = process.env.ONVELA_PRIVATE_NETWORK;
  if (!at) throw new Error("a feed scenario runs in private-network.sh (run.sh does so for names feed_*)");
  return at;
};

/** A secret path segment, as a calendar's "secret address" carries. */
const secret = () => `private-${randomBytes(12).toString("hex")}`;

/**
 * https://calendar.onvela.test on 127.0.0.1:443 with the test CA's certificate. `routes` maps a
 * path to what it answers: "big" (11 MB with its Content-Length), another text, or a status. The
 * network check's probes are answered too, so the check a meeting starts finds the network there.
 * `asked` counts the requests by path.
 */
async function feedServer(routes) {
  const asked = {};
  const server = createServer(
    { key: readFileSync(join(dir(), "probe.key")), cert: readFileSync(join(dir(), "probe.pem")) },
    (req, res) => {
      const path = new URL(req.url, "https://calendar.onvela.test").pathname;
      asked[path] = (asked[path] ?? 0) + 1;
      const route = routes[path];
      if (path === "/generate_204") return res.writeHead(204).end();
      if (path === "/cdn-cgi/trace") return res.writeHead(200).end("h=www.cloudflare.com\nip=127.0.0.1\n");
      if (route === "big") {
        res.writeHead(200, { "content-type": "text/calendar", "content-length": String(BIG) });
        const chunk = Buffer.alloc(64 * 1024, "X");
        let left = BIG / chunk.length;
        const more = () => {
          while (left > 0) {
            left -= 1;
            if (!res.write(chunk)) return void res.once("drain", more);
          }
          res.end();
        };
        res.on("error", () => {});
        return more();
      }
      if (typeof route === "string") return res.writeHead(200, { "content-type": "text/calendar" }).end(route);
      res.writeHead(typeof route === "number" ? route : 404).end();
    },
  );
  server.on("clientError", () => {});
  await new Promise((resolve, reject) => server.once("error", reject).listen(443, "127.0.0.1", resolve));
  return { asked, close: () => new Promise((r) => server.close(r)) };
}

/** `ms`'s wall-clock date and time in Berlin, as fields. */
function berlin(ms) {
  const parts = new Intl.DateTimeFormat("en-GB", {
    timeZone: ZONE,
    hourCycle: "h23",
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
  }).formatToParts(new Date(ms));
  const f = Object.fromEntries(parts.map((p) => [p.type, p.value]));
  return { date: `${f.year}${f.month}${f.day}`, time: `${f.hour}${f.minute}00` };
}

/** A Berlin wall-clock date `weeksBack` weeks before `ms`'s, at `ms`'s Berlin time. */
function berlinLocal(ms, weeksBack = 0) {
  const { date, time } = berlin(ms);
  const day = new Date(Date.UTC(+date.slice(0, 4), +date.slice(4, 6) - 1, +date.slice(6, 8) - 7 * weeksBack));
  return `${day.toISOString().slice(0, 10).replaceAll("-", "")}T${time}`;
}

/** Berlin's offset from UTC at `ms`, as "GMT+01:00". */
const berlinOffset = (ms) =>
  new Intl.DateTimeFormat("en-GB", { timeZone: ZONE, timeZoneName: "longOffset" })
    .formatToParts(new Date(ms))
    .find((p) => p.type === "timeZoneName").value;

/** The fewest weeks, at least four, back to a day of the other offset than `ms`'s. */
function weeksAcrossAChange(ms) {
  const week = 7 * 24 * 60 * MINUTE;
  for (let weeks = 4; ; weeks++) if (berlinOffset(ms - weeks * week) !== berlinOffset(ms)) return weeks;
}

/** Europe/Berlin with its daylight saving rules, as calendar programs write it. */
const BERLIN_ZONE = readFileSync(join(import.meta.dirname, "..", "fixtures", "europe-berlin.vtimezone"), "utf8")
  .split("\n")
  .filter(Boolean);

/**
 * A calendar with one weekly Teams meeting whose occurrence today starts at `start`, first held
 * `weeksBack` weeks ago at the same Berlin wall-clock time.
 */
function weeklyTeamsFeed(uid, title, start, weeksBack) {
  const lines = [
    "BEGIN:VCALENDAR",
    "VERSION:2.0",
    "PRODID:-//Onvela tests//Feeds//EN",
    ...BERLIN_ZONE,
    "BEGIN:VEVENT",
    `UID:${uid}`,
    "DTSTAMP:20260901T000000Z",
    `DTSTART;TZID=${ZONE}:${berlinLocal(start, weeksBack)}`,
    `DTEND;TZID=${ZONE}:${berlinLocal(start + 30 * MINUTE, weeksBack)}`,
    "RRULE:FREQ=WEEKLY",
    `SUMMARY:${title}`,
    "DESCRIPTION:Weekly sync of the team. Agenda in the channel.",
    `X-MICROSOFT-SKYPETEAMSMEETINGURL:${TEAMS}`,
    "END:VEVENT",
    "END:VCALENDAR",
    "",
  ];
  return lines.join("\r\n");
}

/** The host's coming meetings, asked through the page's bridge. */
const hostMeetings = (page) => page.eval(`window.__onvela_ipc.invoke("meetings", {}).then((a) => a.meetings)`);

/** The meeting line's text, or null when there is none. */
const lineText = (page) => page.eval(`document.querySelector(".meet-line .ml-text")?.textContent ?? null`);

/** Every calendar address row of the settings: [label, state]. */
const feedRows = (page) =>
  page.eval(`[...document.querySelectorAll('[data-row="feed"]')].map((r) =>
    [r.querySelector(".sr-label")?.textContent ?? "", r.querySelector(".sr-desc")?.textContent ?? ""])`);

const webProcesses = (pid) => S.childrenOf(pid).filter(([, name]) => name === WEB);

/** The whole of what every host of the run wrote to stderr. */
const hostErr = () => readFileSync(join(S.work, "host.err"), "utf8");

export default {
  // A weekly Teams meeting of a Berlin calendar, first held before the last change of the clocks
  // (a series repeated in UTC would come an hour off):
  // the hidden app shows itself at start - lead, the line counts down, and "Join" opens the link.
  async feed_weekly_berlin_meeting_surfaces() {
    const lead = 1;
    // A whole minute that is lead + 20 to 80 s away: time to load, fetch and hand it to the host.
    const start = Math.ceil((Date.now() + lead * MINUTE + 20_000) / MINUTE) * MINUTE;
    const due = start - lead * MINUTE;
    const path = `/${secret()}/team.ics`;
    const uid = "team-weekly@onvela.test";
    const server = await feedServer({ [path]: weeklyTeamsFeed(uid, "Team sync", start, weeksAcrossAChange(start)) });
    try {
      const home = S.newUser();
      const browser = S.standInBrowser(home);
      S.seedSettings(home, { autoSurfaceLeadMinutes: lead, calendarFeeds: [`https://calendar.onvela.test${path}`] });
      S.startHost(home);
      const page = await S.bridgedPage();
      assert.equal(S.shownWindow(), null, "an onboarded user's app starts hidden");
      const known = await S.waitFor(
        "the host to know today's occurrence",
        async () => (await hostMeetings(page)).find((m) => m.link === TEAMS),
        Math.max(5000, due - Date.now() - 3000),
      );
      const id = `${uid}/${new Date(start).toISOString().replace(/[-:]/g, "").replace(/\.\d+/, "")}`;
      assert.deepEqual(
        { id: known.id, title: known.title, start: known.start, end: known.end },
        { id, title: "Team sync", start, end: start + 30 * MINUTE },
        "today's occurrence at the Berlin wall-clock time of its series",
      );
      assert.ok(server.asked[path] >= 1, "the feed was fetched from its own address");

      // Not shown before its minute: polled until a second before start - lead.
      await S.waitFor(
        "a second before start - lead",
        () => {
          assert.equal(S.shownWindow(), null, `shown ${(due - Date.now()) / 1000} s before start - lead`);
          return Date.now() >= due - 1000;
        },
        due - Date.now() + 2000,
        100,
      );
      await S.waitFor("the window to show by itself", S.shownWindow, due + 5000 - Date.now(), 100);
      const late = (Date.now() - due) / 1000;
      console.log(`the window mapped ${late.toFixed(1)} s after start - lead`);
      assert.ok(late >= -1 && late <= 5, `mapped ${late} s after start - lead`);

      const text = await S.waitFor("the meeting line", () => lineText(page), 5000);
      assert.equal(text, "Team sync · in 1 min");
      await S.realClick(page, ".meet-line button.btn.accent");
      const opened = await S.waitFor("the stand-in browser to be handed the link", () => browser.opened()[0], 10000);
      assert.equal(opened, TEAMS);
      await S.waitFor("the popover to hide after Join", () => !S.shownWindow(), 10000);
      assert.ok(!hostErr().includes(path), "the feed's address in no line the host wrote");
    } finally {
      await server.close();
    }
  },

  // One address answers, then fails: its row says why and its meeting is kept, also across the page
  // resting while hidden. Another is too large, an http:// address is refused at "Add", and the
  // secret parts of the addresses reach neither the host's log nor the copied report.
  async feed_errors_and_last_good_copy() {
    const team = `/${secret()}/team.ics`;
    const huge = `/${secret()}/huge.ics`;
    const start = Date.now() + 3 * 60 * MINUTE;
    const routes = { [team]: weeklyTeamsFeed("kept@onvela.test", "Kept sync", start, 2), [huge]: "big" };
    const server = await feedServer(routes);
    try {
      const home = S.newUser();
      const feeds = [team, huge].map((p) => `https://calendar.onvela.test${p}`);
      S.seedSettings(home, { calendarFeeds: feeds });
      const host = S.startHost(home, { env: { ONVELA_REST_AFTER_SECONDS: "2" } });
      let page = await S.bridgedPage();
      const kept = (p) => hostMeetings(p).then((list) => list.find((m) => m.title === "Kept sync" && m.link === TEAMS));
      await S.waitFor("the host to know the feed's meeting", () => kept(page), 20000);

      // From now on the address fails; a hidden page rests and reads its addresses again when shown.
      routes[team] = 404;
      await S.waitFor("the hidden page to rest", () => webProcesses(host.child.pid).length === 0, 20000);
      page.close();
      const before = server.asked[team];
      await showBySecondLaunch(home);
      page = await S.bridgedPage(15000);
      await S.waitFor("the failing address to be asked again", () => server.asked[team] > before, 15000);

      await S.realClick(page, 'button[aria-label="Settings"]');
      const rows = await S.waitFor(
        "both rows to say why",
        async () => {
          const r = await feedRows(page);
          return r.length === 2 && r.every(([, state]) => state.startsWith("Couldn't load: ")) && r;
        },
        15000,
      );
      assert.deepEqual(rows, [
        ["calendar.onvela.test…", "Couldn't load: HTTP 404"],
        ["calendar.onvela.test…", "Couldn't load: It is larger than 10 MB."],
      ]);
      assert.ok(await kept(page), "the meeting of the last good copy is still known to the host");

      // An http:// address, typed and added with real keys and clicks, is refused and not kept.
      await S.realClick(page, "input.feed-input");
      S.xdotool("type", "--delay", "5", "http://calendar.onvela.test/plain.ics");
      await S.waitFor("the address in the field", () =>
        page.eval(`document.querySelector("input.feed-input").value === "http://calendar.onvela.test/plain.ics"`),
      );
      await S.realClick(page, '[data-row="feed-add"] button[type="submit"]');
      const refusal = await S.waitFor("the refusal", () =>
        page.eval(`document.querySelector("#feed-error")?.textContent ?? null`),
      );
      assert.equal(refusal, "Use an https:// or webcal:// address.");
      assert.equal((await feedRows(page)).length, 2, "no row added");
      assert.deepEqual(S.readSettings(home).calendarFeeds, feeds, "settings.json keeps the two addresses");

      // The report, copied with a real click from the preflight view.
      await S.realClick(page, 'button[aria-label="Settings"]');
      await S.waitFor("the preflight view", () => page.eval(`document.querySelector(".report-btn") !== null`));
      await S.realClick(page, ".report-btn");
      const report = await S.waitFor("the report on the clipboard", () => {
        const text = S.clipboardText();
        return text?.includes("Camera") && text;
      }, 10000);
      const log = hostErr();
      for (const p of [team, huge]) {
        const token = p.split("/")[1];
        assert.ok(!report.includes(token), `no secret address in the report:\n${report}`);
        const line = log.split("\n").find((l) => l.includes(token));
        assert.equal(line, undefined, "no secret address in the host's stderr");
      }
      page.close();
    } finally {
      await server.close();
    }
  },
};
