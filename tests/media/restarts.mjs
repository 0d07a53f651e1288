// The sound server restarting under a running app, a page that stops answering, and devices that
// go away while they are in use.
import assert from "node:assert/strict";

import { cardWhere, cards, desk, openCard, settled, showBySecondLaunch, voiceTest } from "./checks.mjs";
import * as S from "./session.mjs";

const RENEWED = "the page's web process ended (the sound server restarted); reloading the page";
/** The host's line when its watchdog ends a page that stopped answering. */
export const WATCHDOG = /web process ended \(it (stopped answering|was not answering)/;

/** The scenarios in which the watchdog has to act, or may have to. */
export const WATCHDOG_SCENARIOS = new Set([
  "a_page_that_hangs_is_ended_and_reloaded",
  "mic_unplugged_during_the_voice_test",
  "camera_gone_during_the_preview",
]);

/** The sound servers restart; the room is then heard through a microphone that hears speech. */
async function restartWithSpeech(restart = S.restartAudioServer) {
  await restart();
  await S.virtualSpeaker();
  await S.virtualMic("virt_mic", S.speechWav(), "Virtual_Mic");
  S.setDefaultSource("virt_mic");
  await S.waitFor("the host to renew the page's web process", () => S.hostLines().includes(`onvela: ${RENEWED}`));
  return S.bridgedPage();
}

/** Records each "state value line" the card of `id` shows from now on, in `window.__lines`. */
function watchLines(page, id) {
  return page.eval(`(() => {
    const card = document.querySelector('.card[data-check="${id}"]');
    window.__lines = [];
    new MutationObserver(() => window.__lines.push(card.dataset.state + " " + card.querySelector(".c-value").textContent))
      .observe(card, { attributes: true, childList: true, subtree: true, characterData: true });
    return true;
  })()`);
}

/** The hotkey's run measures the room again: the card goes back to checking, then settles. */
async function hotkeyMeasuresTheRoom(page) {
  await watchLines(page, "noise");
  S.xdotool("key", "ctrl+shift+g");
  return S.waitFor("a new noise verdict after the hotkey", async () => {
    const seen = (await page.eval("window.__lines")).map((line) => line.split(" ")[0]);
    const noise = (await cards(page)).noise;
    return seen.includes("checking") && settled(noise) ? noise : null;
  }, 10000);
}

/** After the restart the page hears the new microphone, lists the devices by name and tests a voice. */
async function measuresOnTheRestartedServer(page, before) {
  const noise = await hotkeyMeasuresTheRoom(page);
  assert.notEqual(noise.value, before.value, "the room heard through the restarted server's microphone");
  const labels = await S.evalWithin(page, `navigator.mediaDevices.enumerateDevices().then((all) => all.map((d) => d.label))`, 5000);
  // (The engine lists no outputs of its own.)
  assert.ok(labels.includes("Virtual_Mic") && labels.every(Boolean), `devices: ${labels}`);
  const { verdict } = await voiceTest(page);
  assert.deepEqual([verdict.state, verdict.value], ["pass", "Heard you, loud and clear."]);
  assert.deepEqual(S.hostLines().filter((l) => WATCHDOG.test(l)), [], "no watchdog needed");
}

/**
 * A quiet room checked, with no camera: a camera that leaves with the server is the camera's own
 * case (camera_gone_during_the_preview), where the engine may block until the watchdog acts.
 */
async function quietRoomChecked() {
  const hum = S.makeWav("hum", ["synth", "3", "sine", "100", "vol", "0.001414"]);
  const { home, page } = await desk({ wav: hum, camera: null });
  await showBySecondLaunch(home);
  const before = await cardWhere(page, "noise", "the first verdict", settled);
  assert.equal(before.value, "Nice and quiet in here.");
  return { home, page, before };
}

export default {
  async sound_server_restarts_under_a_shown_app() {
    const { before } = await quietRoomChecked();
    const page = await restartWithSpeech();
    assert.ok(S.shownWindow(), "the window stayed shown");
    await measuresOnTheRestartedServer(page, before);
  },

  async sound_server_restarts_under_a_hidden_app() {
    const { page: first, before } = await quietRoomChecked();
    await S.realClick(first, '.iconbtn[aria-label="Close"]');
    await S.waitFor("the window to hide", () => !S.shownWindow(), 10000);
    const page = await restartWithSpeech();
    assert.equal(S.shownWindow(), null, "the window stayed hidden");
    await measuresOnTheRestartedServer(page, before);
  },

  // The PulseAudio server alone restarts where the host's folder watch does not look, as one whose
  // socket systemd holds: the host's connection to it tells that it went and came back.
  async pulse_server_restarts_behind_a_socket_the_host_does_not_watch() {
    S.pulseServerOutsideTheRuntimeFolder();
    const { before } = await quietRoomChecked();
    const page = await restartWithSpeech(S.restartPulseServer);
    await measuresOnTheRestartedServer(page, before);
  },

  // A page that stops answering is ended and loaded again, and says so once in the log.
  async a_page_that_hangs_is_ended_and_reloaded() {
    const { home, page } = await desk({ wav: S.makeWav("hum", ["synth", "3", "sine", "100", "vol", "0.001414"]) });
    await showBySecondLaunch(home);
    await cardWhere(page, "noise", "the first verdict", settled);
    // The loop starts once the answer is on its way; the clock runs from no later than its start.
    const hungAt = Date.now() + 300;
    await page.eval("(setTimeout(() => { for (;;); }, 300), true)");
    page.close();
    await S.waitFor("the watchdog to end the page", () => S.hostLines().some((l) => WATCHDOG.test(l)), 8000);
    const back = await S.bridgedPage(8000 - (Date.now() - hungAt));
    await S.waitFor("the page drawn again", () => back.eval(`document.querySelector(".app-shell") !== null`), 3000);
    console.log(`the page answered again ${Date.now() - hungAt} ms after it hung`);
    assert.equal(S.hostLines().filter((l) => WATCHDOG.test(l)).length, 1, S.hostLines().join("\n"));
    assert.ok(S.shownWindow(), "the window stays shown");
  },

  // The chosen microphone goes away in the middle of a voice test. As a device leaves, this
  // engine's PipeWire parts at times crash the web process or block it until the watchdog acts:
  // then the page comes back by itself and its next test must work all the same.
  async mic_unplugged_during_the_voice_test() {
    const speech = S.speechWav();
    let gone = null;
    const { home, page } = await desk({
      wav: speech,
      moreMics: [["other_mic", speech, "Other_Mic"]],
      prepare: () => {
        gone = S.pactl("list", "short", "modules").split("\n").find((l) => l.includes("source_name=virt_mic")).split("\t")[0];
      },
    });
    await showBySecondLaunch(home);
    await openCard(page, "mic");
    await cardWhere(page, "mic", "ready for the test", (c) => c.state === "untested");
    await S.realClick(page, '.card[data-check="mic"] .drawer button.accent');
    await cardWhere(page, "mic", "the test listening", (c) => c.value === "Listening… say a few words.");
    // The verdict may give way at once to the next run on what is left: every line is kept.
    await watchLines(page, "mic");
    S.pactl("unload-module", gone);
    // The engine's own faults as a device leaves end in a renewed page: a crash, or a block that
    // the watchdog ends.
    const renewals = () => S.hostLines().filter((l) => l.includes("web process ended (crashed)") || WATCHDOG.test(l)).length;
    const outcome = await S.waitFor("the lost microphone told", async () => {
      if (renewals() > 0) return "the engine fell over and the page came back";
      const lines = await S.evalWithin(page, "window.__lines", 2000).catch(() => []);
      return lines.includes("warn No mic in sight.") && "told";
    }, 15000);
    console.log(`microphone gone mid-test: ${outcome}`);
    // What is left takes its place, and the next test hears it (on the renewed page if the engine
    // fell over meanwhile).
    const nextTest = async (now) => {
      await openCard(now, "mic");
      await S.waitFor("the other microphone chosen", () =>
        now.eval(`[...document.querySelectorAll('.card[data-check="mic"] select.picker option:checked')].map((o) => o.textContent).join()`)
          .then((t) => t.includes("Other_Mic")), 15000);
      await S.realClick(now, '.card[data-check="mic"] .drawer button.accent');
      return cardWhere(now, "mic", "the next test's verdict", (c) => c.state === "pass", 15000);
    };
    const seen = renewals();
    const again = await nextTest(outcome === "told" ? page : await S.bridgedPage()).catch(async (err) => {
      if (renewals() === seen) throw err;
      return nextTest(await S.bridgedPage());
    });
    assert.equal(again.value, "Heard you, loud and clear.");
  },

  // The camera goes away while its preview is open. (The virtual camera opens, but its pictures
  // do not reach this engine: the preview waits for its first one, warming up, when it goes.) The
  // engine's PipeWire source at times blocks the page as its node leaves; the watchdog then gives
  // the page a fresh process, which tells the same.
  async camera_gone_during_the_preview() {
    const { home, page } = await desk({ wav: S.makeWav("hum", ["synth", "3", "sine", "100", "vol", "0.001414"]) });
    await showBySecondLaunch(home);
    await S.waitFor("the preview open", () =>
      page.eval(`document.querySelector(".cam-fallback")?.textContent === "Warming up the lens…"`), 25000);
    await S.stopCamera("virt_cam");
    const camera = `(() => { const c = document.querySelector('.card[data-check="camera"]');
      return [c.dataset.state, c.querySelector(".c-value").textContent]; })()`;
    let now = page;
    const seen = await S.waitFor("the lost camera told", async () => {
      const card = await S.evalWithin(now, camera, 2000).catch(() => null);
      if (card) return card[0] !== "checking" && card;
      if (!S.hostLines().some((l) => WATCHDOG.test(l))) return null;
      now = await S.bridgedPage(5000);
      return null;
    }, 20000);
    assert.deepEqual(seen, ["fail", "No camera in sight."]);
    const ended = S.hostLines().filter((l) => WATCHDOG.test(l)).length;
    console.log(ended ? "the engine blocked as the camera left; the watchdog renewed the page" : "the page answered throughout");
    assert.ok(ended <= 1, S.hostLines().join("\n"));
  },
};
