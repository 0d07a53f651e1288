// Browser tests of the speaker check's own ear: once the room is measured the chime plays by
// itself; a microphone that hears it passes the check with no question asked, and one that does
// not leaves the question as it was.
// Chromium's fake microphone plays its file from the start at each opening, so a file with the
// chime's two notes shortly after its start is a microphone that hears the speaker.
// Run by run.mjs, or alone: node e2e/speaker.e2e.mjs (page/dist must exist).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { launch, runCases, serve } from "./harness.mjs";

const ONBOARDED = { "settings.json": { settings: { onboarded: true } } };
const HEARD = "Your mic heard the tone, so your speakers work. Headphones keep echo out of the call.";

/** The chime's notes (587.33 Hz, then 880 Hz 120 ms later), fading out, `lead` seconds in. */
function writeChime(path, lead) {
  const note = (hz, at) => `|sox -n -p synth 0.6 sine ${hz} fade h 0.02 0.6 0.55 vol 0.15 pad ${at} 1.5`;
  execFileSync("sox", ["-D", "-m", note(587.33, lead), note(880, lead + 0.12), "-r", "48000", "-b", "16", path], {
    stdio: "ignore",
  });
}

/** Counts the page's microphone tracks and how many of them have been stopped. */
function recordMicTracks() {
  window.__mic = { opened: 0, stopped: 0 };
  const md = navigator.mediaDevices;
  const open = md.getUserMedia.bind(md);
  md.getUserMedia = async (c) => {
    const stream = await open(c);
    for (const track of stream.getAudioTracks()) {
      window.__mic.opened++;
      const stop = track.stop.bind(track);
      track.stop = () => (window.__mic.stopped++, stop());
    }
    return stream;
  };
}

async function preflight(open, origin) {
  const { page } = await open({ files: ONBOARDED });
  await page.addInitScript(recordMicTracks);
  await page.goto(origin);
  await page.waitForSelector('.app-shell[data-view="preflight"]');
  // Let the noise check have the microphone first, so what follows is the speaker's alone.
  await page.waitForSelector('.card[data-check="noise"]:not([data-state="checking"]):not([data-state="idle"])', {
    timeout: 30000,
  });
  const card = page.locator('.card[data-check="speaker"]');
  await card.locator(".c-title").click();
  await page.waitForSelector('.card[data-check="speaker"].expanded');
  return { page, card };
}

const hearingCases = [
  [
    "a microphone that hears the chime passes the speaker with no question left",
    async ({ open, origin }) => {
      const { page, card } = await preflight(open, origin);
      await page.waitForSelector('.card[data-check="speaker"][data-state="pass"]', { timeout: 10000 });
      assert.equal(await card.locator(".c-value").textContent(), HEARD);
      assert.deepEqual(await card.locator(".drawer button").allTextContents(), ["Play again"]);
      await card.getByText("All set").waitFor();
      // The microphone was let go once the chime was judged.
      await page.waitForFunction(() => window.__mic.opened > 0 && window.__mic.stopped === window.__mic.opened);
    },
  ],
];

const deafCases = [
  [
    "a microphone that does not hear the chime leaves the question",
    async ({ open, origin }) => {
      const { page, card } = await preflight(open, origin);
      await card.getByText("Did you hear it?").waitFor();
      // Listening is over once its microphone is stopped.
      await page.waitForFunction(() => window.__mic.stopped === window.__mic.opened, null, { timeout: 10000 });
      assert.equal(await card.getAttribute("data-state"), "untested");
      assert.deepEqual(await card.locator(".drawer button").allTextContents(), ["Play again", "Yes", "No"]);
    },
  ],
];

/** Runs the cases in their own browsers; returns the number of failed cases. */
export default async function runSpeakerCases({ origin, chromium = process.env.CHROMIUM || "/usr/bin/chromium" }) {
  console.log("speaker e2e");
  const media = mkdtempSync(join(tmpdir(), "onvela-speaker-"));
  const chime = join(media, "chime.wav");
  writeChime(chime, 0.45);
  let failed = 0;
  try {
    for (const [args, cases] of [
      [[`--use-file-for-fake-audio-capture=${chime}`], hearingCases],
      [[], deafCases],
    ]) {
      const browser = await launch(chromium, args);
      try {
        failed += await runCases(cases, { context: browser.context, origin });
      } finally {
        await browser.close();
      }
    }
  } finally {
    rmSync(media, { recursive: true, force: true });
  }
  return failed;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const dist = join(dirname(fileURLToPath(import.meta.url)), "..", "dist");
  const { server, origin } = await serve(dist);
  let failed = 1;
  try {
    failed = await runSpeakerCases({ origin });
  } finally {
    server.close();
  }
  process.exit(failed ? 1 : 0);
}
