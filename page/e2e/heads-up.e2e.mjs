// Browser tests of the heads-up line: the fake host's computer_state answer becomes the notes
// above the cards, a run with nothing to say takes them away, the notification row's button
// reaches the host, and the line keeps the 420 px window's layout in both themes.
// Run by run.mjs, or alone: node e2e/heads-up.e2e.mjs (page/dist must exist).
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { artefactDir, launch, runCases, sendHostEvent, serve, waitForCall } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const AXE = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
const settingsWith = (more = {}) => ({ "settings.json": { settings: { onboarded: true, ...more } } });

const BATTERY = "Battery at 12 % — plug in before the call.";
const NOTHING = {
  onBattery: false,
  batteryPercent: 100,
  minutesToEmpty: null,
  powerSaver: false,
  banners: false,
  cpuPressure: 3,
  cpuUse: null,
};
const LOW_BATTERY = { ...NOTHING, onBattery: true, batteryPercent: 12, minutesToEmpty: 95 };
const EVERYTHING = { ...LOW_BATTERY, powerSaver: true, banners: true, cpuPressure: 75 };

/** The preflight view with the fake host answering computer_state with `state`. */
async function preflight(open, origin, state, settings) {
  const { page } = await open({ files: settingsWith(settings) });
  await page.addInitScript((s) => (window.__fakeComputerState = s), state);
  await page.goto(origin);
  await page.waitForSelector('.app-shell[data-view="preflight"]');
  return page;
}

const rows = (page) => page.locator(".heads-up .hu-row .hu-text").allTextContents();

const cases = [
  [
    "a battery at 12 % on battery shows its note; a run with nothing to say takes the line away",
    async ({ open, origin }) => {
      const page = await preflight(open, origin, LOW_BATTERY);
      await page.waitForSelector(".heads-up .hu-row");
      assert.deepEqual(await rows(page), [BATTERY]);
      assert.equal(await page.locator(".heads-up button").count(), 0);

      await page.evaluate((s) => (window.__fakeComputerState = s), NOTHING);
      const asked = await page.evaluate(() => window.__ipc.calls.filter((c) => c.cmd === "computer_state").length);
      await sendHostEvent(page, "run-preflight");
      await page.waitForSelector(".heads-up", { state: "detached" });
      const calls = await page.evaluate(() => window.__ipc.calls.filter((c) => c.cmd === "computer_state"));
      assert.ok(calls.length > asked);
      assert.ok(calls.every((c) => JSON.stringify(c.args) === "{}"));
      assert.equal(await page.locator(".heads-up").count(), 0);
    },
  ],
  [
    "Notification settings is reached by keyboard and asks the host for the notifications pane",
    async ({ open, origin }) => {
      const page = await preflight(open, origin, { ...NOTHING, banners: true });
      const button = page.locator(".heads-up").getByRole("button", { name: "Notification settings" });
      await button.waitFor();
      for (let i = 0; i < 12 && !(await button.evaluate((b) => b === document.activeElement)); i++) {
        await page.keyboard.press("Tab");
      }
      assert.ok(await button.evaluate((b) => b === document.activeElement), "Tab never reached the button");
      await page.keyboard.press("Enter");
      await waitForCall(page, "open_privacy_settings", { pane: "notifications" });
    },
  ],
  [
    "all four notes fit the 420 px window in both themes, readable, with the footer in place",
    async ({ open, origin }) => {
      for (const theme of ["dark", "light"]) {
        const page = await preflight(open, origin, EVERYTHING, { theme });
        await page.emulateMedia({ reducedMotion: "reduce" });
        await page.waitForSelector(".heads-up .hu-row:nth-child(4)");
        await page.waitForFunction((t) => document.documentElement.dataset.theme === t, theme);
        assert.equal((await rows(page)).length, 4);
        const layout = await page.evaluate(() => {
          const box = (sel) => document.querySelector(sel).getBoundingClientRect();
          const inner = document.querySelector(".pop-inner");
          const button = box(".heads-up button");
          const row = document.querySelector(".heads-up button").closest(".hu-row").getBoundingClientRect();
          return {
            sideScroll: inner.scrollWidth - inner.clientWidth,
            lineRight: box(".heads-up").right,
            footRight: box(".gr-foot").right,
            buttonInRow: button.left >= row.left && button.right <= row.right,
            buttonOneLine: button.height <= 30,
          };
        });
        assert.deepEqual(layout.sideScroll, 0, `${theme}: the view scrolls sideways`);
        assert.ok(layout.lineRight <= 420 && layout.footRight <= 420, `${theme}: ${JSON.stringify(layout)}`);
        assert.ok(layout.buttonInRow && layout.buttonOneLine, `${theme}: ${JSON.stringify(layout)}`);
        await page.addScriptTag({ path: AXE });
        const contrast = await page.evaluate(async () => {
          const result = await window.axe.run(".heads-up", { runOnly: ["color-contrast"] });
          return result.violations.flatMap((v) => v.nodes.map((n) => n.failureSummary));
        });
        assert.deepEqual(contrast, [], `${theme}: contrast`);
        await page.screenshot({ path: join(artefactDir(here), `heads-up-${theme}.png`) });
      }
    },
  ],
];

/** Runs the cases in a browser of their own; returns the number of failed cases. */
export default async function runHeadsUpCases({ origin, chromium = process.env.CHROMIUM || "/usr/bin/chromium" }) {
  console.log("heads-up e2e");
  const browser = await launch(chromium);
  try {
    return await runCases(cases, { context: browser.context, origin });
  } finally {
    await browser.close();
  }
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const dist = join(here, "..", "dist");
  const { server, origin } = await serve(dist);
  let failed = 1;
  try {
    failed = await runHeadsUpCases({ origin });
  } finally {
    server.close();
  }
  process.exit(failed ? 1 : 0);
}
