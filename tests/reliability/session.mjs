// Runs a test driver inside a private X server and session bus with throwaway HOME and XDG dirs
// (as tests/integration/run_host.sh does), and starts, watches and stops host processes there.
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, chmodSync, openSync, closeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

/** Re-runs the calling script under xvfb-run + dbus-run-session; returns the temp dir inside. */
export function enterPrivateSession(script, args, limitSeconds) {
  if (process.env.ONVELA_IT_INNER) return process.env.ONVELA_IT_TMP;
  const tmp = mkdtempSync(join(tmpdir(), "onvela-rel-"));
  for (const d of ["home", "config", "cache", "run"]) mkdirSync(join(tmp, d));
  chmodSync(join(tmp, "run"), 0o700);
  const env = {
    ...process.env,
    ONVELA_IT_INNER: "1",
    ONVELA_IT_TMP: tmp,
    HOME: join(tmp, "home"),
    XDG_CONFIG_HOME: join(tmp, "config"),
    XDG_CACHE_HOME: join(tmp, "cache"),
    XDG_RUNTIME_DIR: join(tmp, "run"),
    GDK_BACKEND: "x11",
    NO_AT_BRIDGE: "1",
  };
  const result = spawnSync(
    "timeout",
    ["-k", "5", String(limitSeconds), "xvfb-run", "-a", "-s", "-screen 0 1280x800x24 -nolisten tcp",
     "dbus-run-session", "--", process.execPath, script, ...args],
    { env, stdio: "inherit" },
  );
  rmSync(tmp, { recursive: true, force: true });
  process.exit(result.status ?? 1);
}

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** Polls `test` every `stepMs` until it answers truthy (returned) or `timeoutMs` passes (null). */
export async function waitFor(test, timeoutMs, stepMs = 50) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = test();
    if (value) return value;
    if (Date.now() > end) return null;
    await sleep(stepMs);
  }
}

/**
 * Starts `bin` in its own process group with its data under `dataHome`; stderr goes to `errFile`.
 * The answer's `exited` resolves with the host's exit once it ends.
 */
export function startHost(bin, dataHome, errFile) {
  const err = openSync(errFile, "w");
  const child = spawn(bin, [], {
    detached: true,
    env: { ...process.env, XDG_DATA_HOME: dataHome },
    stdio: ["ignore", "ignore", err],
  });
  closeSync(err);
  const exited = new Promise((done) => child.on("exit", (code, signal) => done({ code, signal })));
  let alive = true;
  exited.then(() => (alive = false));
  return { child, exited, alive: () => alive };
}

/** Ends the host (SIGTERM, then SIGKILL), then whatever it left in its process group. */
export async function stopHost(host, signal = "SIGTERM") {
  if (host.alive()) host.child.kill(signal);
  const ended = await Promise.race([host.exited, sleep(3000).then(() => null)]);
  if (!ended) {
    host.child.kill("SIGKILL");
    await host.exited;
  }
  try {
    process.kill(-host.child.pid, "SIGKILL"); // the web view's helper processes, if any remain
  } catch {
    // the group is already gone
  }
}

/** The visible top-level windows titled Onvela on the private display. */
export function visibleWindows() {
  const r = spawnSync("xdotool", ["search", "--onlyvisible", "--name", "^Onvela$"], { encoding: "utf8" });
  return (r.stdout || "").split("\n").filter(Boolean);
}

/** The pids still in a process group (pgrep -g); empty once every member has ended. */
export function groupMembers(pgid) {
  const r = spawnSync("pgrep", ["-g", String(pgid)], { encoding: "utf8" });
  return (r.stdout || "").split("\n").filter(Boolean);
}
