// The web engine around the page: device ids across restarts, a web process that dies, and no web
// process left behind by the host.
import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";

import { cardWhere, desk, settled, showByHotkey } from "./checks.mjs";
import * as S from "./session.mjs";

const WEB = "WebKitWebProces"; // ps shows 15 characters of the name
const ENGINE = /^WebKit(WebProces|NetworkPr)/;

/** The microphones the page sees once it may use them, as [{label, deviceId}]. */
const MICS = `(async () => {
  const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
  stream.getTracks().forEach((t) => t.stop());
  const all = await navigator.mediaDevices.enumerateDevices();
  return all
    .filter((d) => d.kind === "audioinput")
    .map((d) => ({ label: d.label, deviceId: d.deviceId }));
})()`;

const idOf = (mics, label) => mics.find((m) => m.label === label)?.deviceId;

/** Saves the user's microphone the way the page keeps its settings: the store facility's file. */
const chooseMic = (deviceId) => `(async () => {
  const ipc = window.__onvela_ipc;
  const options = { autoSave: true, defaults: {} };
  const rid = await ipc.invoke("store.load", { path: "settings.json", options });
  const [settings] = await ipc.invoke("store.get", { rid, key: "settings" });
  const defaultDevices = { ...(settings.defaultDevices ?? {}), mic: ${JSON.stringify(deviceId)} };
  await ipc.invoke("store.set", { rid, key: "settings", value: { ...settings, defaultDevices } });
  await ipc.invoke("store.save", { rid });
  return true;
})()`;

/** The stored settings as the page reads them through the store facility: [value, exists]. */
const SETTINGS = `window.__onvela_ipc
  .invoke("store.load", { path: "settings.json", options: { autoSave: true, defaults: {} } })
  .then((rid) => window.__onvela_ipc.invoke("store.get", { rid, key: "settings" }))`;

/** Ended: gone, or a zombie that only waits for whoever adopted it to collect it. */
function ended(pid) {
  if (!S.alive(pid)) return true;
  try {
    return readFileSync(`/proc/${pid}/stat`, "utf8").replace(/^.*\) /, "").startsWith("Z");
  } catch {
    return true;
  }
}

/** Whether `pid` keeps a CPU busy: most of 300 ms spent running. */
async function spinning(pid) {
  const ticks = () => {
    const fields = readFileSync(`/proc/${pid}/stat`, "utf8").replace(/^.*\) /, "").split(" ");
    return Number(fields[11]) + Number(fields[12]); // utime + stime, in 1/100 s
  };
  const before = ticks();
  await S.sleep(300);
  return ticks() - before >= 20;
}

const engineChildren = (pid) => S.childrenOf(pid).filter(([, name]) => ENGINE.test(name));

async function micsPlugged() {
  await S.startAudioServer();
  const speech = S.speechWav();
  await S.virtualMic("mic_one", speech, "First_Mic");
  await S.virtualMic("mic_two", speech, "Second_Mic");
  S.setDefaultSource("mic_one");
}

export default {
  async device_ids_survive_restart() {
    await micsPlugged();
    const home = S.newUser();
    S.seedSettings(home);
    const data = join(home, "data", "app.onvela.app");

    let host = S.startHost(home);
    let page = await S.bridgedPage();
    const before = await S.evalWithin(page, MICS, 15000);
    const chosen = idOf(before, "Second_Mic");
    const listed = JSON.stringify(before);
    assert.ok(chosen && chosen !== idOf(before, "First_Mic"), `two mics with ids: ${listed}`);
    assert.equal(await S.evalWithin(page, chooseMic(chosen)), true);
    assert.equal(S.readSettings(home).defaultDevices.mic, chosen);
    page.close();
    await host.stop();

    host = S.startHost(home);
    page = await S.bridgedPage();
    const after = await S.evalWithin(page, MICS, 15000);
    assert.equal(idOf(after, "Second_Mic"), chosen, `ids after the restart: ${JSON.stringify(after)}`);
    assert.equal(idOf(after, "First_Mic"), idOf(before, "First_Mic"));
    // The page still has the second microphone chosen once the window is up and access granted,
    // and choosing nothing else leaves the stored choice alone.
    S.secondLaunch(home);
    const picked = `(() => { const s = document.querySelector('.card[data-check="mic"] select');
      return s ? s.selectedOptions[0]?.textContent ?? "" : null; })()`;
    await S.waitFor("the mic card to show the chosen mic", async () =>
      (await S.evalWithin(page, picked)) === "Second_Mic", 20000);
    assert.equal(S.readSettings(home).defaultDevices.mic, chosen);
    page.close();
    await host.stop();

    // The engine kept its data beside the settings and its caches in the app's cache folder, not
    // in its own default folders. One salt, the host's: one the engine had refused would have
    // left a second.
    const salts = readdirSync(join(data, "webdata", "deviceidhashsalts", "1"));
    assert.equal(salts.length, 1, `one salt for the page: ${salts}`);
    assert.match(salts[0], /^[0-9A-F]{48}$/);
    assert.ok(existsSync(join(home, "cache", "app.onvela.app", "webdata")), "the engine's caches");
    // Its strict-transport list lives in memory: no database for it anywhere.
    const hsts = join(home, "cache", "app.onvela.app", "webdata", "hsts-storage.sqlite");
    assert.ok(!existsSync(hsts), "no strict-transport database");
    for (const dir of ["data", "cache"]) {
      assert.ok(!existsSync(join(home, dir, "onvela")), `nothing in ${dir}/onvela`);
    }
  },

  async hidden_start_paints_before_the_first_show() {
    // An onboarded start stays hidden; its page is drawn once offstage, then waits in the window.
    const hum = S.makeWav("hum", ["synth", "3", "sine", "100", "vol", "0.001414"]);
    const { page } = await desk({ wav: hum });
    const state = `({ offstage: window.__onvela_offstage ?? null, visibility: document.visibilityState,
      painted: performance.getEntriesByType("paint").map((e) => e.name), width: innerWidth })`;
    const before = await S.waitFor("the page to leave its stage", async () => {
      const s = await page.eval(state);
      return s.offstage !== true ? s : null;
    });
    const seen = JSON.stringify(before);
    assert.equal(S.shownWindow(), null, "the window stayed hidden");
    assert.equal(before.visibility, "hidden", seen);
    assert.ok(before.painted.includes("first-contentful-paint"), `painted before the show: ${seen}`);
    assert.ok(before.width > 0, `laid out at the window's width: ${seen}`);

    await showByHotkey();
    assert.equal((await page.eval(state)).visibility, "visible");
    const card = await cardWhere(page, "noise", "a verdict with no click", settled);
    assert.equal(card.value, "Nice and quiet in here.");
  },

  async first_start_shows_its_page_onstage() {
    // A first-time user's page asks for its window as soon as its settings are in, which may be
    // before the hidden page was ever drawn offstage: it must be in the window all the same.
    await S.startAudioServer();
    const host = S.startHost(S.newUser());
    const page = await host.connect();
    await S.waitFor("the page to show its window", S.shownWindow, 15000);
    const state = await S.waitFor("the onboarding view onstage", () =>
      page.eval(`(() => {
        const view = document.querySelector(".app-shell")?.getAttribute("data-view");
        if (view !== "onboarding" || window.__onvela_offstage !== false) return null;
        return { visibility: document.visibilityState, width: innerWidth };
      })()`),
    );
    assert.equal(state.visibility, "visible", JSON.stringify(state));
    assert.ok(state.width > 0, `laid out at the window's width: ${JSON.stringify(state)}`);
    await host.stop();
  },

  // Hidden a while and idle, the page rests: its web process goes, and its last frame stands in
  // for it. The next hotkey brings the page back behind that frame and its check still runs.
  async page_rests_while_hidden_and_comes_back() {
    const hum = S.makeWav("hum", ["synth", "3", "sine", "100", "vol", "0.001414"]);
    const { host, page } = await desk({ wav: hum, env: { ONVELA_REST_AFTER_SECONDS: "2" } });
    const webs = () => engineChildren(host.child.pid).filter(([, name]) => name === WEB);
    await showByHotkey();
    const first = await cardWhere(page, "noise", "a verdict with no click", settled);
    assert.equal(first.value, "Nice and quiet in here.");
    // A page that is still checking keeps its process (and is asked again only 30 s later), so the
    // rest waits for every automatic check's verdict.
    for (const id of ["camera", "network"]) await cardWhere(page, id, "a verdict", settled);
    await S.realClick(page, 'button[aria-label="Close"]');
    await S.waitFor("the window to hide", () => !S.shownWindow(), 10000);
    await S.waitFor("the hidden page to rest", () => webs().length === 0, 20000);
    page.close();
    assert.ok(S.alive(host.child.pid), "the host runs on");

    await showByHotkey();
    const back = await S.bridgedPage(15000);
    // Back offstage behind the picture first, then in the shown window.
    const visibility = await S.waitFor("the page to come onstage", () =>
      back.eval(`window.__onvela_offstage === false && document.visibilityState`));
    assert.equal(visibility, "visible");
    const again = await cardWhere(back, "noise", "the hotkey's check, with no click", settled);
    assert.equal(again.value, "Nice and quiet in here.");
    assert.equal(webs().length, 1, "one web process again");
    assert.deepEqual(S.hostLines().filter((l) => l.includes("web process ended")), [], "a rest is no crash");
    back.close();
  },

  async web_process_restarts() {
    await S.startAudioServer();
    const home = S.newUser();
    S.seedSettings(home);
    const host = S.startHost(home);
    let page = await S.bridgedPage();

    // Each time the web process dies the page comes back with its bridge, within seconds.
    for (let round = 1; round <= 3; round++) {
      const [web] = engineChildren(host.child.pid).filter(([, name]) => name === WEB);
      assert.ok(web, `a web process under the host in round ${round}`);
      page.close();
      const killedAt = Date.now();
      process.kill(Number(web[0]), "SIGKILL");
      page = await S.bridgedPage(6000);
      console.log(`round ${round}: the page answered again after ${Date.now() - killedAt} ms`);
      const settings = await S.evalWithin(page, SETTINGS);
      assert.equal(settings[1], true);
      assert.equal(settings[0].onboarded, true);
      const reloads = S.hostLines().filter((l) => l.includes("web process ended (crashed); reloading"));
      assert.equal(reloads.length, round, S.hostLines().join("\n"));
    }
    S.secondLaunch(home);
    await S.waitFor("the window to be shown", S.shownWindow, 10000);

    // A fourth death within the minute: the host stops reloading, says so and keeps running.
    const [web] = engineChildren(host.child.pid).filter(([, name]) => name === WEB);
    page.close();
    process.kill(Number(web[0]), "SIGKILL");
    await S.waitFor("the host to give up reloading", () =>
      S.hostLines().some((l) => l.includes("the page is not reloaded again")),
    );
    assert.deepEqual(
      engineChildren(host.child.pid).filter(([, name]) => name === WEB),
      [],
      "no new web process",
    );
    assert.ok(S.alive(host.child.pid));
    await host.stop();
  },

  async no_web_process_outlives_host() {
    await micsPlugged();
    const camera = await S.virtualCamera("cam_one");

    // Killed outright while the page captures the camera and a microphone.
    const killed = S.newUser("killed");
    S.seedSettings(killed);
    let host = S.startHost(killed);
    let page = await S.bridgedPage();
    const held = `navigator.mediaDevices
      .getUserMedia({ audio: true, video: true })
      .then((s) => { window.__held = s; return true; })`;
    assert.equal(await S.evalWithin(page, held, 15000), true);
    let children = engineChildren(host.child.pid);
    const names = children.map(([, n]) => n).sort();
    assert.deepEqual(names, ["WebKitNetworkPr", WEB], "both engine processes");
    page.close();
    process.kill(host.child.pid, "SIGKILL");
    await S.waitFor(
      "every engine process of the killed host to end",
      () => children.every(([pid]) => ended(Number(pid))),
      5000,
      50,
    );

    // A normal quit while the page's script never yields: the host ends its web process itself.
    // The camera goes first: a second consumer of it can stall the web process it opens it in.
    await S.stop(camera);
    const quitting = S.newUser("quitting");
    S.seedSettings(quitting);
    host = S.startHost(quitting);
    page = await S.bridgedPage();
    children = engineChildren(host.child.pid);
    const [web] = children.filter(([, name]) => name === WEB);
    // Later than the remote session's second round trip for this evaluation, which must still answer.
    const spin = `(() => { setTimeout(() => { for (;;) {} }, 500); return true; })()`;
    assert.equal(await S.evalWithin(page, spin), true);
    page.close();
    await S.waitFor("the page's script to spin", () => spinning(Number(web[0])));
    const exited = new Promise((r) => host.child.once("exit", (code, signal) => r({ code, signal })));
    process.kill(host.child.pid, "SIGTERM");
    assert.deepEqual(await exited, { code: 0, signal: null });
    await S.waitFor(
      "every engine process of the host that quit to end",
      () => children.every(([pid]) => ended(Number(pid))),
      5000,
      50,
    );
  },
};
