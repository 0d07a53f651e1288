// Turns one bridge timing report (from the bench host's bench.json or the floor's stdout) into
// sample lines: node bridge-samples.mjs PREFIX RUN FILE
import { readFileSync } from "node:fs";

const [prefix, run, file] = process.argv.slice(2);
const text = readFileSync(file, "utf8");
// The store file is one JSON document; the floor's stdout has the report on a line of its own.
const parse = (t) => {
  try {
    return JSON.parse(t);
  } catch {
    return null;
  }
};
const json = parse(text) ?? parse(text.split("\n").find((l) => l.startsWith("{")) || "null");
const report = json && "report" in json ? json.report : json;
if (!report || report.error || !report.commands) {
  console.error(`bridge timing failed: ${JSON.stringify(report && report.error ? report.error : text.slice(0, 200))}`);
  process.exit(1);
}
const KEYS = { "store.get": ".store_get", autostart_enabled: ".autostart", ping: "" };
for (const [cmd, { batches }] of Object.entries(report.commands)) {
  for (const b of batches) console.log(`${prefix}${KEYS[cmd] ?? `.${cmd}`} ${b}`);
}
console.log(`${prefix}.run ${run}`);
console.log(`bridge.clock_step ${report.clockStepMs}`);
