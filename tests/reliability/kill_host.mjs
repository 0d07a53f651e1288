// Crash safety with the real host: the saver fixture page saves two settings objects in turn
// through the bridge and the store facility; the host is killed with SIGKILL at a random moment
// while it saves, and settings.json must then hold the old or the new object, whole.
// Usage: node kill_host.mjs <trials> <path-to-onvela_saver_fixture>
import assert from "node:assert/strict";
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import { enterPrivateSession, groupMembers, sleep, startHost, stopHost, waitFor } from "./session.mjs";

const [trialsArg, bin] = process.argv.slice(2);
const trials = Number(trialsArg);
const tmp = enterPrivateSession(fileURLToPath(import.meta.url), [trialsArg, bin], 60 + trials * 12);

const BLOB = 64 * 1024; // each save writes and syncs ~64 KB, so kills land inside saves
const dataHome = join(tmp, "data");
const dir = join(dataHome, "app.onvela.app");
const file = join(dir, "settings.json");
const settingsObject = (tag) => ({ tag, onboarded: true, theme: "dark", blob: tag[0].repeat(BLOB) });
mkdirSync(dir, { recursive: true });
writeFileSync(join(dir, "saver.json"), JSON.stringify({ mode: "loop", blobSize: BLOB }));
writeFileSync(file, JSON.stringify({ settings: settingsObject("seed") }));

const inode = () => {
  try {
    return statSync(file).ino;
  } catch {
    return null;
  }
};

const outcomes = { seed: 0, a: 0, b: 0 };
let midWrite = 0;
let failures = 0;
const started = Date.now();
for (let trial = 1; trial <= trials; trial++) {
  const before = inode();
  const host = startHost(bin, dataHome, join(tmp, "host.err"));
  // Every save renames a fresh file over the old one: a new inode means the page is saving.
  const saving = await waitFor(() => inode() !== before || !host.alive(), 30000, 10);
  if (!saving || !host.alive()) {
    console.error(`trial ${trial}: the host ${host.alive() ? "never saved" : "exited"}: ` +
      readFileSync(join(tmp, "host.err"), "utf8"));
    await stopHost(host, "SIGKILL");
    process.exit(1);
  }
  await sleep(Math.random() * 600);
  host.child.kill("SIGKILL");
  const { signal } = await host.exited;
  const temps = readdirSync(dir).filter((n) => n.startsWith("settings.json.tmp-"));
  if (temps.length) midWrite++;
  try {
    assert.equal(signal, "SIGKILL", "the host ended before it was killed");
    const stored = JSON.parse(readFileSync(file, "utf8")).settings;
    assert.ok(stored && stored.tag in outcomes, `unexpected object ${JSON.stringify(stored)?.slice(0, 80)}`);
    assert.deepEqual(stored, settingsObject(stored.tag));
    assert.deepEqual(readdirSync(dir).filter((n) => n.includes(".corrupt-")), []);
    outcomes[stored.tag]++;
  } catch (err) {
    failures++;
    console.error(`trial ${trial}: ${err.message}`);
  }
  await stopHost(host, "SIGKILL");
  await waitFor(() => groupMembers(host.child.pid).length === 0, 5000);
}
const seconds = ((Date.now() - started) / 1000).toFixed(1);
console.log(
  `${trials} kills of the real host while saving (${seconds} s): ${midWrite} during a write (temp file left); ` +
    `file held seed ${outcomes.seed}, a ${outcomes.a}, b ${outcomes.b}; ${failures} broken`,
);
process.exit(failures ? 1 : 0);
