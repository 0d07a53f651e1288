// Soak of the built page in chromium with fake devices: many consecutive full runs (run-preflight
// host events, each waiting for the automatic verdicts), the page hidden and shown between some
// of them. No more than one audio context may be open at a time, and none once hidden; afterwards
// no media track may be live, and the JS heap (garbage collected, measured after a warm-up) may not
// have grown by more than 10 %.
// Usage: node e2e/soak.mjs [runs]   (default 300; `make soak`; ctest runs a short one)
import { cpSync, existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { launch, openPage, sendHostEvent, serve } from "./harness.mjs";

const runs = Number(process.argv[2] || 300);
const HIDE_EVERY = 5;
const MAX_HEAP_GROWTH = 0.1;
const here = dirname(fileURLToPath(import.meta.url));
const dist = join(here, "..", "dist");
if (!existsSync(join(dist, "index.html"))) {
  console.error("page/dist/index.html is missing: build the page first (npm run build)");
  process.exit(2);
}

/** Before any page script: count audio contexts, keep those and the tracks still live, and a visibility switch. */
function instrument() {
  const soak = { contexts: 0, open: [], opened: 0, live: [] };
  window.__soak = soak;
  const Base = window.AudioContext;
  window.AudioContext = class extends Base {
    constructor(...args) {
      super(...args);
      soak.contexts++;
      soak.open = soak.open.filter((c) => c.state !== "closed").concat(this);
    }
  };
  const md = navigator.mediaDevices;
  const gum = md.getUserMedia.bind(md);
  md.getUserMedia = async (constraints) => {
    const stream = await gum(constraints);
    soak.opened += stream.getTracks().length;
    // Ended tracks are dropped here, so the record itself cannot grow the heap.
    soak.live = soak.live.filter((t) => t.readyState === "live").concat(stream.getTracks());
    return stream;
  };
  let hidden = false;
  Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
  Object.defineProperty(document, "visibilityState", {
    configurable: true,
    get: () => (hidden ? "hidden" : "visible"),
  });
  window.__setHidden = (flag) => {
    hidden = flag;
    document.dispatchEvent(new Event("visibilitychange"));
  };
}

const liveTracks = (page) => page.evaluate(() => window.__soak.live.filter((t) => t.readyState === "live").length);
const openContexts = (page) => page.evaluate(() => window.__soak.open.filter((c) => c.state !== "closed").length);
/** Hidden, the page lets go of every track and audio context. */
const letGoWhenHidden = (page) =>
  page.waitForFunction(
    () =>
      window.__soak.live.every((t) => t.readyState === "ended") &&
      window.__soak.open.every((c) => c.state === "closed"),
    null,
    { timeout: 5000 },
  );

/** One full run: run-preflight, then wait until every check has left "checking" and the tray agrees. */
async function fullRun(page) {
  await page.evaluate(() => (window.__ipc.calls.length = 0)); // the fake host's record stays small
  await sendHostEvent(page, "run-preflight");
  await page.waitForFunction(
    () => {
      const tray = window.__ipc.calls.filter((c) => c.cmd === "set_tray_state").map((c) => c.args.state);
      const cards = [...document.querySelectorAll(".cards > .card")];
      return (
        tray[0] === "checking" &&
        tray.at(-1) !== "checking" &&
        cards.length === 5 &&
        cards.every((c) => !["checking", "idle"].includes(c.dataset.state))
      );
    },
    null,
    { timeout: 30000, polling: 50 },
  );
}

/** The JS heap after forced collections, and the browser's own object heap beside it. */
async function heapUsage(cdp) {
  for (let i = 0; i < 3; i++) await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize, embedderHeapUsedSize } = await cdp.send("Runtime.getHeapUsage");
  return { js: usedSize, embedder: embedderHeapUsedSize ?? 0 };
}
const mb = (bytes) => `${(bytes / 1e6).toFixed(2)} MB`;
const pct = (from, to) => `${(((to - from) / from) * 100).toFixed(1)} %`;

async function soak(context, origin) {
  const { page, errors } = await openPage(context, origin, {
    files: { "settings.json": { settings: { onboarded: true } } },
  });
  await page.addInitScript(instrument);
  await page.goto(origin);
  await page.waitForSelector('.app-shell[data-view="preflight"]');
  const cdp = await context.newCDPSession(page);
  // The JIT keeps adding optimised code for the first few dozen runs; measure after it settles.
  const warmUp = runs >= 100 ? 50 : Math.max(1, Math.floor(runs / 2));
  let baseline = null;
  let hides = 0;
  let maxLive = 0;
  let maxContexts = 0;
  const started = Date.now();
  for (let run = 1; run <= runs; run++) {
    await fullRun(page);
    maxLive = Math.max(maxLive, await liveTracks(page));
    maxContexts = Math.max(maxContexts, await openContexts(page));
    if (run === warmUp) baseline = await heapUsage(cdp);
    if (run % HIDE_EVERY === 0 && run < runs) {
      hides++;
      await page.evaluate(() => window.__setHidden(true));
      await letGoWhenHidden(page);
      await page.evaluate(() => window.__setHidden(false));
    }
    if (run % 50 === 0) console.log(`  ${run} runs, ${Math.round((Date.now() - started) / 1000)} s`);
  }
  const final = await heapUsage(cdp);
  await page.evaluate(() => window.__setHidden(true));
  await letGoWhenHidden(page).catch(() => {});
  const left = await liveTracks(page);
  const leftContexts = await openContexts(page);
  const { contexts, opened } = await page.evaluate(() => window.__soak);
  const growth = (final.js - baseline.js) / baseline.js;
  const seconds = Math.round((Date.now() - started) / 1000);
  console.log(
    `soak: ${runs} full runs in ${seconds} s, hidden and shown ${hides} times; ${opened} tracks opened, ` +
      `at most ${maxLive} live at a run's end, ${left} live after hiding; ${contexts} audio context(s) made, ` +
      `at most ${maxContexts} open at a run's end, ${leftContexts} after hiding; ` +
      `JS heap ${mb(baseline.js)} after ${warmUp} runs -> ${mb(final.js)} (${pct(baseline.js, final.js)}); ` +
      `browser object heap ${mb(baseline.embedder)} -> ${mb(final.embedder)} (${pct(baseline.embedder, final.embedder)})`,
  );
  const problems = [];
  if (left !== 0) problems.push(`${left} media tracks still live after hiding`);
  if (maxLive > 2) problems.push(`${maxLive} tracks live at once (one camera and one microphone at most)`);
  if (maxContexts > 1) problems.push(`${maxContexts} audio contexts open at once, expected one at most`);
  if (leftContexts !== 0) problems.push(`${leftContexts} audio contexts still open after hiding`);
  if (growth > MAX_HEAP_GROWTH) problems.push(`the JS heap grew by ${(growth * 100).toFixed(1)} %`);
  if (errors.length) problems.push(`page errors: ${errors.join("; ")}`);
  return problems;
}

// Serve a snapshot, so a rebuild of page/dist during the soak cannot pull files away.
const snapshot = mkdtempSync(join(tmpdir(), "onvela-soak-"));
cpSync(dist, snapshot, { recursive: true });
const { server, origin } = await serve(snapshot);
const browser = await launch(process.env.CHROMIUM || "/usr/bin/chromium");
let problems = ["the soak did not finish"];
try {
  problems = await soak(browser.context, origin);
} catch (err) {
  problems = [String(err && err.stack ? err.stack.split("\n").slice(0, 4).join("\n") : err)];
} finally {
  await browser.close();
  server.close();
  rmSync(snapshot, { recursive: true, force: true });
}
for (const p of problems) console.log(`  FAIL  ${p}`);
console.log(problems.length ? "soak failed" : "soak passed");
process.exit(problems.length ? 1 : 0);
