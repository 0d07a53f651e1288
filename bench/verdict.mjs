// Time to verdict: the built page in chromium with fake devices and the fake host, probes answered
// at once. From the run-preflight event to the moment camera, noise and network have all left
// "checking" — against the description's own floor: the noise window plus opening the microphone.
// Prints "key value" sample lines for report.mjs.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { launch, openPage, serve, waitForCall } from "../page/e2e/harness.mjs";

const RUNS = Number(process.argv[3] || 5);
const OPENS = 6; // microphone opens timed; the first is reported apart as the cold one
const ONBOARDED = { files: { "settings.json": { settings: { onboarded: true } } } };
const AUTOMATIC = ["camera", "noise", "network"];

async function readyPage(context, origin) {
  const opened = await openPage(context, origin, ONBOARDED);
  await opened.page.goto(origin);
  await opened.page.waitForSelector('.app-shell[data-view="preflight"]');
  await waitForCall(opened.page, "set_global_shortcut");
  await opened.page.waitForTimeout(300); // start-up settles; its own work is not part of the figure
  return opened.page;
}

// In the page: dispatch run-preflight and time each automatic card until it leaves idle/checking.
function timeRun(ids) {
  return new Promise((resolve, reject) => {
    const done = {};
    const t0 = performance.now();
    const look = () => {
      // The permission gate has answered and the noise check listens: the start of its window.
      const noise = document.querySelector('.card[data-check="noise"]');
      if (!("listening" in done) && noise && noise.textContent.includes("Listening to the room")) {
        done.listening = { ms: performance.now() - t0, state: "checking" };
      }
      for (const id of ids) {
        const state = document.querySelector(`.card[data-check="${id}"]`)?.getAttribute("data-state");
        if (!(id in done) && state && state !== "checking" && state !== "idle") {
          done[id] = { ms: performance.now() - t0, state };
        }
      }
      if (ids.every((id) => id in done)) {
        observer.disconnect();
        clearTimeout(timer);
        resolve(done);
      }
    };
    const observer = new MutationObserver(look);
    observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["data-state"] });
    const timer = setTimeout(() => {
      observer.disconnect();
      reject(new Error(`no verdict after 20 s: ${JSON.stringify(done)}`));
    }, 20000);
    window.dispatchEvent(new CustomEvent("onvela:host-event", { detail: { event: "run-preflight", payload: null } }));
  });
}

// The same microphone request the noise check makes, timed until the stream arrives.
function timeMicOpens(count) {
  const constraints = { audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false } };
  return (async () => {
    const times = [];
    for (let i = 0; i < count; i++) {
      const t = performance.now();
      const stream = await navigator.mediaDevices.getUserMedia(constraints);
      times.push(performance.now() - t);
      stream.getTracks().forEach((track) => track.stop());
      await new Promise((r) => setTimeout(r, 150));
    }
    return times;
  })();
}

/**
 * Ten seconds of a quiet room (noise at about −60 dBFS) as 48 kHz mono 16-bit WAV: the fake
 * microphone's own sound is digital zeros with a beep now and then, which the noise check rightly
 * calls pure silence after listening longer, and no room it measures in its usual window.
 */
function quietRoomWav(dir) {
  const rate = 48000;
  const samples = rate * 10;
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20); // PCM
  wav.writeUInt16LE(1, 22); // mono
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(samples * 2, 40);
  let seed = 1;
  for (let i = 0; i < samples; i++) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    wav.writeInt16LE(Math.round(((seed / 2 ** 32) * 2 - 1) * 57), 44 + i * 2);
  }
  const file = join(dir, "quiet-room.wav");
  writeFileSync(file, wav);
  return file;
}

const wavDir = mkdtempSync(join(tmpdir(), "onvela-bench-room-"));
const { server, origin } = await serve(process.argv[2]);
const browser = await launch(undefined, [`--use-file-for-fake-audio-capture=${quietRoomWav(wavDir)}`]);
try {
  const micPage = await readyPage(browser.context, origin);
  const opens = await micPage.evaluate(timeMicOpens, OPENS);
  await micPage.close();
  console.log(`verdict.mic_open_cold ${opens[0]}`);
  for (const ms of opens.slice(1)) console.log(`verdict.mic_open ${ms}`);
  // One run first to warm the browser up (code caches, audio and capture start-up); not counted.
  for (let run = -1; run < RUNS; run++) {
    const page = await readyPage(browser.context, origin);
    const done = await page.evaluate(timeRun, AUTOMATIC);
    await page.close();
    if (run < 0) continue;
    for (const id of AUTOMATIC) console.log(`verdict.${id} ${done[id].ms} ${done[id].state}`);
    if (done.listening) console.log(`verdict.listening ${done.listening.ms}`);
    console.log(`verdict.last ${Math.max(...AUTOMATIC.map((id) => done[id].ms))}`);
  }
} finally {
  await browser.close();
  server.close();
  rmSync(wavDir, { recursive: true, force: true });
}
