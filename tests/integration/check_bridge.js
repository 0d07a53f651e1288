// Compares what the bridge fixture page recorded with what the host must answer.
const fs = require("fs");
// Key order is the store's own business: compare objects with sorted keys.
const canon = (v) =>
  v && typeof v === "object" && !Array.isArray(v)
    ? `{${Object.keys(v).sort().map((k) => `${JSON.stringify(k)}:${canon(v[k])}`).join(",")}}`
    : Array.isArray(v)
      ? `[${v.map(canon).join(",")}]`
      : JSON.stringify(v);
const saved = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const r = saved.results || {};
const expected = {
  secure: true,
  origin: "onvela://app",
  quit: { err: "command quit not found" },
  close: { err: "command window.close not allowed" },
  autostart_bad: {
    err: "invalid args `enabled` for command `set_autostart`: expected a boolean, found a string",
  },
  shortcut_none: { ok: null },
  no_args: { ok: r.no_args && typeof r.no_args.ok === "boolean" ? r.no_args.ok : "a boolean" },
  traversal: { err: "store path may not contain `..`" },
  frozen: true,
  raw_text: { id: null, ok: false, error: "malformed command call" },
  raw_object: { id: null, ok: false, error: "store -1 is not open" },
  raw_with_id: { id: 41, ok: false, error: "malformed command call" },
  odd_text: true,
  previous: { previous: { onboarded: true, theme: "dark", futureKey: 42 }, existed: true },
};
let failed = false;
for (const [key, want] of Object.entries(expected)) {
  if (canon(r[key]) !== canon(want)) {
    console.error(`${key}: got ${JSON.stringify(r[key])}, want ${JSON.stringify(want)}`);
    failed = true;
  }
}
// The network record keeps its key order; each camera call gets its own boolean.
if (!r.network || JSON.stringify(Object.keys(r.network.ok || {})) !== '["kind","label"]') {
  console.error(`network: got ${JSON.stringify(r.network)}`);
  failed = true;
}
for (const k of ["camera1", "camera2"]) {
  if (!r[k] || typeof r[k].ok !== "boolean") {
    console.error(`${k}: got ${JSON.stringify(r[k])}`);
    failed = true;
  }
}
// The computer's state, asked on the host's own thread and answered on the UI thread: every key,
// each null or of its own type, whatever this session offers.
const computerTypes = {
  onBattery: "boolean",
  batteryPercent: "number",
  minutesToEmpty: "number",
  powerSaver: "boolean",
  banners: "boolean",
  cpuPressure: "number",
  cpuUse: "number",
};
const computer = r.computer && r.computer.ok;
if (
  !computer ||
  canon(Object.keys(computer).sort()) !== canon(Object.keys(computerTypes).sort()) ||
  Object.entries(computerTypes).some(([k, t]) => computer[k] !== null && typeof computer[k] !== t)
) {
  console.error(`computer: got ${JSON.stringify(r.computer)}`);
  failed = true;
}
if (saved.stayed !== "onvela://app") {
  console.error(`navigation away was not refused: stayed = ${JSON.stringify(saved.stayed)}`);
  failed = true;
}
// The page's own settings survive the fixture's writes untouched.
if (canon(saved.settings) !== canon(expected.previous.previous)) {
  console.error(`settings changed: ${JSON.stringify(saved.settings)}`);
  failed = true;
}
process.exit(failed ? 1 : 0);
