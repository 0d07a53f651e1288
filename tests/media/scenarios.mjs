// The media scenarios: each one sets up its devices, starts the real host and checks the page.
import calls from "./calls.mjs";
import checks from "./checks.mjs";
import computer from "./computer.mjs";
import engine from "./engine.mjs";
import mute from "./mute.mjs";
import restarts from "./restarts.mjs";
import { stopAll } from "./session.mjs";

const scenarios = { ...checks, ...calls, ...computer, ...mute, ...engine, ...restarts };

const name = process.argv[2];
const body = name.endsWith(".mjs") ? (await import(name)).default : scenarios[name];
if (!body) {
  console.error(`unknown scenario ${name}`);
  process.exit(2);
}
let status = 0;
try {
  await body();
  console.log(`PASS [${name}]`);
} catch (err) {
  console.error(`FAIL [${name}]: ${err.stack ?? err}`);
  status = 1;
} finally {
  await stopAll();
}
process.exit(status);
