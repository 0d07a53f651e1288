// The five checks in the app's own engine, with virtual devices, driven as a user would: the
// window summoned by the hotkey or a second launch, real pointer clicks, sound recorded at the
// virtual speaker.
import assert from "node:assert/strict";

import * as S from "./session.mjs";
import { loudestWindowDb, powerAt } from "./signal.mjs";

const HOTKEY = { hotkey: "CmdOrCtrl+Shift+G", hotkeyEnabled: true };

/** Each card's state and value line, by check id. */
export function cards(page) {
  return page.eval(`Object.fromEntries([...document.querySelectorAll(".card[data-check]")].map((c) =>
    [c.dataset.check, { state: c.dataset.state, value: c.querySelector(".c-value")?.textContent ?? "",
      metric: c.querySelector(".c-metric")?.textContent ?? null }]))`);
}

/** A card that has written a verdict: neither untouched nor still checking. */
export const settled = (c) => c.state !== "idle" && c.state !== "checking";

/** Waits until the card of `id` satisfies `test`; returns the card. */
export async function cardWhere(page, id, what, test, timeoutMs = 25000) {
  return S.waitFor(`${id}: ${what}`, async () => {
    const card = (await cards(page))[id];
    return card && test(card) ? card : false;
  }, timeoutMs);
}

/**
 * An onboarded user with a microphone fed from `wav` (or, with `micHearsSpeaker`, one that hears
 * the speaker), a speaker, and the real host started. `moreMics` are [name, wav, description,
 * properties] of further microphones, not the default; `prepare` runs once the devices are there,
 * before the host starts.
 */
export async function desk({
  wav,
  camera = { pattern: "smpte" },
  settings = {},
  moreSpeakers = [],
  moreMics = [],
  micHearsSpeaker = false,
  env = {},
  prepare = () => {},
} = {}) {
  await S.startAudioServer();
  for (const [name, description] of moreSpeakers) await S.virtualSpeaker(name, description);
  await S.virtualSpeaker();
  if (wav) await S.virtualMic("virt_mic", wav, "Virtual_Mic");
  if (micHearsSpeaker) await S.micHearingSpeaker("virt_mic");
  if (wav || micHearsSpeaker) S.setDefaultSource("virt_mic");
  for (const mic of moreMics) await S.virtualMic(...mic);
  if (camera) await S.virtualCamera("virt_cam", camera);
  prepare();
  const home = S.newUser();
  S.seedSettings(home, { ...HOTKEY, ...settings });
  const host = S.startHost(home, { env });
  const page = await host.connect();
  await S.waitFor("the page to start", () => page.eval(`document.querySelector(".app-shell") !== null`));
  return { home, host, page };
}

/** Shows the window with the hotkey, pressing until the page has registered it. */
export async function showByHotkey() {
  await S.waitFor("the hotkey to show the window", async () => {
    S.xdotool("key", "ctrl+shift+g");
    return S.waitFor("window", S.shownWindow, 1500).catch(() => false);
  }, 30000, 0);
}

export function showBySecondLaunch(home) {
  S.secondLaunch(home);
  return S.waitFor("the second launch to show the window", S.shownWindow, 10000);
}

/** Opens the card `id` with a real click on its header, unless it is open already. */
export async function openCard(page, id) {
  const open = () => page.eval(`document.querySelector('.card[data-check="${id}"]').classList.contains("expanded")`);
  // The shell may open another card itself when the overall verdict moves; click until it stays.
  await S.waitFor(`the ${id} card to open`, async () => {
    if (await open()) return true;
    await S.realClick(page, `.card[data-check="${id}"] .c-title`);
    return S.waitFor("open", open, 1500).catch(() => false);
  }, 15000, 0);
  // The drawer slides open; its controls are clicked once they have their place.
  await S.waitFor(`the ${id} drawer to settle`, () =>
    page.eval(`(() => { const d = document.querySelector('.card[data-check="${id}"] .drawer');
      const r1 = d.getBoundingClientRect().height;
      return new Promise((res) => setTimeout(() => res(r1 > 0 && d.getBoundingClientRect().height === r1), 150)); })()`),
  5000);
}

/** Runs the voice test with a real click; returns the card's verdict and what the speaker played. */
export async function voiceTest(page) {
  await openCard(page, "mic");
  await cardWhere(page, "mic", "ready for the test", (c) => c.state === "untested");
  const stopRecording = await S.recordSpeaker();
  await S.realClick(page, '.card[data-check="mic"] .drawer button.accent');
  const verdict = await cardWhere(page, "mic", "a verdict", (c) => c.state === "pass" || c.state === "warn", 15000);
  await S.sleep(3500); // the take is about three seconds long
  return { verdict, played: await stopRecording() };
}

export default {
  async noise_quiet_after_hotkey() {
    const hum = S.makeWav("hum", ["synth", "3", "sine", "100", "vol", "0.001414"]); // −60 dBFS RMS
    const { page } = await desk({ wav: hum });
    await showByHotkey();
    const card = await cardWhere(page, "noise", "a verdict with no click", settled);
    assert.equal(card.value, "Nice and quiet in here.");
    const level = Number.parseInt(card.metric, 10);
    // The hum itself was measured (silence reads −140): the pipe source's refills and PipeWire's
    // resampling move the level by a few dB, once by 12 (a refill gap inside the window).
    assert.ok(level >= -76 && level <= -56, `the −60 dBFS hum measured ${card.metric}`);
  },

  async noise_noisy_after_second_launch() {
    const pink = S.makeWav("pink", ["synth", "3", "pinknoise", "vol", "0.3"]);
    const { home, page } = await desk({ wav: pink });
    await showBySecondLaunch(home);
    const card = await cardWhere(page, "noise", "a verdict with no click", settled);
    assert.deepEqual([card.state, card.value], ["warn", "It's noisy in here. Others may pick it up."]);
    // Hidden and shown again: a fresh measurement, still with no click.
    await S.realClick(page, '.iconbtn[aria-label="Close"]');
    await S.waitFor("the window to hide", () => !S.shownWindow(), 10000);
    await showBySecondLaunch(home);
    await cardWhere(page, "noise", "listening again", (c) => c.state === "checking", 10000);
    await cardWhere(page, "noise", "the new verdict", (c) => c.state === "warn");
  },

  // The engine's media stack can take its web process down mid-check; the host reloads the page,
  // which checks again on its own while the window stays shown.
  async noise_verdict_after_the_web_process_ends() {
    const pink = S.makeWav("pink", ["synth", "3", "pinknoise", "vol", "0.3"]);
    const { home, host, page } = await desk({ wav: pink });
    await showBySecondLaunch(home);
    await cardWhere(page, "noise", "listening", (c) => c.state === "checking", 15000);
    const [web] = S.childrenOf(host.child.pid).filter(([, name]) => name === "WebKitWebProces");
    assert.ok(web, "a web process under the host");
    process.kill(Number(web[0]), "SIGKILL");
    await S.waitFor("a new web process", () =>
      S.childrenOf(host.child.pid).some(([pid, name]) => name === "WebKitWebProces" && pid !== web[0]),
    );
    const card = await cardWhere(page, "noise", "a verdict with no click after the reload", settled, 40000);
    assert.deepEqual([card.state, card.value], ["warn", "It's noisy in here. Others may pick it up."]);
    assert.ok(S.shownWindow(), "the window stays shown");
  },

  async voice_test_speech() {
    const { home, page } = await desk({ wav: S.speechWav() });
    await showBySecondLaunch(home);
    const { verdict, played } = await voiceTest(page);
    assert.deepEqual([verdict.state, verdict.value], ["pass", "Heard you, loud and clear."]);
    const level = loudestWindowDb(played, S.RATE);
    assert.ok(level > -40, `the take's play-back reached the speaker at ${level.toFixed(1)} dBFS`);
    // A readiness check is no media player: the desktop lists none for the play-back.
    assert.deepEqual(S.mediaPlayers(), [], "media players on the session bus after the play-back");
  },

  // A microphone that sends nothing but zeros (which the engine dithers into ±1 steps) is called
  // what it is, not a quiet voice.
  async voice_test_silence() {
    const silence = S.makeWav("silence", ["trim", "0", "3"]);
    const { home, page } = await desk({ wav: silence });
    await showBySecondLaunch(home);
    const { verdict } = await voiceTest(page);
    assert.deepEqual(
      [verdict.state, verdict.value],
      ["warn", "Your mic sends pure silence. It may be switched off or blocked."],
    );
  },

  // The engine lists outputs but cannot route to one, so the card offers none and names the
  // default output, where the tone plays.
  async speaker_tone_reaches_the_default_output() {
    const hum = S.makeWav("hum", ["synth", "3", "sine", "100", "vol", "0.001414"]);
    const { home, page } = await desk({ wav: hum, moreSpeakers: [["second_speaker", "Second_Speaker"]] });
    await showBySecondLaunch(home);
    await openCard(page, "speaker");
    const row = await page.eval(`[...document.querySelectorAll('.card[data-check="speaker"] .drawer .foot-note')].map((n) => n.textContent)`);
    assert.ok(row.includes("System default output"), `speaker drawer notes: ${row}`);
    // The chime plays by itself once the room is measured; the microphone only hears the hum,
    // so the user is asked, as before.
    await S.waitFor("the question with no click", () =>
      page.eval(`document.querySelector('.card[data-check="speaker"] .drawer')?.textContent.includes("Did you hear it?")`),
    30000);
    const stopRecording = await S.recordSpeaker("virt_speaker");
    await S.realClick(page, '.card[data-check="speaker"] .drawer button');
    // The press's chime follows a short listen to the room: the recording goes on until at least
    // 200 ms of sound came and the last 400 ms are quiet again, so both notes are in.
    const over = (samples) => {
      const frame = S.RATE / 50;
      const loud = [];
      for (let i = 0; i + frame <= samples.length; i += frame) {
        let energy = 0;
        for (let j = i; j < i + frame; j++) energy += samples[j] * samples[j];
        loud.push(energy / frame > 1e-6);
      }
      // A click as the sink wakes is a frame or two; the chime sounds for most of a second.
      const first = loud.indexOf(true);
      const sounded = loud.filter(Boolean).length;
      return first >= 0 && sounded >= 10 && loud.length - first > 30 && loud.slice(-20).every((l) => !l);
    };
    await S.waitFor("the chime at the speaker to end", () => over(stopRecording.sofar()), 10000).catch(() => {});
    const played = await stopRecording();
    const tone = [587.33, 880].map((f) => powerAt(played, S.RATE, f));
    const off = [300, 1500].map((f) => powerAt(played, S.RATE, f));
    assert.ok(Math.min(...tone) > 100 * Math.max(...off), `chime ${tone} against ${off}`);
    assert.deepEqual(S.mediaPlayers(), [], "media players on the session bus after the tone");
  },

  // The engine's mock camera shows a dim test card: its verdict comes from real frames read back
  // from the preview. (PipeWire's virtual camera from GStreamer serves its first consumer only, and
  // the permission probe is always first; see README.md beside this file.)
  async camera_judges_the_engines_picture() {
    const home = S.newUser();
    S.seedSettings(home, HOTKEY);
    const host = S.startHost(home, { mockCapture: true });
    const page = await host.connect();
    await showBySecondLaunch(home);
    const card = await cardWhere(page, "camera", "a verdict", settled);
    assert.deepEqual([card.state, card.value], ["warn", "A bit dim in here. Face a window if you can."]);
    assert.equal(await page.eval(`document.querySelector(".cam-tag")?.textContent ?? null`), "Live preview");
  },

  async camera_without_frames_is_not_good() {
    const { home, page } = await desk({ camera: { frames: false } });
    await showBySecondLaunch(home);
    // While the first picture is awaited, the lens is warming up; then the camera is no good.
    await cardWhere(page, "camera", "checking", (c) => c.state === "checking");
    assert.equal(await page.eval(`document.querySelector(".cam-fallback")?.textContent ?? null`), "Warming up the lens…");
    const card = await cardWhere(page, "camera", "a verdict", settled);
    assert.deepEqual([card.state, card.value], ["fail", "Couldn't wake the camera."]);
    assert.equal(await page.eval(`document.querySelector(".cam-fallback")?.textContent ?? null`), "No preview");
  },

  async no_devices_at_all() {
    // No sound server and no camera: the engine sees no capture device of either kind.
    const home = S.newUser();
    S.seedSettings(home, HOTKEY);
    const host = S.startHost(home);
    const page = await host.connect();
    await showBySecondLaunch(home);
    const camera = await cardWhere(page, "camera", "a verdict", settled);
    assert.deepEqual([camera.state, camera.value], ["fail", "No camera in sight."]);
    const noise = await cardWhere(page, "noise", "a verdict", settled);
    assert.deepEqual([noise.state, noise.value], ["skipped", "Couldn't sample the room."]);
    await openCard(page, "mic");
    await S.realClick(page, '.card[data-check="mic"] .drawer button.accent');
    const mic = await cardWhere(page, "mic", "a verdict", (c) => c.state === "warn");
    assert.equal(mic.value, "No mic in sight.");
    assert.equal(await page.eval(`document.querySelector('.card[data-check="mic"] .foot-note')?.textContent ?? null`), "No devices");
  },
};
