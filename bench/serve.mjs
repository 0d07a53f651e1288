// Serves the built page on loopback for chromium in app mode; prints the origin, runs until killed.
// index.html gets a first script that reports when it runs (wall clock, ms) to /__first-script;
// each report is appended to MARKS as "first_script_epoch_ms T".
import { appendFileSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize, resolve } from "node:path";

const [root, marks] = process.argv.slice(2);
const base = resolve(root);
const MIME = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
  ".png": "image/png", ".woff2": "font/woff2", ".svg": "image/svg+xml" };
const REPORT = "<script>navigator.sendBeacon('/__first-script?t=' + (performance.timeOrigin + performance.now()))</script>";

const server = createServer((req, res) => {
  const url = new URL(req.url, "http://x");
  if (url.pathname === "/__first-script") {
    appendFileSync(marks, `first_script_epoch_ms ${url.searchParams.get("t")}\n`);
    return res.writeHead(204).end();
  }
  const file = normalize(join(base, url.pathname === "/" ? "index.html" : decodeURIComponent(url.pathname)));
  let body;
  try {
    if (!file.startsWith(base)) throw new Error("outside");
    body = readFileSync(file);
  } catch {
    return res.writeHead(404).end();
  }
  if (file.endsWith("index.html")) body = body.toString().replace("<head>", `<head>${REPORT}`);
  res.writeHead(200, { "content-type": MIME[extname(file)] || "application/octet-stream" }).end(body);
});
server.listen(0, "127.0.0.1", () => console.log(`http://127.0.0.1:${server.address().port}`));
for (const sig of ["SIGTERM", "SIGINT", "SIGHUP"]) process.on(sig, () => server.close(() => process.exit(0)));
