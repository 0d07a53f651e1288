// The desktop a media scenario runs on: PipeWire with its PulseAudio server, virtual microphones,
// a virtual speaker whose output can be recorded, virtual cameras, and the real host with WebKit's
// remote debugging server so the scenario can read and drive the real page.
import { execFileSync, spawn } from "node:child_process";
import { closeSync, existsSync, mkdirSync, openSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { PageSession } from "./remote-page.mjs";

export const work = process.env.ONVELA_MEDIA_WORK;
const hostBinary = process.env.ONVELA_HOST;
const mockHostBinary = process.env.ONVELA_MOCK_HOST;
const remotePort = Number(process.env.ONVELA_REMOTE_PORT);
const runDir = process.env.XDG_RUNTIME_DIR;
export const RATE = 48000;

const children = new Set();

/** Starts a program in its own process group, so that stopping it takes its helpers along. */
export function start(cmd, args, { log, env } = {}) {
  const fd = log ? openSync(join(work, log), "a") : null;
  const stdio = fd === null ? "ignore" : ["ignore", fd, fd];
  const child = spawn(cmd, args, { detached: true, stdio, env: { ...process.env, ...env } });
  if (fd !== null) closeSync(fd);
  children.add(child);
  child.on("exit", () => children.delete(child));
  return child;
}

/** Ends a started program (and its process group): TERM, then KILL after `graceMs`. */
export async function stop(child, graceMs = 3000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((r) => child.once("exit", r));
  try {
    process.kill(-child.pid, "SIGTERM");
  } catch {
    return;
  }
  const timer = setTimeout(() => {
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {
      // already gone
    }
  }, graceMs);
  await gone;
  clearTimeout(timer);
}

export async function stopAll() {
  await Promise.all([...children].reverse().map((c) => stop(c)));
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls `probe` until it returns a truthy value; throws `what` with the last value on timeout. */
export async function waitFor(what, probe, timeoutMs = 20000, everyMs = 200) {
  const until = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (err) {
      last = err.message;
    }
    if (Date.now() > until) throw new Error(`${what} (last seen: ${JSON.stringify(last)})`);
    await sleep(everyMs);
  }
}

const run = (cmd, args) => execFileSync(cmd, args, { stdio: ["ignore", "pipe", "pipe"] }).toString();
export const pactl = (...args) => run("pactl", args).trim();

/** The last lines of a log this run has written, or a word saying it has none. */
function logTail(log, lines = 15) {
  const file = join(work, log);
  if (!existsSync(file)) return `${log}: none`;
  return `${log}:\n${readFileSync(file, "utf8").trimEnd().split("\n").slice(-lines).join("\n")}`;
}

/**
 * PipeWire, its session manager and its PulseAudio server, answering `pactl info`. The PulseAudio
 * server starts once PipeWire's socket is there; one that still does not answer (seen once on a
 * loaded machine, with nothing but "Connection refused" to show) is started again before the
 * scenario gives up, and the error then carries what the three servers logged.
 */
export async function startAudioServer() {
  const logs = ["pipewire.log", "wireplumber.log", "pipewire-pulse.log"];
  const withLogs = (err) => new Error(`${err.message}\n${logs.map((l) => logTail(l)).join("\n")}`);
  audioServers.push(start("pipewire", [], { log: logs[0] }));
  await waitFor("PipeWire's socket", () => existsSync(join(runDir, "pipewire-0"))).catch((err) => {
    throw withLogs(err);
  });
  audioServers.push(start("wireplumber", [], { log: logs[1] }));
  await startPulseServer(withLogs);
}

/** PipeWire's PulseAudio server; the PULSE_SERVER this run sets, if any, says where it listens. */
async function startPulseServer(withLogs = (err) => err) {
  const at = process.env.PULSE_SERVER?.match(/^unix:(.*)\/pulse\/native$/)?.[1];
  const env = at ? { XDG_RUNTIME_DIR: at, PIPEWIRE_RUNTIME_DIR: runDir } : {};
  for (let attempt = 1; ; attempt++) {
    const pulse = start("pipewire-pulse", [], { log: "pipewire-pulse.log", env });
    try {
      await waitFor("the PulseAudio server of PipeWire", () => pactl("info") !== undefined, 10000);
      audioServers.push(pulse);
      return;
    } catch (err) {
      if (attempt === 2) throw withLogs(err);
      await stop(pulse);
    }
  }
}

/**
 * From now on PipeWire's PulseAudio server listens in a folder of its own, as a server whose
 * socket systemd holds: restarting it leaves nothing new in the runtime folder. Call before
 * startAudioServer; every program started later (the host and pactl too) is told where.
 */
export function pulseServerOutsideTheRuntimeFolder() {
  const at = join(work, "pulse-run");
  mkdirSync(at, { recursive: true, mode: 0o700 });
  process.env.PULSE_SERVER = `unix:${join(at, "pulse", "native")}`;
}

/** Ends PipeWire's PulseAudio server alone and starts it again; the devices it held go with it. */
export async function restartPulseServer() {
  const pulse = audioServers.pop();
  await stop(pulse);
  await startPulseServer();
}

/** The sound servers this run started, in the order they started. */
const audioServers = [];

/**
 * Ends the three sound servers, as a user restarting them does, and starts them again with no
 * devices of this run's own; the devices' feeders end with them.
 */
export async function restartAudioServer() {
  for (const server of audioServers.splice(0).reverse()) await stop(server);
  await startAudioServer();
}

/** Writes a 48 kHz mono WAV with sox; `synth` holds sox's effect arguments. */
export function makeWav(name, synth) {
  const file = join(work, `${name}.wav`);
  if (!existsSync(file)) run("sox", ["-n", "-r", String(RATE), "-c", "1", "-b", "16", file, ...synth]);
  return file;
}

/** A WAV made from `source` through sox's `effects`, e.g. ["gain", "20"]. */
export function derivedWav(name, source, effects) {
  const file = join(work, `${name}.wav`);
  if (!existsSync(file)) run("sox", [source, file, ...effects]);
  return file;
}

/** A spoken sentence, repeated with short pauses, at 48 kHz mono. */
export function speechWav() {
  const file = join(work, "speech.wav");
  if (existsSync(file)) return file;
  const raw = join(work, "speech-raw.wav");
  run("espeak-ng", ["-w", raw, "-s", "150", "Testing one two three. Can you hear me clearly now?"]);
  run("sox", [raw, "-r", String(RATE), "-c", "1", "-b", "16", file, "norm", "-3", "pad", "0", "0.3"]);
  return file;
}

/** Sound-server properties as a module argument: `key=value` pairs, space-separated, quoted. */
function proplist(props) {
  return `"${Object.entries(props).map(([k, v]) => `${k}=${v}`).join(" ")}"`;
}

/**
 * A microphone fed from `wav` in a loop; returns its source name. `properties` are more device
 * properties, e.g. those a Bluetooth headset's microphone carries, and `rate` its sample rate.
 */
export async function virtualMic(name, wav, description = name, properties = {}, rate = RATE) {
  const fifo = join(runDir, `${name}.fifo`);
  pactl(
    "load-module",
    "module-pipe-source",
    `source_name=${name}`,
    `file=${fifo}`,
    "format=s16le",
    `rate=${rate}`,
    "channels=1",
    `source_properties=${proplist({ "device.description": description, ...properties })}`,
  );
  start("bash", [
    "-c",
    `while :; do sox -q "$0" -t raw -r ${rate} -c 1 -b 16 -e signed-integer - || exit; done >"$1"`,
    wav,
    fifo,
  ]);
  await waitFor(`source ${name}`, () => pactl("list", "short", "sources").includes(name));
  return name;
}

export function setDefaultSource(name) {
  pactl("set-default-source", name);
}

/** A speaker that plays into nothing; what reaches it can be recorded from its monitor. */
export async function virtualSpeaker(name = "virt_speaker", description = "Virtual_Speaker") {
  pactl("load-module", "module-null-sink", `sink_name=${name}`, `sink_properties=device.description=${description}`);
  await waitFor(`sink ${name}`, () => pactl("list", "short", "sinks").includes(name));
  // Right after loading, the server may not take the new sink as the default yet.
  await waitFor(`sink ${name} as the default`, () => {
    pactl("set-default-sink", name);
    return true;
  });
  return name;
}

/** A microphone that hears what `sink` plays, as a laptop's microphone hears its speakers. */
export async function micHearingSpeaker(name, sink = "virt_speaker", description = "Virtual_Mic") {
  pactl(
    "load-module",
    "module-remap-source",
    `source_name=${name}`,
    `master=${sink}.monitor`,
    `source_properties=${proplist({ "device.description": description })}`,
  );
  await waitFor(`source ${name}`, () => pactl("list", "short", "sources").includes(name));
  return name;
}

/** The text on the display's clipboard, or null when nobody holds it. */
export function clipboardText() {
  try {
    return execFileSync("xclip", ["-o", "-selection", "clipboard"], { timeout: 5000 }).toString();
  } catch {
    return null;
  }
}

function samplesOf(file) {
  const buf = existsSync(file) ? readFileSync(file) : Buffer.alloc(0);
  const samples = new Float32Array(Math.floor(buf.length / 2));
  for (let i = 0; i < samples.length; i++) samples[i] = buf.readInt16LE(2 * i) / 32768;
  return samples;
}

/**
 * Records the speaker's monitor until the returned function is called; resolves to samples. The
 * function's `sofar()` reads what has been recorded up to now, while recording goes on. Resolves
 * once the recorder has written its first samples, so that nothing played afterwards is missed
 * while it is still connecting (on a loaded machine that took long enough to miss a chime).
 */
export async function recordSpeaker(sink = "virt_speaker") {
  const file = join(work, `rec-${Date.now()}.raw`);
  const child = start("parecord", [
    "--raw",
    "--format=s16le",
    `--rate=${RATE}`,
    "--channels=1",
    "--latency-msec=20",
    "-d",
    `${sink}.monitor`,
    file,
  ]);
  const finish = async () => {
    await sleep(300); // what was played last is still on its way through the graph
    await stop(child);
    return samplesOf(file);
  };
  finish.sofar = () => samplesOf(file);
  await waitFor("the recording of the speaker to start", () => finish.sofar().length > 0, 10000);
  return finish;
}

/**
 * A camera on PipeWire from GStreamer's test source. `pattern` is videotestsrc's (smpte, black…);
 * `frames: false` gives a camera that is listed and opens but never delivers a picture.
 */
export async function virtualCamera(name, { pattern = "smpte", frames = true } = {}) {
  const caps = "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1";
  // Without frames, the caps still reach PipeWire (so the camera is listed and opens) and every
  // picture is dropped. The leaky queue keeps the source running while no consumer takes
  // pictures (between two opens), so the next consumer is served too.
  const drop = frames ? "" : " ! valve drop=true drop-mode=forward-sticky-events";
  const pipeline = `videotestsrc is-live=true pattern=${pattern} ! ${caps}${drop} ! queue leaky=downstream max-size-buffers=2 ! pipewiresink mode=provide client-name=${name} stream-properties="props,media.class=Video/Source,media.role=Camera,node.description=${name}"`;
  const child = start("bash", ["-c", `exec gst-launch-1.0 -q ${pipeline}`], { log: `${name}.log` });
  await waitFor(`camera ${name} on PipeWire`, () => run("pw-cli", ["ls", "Node"]).includes(name));
  cameras.set(name, child);
  return child;
}

const cameras = new Map();

/** Ends the camera `name`, as a camera that is unplugged: its node leaves PipeWire. */
export async function stopCamera(name) {
  await stop(cameras.get(name));
  cameras.delete(name);
  await waitFor(`camera ${name} off PipeWire`, () => !run("pw-cli", ["ls", "Node"]).includes(name));
}

/** The settings file of a user who finished onboarding, with `extra` settings. */
export function seedSettings(home, extra = {}) {
  const dir = join(home, "data", "app.onvela.app");
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "settings.json"), JSON.stringify({ settings: { onboarded: true, ...extra } }));
}

export function readSettings(home) {
  return JSON.parse(readFileSync(join(home, "data", "app.onvela.app", "settings.json"), "utf8")).settings;
}

/** A throwaway user: HOME and XDG folders under the run's work folder. */
export function newUser(name = "user") {
  const home = join(work, name);
  for (const d of ["home", "data", "config", "cache"]) mkdirSync(join(home, d), { recursive: true });
  return home;
}

/**
 * The real host for `home`; `connect()` opens the remote debugging session on its page. `mockCapture`
 * starts the test build whose engine offers its own mock camera and microphone.
 */
export function startHost(home, { env = {}, mockCapture = false } = {}) {
  const child = start(mockCapture ? mockHostBinary : hostBinary, [], {
    log: "host.err",
    env: {
      HOME: join(home, "home"),
      XDG_DATA_HOME: join(home, "data"),
      XDG_CONFIG_HOME: join(home, "config"),
      XDG_CACHE_HOME: join(home, "cache"),
      WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${remotePort}`,
      ...env,
    },
  });
  return {
    child,
    connect: () => PageSession.connect(remotePort, 40000),
    stop: () => stop(child, 8000),
  };
}

/** A second launch of the program, which hands over to the running copy and exits. */
export function secondLaunch(home) {
  return execFileSync(hostBinary, [], {
    env: { ...process.env, HOME: join(home, "home"), XDG_DATA_HOME: join(home, "data") },
    timeout: 15000,
  });
}

export function xdotool(...args) {
  return run("xdotool", args).trim();
}

/** The popover's X window, when it is mapped. */
export function shownWindow() {
  try {
    return xdotool("search", "--onlyvisible", "--name", "^Onvela$").split("\n")[0] || null;
  } catch {
    return null;
  }
}

/** A real pointer click on the page element `selector`, through the X server. */
export async function realClick(page, selector) {
  const win = await waitFor("the window to be shown", shownWindow, 10000);
  const rect = await page.eval(`(() => {
    const el = document.querySelector(${JSON.stringify(selector)});
    if (!el) return null;
    el.scrollIntoView({ block: "center", behavior: "instant" });
    return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
      const r = el.getBoundingClientRect();
      resolve({ x: r.left + r.width / 2, y: r.top + r.height / 2 });
    })));
  })()`);
  if (!rect) throw new Error(`nothing matches ${selector}`);
  const geo = Object.fromEntries(
    xdotool("getwindowgeometry", "--shell", win)
      .split("\n")
      .map((l) => l.split("=")),
  );
  xdotool("mousemove", String(Number(geo.X) + Math.round(rect.x)), String(Number(geo.Y) + Math.round(rect.y)));
  xdotool("click", "1");
}

/** The processes whose parent is `pid`, as [pid, name]. */
export function childrenOf(pid) {
  try {
    return run("ps", ["-o", "pid=,comm=", "--ppid", String(pid)])
      .trim()
      .split("\n")
      .filter(Boolean)
      .map((l) => l.trim().split(/\s+/, 2));
  } catch {
    return [];
  }
}

export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** The media players on the session bus: every name under org.mpris.MediaPlayer2. */
export function mediaPlayers() {
  const names = run("gdbus", ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"]);
  return [...names.matchAll(/'(org\.mpris\.MediaPlayer2\.[^']*)'/g)].map((m) => m[1]);
}

/** The page's answer to `expression`, or a rejection after `ms` (a dead page never answers). */
export function evalWithin(page, expression, ms = 2000) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no answer within ${ms} ms`)), ms);
  });
  return Promise.race([page.eval(expression), late]).finally(() => clearTimeout(timer));
}

const BRIDGE_ANSWERS = `window.__onvela_ipc
  .invoke("autostart_enabled", {})
  .then((v) => typeof v === "boolean")`;

/** A session on the page once the page is loaded and its bridge answers. */
export async function bridgedPage(timeoutMs = 30000) {
  let page = null;
  return waitFor(
    "the page to load and its bridge to answer",
    async () => {
      page ??= await PageSession.connect(remotePort, 5000);
      try {
        if (await evalWithin(page, BRIDGE_ANSWERS)) return page;
      } catch (err) {
        // A session on a page that is gone stays dead: the next try opens a new one.
        page.close();
        page = null;
        throw err;
      }
      return null;
    },
    timeoutMs,
    100,
  );
}

/** The host's own lines on stderr (every host of the run writes to the same file). */
export const hostLines = () =>
  readFileSync(join(work, "host.err"), "utf8")
    .split("\n")
    .filter((l) => l.startsWith("onvela: "));

/**
 * A stand-in default browser for `home`: a desktop file registered for https and http in the user's
 * own XDG folders whose program records each address it is handed, one per line. `opened()` reads
 * them back.
 */
export function standInBrowser(home) {
  const record = join(home, "browser-opened.txt");
  const program = join(home, "stand-in-browser.sh");
  writeFileSync(program, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
  const apps = join(home, "data", "applications");
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    join(apps, "stand-in-browser.desktop"),
    [
      "[Desktop Entry]",
      "Type=Application",
      "Name=Stand-in browser",
      `Exec=${program} %u`,
      "MimeType=x-scheme-handler/https;x-scheme-handler/http;",
      "NoDisplay=true",
      "",
    ].join("\n"),
  );
  writeFileSync(
    join(home, "config", "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/https=stand-in-browser.desktop\nx-scheme-handler/http=stand-in-browser.desktop\n",
  );
  return {
    opened: () => (existsSync(record) ? readFileSync(record, "utf8").split("\n").filter(Boolean) : []),
  };
}
