// What ruins calls, caught in the app's own engine with virtual devices: a Bluetooth headset's
// microphone in call mode, a speaker the microphone hears, a clipping voice, and the report the
// user copies to share.
import assert from "node:assert/strict";

import { cardWhere, desk, openCard, settled, showBySecondLaunch, voiceTest } from "./checks.mjs";
import * as S from "./session.mjs";
import { powerAt } from "./signal.mjs";

const CALL_MODE =
  "Your Bluetooth headset's mic puts it in call mode, so you'll sound and hear like a phone. A built-in or wired mic sounds better.";
const WAITING = "Tap \u201cSay something\u201d to test your mic.";

// What PipeWire's Bluetooth nodes carry for a headset's microphone in its hands-free profile,
// whose CVSD codec samples at 8 kHz.
const HANDS_FREE = {
  "device.bus": "bluetooth",
  "device.api": "bluez5",
  "api.bluez5.profile": "headset-head-unit",
  "api.bluez5.codec": "cvsd",
  "device.form_factor": "headset",
};

/** The value of the picker in the card `id`, as its label. */
function pickedLabel(page, id) {
  return page.eval(`(() => { const s = document.querySelector('.card[data-check="${id}"] select.picker');
    return s ? s.selectedOptions[0]?.textContent ?? null : null; })()`);
}

/** Chooses the device labelled `label` in the card's picker by keyboard, as a user would. */
async function chooseDevice(page, id, label) {
  const options = await page.eval(`[...document.querySelectorAll('.card[data-check="${id}"] select.picker option')].map((o) => o.textContent)`);
  const want = options.indexOf(label);
  assert.ok(want >= 0, `${label} among the choices ${JSON.stringify(options)}`);
  await S.waitFor(`${label} to be chosen`, async () => {
    const current = options.indexOf(await pickedLabel(page, id));
    if (current === want) return true;
    await page.eval(`document.querySelector('.card[data-check="${id}"] select.picker').focus()`);
    S.xdotool("key", current < want ? "Down" : "Up");
    return false;
  }, 15000, 300);
}

export default {
  // The headset's microphone, chosen in the app, puts the headset in call mode: the card says so
  // before the voice test. The same kind of microphone without Bluetooth's properties does not.
  async bluetooth_headset_mic_in_call_mode() {
    const speech = S.speechWav();
    const { home, page } = await desk({
      wav: speech,
      moreMics: [["headset_mic", speech, "Headset_Mic", HANDS_FREE, 8000]],
    });
    await showBySecondLaunch(home);
    await openCard(page, "mic");
    const plain = await cardWhere(page, "mic", "ready for the test", (c) => c.state === "untested");
    assert.equal(plain.value, WAITING);

    await chooseDevice(page, "mic", "Headset_Mic");
    const headset = await cardWhere(page, "mic", "the call-mode warning", (c) => c.state === "warn");
    assert.equal(headset.value, CALL_MODE);

    await chooseDevice(page, "mic", "Virtual_Mic");
    const back = await cardWhere(page, "mic", "no warning", (c) => c.state === "untested");
    assert.equal(back.value, WAITING);
  },

  // A microphone that hears the speakers settles the speaker check by itself: the chime plays
  // once the room is measured, and nobody is asked anything.
  async speaker_heard_by_the_mic_passes_by_itself() {
    const { home, page } = await desk({ micHearsSpeaker: true });
    const stopRecording = await S.recordSpeaker();
    await showBySecondLaunch(home);
    const card = await cardWhere(page, "speaker", "a verdict with no click", (c) => settled(c) && c.state !== "untested", 40000);
    assert.deepEqual(
      [card.state, card.value],
      ["pass", "Your mic heard the tone, so your speakers work. Headphones keep echo out of the call."],
    );
    const played = await stopRecording();
    assert.ok(powerAt(played, S.RATE, 880) > 100 * powerAt(played, S.RATE, 1500), "the chime reached the speaker");
    await openCard(page, "speaker");
    const drawer = await page.eval(`document.querySelector('.card[data-check="speaker"] .drawer').textContent`);
    assert.ok(!drawer.includes("Did you hear it?"), `no question asked: ${drawer}`);
    // The room was measured before the chime, so the chime is not taken for noise. (This
    // microphone hears nothing but the silent speaker, so the room itself reads as pure silence.)
    const noise = await cardWhere(page, "noise", "a verdict", settled);
    assert.notEqual(noise.value, "It's noisy in here. Others may pick it up.", `the room: ${noise.value}`);
  },

  async voice_test_clipping() {
    // The sentence driven 20 dB past full scale: sox clips every peak.
    const loud = S.derivedWav("speech-clipped", S.speechWav(), ["gain", "20"]);
    const { home, page } = await desk({ wav: loud });
    await showBySecondLaunch(home);
    const { verdict } = await voiceTest(page);
    assert.deepEqual(
      [verdict.state, verdict.value],
      ["warn", "You're clipping: your voice distorts. Lower the input volume or sit back a little."],
    );
  },

  // The copied report reaches the desktop's clipboard with every check's verdict and no device id.
  async report_reaches_the_clipboard() {
    const { home, page } = await desk({ wav: S.speechWav() });
    await showBySecondLaunch(home);
    for (const id of ["camera", "noise", "network"]) await cardWhere(page, id, "a verdict", settled, 40000);
    const button = await page.eval(`(() => { const b = [...document.querySelectorAll("button")]
      .find((el) => /report/i.test(el.getAttribute("aria-label") ?? el.textContent));
      if (!b) return null; b.setAttribute("data-test-report", ""); return b.textContent; })()`);
    assert.ok(button, "a report button in the preflight view");
    await S.realClick(page, "button[data-test-report]");
    const text = await S.waitFor("the report on the clipboard", () => {
      const t = S.clipboardText();
      return t && t.includes("Camera") ? t : false;
    }, 10000);
    const cards = await page.eval(`[...document.querySelectorAll(".card[data-check]")].map((c) =>
      [c.querySelector(".c-title")?.textContent ?? "", c.querySelector(".c-value")?.textContent ?? ""])`);
    for (const [title, value] of cards) {
      assert.ok(text.includes(title), `the report names ${title}:\n${text}`);
      assert.ok(text.includes(value), `the report holds ${title}'s "${value}":\n${text}`);
    }
    const ids = await page.eval(`navigator.mediaDevices.enumerateDevices().then((l) => l.map((d) => d.deviceId).filter((id) => id.length > 8))`);
    assert.ok(ids.length > 0, "the engine lists devices with ids");
    for (const id of ids) assert.ok(!text.includes(id), `no device id in the report: ${id}`);
    const announced = await page.eval(`[...document.querySelectorAll("[aria-live]")].map((n) => n.textContent).join(" | ")`);
    assert.ok(/copied/i.test(announced), `the copy is announced: ${announced}`);
  },
};
