// Browser tests of the meetings: a calendar address added in the settings, fetched through the
// fake host and read by the parser chunk, reaches the host's timers; the meeting line's Join opens
// the call and puts the window away. Run by run.mjs, or alone: node e2e/meetings.e2e.mjs.
import assert from "node:assert/strict";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { hostCalls, launch, runCases, sendHostEvent, serve, waitForCall } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const ONBOARDED = { "settings.json": { settings: { onboarded: true } } };
const FEED = "webcal://calendar.example/private-5f3e1d/basic.ics";
const LINK = "https://meet.google.com/abc-defg-hij";
const view = (page, name) => page.waitForSelector(`.app-shell[data-view="${name}"]`);

/** The fake host serves `address` with one meeting ten minutes from the page's now. */
function serveFeed([address, link]) {
  const stamp = (ms) =>
    new Date(ms)
      .toISOString()
      .replace(/\.\d+Z$/, "Z")
      .replace(/[-:]/g, "");
  const start = Math.ceil(Date.now() / 60000) * 60000 + 10 * 60000;
  const body = [
    "BEGIN:VCALENDAR",
    "VERSION:2.0",
    "BEGIN:VEVENT",
    "UID:review@example",
    `DTSTART:${stamp(start)}`,
    `DTEND:${stamp(start + 1800000)}`,
    "SUMMARY:Design review",
    `DESCRIPTION:Join: ${link}`,
    "END:VEVENT",
    "END:VCALENDAR",
  ].join("\r\n");
  window.__fakeFeeds = { [address]: { body } };
  window.__feedStart = start;
}

/** The host knows one meeting starting 90 s from the page's now. */
function hostMeeting(link) {
  const start = Date.now() + 90000;
  window.__fakeMeetings = {
    calendars: 1,
    meetings: [{ id: "standup@example/x", title: "Standup", start, end: start + 900000, link }],
  };
}

const cases = [
  [
    "an address added in the settings is fetched, read, and its meeting handed to the host",
    async ({ open, origin }) => {
      const { page } = await open({ files: ONBOARDED });
      await page.addInitScript(serveFeed, [FEED, LINK]);
      await page.goto(origin);
      await view(page, "preflight");
      // The settings reach the host at the start, before any address exists.
      await waitForCall(page, "set_meetings", { enabled: true, lead_minutes: 2, meetings: [] });
      await sendHostEvent(page, "open-settings");
      await view(page, "settings");
      const field = page.getByPlaceholder("Paste an iCal address");
      await field.fill("http://calendar.example/basic.ics");
      await page.getByRole("button", { name: "Add" }).click();
      await page.getByRole("alert").filter({ hasText: "Use an https:// or webcal:// address." }).waitFor();
      await field.fill(FEED);
      await field.press("Enter");
      await page.waitForFunction(() =>
        window.__ipc.calls.some((c) => c.cmd === "set_meetings" && c.args.meetings.length === 1),
      );
      const handed = (await hostCalls(page, "set_meetings")).at(-1).args;
      const start = await page.evaluate(() => window.__feedStart);
      assert.deepEqual(handed.meetings, [
        {
          id: `review@example/${new Date(start)
            .toISOString()
            .replace(/\.\d+Z$/, "Z")
            .replace(/[-:]/g, "")}`,
          title: "Design review",
          start,
          end: start + 1800000,
          link: LINK,
        },
      ]);
      assert.deepEqual(
        (await hostCalls(page, "fetch_calendar")).map((c) => c.args),
        [{ url: FEED }],
      );
      const row = page.locator('.set-row[data-row="feed"]');
      await row.getByText(/^Updated \d\d:\d\d$/).waitFor();
      assert.equal(await row.locator(".sr-label").textContent(), "calendar.example…");
      assert.ok(!(await page.content()).includes("private-5f3e1d"), "the address is on the page");
      assert.equal(
        await page.locator('.set-row[data-row="local-calendars"]').count(),
        0,
        "a host without calendars of its own still says nothing of them",
      );
    },
  ],
  [
    "the meeting line shows the host's coming meeting; Join opens it, then hides the window",
    async ({ open, origin }) => {
      const { page } = await open({ files: ONBOARDED });
      await page.addInitScript(hostMeeting, LINK);
      await page.goto(origin);
      await view(page, "preflight");
      const line = page.locator(".meet-line");
      await line.getByText("Standup · in 2 min").waitFor();
      const order = await page.$$eval(".meet-line, .gr-head", (els) => els.map((e) => e.className.split(" ")[0]));
      assert.deepEqual(order, ["meet-line", "gr-head"]);
      const before = (await hostCalls(page)).length;
      await line.getByRole("button", { name: "Join" }).click();
      await waitForCall(page, "window.hide");
      const after = (await hostCalls(page)).slice(before).filter((c) => !c.cmd.startsWith("store."));
      const opened = after.findIndex((c) => c.cmd === "open_external_url");
      assert.deepEqual(after[opened].args, { url: LINK });
      assert.ok(opened < after.findIndex((c) => c.cmd === "window.hide"), "hidden before the link was opened");
    },
  ],
];

export default async function runMeetingsCases({ origin, chromium = process.env.CHROMIUM || "/usr/bin/chromium" }) {
  console.log("meetings e2e");
  const browser = await launch(chromium);
  try {
    return await runCases(cases, { context: browser.context, origin });
  } finally {
    await browser.close();
  }
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const { server, origin } = await serve(join(here, "..", "dist"));
  let failed = 1;
  try {
    failed = await runMeetingsCases({ origin });
  } finally {
    server.close();
  }
  process.exit(failed ? 1 : 0);
}
