// Browser tests of the five checks: generated camera pictures and microphone sounds fed to
// chromium's fake devices, routed network probes, and a fake host with per-case answers.
// Run by run.mjs, or alone: node e2e/checks.e2e.mjs (page/dist must exist).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { launch, runCases, sendHostEvent, serve, waitForCall } from "./harness.mjs";

const ONBOARDED = { "settings.json": { settings: { onboarded: true } } };

// ---- generated media -------------------------------------------------------------------------

/**
 * A short Y4M clip; chromium reads luma as limited range, so luma L is written as 16 + 219 L.
 * Chromium's fake camera plays it at the header's frame rate.
 */
function writeY4m(path, lumaAt, { width = 320, height = 240, fps = 30 } = {}) {
  const header = Buffer.from(`YUV4MPEG2 W${width} H${height} F${fps}:1 Ip A1:1 C420jpeg\n`);
  const y = Buffer.alloc(width * height);
  for (let r = 0; r < height; r++)
    for (let c = 0; c < width; c++) y[r * width + c] = Math.round(16 + 219 * lumaAt(c, r));
  const chroma = Buffer.alloc((width / 2) * (height / 2) * 2, 128);
  const frame = Buffer.concat([Buffer.from("FRAME\n"), y, chroma]);
  writeFileSync(path, Buffer.concat([header, ...Array(5).fill(frame)]));
}

function makeMedia(dir) {
  const file = (name) => join(dir, name);
  writeY4m(file("black.y4m"), () => 0);
  writeY4m(file("dark.y4m"), () => 0.09);
  // A lit, textured picture: a diagonal gradient with a checker pattern over it.
  const lit = (c, r) => 0.35 + 0.3 * ((c + r) / 560) + (((c >> 4) + (r >> 4)) % 2) * 0.2;
  writeY4m(file("normal.y4m"), lit);
  // A window behind the user: a bright surround, and a dark face in the middle third both ways.
  writeY4m(file("backlit.y4m"), (c, r) => (c >= 107 && c < 213 && r >= 80 && r < 160 ? 0.12 : 0.85));
  // A lit picture that comes at only 8 frames a second.
  writeY4m(file("slow.y4m"), lit, { fps: 8 });
  // -D: no dither, so silence stays exact zeros.
  const sox = (...args) => execFileSync("sox", ["-D", ...args], { stdio: "ignore" });
  sox("-n", "-r", "48000", "-c", "1", "-b", "16", file("silence.wav"), "trim", "0", "10");
  // Uniform white noise at 0.02 full scale: RMS 0.02/√3 ≈ 0.0115, about −39 dBFS.
  sox("-n", "-r", "48000", "-c", "1", "-b", "16", file("noise.wav"), "synth", "10", "whitenoise", "vol", "0.02");
  execFileSync("espeak-ng", ["-w", file("voice.wav"), "Hello there, testing one two three, can you hear me now?"], {
    stdio: "ignore",
  });
  sox(file("voice.wav"), "-r", "48000", "-c", "1", "-b", "16", file("speech.wav"), "repeat", "4");
  return file;
}

// ---- page helpers ----------------------------------------------------------------------------

/**
 * Per-case host answers, laid over the fake host: a value, a list answered in turn (the last one
 * repeats), or {reject: text}.
 */
function overrideHost(answers) {
  const base = window.__onvela_ipc.invoke.bind(window.__onvela_ipc);
  const left = JSON.parse(JSON.stringify(answers));
  window.__onvela_ipc.invoke = (cmd, args) => {
    if (!(cmd in left)) return base(cmd, args);
    base(cmd, args).catch(() => {}); // keeps the call in the fake host's record
    let answer = left[cmd];
    if (Array.isArray(answer)) answer = answer.length > 1 ? answer.shift() : answer[0];
    return answer && typeof answer === "object" && "reject" in answer
      ? Promise.reject(answer.reject)
      : Promise.resolve(answer);
  };
}

/** Keeps every media track the page opens, so a test can see whether any is still live, and what each open asked for. */
function recordTracks() {
  window.__tracks = [];
  const md = navigator.mediaDevices;
  const gum = md.getUserMedia.bind(md);
  // What each call asked for, in order: "audio", "video" or "audio+video".
  window.__opens = [];
  md.getUserMedia = async (c) => {
    window.__opens.push([c.audio && "audio", c.video && "video"].filter(Boolean).join("+"));
    const stream = await gum(c);
    window.__tracks.push(...stream.getTracks());
    return stream;
  };
}

async function preflight(open, origin, { host, route } = {}) {
  const opened = await open({ files: ONBOARDED });
  const { page } = opened;
  if (host) await page.addInitScript(overrideHost, host);
  await page.addInitScript(recordTracks);
  const probes = [];
  page.on("request", (req) => {
    if (/generate_204|cdn-cgi\/trace/.test(req.url())) probes.push(req.url());
  });
  if (route) await page.route((url) => /generate_204|cdn-cgi\/trace/.test(url.href), route);
  await page.goto(origin);
  await page.waitForSelector('.app-shell[data-view="preflight"]');
  return { page, probes };
}

const card = (page, id) => page.locator(`.cards > .card[data-check="${id}"]`);
const value = (page, id) => card(page, id).locator(".c-value").textContent();

/** Waits until the card's value line reads `text` (a string or a RegExp source). */
async function waitValue(page, id, text, timeout = 15000) {
  const pattern = text instanceof RegExp ? text.source : null;
  await page
    .waitForFunction(
      ([sel, t, p]) => {
        const v = document.querySelector(sel)?.textContent ?? "";
        return p ? new RegExp(p).test(v) : v === t;
      },
      [`.cards > .card[data-check="${id}"] .c-value`, text instanceof RegExp ? null : text, pattern],
      { timeout },
    )
    .catch(async (err) => {
      throw new Error(`${id} reads "${await value(page, id)}", not ${text}: ${err.message.split("\n")[0]}`);
    });
  return value(page, id);
}

async function expand(page, id) {
  const c = card(page, id);
  if (!(await c.evaluate((el) => el.classList.contains("expanded")))) {
    await c.locator(".c-body").click();
  }
  await page.waitForSelector(`.cards > .card.expanded[data-check="${id}"]`);
}

/**
 * The network verdict of a second full run: the first one races the page's own start-up, whose
 * intercepted asset requests delay the probes by hundreds of milliseconds.
 */
async function settledNetwork(page, expected) {
  await page.waitForSelector('.card[data-check="network"]:not([data-state="checking"]):not([data-state="idle"])');
  await sendHostEvent(page, "run-preflight");
  await page.waitForSelector('.card[data-check="network"][data-state="checking"]');
  return waitValue(page, "network", expected);
}

const litBars = (page) => card(page, "network").locator(".netbars > .on").count();
const hide = (page, hidden) =>
  page.evaluate((h) => {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => h });
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
const liveTracks = (page) => page.evaluate(() => window.__tracks.filter((t) => t.readyState === "live").length);

// ---- cases -----------------------------------------------------------------------------------

const SOLID = /^Wi-Fi · \d+ ms · solid$/;

const networkCases = [
  [
    "network: four alternating unique probes, a solid verdict and four bars",
    async ({ open, origin }) => {
      const { page, probes } = await preflight(open, origin, {
        host: { active_network: { kind: "ethernet", label: "Ethernet" } },
      });
      await page.waitForSelector('.card[data-check="network"]:not([data-state="checking"]):not([data-state="idle"])');
      const first = probes.length;
      await settledNetwork(page, /^Ethernet · \d+ ms · solid$/);
      const run = probes.slice(first);
      assert.deepEqual(
        run.map((u) => new URL(u).pathname),
        ["/generate_204", "/cdn-cgi/trace", "/generate_204", "/cdn-cgi/trace"],
      );
      assert.equal(new Set(run).size, 4);
      assert.ok(run.every((u) => /[?&]_=\d+(\.\d+)?$/.test(u)));
      assert.equal(await litBars(page), 4);
    },
  ],
  [
    "network: slow probes warn about jitter with three warn bars and a Re-check drawer",
    async ({ open, origin }) => {
      let n = 0;
      const { page, probes } = await preflight(open, origin, {
        route: async (route) => {
          await new Promise((r) => setTimeout(r, n++ % 2 ? 420 : 200));
          await route.fulfill({ status: 204, body: "" }).catch(() => {});
        },
      });
      await waitValue(page, "network", /^Wi-Fi · \d+ ms · \d+ ms jitter, a little jumpy$/);
      assert.equal(await litBars(page), 3);
      assert.equal(await card(page, "network").locator(".netbars.warn").count(), 1);
      await expand(page, "network");
      const before = probes.length;
      await card(page, "network").getByText("Re-check").click();
      await waitValue(page, "network", /jumpy$/);
      assert.ok(probes.length > before);
    },
  ],
  [
    "network: a probe hanging past 1.5 s stalls the check",
    async ({ open, origin }) => {
      const { page, probes } = await preflight(open, origin, {
        route: async (route) => {
          await new Promise((r) => setTimeout(r, 4000));
          await route.abort().catch(() => {});
        },
      });
      await waitValue(page, "network", "Connected, but the test pings stalled. Could be a weak link.");
      assert.equal(probes.length, 1);
      assert.equal(await litBars(page), 3);
    },
  ],
  [
    "network: offline sends no probe and fails with one bar",
    async ({ open, origin }) => {
      const { page, probes } = await preflight(open, origin);
      await settledNetwork(page, SOLID);
      const sent = probes.length;
      await page.context().setOffline(true);
      try {
        await sendHostEvent(page, "run-preflight");
        await waitValue(page, "network", "Offline. No signal here.");
        assert.equal(probes.length, sent);
        assert.equal(await litBars(page), 1);
      } finally {
        await page.context().setOffline(false);
      }
    },
  ],
  [
    "network: VPN, a failing active_network, and an 'offline' route with working probes",
    async ({ open, origin }) => {
      const vpn = await preflight(open, origin, { host: { active_network: { kind: "vpn", label: "tun0" } } });
      await settledNetwork(vpn.page, /^On VPN · \d+ ms\. Calls might lag a touch\.$/);
      const failing = await preflight(open, origin, { host: { active_network: { reject: "no route" } } });
      await settledNetwork(failing.page, /^Network · \d+ ms · solid$/);
      const v6 = await preflight(open, origin, {
        host: { active_network: { kind: "offline", label: "Offline" } },
      });
      await settledNetwork(v6.page, /^Network · \d+ ms · solid$/);
    },
  ],
  [
    "network: the call path, from a blocked one on weak Wi‑Fi to an unanswered one, in the value line and drawer",
    async ({ open, origin }) => {
      const blocked = await preflight(open, origin, {
        host: { network_path: { udp: null, wifi: { ssid: "Home 5G", signal: 28 } } },
      });
      await settledNetwork(blocked.page, /^Wi-Fi · \d+ ms, but UDP is blocked\. Calls will connect, but may lag\.$/);
      assert.equal(await litBars(blocked.page), 3);
      await expand(blocked.page, "network");
      const line = card(blocked.page, "network").locator(".drawer .call-path");
      assert.equal(await line.textContent(), "Call path: UDP blocked · Wi‑Fi 28 %");

      const good = await preflight(open, origin);
      await settledNetwork(good.page, SOLID);
      await expand(good.page, "network");
      assert.equal(
        await card(good.page, "network").locator(".drawer .call-path").textContent(),
        "Call path: 0.0 % loss · 20 ms · 2 ms jitter · quality 4.4 of 5",
      );

      const older = await preflight(open, origin, {
        host: { network_path: { reject: "command network_path not found" } },
      });
      await settledNetwork(older.page, SOLID);
      await expand(older.page, "network");
      assert.equal(await card(older.page, "network").locator(".drawer .call-path").count(), 0);
    },
  ],
  [
    "a new full run hides the earlier network run's verdict",
    async ({ open, origin }) => {
      const { page } = await preflight(open, origin, {
        host: {
          active_network: [
            { kind: "vpn", label: "tun0" },
            { kind: "wifi", label: "Wi-Fi" },
          ],
        },
        route: async (route) => {
          await new Promise((r) => setTimeout(r, 150));
          await route.fulfill({ status: 204, body: "" }).catch(() => {});
        },
      });
      // Every text the card's value line shows from here on.
      await page.evaluate(() => {
        window.__netTexts = [];
        const card = document.querySelector('.card[data-check="network"]');
        new MutationObserver(() => window.__netTexts.push(card.querySelector(".c-value").textContent)).observe(card, {
          subtree: true,
          childList: true,
          characterData: true,
        });
      });
      await sendHostEvent(page, "run-preflight");
      await waitValue(page, "network", /^Wi-Fi · \d+ ms/);
      await page.waitForTimeout(1500);
      const seen = await page.evaluate(() => window.__netTexts);
      assert.ok(seen.some((t) => t.startsWith("Wi-Fi")));
      assert.deepEqual(
        seen.filter((t) => t.startsWith("On VPN")),
        [],
      );
    },
  ],
  [
    "speaker: the tone, Yes passes with All set; a new run asks again; No fails",
    async ({ open, origin }) => {
      const { page } = await preflight(open, origin);
      await waitValue(page, "speaker", "Give the tone a listen and tell us if it lands.");
      await expand(page, "speaker");
      const speaker = card(page, "speaker");
      await speaker.getByText("Play test tone").click();
      await speaker.getByText("Did you hear it?").waitFor();
      await speaker.getByRole("button", { name: "Yes" }).click();
      await waitValue(page, "speaker", "You heard it. Speakers are good.");
      await speaker.getByText("All set").waitFor();
      assert.equal(await speaker.locator("button", { hasText: "Play again" }).count(), 1);
      await sendHostEvent(page, "run-preflight");
      await waitValue(page, "speaker", "Give the tone a listen and tell us if it lands.");
      await expand(page, "speaker");
      await speaker.getByText("Play test tone").click();
      await speaker.getByRole("button", { name: "No" }).click();
      await waitValue(page, "speaker", "No sound? Check the output device and volume.");
      assert.equal(await speaker.getAttribute("data-state"), "fail");
    },
  ],
];

/** Keeps every text the cards' verdict announcer says from now on. */
const recordAnnouncements = (page) =>
  page.evaluate(() => {
    const region = document.querySelector(".check-announcer");
    window.__said = [];
    new MutationObserver(() => window.__said.push(region.textContent)).observe(region, {
      subtree: true,
      childList: true,
      characterData: true,
    });
  });

const PURE_SILENCE = "Your mic sends pure silence. It may be switched off or blocked.";

/** Has the fake host report the microphone and speaker in use (the first of each) with these settings. */
const soundEndpoints = (page, mic, speaker) =>
  page.evaluate(
    async ([m, s]) => {
      const devices = await navigator.mediaDevices.enumerateDevices();
      const first = (kind) => devices.find((d) => d.kind === kind)?.label ?? "";
      const base = { isDefault: true, bluetooth: false, handsFree: false, sampleRate: 48000 };
      window.__fakeAudioDevices = [
        { ...base, kind: "input", label: first("audioinput"), ...m },
        { ...base, kind: "output", label: first("audiooutput"), ...s },
      ];
      return first("audioinput");
    },
    [mic, speaker],
  );

const mutedMicCase = [
  "mic: a muted mic fails with no room measured; Unmute in the fix card has the host unmute it",
  async ({ open, origin }) => {
    const { page } = await preflight(open, origin);
    await waitValue(page, "mic", "Tap “Say something” to test your mic.");
    const label = await soundEndpoints(page, { muted: true, volume: 0.8 }, { muted: false, volume: 0.8 });
    await sendHostEvent(page, "run-preflight");
    await waitValue(page, "mic", "Your mic is muted in your sound settings.");
    await waitValue(page, "noise", "Your mic is muted, so the room can't be measured.");
    const fixCard = page.locator(".fix-card");
    assert.equal(await fixCard.locator(".fc-title").textContent(), "Microphone needs a look");
    await fixCard.getByRole("button", { name: "Unmute" }).click();
    await waitForCall(page, "fix_audio_endpoint", { kind: "input", label, fix: "unmute" });
    // The fake host has unmuted it: the voice test is offered again and the room is listened to.
    await waitValue(page, "mic", "Tap “Say something” to test your mic.");
    await waitValue(page, "noise", /^(Nice and quiet|A little background noise|It's noisy)/);
    await expand(page, "mic");
    await card(page, "mic").getByRole("button", { name: "Say something", exact: true }).waitFor();
  },
];

const SLOW = /^Your camera is slow \((\d+) fps\)\. More light usually helps\.$/;

const reportCase = [
  "report: Copy report, by keyboard, puts every check on the clipboard and no device id",
  async ({ open, origin }) => {
    const { page } = await preflight(open, origin);
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin });
    await waitValue(page, "camera", "You're in frame and looking good.");
    await page.waitForSelector('.card[data-check="network"]:not([data-state="checking"]):not([data-state="idle"])');
    // The rate is known two seconds after the picture came.
    await page.waitForFunction(() => /fps$/.test(document.querySelector(".cam-facts")?.textContent ?? ""));
    const button = page.getByRole("button", { name: "Copy report", exact: true });
    await button.focus();
    await page.keyboard.press("Enter");
    await page.waitForFunction(
      () => document.querySelector(".gr-foot [aria-live=polite]")?.textContent === "Report copied.",
    );
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Copy report");
    const text = await page.evaluate(() => navigator.clipboard.readText());
    for (const title of ["Camera", "Microphone", "Background noise", "Speaker", "Network"]) {
      assert.match(text, new RegExp(`^${title}: `, "m"), `no line for ${title} in:\n${text}`);
    }
    assert.match(text, /^ {2}Picture: 320 × 240 · \d+ fps$/m);
    assert.match(text, /^ {2}Connection: Wi-Fi \(wifi\)$/m);
    // Chromium's own words "default" and "communications" stand for ids too; the real ids are long hashes.
    const ids = await page.evaluate(async () =>
      (await navigator.mediaDevices.enumerateDevices()).map((d) => d.deviceId).filter((id) => id.length >= 16),
    );
    assert.ok(ids.length > 0, "the fake devices have ids");
    for (const id of ids) assert.ok(!text.includes(id), `device id ${id} in the report`);
  },
];

const cameraCase = (name, expected, extra) => [
  name,
  async ({ open, origin }) => {
    const { page } = await preflight(open, origin);
    await waitValue(page, "camera", expected);
    if (extra) await extra(page);
  },
];

function suites(media) {
  const video = (f) => `--use-file-for-fake-video-capture=${media(f)}`;
  const audio = (f) => `--use-file-for-fake-audio-capture=${media(f)}`;
  const voiceTest = async (page) => {
    await expand(page, "mic");
    await card(page, "mic").getByRole("button", { name: "Say something", exact: true }).click();
    await card(page, "mic")
      .locator("button", { hasText: /^Listening… \ds$/ })
      .waitFor();
    assert.equal(await card(page, "mic").locator(".meter > .bar").count(), 16);
  };
  // One browser per pair of fake media files: launches are the slow part.
  return [
    { name: "network and speaker", args: [], cases: networkCases },
    {
      name: "covered camera, silent microphone",
      args: [video("black.y4m"), audio("silence.wav")],
      cases: [
        cameraCase(
          "camera: a black picture reads as a covered lens",
          "Can't see a thing. Is the lens covered?",
          async (page) => {
            await expand(page, "camera");
            assert.equal(await card(page, "camera").locator(".cam-blocked").textContent(), "Lens covered?");
          },
        ),
        [
          "noise: a microphone sending only zeros is pure silence, and so is its voice test",
          async ({ open, origin }) => {
            const { page } = await preflight(open, origin);
            await waitValue(page, "noise", PURE_SILENCE);
            assert.equal(await card(page, "noise").getAttribute("data-state"), "warn");
            assert.equal(await card(page, "noise").locator(".c-metric").count(), 0);
            await voiceTest(page);
            await waitValue(page, "mic", PURE_SILENCE);
            // The voice test let go of its microphone; only the fresh noise run may be listening.
            const liveAudio = await page.evaluate(
              () => window.__tracks.filter((t) => t.kind === "audio" && t.readyState === "live").length,
            );
            assert.ok(liveAudio <= 1, `${liveAudio} live microphone tracks`);
          },
        ],
      ],
    },
    {
      name: "dark camera, speech",
      args: [video("dark.y4m"), audio("speech.wav")],
      cases: [
        cameraCase("camera: a dim room", "A bit dim in here. Face a window if you can."),
        mutedMicCase,
        [
          "mic: speech passes the voice test",
          async ({ open, origin }) => {
            const { page } = await preflight(open, origin);
            await waitValue(page, "mic", "Tap “Say something” to test your mic.");
            await voiceTest(page);
            await waitValue(page, "mic", "Heard you, loud and clear.", 20000);
          },
        ],
      ],
    },
    {
      name: "normal camera, noisy room",
      args: [video("normal.y4m"), audio("noise.wav")],
      cases: [
        cameraCase(
          "camera: a lit picture passes with the live tag",
          "You're in frame and looking good.",
          async (page) => {
            await expand(page, "camera");
            await card(page, "camera").locator(".cam-tag").getByText("Live preview").waitFor();
          },
        ),
        [
          "camera: shared with another app warns, then passes once it is free",
          async ({ open, origin }) => {
            const { page } = await preflight(open, origin, { host: { camera_in_use: [true, false] } });
            await waitValue(
              page,
              "camera",
              "You look good. Another app's using the camera too, which can soften the picture.",
            );
            await sendHostEvent(page, "run-preflight");
            await waitValue(page, "camera", "You're in frame and looking good.");
          },
        ],
        reportCase,
        [
          "noise: steady noise near -39 dBFS warns with its level",
          async ({ open, origin }) => {
            const { page } = await preflight(open, origin);
            await waitValue(page, "noise", "It's noisy in here. Others may pick it up.");
            const label = await card(page, "noise").locator(".c-metric").textContent();
            const level = Number(label.replace(/ dB$/, ""));
            assert.ok(level >= -41 && level <= -37, `level ${label}`);
          },
        ],
        [
          "hiding the page stops every stream; showing it again runs afresh",
          async ({ open, origin }) => {
            const { page } = await preflight(open, origin);
            await waitValue(page, "camera", "You're in frame and looking good.");
            await page.waitForFunction(() =>
              window.__tracks.some((t) => t.kind === "audio" && t.readyState === "live"),
            );
            await hide(page, true);
            await page.waitForFunction(() => window.__tracks.every((t) => t.readyState === "ended"));
            await page.waitForTimeout(1500);
            assert.equal(await liveTracks(page), 0);
            assert.equal(await value(page, "camera"), "You're in frame and looking good.");
            await hide(page, false);
            await page.waitForFunction(() =>
              window.__tracks.some((t) => t.kind === "video" && t.readyState === "live"),
            );
          },
        ],
        [
          "a show followed by the host's run-preflight is one run: each device opened once, each question asked once",
          async ({ open, origin }) => {
            const { page } = await preflight(open, origin);
            await waitValue(page, "camera", "You're in frame and looking good.");
            await waitValue(page, "noise", "It's noisy in here. Others may pick it up.");
            // A muted speaker plays no chime by itself, so the microphone opens for the room alone.
            await soundEndpoints(page, {}, { muted: true, volume: 0.8 });
            await hide(page, true);
            await page.waitForFunction(() => window.__tracks.every((t) => t.readyState === "ended"));
            const from = await page.evaluate(() => ({
              tracks: window.__opens.length,
              calls: window.__ipc.calls.length,
            }));
            // The host shows the window, then sends run-preflight: two separate tasks in the page.
            await hide(page, false);
            await sendHostEvent(page, "run-preflight");
            await waitValue(page, "camera", "You're in frame and looking good.");
            await waitValue(page, "noise", "It's noisy in here. Others may pick it up.");
            const counted = await page.evaluate(({ tracks, calls }) => {
              const opens = window.__opens.slice(tracks);
              const asked = window.__ipc.calls.slice(calls).map((c) => c.cmd);
              return {
                probe: opens.filter((o) => o === "audio+video").length,
                camera: opens.filter((o) => o === "video").length,
                mic: opens.filter((o) => o === "audio").length,
                computerState: asked.filter((c) => c === "computer_state").length,
              };
            }, from);
            assert.deepEqual(counted, { probe: 1, camera: 1, mic: 1, computerState: 1 }, JSON.stringify(counted));
          },
        ],
      ],
    },
    {
      name: "backlit camera",
      args: [video("backlit.y4m"), audio("silence.wav")],
      cases: [
        cameraCase(
          "camera: a bright surround round a dark face warns about the light behind",
          "The light behind you hides your face. Face the light if you can.",
        ),
      ],
    },
    {
      name: "slow camera",
      args: [video("slow.y4m"), audio("silence.wav")],
      cases: [
        [
          "camera: a camera sending 8 frames a second is slow, once two seconds are counted",
          async ({ open, origin }) => {
            const { page } = await preflight(open, origin);
            await recordAnnouncements(page);
            const said = await waitValue(page, "camera", SLOW, 20000);
            const fps = Number(SLOW.exec(said)[1]);
            assert.ok(fps >= 7 && fps <= 9, said);
            await expand(page, "camera");
            assert.match(await card(page, "camera").locator(".cam-facts").textContent(), /^320 × 240 · [789] fps$/);
            const heard = await page.evaluate(() => window.__said);
            assert.ok(
              heard.some((t) => t.includes(`Camera: ${said}`)),
              `announced: ${JSON.stringify(heard)}`,
            );
          },
        ],
      ],
    },
    {
      name: "no camera",
      args: ["--use-fake-device-for-media-stream=device-count=0"],
      cases: [
        cameraCase("camera: none at all", "No camera in sight.", async (page) => {
          await expand(page, "camera");
          assert.equal(await card(page, "camera").locator(".cam-fallback").textContent(), "No preview");
        }),
      ],
    },
  ];
}

/** Runs every suite in its own browser; returns the number of failed cases. */
export default async function runCheckCases({ origin, chromium = process.env.CHROMIUM || "/usr/bin/chromium" }) {
  const dir = mkdtempSync(join(tmpdir(), "onvela-media-"));
  let failed = 0;
  try {
    const media = makeMedia(dir);
    const only = new RegExp(process.env.CHECKS_E2E_ONLY || "");
    for (const suite of suites(media).filter((x) => only.test(x.name))) {
      console.log(`checks e2e: ${suite.name}`);
      const browser = await launch(chromium, suite.args);
      try {
        failed += await runCases(suite.cases, { context: browser.context, origin });
      } finally {
        await browser.close();
      }
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  return failed;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const dist = join(dirname(fileURLToPath(import.meta.url)), "..", "dist");
  const { server, origin } = await serve(dist);
  let failed = 1;
  try {
    failed = await runCheckCases({ origin });
  } finally {
    server.close();
  }
  process.exit(failed ? 1 : 0);
}
