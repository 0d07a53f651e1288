// Bundle sizes: what the page loads at start, its script and its style sheet (raw, gzip -9,
// brotli q11), then the chunks it loads later and the fonts apart, and the host executable
// stripped (a stripped copy; the build's own file is left alone).
// Prints "key value" sample lines for report.mjs. Usage: bundle.mjs DIST [EXECUTABLE]
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join, relative } from "node:path";
import { brotliCompressSync, constants, gzipSync } from "node:zlib";

const [dist, executable] = process.argv.slice(2);
const assets = join(dist, "assets");

function sizes(files) {
  let raw = 0, gz = 0, br = 0;
  for (const file of files) {
    const body = readFileSync(file);
    raw += body.length;
    gz += gzipSync(body, { level: 9 }).length;
    br += brotliCompressSync(body, {
      params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: body.length },
    }).length;
  }
  return { raw, gz, br, count: files.length };
}

// The document's own references: module scripts, module preloads and style sheets.
const html = readFileSync(join(dist, "index.html"), "utf8");
const attr = (tag, name) => tag.match(new RegExp(`\\s${name}\\s*=\\s*["']?([^"'\\s>]+)`, "i"))?.[1];
const inDist = (url) => join(dist, url.replace(/^\//, "").replace(/[?#].*$/, ""));
const startScripts = [], startStyles = [];
for (const [tag] of html.matchAll(/<(?:script|link)\b[^>]*>/gi)) {
  const rel = attr(tag, "rel")?.toLowerCase();
  if (/^<script/i.test(tag) && attr(tag, "type") === "module" && attr(tag, "src")) startScripts.push(inDist(attr(tag, "src")));
  else if (rel === "modulepreload" && attr(tag, "href")) startScripts.push(inDist(attr(tag, "href")));
  else if (rel === "stylesheet" && attr(tag, "href")) startStyles.push(inDist(attr(tag, "href")));
}

// What those scripts import statically comes with them; an import() call is left for later.
const staticImport = /(?:^|[;}\s])(?:import|export)\s*(?:[^"'`();]*?\bfrom\s*)?["']([^"']+\.js)["']/g;
const loaded = new Set();
const queue = [...startScripts];
while (queue.length > 0) {
  const file = queue.shift();
  if (loaded.has(file)) continue;
  if (!existsSync(file)) throw new Error(`index.html loads ${relative(dist, file)}, which the build lacks`);
  loaded.add(file);
  for (const [, imported] of readFileSync(file, "utf8").matchAll(staticImport)) {
    const target = imported.startsWith("/") ? inDist(imported) : join(dirname(file), imported);
    if (existsSync(target)) queue.push(target);
  }
}
const styles = [...new Set(startStyles)];

const byExt = (...exts) => readdirSync(assets).filter((f) => exts.includes(extname(f))).map((f) => join(assets, f));
const later = byExt(".js", ".css").filter((f) => !loaded.has(f) && !styles.includes(f));
for (const [key, files] of [["script", [...loaded]], ["style", styles], ["lazy", later], ["fonts", byExt(".woff2")]]) {
  const s = sizes(files);
  console.log(`bundle.${key} ${s.raw} ${s.gz} ${s.br} ${s.count}`);
}
const pageFiles = readdirSync(dist, { recursive: true }).filter((f) => statSync(join(dist, f)).isFile());
console.log(`bundle.page_total ${pageFiles.reduce((n, f) => n + statSync(join(dist, f)).size, 0)} ${pageFiles.length}`);

if (executable) {
  const tmp = mkdtempSync(join(tmpdir(), "onvela-bench-strip-"));
  try {
    const stripped = join(tmp, "onvela");
    execFileSync("strip", ["-o", stripped, executable]);
    console.log(`bundle.executable ${statSync(stripped).size} ${statSync(executable).size}`);
  } finally {
    rmSync(tmp, { recursive: true, force: true });
  }
}
