// Turns the bench's raw samples ("key value..." lines) into one line per figure: the ratio against
// the baseline measured in the same run, the raw medians, how many runs each median uses, the target.
import { readFileSync } from "node:fs";

const samples = new Map();
for (const line of readFileSync(process.argv[2], "utf8").split("\n")) {
  const [key, ...values] = line.trim().split(/\s+/);
  if (!key) continue;
  if (!samples.has(key)) samples.set(key, []);
  samples.get(key).push(values);
}
const rows = (key) => samples.get(key) || [];
const col = (key, i = 0) => rows(key).map((v) => Number(v[i])).filter((n) => Number.isFinite(n));

function median(xs) {
  if (!xs.length) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

const fmt = (x, digits = 0) => (Number.isFinite(x) ? x.toFixed(digits) : "n/a");
const ratio = (a, b) => (Number.isFinite(a) && Number.isFinite(b) && b > 0 ? a / b : NaN);
const times = (r) => `${fmt(r, 2)}x`;
const verdict = (ok) => (ok === null ? "n/a" : ok ? "MET" : "MISSED");
const check = (...conds) => (conds.some((c) => !Number.isFinite(c.value)) ? null : conds.every((c) => c.ok(c.value)));
const le = (limit) => ({ ok: (v) => v <= limit });
const lt = (limit) => ({ ok: (v) => v < limit });
const mb = (kb) => fmt(kb / 1024, 1);

function figure(n, name, measured, targets, ok) {
  console.log(`${n} ${name.padEnd(15)} ${measured}  | target ${targets}  ${verdict(ok)}`);
}

// A target against chromium counts only where the bare engine itself meets it: what no program on
// this engine can reach on this machine says nothing of ours. Where it does not, chromium's figure
// stays on the line for information.
function chromiumTarget(value, floorValue, limit) {
  const floorMeets = Number.isFinite(floorValue) ? floorValue < limit : true;
  return floorMeets
    ? { cond: { value, ...lt(limit) }, text: `<${limit.toFixed(2)}x chromium` }
    : { cond: null, text: `chromium for information (the floor is at ${times(floorValue)} of it)` };
}

// Onvela's window is shown by its page once the page has run; chromium maps its app window before
// its page loads, so the like-for-like chromium point is its page's first script. Its first script
// comes as early as the bare engine's window on a fast machine, so start-up is held to the floor
// alone; chromium's figures are shown for information.
function startUp() {
  const [o, f, c, cs] = ["startup.onvela", "startup.floor", "startup.chromium", "timeline.chromium"].map((k) => col(k));
  const [mo, mf, mc, mcs] = [o, f, c, cs].map(median);
  const rf = ratio(mo, mf), rcs = ratio(mo, mcs), rc = ratio(mo, mc);
  figure(1, "start-up", `${times(rf)} floor, ${times(rcs)} chromium's page first script, ${times(rc)} chromium's ` +
    `window map  (exec→window mapped: onvela ${fmt(mo)} ms n=${o.length}, floor ${fmt(mf)} ms n=${f.length}, ` +
    `chromium ${fmt(mc)} ms n=${c.length}; chromium's first script ${fmt(mcs)} ms n=${cs.length})`,
    "≤1.00x floor (chromium for information)", check({ value: rf, ...le(1.0) }));
}

function memory() {
  const m = (k) => col(`pss.${k}`);
  const pairs = [
    ["memory idle", "onvela_hidden", "floor_hidden", 1.0],
    ["memory check", "onvela_check", "floor_visible", 1.0],
  ];
  const chromium = m("chromium");
  for (const [name, mine, floor, limit] of pairs) {
    const [a, b] = [m(mine), m(floor)];
    const rf = ratio(median(a), median(b)), rc = ratio(median(a), median(chromium));
    const vsChromium = chromiumTarget(rc, ratio(median(b), median(chromium)), 0.7);
    figure(2, name, `${times(rf)} floor, ${times(rc)} chromium  (PSS of the tree: onvela ${mb(median(a))} MB ` +
      `n=${a.length}, floor ${mb(median(b))} MB n=${b.length}, chromium ${mb(median(chromium))} MB n=${chromium.length})`,
      `≤${limit.toFixed(2)}x floor, ${vsChromium.text}`,
      check({ value: rf, ...le(limit) }, ...(vsChromium.cond ? [vsChromium.cond] : [])));
  }
  // One long hide per run (the last memory round), after its check; the floor is the hidden one.
  const long = rows("pss.onvela_long_hidden").map((v) => v.map(Number));
  const floor = median(m("floor_hidden"));
  const kb = median(long.map((v) => v[0])), secs = median(long.map((v) => v[1]));
  const rl = ratio(kb, floor);
  const shortened = Number.isFinite(secs) && secs < 300 ? ` — shortened to ${fmt(secs)} s, not the 5 minutes` : "";
  figure(2, "memory long hide", `${times(rl)} floor  (PSS of the tree ${fmt(secs)} s after its Close button, ` +
    `after a check${shortened}: onvela ${mb(kb)} MB n=${long.length}, floor hidden 5 s after start ${mb(floor)} MB)`,
    "≤0.70x floor after 5 minutes hidden", check({ value: rl, ...le(0.7) }));
}

function hotkey() {
  const [mapped, painted, mappedLong, paintedLong] = ["visible", "painted", "visible_long", "painted_long"].map(
    (k) => col(`hotkey.${k}`));
  const [mm, mp] = [median(mapped), median(painted)];
  figure(7, "hotkey", `${times(ratio(mm, 50))} / ${times(ratio(mp, 100))} target  (onboarded, hidden 5 s after ` +
    `start: hotkey→window mapped ${fmt(mm)} ms n=${mapped.length}, →page painted ${fmt(mp)} ms n=${painted.length})`,
    "mapped ≤50 ms, painted ≤100 ms (medians)", check({ value: mm, ...le(50) }, { value: mp, ...le(100) }));
  const ml = median(mappedLong), pl = median(paintedLong);
  figure(7, "hotkey long hide", `${times(ratio(pl, 100))} target  (after the long hide: hotkey→window mapped ` +
    `${fmt(ml)} ms n=${mappedLong.length}, →page painted ${fmt(pl)} ms n=${paintedLong.length})`,
    "painted ≤100 ms", check({ value: pl, ...le(100) }));
}

function idle() {
  const figures = (key) => {
    const [v] = rows(key);
    if (!v) return { pct: NaN, wake: NaN, secs: NaN };
    const [used, voluntary, , secs, perSecond] = v.slice(0, 5).map(Number); // CPU in µs, 1e6 per s
    const threads = (kind) => v.slice(5).filter((t) => t.startsWith(kind)).map((t) => t.slice(2)).join(" ");
    return { pct: (100 * used) / perSecond / secs, wake: voluntary / secs, secs, busiest: threads("w:"), hungriest: threads("c:") };
  };
  const o = figures("idle.onvela"), f = figures("idle.floor");
  figure(3, "idle CPU", `${times(ratio(o.pct, 0.2))} target, ${times(ratio(o.pct, f.pct))} floor  (hidden after a ` +
    `check, ${fmt(o.secs)} s: onvela ${fmt(o.pct, 3)} % of a core, ${fmt(o.wake, 1)} wake-ups/s; floor ` +
    `${fmt(f.pct, 3)} %, ${fmt(f.wake, 1)} wake-ups/s; one window each)`, "<0.2 % of one core",
    check({ value: o.pct, ...lt(0.2) }));
  if (o.busiest) console.log(`  idle wake-ups by thread (name:count over ${fmt(o.secs)} s): onvela ${o.busiest}; floor ${f.busiest}`);
  if (o.hungriest) console.log(`  idle CPU by thread (name:ms): onvela ${o.hungriest}; floor ${f.hungriest}`);
}

function bridge() {
  const all = (key) => rows(key).map(Number);
  const [get, auto, floor] = ["bridge.onvela.store_get", "bridge.onvela.autostart", "bridge.floor"].map(all);
  const runs = (key) => new Set(rows(`${key}.run`).map((v) => v[0])).size;
  const mg = median(get), ma = median(auto), mf = median(floor);
  figure(4, "bridge", `${times(ratio(mg, mf))} floor  (ms per awaited call, median of 50-call batch means, ` +
    `page idle and hidden: store.get ${fmt(mg, 3)}, autostart_enabled ${fmt(ma, 3)}, floor ${fmt(mf, 3)}; ` +
    `${get.length} batches = ${get.length * 50} calls per command over ${runs("bridge.onvela")} runs, floor ` +
    `${runs("bridge.floor")} runs)`, "<0.5 ms per call", check({ value: mg, ...lt(0.5) }, { value: ma, ...lt(0.5) }));
  const [sg, sa] = ["bridge.shown.store_get", "bridge.shown.autostart"].map(all);
  if (sg.length) {
    console.log(`  bridge while shown on onboarding (its ring's breathing dot animates forever): store.get ` +
      `${fmt(median(sg), 3)} ms, autostart_enabled ${fmt(median(sa), 3)} ms per call, ${runs("bridge.shown")} runs`);
  }
}

function bundle() {
  const [js] = rows("bundle.script").map((v) => v.map(Number));
  const [css] = rows("bundle.style").map((v) => v.map(Number));
  const [lazy] = rows("bundle.lazy").map((v) => v.map(Number));
  const [fonts] = rows("bundle.fonts").map((v) => v.map(Number));
  const [exe] = rows("bundle.executable").map((v) => v.map(Number));
  if (!js || !css || !fonts || !exe) return figure(5, "bundle", "not measured", "", null);
  const kb = (b) => fmt(b / 1024, 1);
  const br = js[2] + css[2];
  figure(5, "bundle", `${times(br / 30720)} target script+style, ${times(exe[0] / 3145728)} target executable  ` +
    `(script ${kb(js[0])}/${kb(js[1])}/${kb(js[2])} KB raw/gzip/brotli, style ${kb(css[0])}/${kb(css[1])}/` +
    `${kb(css[2])} KB at start; later ${lazy ? `${kb(lazy[0])}/${kb(lazy[2])} KB raw/brotli in ${lazy[3]} chunks` : "not measured"}, ` +
    `fonts ${kb(fonts[0])} KB in ${fonts[3]} woff2; executable stripped ` +
    `${fmt(exe[0] / 1048576, 2)} MB with the page embedded; one measurement, sizes do not vary)`,
    "script+style <30 KB brotli, executable <3 MB", check({ value: br, ...lt(30720) }, { value: exe[0], ...lt(3145728) }));
}

function verdictTime() {
  const last = col("verdict.last"), opens = col("verdict.mic_open");
  const floor = 2500 + median(opens);
  const per = ["camera", "noise", "network"].map((id) => `${id} ${fmt(median(col(`verdict.${id}`)))}`).join(", ");
  const r = ratio(median(last), floor);
  const listening = median(col("verdict.listening"));
  figure(6, "time to verdict", `${times(r)} floor  (run-preflight→last automatic verdict ${fmt(median(last))} ms ` +
    `n=${last.length} [${per} ms; noise listening from ${fmt(listening)} ms, after the permission gate]; floor ` +
    `2500 ms noise window + ${fmt(median(opens), 1)} ms mic open n=${opens.length})`,
    "≤1.10x floor", check({ value: r, ...le(1.1) }));
}

// Where a first-time start spends its time: the bench host's page marks against the floor's.
function startBreakdown() {
  const t = (key, i) => fmt(median(col(key, i)));
  if (!rows("timeline.onvela").length) return;
  console.log(`  start-up breakdown, ms after exec (medians; bench host n=${rows("timeline.onvela").length}, ` +
    `floor n=${rows("timeline.floor").length}): onvela navigation ${t("timeline.onvela", 0)}, first script ` +
    `${t("timeline.onvela", 1)}, first render ${t("timeline.onvela", 2)}, settings in ${t("timeline.onvela", 4)} ` +
    `(store.load answered in ${fmt(median(col("timeline.onvela", 3)), 1)} ms), window.show sent ` +
    `${t("timeline.onvela", 5)}, mapped ${t("timeline.onvela", 6)}, devices listed ${t("timeline.onvela", 7)}; ` +
    `floor navigation ${t("timeline.floor", 0)}, first script ${t("timeline.floor", 1)}, mapped ${t("timeline.floor", 2)}`);
}

function extras() {
  startBreakdown();
  const first = col("pss.onvela_first");
  if (first.length) console.log(`  onvela first-time start (onboarding shown), PSS 5 s after start: ${mb(median(first))} MB, n=${first.length}`);
  for (const [key] of samples) if (key.startsWith("note.")) console.log(`  ${rows(key).map((v) => v.join(" ")).join("; ")}`);
}

console.log("Onvela bench: ratio against a baseline measured in this run; medians with n = runs behind each");
startUp();
memory();
idle();
bridge();
bundle();
verdictTime();
hotkey();
extras();
