// Bundle sizes: the page's script and style sheet (raw, gzip -9, brotli q11), the fonts apart,
// and the host executable stripped (a stripped copy; the build's own file is left alone).
// Prints "key value" sample lines for report.mjs.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join } from "node:path";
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

const byExt = (ext) => readdirSync(assets).filter((f) => extname(f) === ext).map((f) => join(assets, f));
for (const [key, ext] of [["script", ".js"], ["style", ".css"], ["fonts", ".woff2"]]) {
  const s = sizes(byExt(ext));
  console.log(`bundle.${key} ${s.raw} ${s.gz} ${s.br} ${s.count}`);
}
const pageFiles = readdirSync(dist, { recursive: true }).filter((f) => statSync(join(dist, f)).isFile());
console.log(`bundle.page_total ${pageFiles.reduce((n, f) => n + statSync(join(dist, f)).size, 0)} ${pageFiles.length}`);

const tmp = mkdtempSync(join(tmpdir(), "onvela-bench-strip-"));
try {
  const stripped = join(tmp, "onvela");
  execFileSync("strip", ["-o", stripped, executable]);
  console.log(`bundle.executable ${statSync(stripped).size} ${statSync(executable).size}`);
} finally {
  rmSync(tmp, { recursive: true, force: true });
}
