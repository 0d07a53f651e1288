// The media scenarios: each one sets up its devices, starts the real host and checks the page.
import { existsSync } from "node:fs";
import { join } from "node:path";

import calls from "./calls.mjs";
import checks from "./checks.mjs";
import computer from "./computer.mjs";
import engine from "./engine.mjs";
import meetings from "./meetings.mjs";
import meetingsFeed from "./meetings_feed.mjs";
import mute from "./mute.mjs";
import network from "./network.mjs";
import restarts, { WATCHDOG, WATCHDOG_SCENARIOS } from "./restarts.mjs";
import { hostLines, stopAll, work } from "./session.mjs";

const scenarios = { ...checks, ...calls, ...computer, ...mute, ...engine, ...restarts, ...network, ...meetings, ...meetingsFeed };

const name = process.argv[2];
const body = name.endsWith(".mjs") ? (await import(name)).default : scenarios[name];
if (!body) {
  console.error(`unknown scenario ${name}`);
  process.exit(2);
}
let status = 0;
try {
  await body();
  // A page that answers is never ended for not answering.
  if (!WATCHDOG_SCENARIOS.has(name) && existsSync(join(work, "host.err"))) {
    const tripped = hostLines().filter((l) => WATCHDOG.test(l));
    if (tripped.length > 0) throw new Error(`the watchdog ended a page that answered:\n${tripped.join("\n")}`);
  }
  console.log(`PASS [${name}]`);
} catch (err) {
  console.error(`FAIL [${name}]: ${err.stack ?? err}`);
  status = 1;
} finally {
  await stopAll();
}
process.exit(status);
