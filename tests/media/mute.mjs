// The system's own mute and volume, caught in the app's own engine with virtual devices and mended
// with a real click on the card's own button: a muted or nearly silent microphone or output, and a
// microphone that sends nothing but zeros.
import assert from "node:assert/strict";

import { cardWhere, desk, openCard, showBySecondLaunch } from "./checks.mjs";
import * as S from "./session.mjs";
import { powerAt } from "./signal.mjs";

const WAITING = "Tap \u201cSay something\u201d to test your mic.";

/** A real click on the button labelled `text` in the drawer of the card `id`. */
async function clickDrawerButton(page, id, text) {
  await openCard(page, id);
  const marked = await page.eval(`(() => {
    const b = [...document.querySelectorAll('.card[data-check="${id}"] .drawer button')]
      .find((e) => e.textContent.trim() === ${JSON.stringify(text)});
    if (!b) return false;
    b.dataset.mediaClick = "1";
    return true;
  })()`);
  assert.ok(marked, `a "${text}" button in the ${id} drawer`);
  await S.realClick(page, '[data-media-click="1"]');
  await page.eval(`document.querySelector('[data-media-click="1"]')?.removeAttribute("data-media-click")`);
}

/** Every channel's volume of a source or sink, in percent, as `pactl` reads it back. */
function volumes(kind, name) {
  return [...S.pactl(`get-${kind}-volume`, name).matchAll(/(\d+)%/g)].map((m) => Number(m[1]));
}
const muted = (kind, name) => /yes/.test(S.pactl(`get-${kind}-mute`, name));

const hum = () => S.makeWav("hum", ["synth", "3", "sine", "100", "vol", "0.001414"]); // −60 dBFS

/** A device turned down to 5 % in the system: the card says so, and its button brings it to 100 %. */
async function raisedByAClick(kind, name, card, text) {
  const { home, page } = await desk({ wav: hum(), prepare: () => S.pactl(`set-${kind}-volume`, name, "5%") });
  await showBySecondLaunch(home);
  const verdict = await cardWhere(page, card, "the low volume verdict", (c) => c.state === "warn");
  assert.equal(verdict.value, text);
  await clickDrawerButton(page, card, "Raise volume");
  await S.waitFor(`${name} at 100 %`, () => volumes(kind, name).every((v) => v === 100), 10000);
}

export default {
  async mic_muted_in_the_system_is_unmuted_by_a_click() {
    const { home, page } = await desk({ wav: hum(), prepare: () => S.pactl("set-source-mute", "virt_mic", "1") });
    await showBySecondLaunch(home);
    const mic = await cardWhere(page, "mic", "the muted verdict", (c) => c.state === "fail");
    assert.equal(mic.value, "Your mic is muted in your sound settings.");
    const noise = await cardWhere(page, "noise", "no measurement", (c) => c.state === "skipped");
    assert.equal(noise.value, "Your mic is muted, so the room can't be measured.");
    await clickDrawerButton(page, "mic", "Unmute");
    await S.waitFor("the system to unmute the mic", () => !muted("source", "virt_mic"), 10000);
    await cardWhere(page, "mic", "waiting for the voice test again", (c) => c.value === WAITING);
    await cardWhere(page, "noise", "a measurement", (c) => c.state === "pass");
  },

  mic_at_five_percent_is_raised_by_a_click: () =>
    raisedByAClick("source", "virt_mic", "mic", "Your mic's volume is very low (5 %). Others may barely hear you."),

  async mic_sending_only_zeros_is_called_silent() {
    const zeros = S.makeWav("zeros", ["trim", "0", "10"]);
    const { home, page } = await desk({ wav: zeros });
    await showBySecondLaunch(home);
    const noise = await cardWhere(page, "noise", "a verdict", (c) => c.state !== "idle" && c.state !== "checking");
    assert.deepEqual([noise.state, noise.value], ["warn", "Your mic sends pure silence. It may be switched off or blocked."]);
  },

  async output_muted_in_the_system_is_unmuted_and_then_plays_the_tone() {
    const { home, page } = await desk({ wav: hum(), prepare: () => S.pactl("set-sink-mute", "virt_speaker", "1") });
    await showBySecondLaunch(home);
    const speaker = await cardWhere(page, "speaker", "the muted verdict", (c) => c.state === "fail");
    assert.equal(speaker.value, "Your sound is muted.");
    const recording = await S.recordSpeaker("virt_speaker");
    await clickDrawerButton(page, "speaker", "Unmute");
    await S.waitFor("the system to unmute the output", () => !muted("sink", "virt_speaker"), 10000);
    // The re-run plays the tone by itself once the room is measured.
    const toneHeard = () => {
      const played = recording.sofar();
      return [587.33, 880].every((f) => powerAt(played, S.RATE, f) > 100 * powerAt(played, S.RATE, 1500));
    };
    await S.waitFor("the tone at the unmuted output", toneHeard, 30000, 500);
    await recording();
  },

  output_at_five_percent_is_raised_by_a_click: () =>
    raisedByAClick("sink", "virt_speaker", "speaker", "Your volume is very low (5 %). You may not hear the others."),
};
