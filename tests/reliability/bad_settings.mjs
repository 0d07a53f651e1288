// Bad settings files with the real app: for each one the app starts, stays up and shows the
// window for a first start (the defaults: not onboarded), keeps a file that does not parse aside
// as settings.json.corrupt-<time> with its bytes intact, and a later change is saved (by the saver
// fixture page, which loads and saves the way the page's settings code does).
// Usage: node bad_settings.mjs <path-to-onvela> <path-to-onvela_saver_fixture>
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import { enterPrivateSession, sleep, startHost, stopHost, visibleWindows, waitFor } from "./session.mjs";

const [app, saver] = process.argv.slice(2);
const tmp = enterPrivateSession(fileURLToPath(import.meta.url), [app, saver], 400);
const isRoot = process.getuid() === 0;
const HUGE = 50 * 1024 * 1024;

// name, how to make the bad file, whether it is set aside, what the saver page reads from it.
const cases = [
  ["empty", (f) => writeFileSync(f, ""), { aside: false, read: "null" }],
  ["truncated", (f) => writeFileSync(f, '{"settings":{"onboarded":true,"theme":"da'), { aside: true, read: "null" }],
  ["not JSON", (f) => writeFileSync(f, Buffer.from("onboarded=true\n\0\xff\xfe", "latin1")), { aside: true, read: "null" }],
  ["top level not an object", (f) => writeFileSync(f, '[{"settings":{"onboarded":true}}]'), { aside: true, read: "null" }],
  ["settings a string", (f) => writeFileSync(f, '{"settings":"onboarded"}'), { aside: false, read: "string" }],
  ["settings an array", (f) => writeFileSync(f, '{"settings":[{"onboarded":true}]}'), { aside: false, read: "array" }],
  ["settings null", (f) => writeFileSync(f, '{"settings":null}'), { aside: false, read: "null" }],
  [
    "huge (50 MB, valid)",
    (f) => writeFileSync(f, `{"settings":{"theme":"dark","futureKey":"${"x".repeat(HUGE)}"}}`),
    { aside: false, read: "object", kept: { futureKey: HUGE } },
  ],
  ["unreadable (a directory)", (f) => mkdirSync(f), { aside: false, loadError: "cannot read settings.json: Is a directory" }],
  [
    "unreadable (chmod 000)",
    (f) => {
      writeFileSync(f, '{"settings":{"onboarded":true}}');
      chmodSync(f, 0o000);
    },
    { aside: false, loadError: "cannot read settings.json: Permission denied", skip: isRoot },
  ],
];

const listing = (dir) => readdirSync(dir).filter((n) => n.startsWith("settings.json")).sort();
const bytesOf = (f) => (statSync(f).isDirectory() ? "<directory>" : readFileSync(f));

async function runApp(bin, dataHome, tag, until) {
  const host = startHost(bin, dataHome, join(tmp, `${tag}.err`));
  const reached = await waitFor(() => until() || !host.alive(), 60000, 100);
  await sleep(1000); // still up a moment later
  const alive = host.alive();
  await stopHost(host);
  const err = readFileSync(join(tmp, `${tag}.err`), "utf8");
  assert.ok(reached && alive, `${tag}: the host ${alive ? "timed out" : "exited"}; stderr: ${err.slice(-400)}`);
}

let failed = 0;
let skipped = 0;
for (const [name, make, want] of cases) {
  if (want.skip) {
    console.log(`  skip  ${name}: running as root, which reads the file whatever its mode; ` +
      "the directory case covers an unreadable file");
    skipped++;
    continue;
  }
  const started = Date.now();
  const dataHome = join(tmp, `data-${name.replace(/\W+/g, "-")}`);
  const dir = join(dataHome, "app.onvela.app");
  const file = join(dir, "settings.json");
  try {
    mkdirSync(dir, { recursive: true });
    make(file);
    const original = bytesOf(file);

    // The real app: starts, stays up and shows the window for a first start.
    await runApp(app, dataHome, "app", () => visibleWindows().length > 0);
    const names = listing(dir);
    if (want.aside) {
      assert.equal(names.length, 1, `expected only the aside file, found ${names}`);
      assert.match(names[0], /^settings\.json\.corrupt-\d+$/);
      assert.ok(readFileSync(join(dir, names[0])).equals(original), "the set-aside bytes changed");
    } else {
      assert.deepEqual(names, ["settings.json"]);
      assert.deepEqual(bytesOf(file), original, "the settings file changed without a user change");
    }

    // A later change: load, read, save a changed object.
    writeFileSync(join(dir, "saver.json"), JSON.stringify({ mode: "once" }));
    await runApp(saver, dataHome, "saver", () => "result" in JSON.parse(readFileSync(join(dir, "saver.json"), "utf8")));
    const result = JSON.parse(readFileSync(join(dir, "saver.json"), "utf8")).result;
    if (want.loadError) {
      assert.deepEqual(result, { loadError: want.loadError });
      assert.deepEqual(bytesOf(file), original, "an unreadable file was touched");
    } else {
      assert.equal(result.kind, want.read);
      assert.equal(result.saveError, null);
      const saved = JSON.parse(readFileSync(file, "utf8")).settings;
      assert.equal(saved.onboarded, true);
      assert.equal(saved.theme, "light");
      for (const [key, length] of Object.entries(want.kept || {})) assert.equal(saved[key]?.length, length, key);
      if (want.aside) {
        const aside = listing(dir).filter((n) => n.includes(".corrupt-"));
        assert.ok(readFileSync(join(dir, aside[0])).equals(original), "the set-aside bytes changed");
      }
    }
    console.log(`  ok    ${name} (${Date.now() - started} ms)`);
  } catch (err) {
    failed++;
    console.log(`  FAIL  ${name}: ${err.message}`);
  } finally {
    if (existsSync(file) && !statSync(file).isDirectory()) chmodSync(file, 0o600);
  }
}
console.log(`\nbad settings files: ${cases.length - failed - skipped} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed ? 1 : 0);
