// Browser-test plumbing: a loopback server for page/dist, Debian chromium with fake media
// devices, a fake host bridge per page, and a tiny sequential test runner.
import { mkdtempSync, mkdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";

import { chromium } from "playwright-core";

import { installFakeHost } from "./fake-host.js";

const MIME = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".json": "application/json",
};

/** Serves `root` on 127.0.0.1 at an ephemeral port; answers only files inside it. */
export function serve(root) {
  const base = resolve(root);
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    const file = normalize(join(base, path === "/" ? "index.html" : path));
    let ok = file.startsWith(base);
    try {
      ok = ok && statSync(file).isFile();
    } catch {
      ok = false;
    }
    if (!ok) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": MIME[extname(file)] || "application/octet-stream" });
    res.end(readFileSync(file));
  });
  return new Promise((done) =>
    server.listen(0, "127.0.0.1", () => done({ server, origin: `http://127.0.0.1:${server.address().port}` })),
  );
}

const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--use-fake-device-for-media-stream",
  "--use-fake-ui-for-media-stream",
  "--autoplay-policy=no-user-gesture-required",
];

/** Starts chromium on a fresh profile; the returned close() removes the profile too. */
export async function launch(executablePath = "/usr/bin/chromium", extraArgs = []) {
  const profile = mkdtempSync(join(tmpdir(), "onvela-e2e-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    args: [...CHROMIUM_ARGS, ...extraArgs],
    viewport: { width: 420, height: 660 },
  });
  return {
    context,
    close: async () => {
      await context.close().catch(() => {});
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The network check's timing probes never leave the machine: they are answered here.
async function routeOutside(page, origin) {
  await page.route(
    (url) => url.origin !== origin,
    (route) => {
      const url = route.request().url();
      if (url.includes("generate_204")) return route.fulfill({ status: 204, body: "" });
      if (url.includes("cdn-cgi/trace")) return route.fulfill({ status: 200, body: "ok\n" });
      return route.abort();
    },
  );
}

/** A page with the fake host installed and seeded, not yet navigated. */
export async function openPage(context, origin, seed = {}) {
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  const errors = [];
  page.on("pageerror", (err) => errors.push(String(err)));
  await page.addInitScript(installFakeHost, seed);
  await routeOutside(page, origin);
  return { page, errors };
}

export const hostCalls = (page, cmd) => page.evaluate((c) => window.__ipc.calls.filter((x) => !c || x.cmd === c), cmd);

export const sendHostEvent = (page, event) =>
  page.evaluate(
    (e) => window.dispatchEvent(new CustomEvent("onvela:host-event", { detail: { event: e, payload: null } })),
    event,
  );

/** Waits until the page has called `cmd` with arguments that include every entry of `match`. */
export function waitForCall(page, cmd, match = {}) {
  return page.waitForFunction(
    ([c, m]) =>
      window.__ipc.calls.some(
        (x) => x.cmd === c && Object.entries(m).every(([k, v]) => JSON.stringify(x.args[k]) === JSON.stringify(v)),
      ),
    [cmd, match],
  );
}

export function artefactDir(root) {
  const dir = join(root, "out");
  mkdirSync(dir, { recursive: true });
  return dir;
}

/** Runs the cases one after another, each with its own page; prints a summary, returns failures. */
export async function runCases(cases, { context, origin, timeoutMs = 60000 }) {
  let failed = 0;
  for (const [name, body] of cases) {
    const started = Date.now();
    const pages = [];
    const open = async (seed) => {
      const opened = await openPage(context, origin, seed);
      pages.push(opened);
      return opened;
    };
    let timer;
    try {
      await Promise.race([
        body({ open, origin }),
        new Promise((_, reject) => (timer = setTimeout(() => reject(new Error("timed out")), timeoutMs))),
      ]);
      const errors = pages.flatMap((p) => p.errors);
      if (errors.length) throw new Error(`page errors: ${errors.join("; ")}`);
      console.log(`  ok    ${name} (${Date.now() - started} ms)`);
    } catch (err) {
      failed++;
      console.log(
        `  FAIL  ${name}\n        ${String(err && err.stack ? err.stack : err)
          .split("\n")
          .slice(0, 6)
          .join("\n        ")}`,
      );
    } finally {
      clearTimeout(timer);
      for (const { page } of pages) await page.close().catch(() => {});
    }
  }
  console.log(`\n${cases.length - failed} passed, ${failed} failed, ${cases.length} total`);
  return failed;
}
