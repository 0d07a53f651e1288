// Browser tests of the built page: node e2e/run.mjs (page/dist must exist; `make build` makes it).
import assert from "node:assert/strict";
import { cpSync, existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { artefactDir, hostCalls, launch, runCases, sendHostEvent, serve, waitForCall } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const dist = join(here, "..", "dist");
if (!existsSync(join(dist, "index.html"))) {
  console.error("page/dist/index.html is missing: build the page first (npm run build)");
  process.exit(2);
}

const ONBOARDED = { "settings.json": { settings: { onboarded: true } } };
const windowCalls = async (page) =>
  (await hostCalls(page)).map((c) => c.cmd).filter((c) => c === "window.show" || c === "window.set_focus");
const view = (page, name) => page.waitForSelector(`.app-shell[data-view="${name}"]`);

const cases = [
  [
    "a first start shows and focuses the window on onboarding",
    async ({ open, origin }) => {
      const { page } = await open();
      await page.goto(origin);
      await view(page, "onboarding");
      await waitForCall(page, "window.set_focus");
      assert.deepEqual(await windowCalls(page), ["window.show", "window.set_focus"]);
      await waitForCall(page, "set_global_shortcut", { accelerator: "CmdOrCtrl+Shift+G" });
      assert.equal(await page.locator("[aria-label=Settings]").count(), 0);
    },
  ],
  [
    "an onboarded start stays hidden; run-preflight runs the checks and sends checking to the tray",
    async ({ open, origin }) => {
      const { page } = await open({ files: ONBOARDED });
      await page.goto(origin);
      await view(page, "preflight");
      await waitForCall(page, "set_global_shortcut");
      await sendHostEvent(page, "open-settings");
      await view(page, "settings");
      await sendHostEvent(page, "run-preflight");
      await view(page, "preflight");
      await waitForCall(page, "set_tray_state", { state: "checking" });
      assert.equal(await page.locator(".cards > .card").count(), 5);
      // The network check answers from the routed probes; its card shows the verdict.
      await page.waitForSelector('.card[data-check="network"]:not([data-state="checking"]):not([data-state="idle"])');
      assert.deepEqual(await windowCalls(page), []);
    },
  ],
  [
    "open-settings and run-preflight work from onboarding",
    async ({ open, origin }) => {
      const { page } = await open();
      await page.goto(origin);
      await view(page, "onboarding");
      await sendHostEvent(page, "open-settings");
      await view(page, "settings");
      await page.getByLabel("Back").click();
      await view(page, "preflight");
      await sendHostEvent(page, "open-settings");
      await view(page, "settings");
      await sendHostEvent(page, "run-preflight");
      await view(page, "preflight");
      await waitForCall(page, "set_tray_state", { state: "checking" });
    },
  ],
  [
    "finishing onboarding is saved through the store and survives a restart",
    async ({ open, origin }) => {
      const { page } = await open();
      await page.goto(origin);
      await view(page, "onboarding");
      for (const pane of ["camera", "microphone"]) {
        await page.locator(`.perm-card[data-perm="${pane}"]`).getByRole("button", { name: "Allow" }).click();
      }
      await page.getByText("Run my first check").click();
      await view(page, "preflight");
      await waitForCall(page, "store.save");
      const set = (await hostCalls(page, "store.set")).at(-1).args;
      assert.equal(set.key, "settings");
      assert.equal(set.value.onboarded, true);
      const files = await page.evaluate(() => window.__ipc.files);
      assert.equal(files["settings.json"].settings.onboarded, true);

      const { page: again } = await open({ files });
      await again.goto(origin);
      await view(again, "preflight");
      assert.deepEqual(await windowCalls(again), []);
    },
  ],
  [
    "the theme follows the system while set to system, and not otherwise",
    async ({ open, origin }) => {
      const { page } = await open({ files: ONBOARDED });
      await page.emulateMedia({ colorScheme: "dark" });
      await page.goto(origin);
      await view(page, "preflight");
      const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
      assert.equal(await theme(), "dark");
      await page.emulateMedia({ colorScheme: "light" });
      await page.waitForFunction(() => document.documentElement.dataset.theme === "light");

      const { page: fixed } = await open({
        files: { "settings.json": { settings: { onboarded: true, theme: "light" } } },
      });
      await fixed.emulateMedia({ colorScheme: "dark" });
      await fixed.goto(origin);
      await view(fixed, "preflight");
      await waitForCall(fixed, "set_global_shortcut");
      assert.equal(await fixed.evaluate(() => document.documentElement.dataset.theme), "light");
    },
  ],
  [
    "an expandable card opens by click and by keyboard, one at a time",
    async ({ open, origin }) => {
      const { page } = await open({ files: ONBOARDED });
      await page.goto(origin);
      await view(page, "preflight");
      const expandable = page.locator(".cards > .card.expandable");
      await expandable.first().waitFor();
      const first = expandable.first();
      await first.click({ position: { x: 20, y: 20 } });
      await page.waitForSelector(".cards > .card.expanded");
      assert.equal(await page.locator(".cards > .card.expanded").count(), 1);
      await first.locator(".c-head").focus();
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => !document.querySelector(".cards > .card.expanded"));
      await page.keyboard.press(" ");
      await page.waitForSelector(".cards > .card.expanded");
    },
  ],
  [
    "taking the last tests plays the takeover once; the nudge's dismiss is saved",
    async ({ open, origin }) => {
      const { page } = await open({ files: ONBOARDED });
      await page.goto(origin);
      await view(page, "preflight");
      const card = (id) => page.locator(`.card[data-check="${id}"]`);
      const expand = async (id) => {
        if (!(await card(id).evaluate((el) => el.classList.contains("expanded")))) {
          await card(id).locator(".c-title").click();
        }
        await page.waitForSelector(`.card[data-check="${id}"].expanded`);
      };
      await page.waitForSelector('.card[data-check="mic"][data-state="untested"]', { timeout: 30000 });
      await expand("mic");
      await card("mic").getByRole("button", { name: "Say something", exact: true }).click();
      await page.waitForSelector('.card[data-check="mic"]:not([data-state="untested"]):not([data-state="checking"])', {
        timeout: 30000,
      });
      await expand("speaker");
      await card("speaker").getByRole("button", { name: "Play test tone" }).click();
      // Record every state of the takeover, so the short fade-out phase cannot be missed.
      await page.evaluate(() => {
        window.__takeover = [];
        const note = () => {
          const t = document.querySelector(".takeover");
          const now = t ? t.className : "none";
          if (window.__takeover.at(-1) !== now) window.__takeover.push(now);
        };
        new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true });
      });
      await card("speaker").getByRole("button", { name: "Yes", exact: true }).click();
      const shell = page.locator(".app-shell");
      await page.waitForFunction(
        () => ["ready", "notes"].includes(document.querySelector(".app-shell").dataset.app),
        null,
        {
          timeout: 30000,
        },
      );
      await page.waitForSelector(".takeover:not(.out)");
      assert.match(await page.locator(".takeover .hero-word").innerText(), /READY/);
      await page.screenshot({ path: join(artefactDir(here), "takeover.png") });
      await page.waitForSelector(".takeover", { state: "detached" });
      assert.deepEqual(
        await page.evaluate(() => window.__takeover.filter((c) => c.startsWith("takeover") || c === "none").slice(-3)),
        ["takeover", "takeover out", "none"],
      );
      assert.ok(["ready", "notes"].includes(await shell.getAttribute("data-app")));

      await page.getByLabel("Dismiss").click();
      await waitForCall(page, "store.save");
      const saved = await page.evaluate(() => window.__ipc.files["settings.json"].settings);
      assert.equal(saved.hushPanelNudgeDismissed, true);
      assert.equal(await page.locator(".hp-nudge").count(), 0);
    },
  ],
  [
    "ring sizes, the halo's reach and the cards' staggered entrances come from the style sheets",
    async ({ open, origin }) => {
      const { page } = await open({ files: ONBOARDED });
      await page.goto(origin);
      await view(page, "preflight");
      // Laid-out sizes, before the halo's resting scale-down.
      const box = (sel) =>
        page.evaluate((s) => {
          const style = getComputedStyle(document.querySelector(s));
          return [style.width, style.height].map((v) => Math.round(parseFloat(v) * 10) / 10);
        }, sel);
      assert.deepEqual(await box(".hero-light .hero-ring"), [46, 46]);
      // 0.35 of the ring's size past the box on every side.
      assert.deepEqual(await box(".hero-light .hr-bloom"), [78.2, 78.2]);
      const delays = await page.$$eval(".cards > .card", (cards) =>
        cards.map((c) => getComputedStyle(c).animationDelay),
      );
      assert.deepEqual(delays, ["0s", "0.07s", "0.14s", "0.21s", "0.28s"]);
    },
  ],
  [
    "screenshots of the preflight view in both themes",
    async ({ open, origin }) => {
      const dir = artefactDir(here);
      for (const theme of ["dark", "light"]) {
        const { page } = await open({ files: { "settings.json": { settings: { onboarded: true, theme } } } });
        await page.goto(origin);
        await view(page, "preflight");
        await page.waitForFunction((t) => document.documentElement.dataset.theme === t, theme);
        await page.screenshot({ path: join(dir, `preflight-${theme}.png`) });
      }
    },
  ],
];

// Serve a snapshot, so a rebuild of page/dist during the run cannot pull files away mid-test.
const snapshot = mkdtempSync(join(tmpdir(), "onvela-dist-"));
cpSync(dist, snapshot, { recursive: true });
const { server, origin } = await serve(snapshot);
const browser = await launch(process.env.CHROMIUM || "/usr/bin/chromium");
let failed = 1;
try {
  console.log(`page e2e: ${cases.length} cases against ${origin}`);
  failed = await runCases(cases, { context: browser.context, origin });
  // Further case files (name.e2e.mjs) bring their own browsers and return their failure count.
  for (const name of readdirSync(here)
    .filter((n) => n.endsWith(".e2e.mjs"))
    .sort()) {
    const more = await import(pathToFileURL(join(here, name)).href);
    failed += await more.default({ origin });
  }
} finally {
  await browser.close();
  server.close();
  rmSync(snapshot, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
