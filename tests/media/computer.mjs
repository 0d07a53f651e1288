// The heads-up line about the computer itself, in the app's own engine: the host reads a stand-in
// UPower on a private system bus, and the page shows what it says above the cards.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";

import { showBySecondLaunch } from "./checks.mjs";
import * as S from "./session.mjs";

const STAND_INS = join(import.meta.dirname, "..", "probes", "stand_ins");
const LOW_BATTERY = "Battery at 12 % — plug in before the call.";

/** A private bus for the system's services that starts nothing on demand, and its address. */
async function privateSystemBus() {
  const [daemon, address] = await firstLine("/usr/bin/dbus-daemon", [
    `--config-file=${join(STAND_INS, "private-bus.conf")}`,
    `--address=unix:path=${join(S.work, "system_bus")}`,
    "--nofork",
    "--print-address",
  ]);
  return { daemon, address };
}

/** Starts a program in its own process group and waits for its first line of output. */
function firstLine(cmd, args, env = {}) {
  const child = spawn(cmd, args, { detached: true, stdio: ["ignore", "pipe", "ignore"], env: { ...process.env, ...env } });
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`${cmd} printed nothing within 10 s`)), 10000);
    lines.once("line", (line) => {
      clearTimeout(timer);
      resolve([child, line.trim()]);
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`${cmd} ended (${code}) before it was ready`));
    });
  });
}

/** The stand-in UPower daemon with one battery, ready once it owns its name. */
async function upower(address, ...args) {
  const [child, line] = await firstLine("/usr/bin/python3", [join(STAND_INS, "upower.py"), ...args], {
    DBUS_SYSTEM_BUS_ADDRESS: address,
  });
  assert.equal(line, "ready");
  return child;
}

function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    child.once("exit", resolve);
    try {
      process.kill(-child.pid, "SIGTERM");
    } catch {
      resolve();
    }
  });
}

/** The heads-up rows on screen, by note id, with their text. */
function headsUp(page) {
  return page.eval(`(() => {
    const line = document.querySelector(".heads-up");
    if (!line) return null;
    return Object.fromEntries([...line.querySelectorAll(".hu-row")].map((r) => [r.dataset.note, r.querySelector(".hu-text").textContent]));
  })()`);
}

/** The processor pressure the host would report now, in percent (null where the kernel has none). */
function cpuPressure() {
  try {
    const some = readFileSync("/proc/pressure/cpu", "utf8").match(/^some avg10=([\d.]+)/m);
    return some ? Number(some[1]) : null;
  } catch {
    return null;
  }
}

export default {
  // A laptop at 12 % on battery: the note is on screen between the verdict and the cards. On mains
  // at 80 %, shown again, the line is gone.
  async heads_up_battery_from_upower() {
    const bus = await privateSystemBus();
    let daemon = await upower(bus.address, "--percent", "12", "--on-battery");
    try {
      const home = S.newUser();
      S.seedSettings(home);
      const host = S.startHost(home, { env: { DBUS_SYSTEM_BUS_ADDRESS: bus.address } });
      const page = await host.connect();
      await S.waitFor("the page to start", () => page.eval(`document.querySelector(".app-shell") !== null`));
      await showBySecondLaunch(home);
      await S.waitFor("the battery note", async () => (await headsUp(page))?.battery === LOW_BATTERY, 15000);
      const placed = await page.eval(`(() => {
        const line = document.querySelector(".heads-up");
        const before = (a, b) => Boolean(a && b && a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);
        return before(document.querySelector(".gr-head"), line) && before(line, document.querySelector(".cards"));
      })()`);
      assert.ok(placed, "the heads-up line sits below the verdict and above the cards");
      const verdict = await page.eval(`document.querySelector(".head-status").textContent`);
      assert.ok(!verdict.includes("Battery"), "the verdict line is the checks' own");

      await stopChild(daemon);
      daemon = await upower(bus.address, "--percent", "80", "--on-mains");
      // Nothing holds now, unless the machine running the tests is itself busy: then the busy note
      // is right, and the window is shown again once the pressure is down.
      await S.waitFor("a heads-up with nothing to say", async () => {
        await S.realClick(page, '.iconbtn[aria-label="Close"]');
        await S.waitFor("the window to hide", () => !S.shownWindow(), 10000);
        await S.waitFor("a quiet processor", () => (cpuPressure() ?? 0) < 40, 60000, 500);
        await showBySecondLaunch(home);
        const settledLine = await S.waitFor("the line to answer", async () => {
          const rows = await headsUp(page);
          return rows === null || !("battery" in rows) ? { rows } : false;
        }, 10000).catch(() => ({ rows: "battery still shown" }));
        if (settledLine.rows === null) return true;
        assert.notEqual(settledLine.rows, "battery still shown", "the battery note is gone on mains");
        assert.deepEqual(Object.keys(settledLine.rows), ["busy"], `only a busy machine may still be noted: ${JSON.stringify(settledLine.rows)}`);
        return false;
      }, 90000, 0);
      await host.stop();
    } finally {
      await stopChild(daemon);
      await stopChild(bus.daemon);
    }
  },
};
