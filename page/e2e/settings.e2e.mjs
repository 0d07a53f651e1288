// Browser tests of the settings view, the hotkey recorder and onboarding: real key presses and
// clicks in chromium with fake devices and a fake host. Run by run.mjs, or alone:
// node e2e/settings.e2e.mjs (page/dist must exist).
import assert from "node:assert/strict";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { hostCalls, launch, runCases, sendHostEvent, serve, waitForCall } from "./harness.mjs";

const ONBOARDED = { "settings.json": { settings: { onboarded: true } } };
const view = (page, name) => page.waitForSelector(`.app-shell[data-view="${name}"]`);
const saved = (page) => page.evaluate(() => window.__ipc.files["settings.json"]?.settings ?? {});
const waitSaved = (page, key, value) =>
  page.waitForFunction(
    ([k, v]) => JSON.stringify(window.__ipc.files["settings.json"]?.settings?.[k]) === JSON.stringify(v),
    [key, value],
  );

/** The host refuses these accelerators, as when another program holds the key. */
function refuseShortcuts(taken) {
  const base = window.__onvela_ipc.invoke.bind(window.__onvela_ipc);
  window.__onvela_ipc.invoke = (cmd, args) => {
    const answer = base(cmd, args);
    return cmd === "set_global_shortcut" && taken.includes(args.accelerator)
      ? answer.then(() => Promise.reject("hotkey taken"))
      : answer;
  };
}

/** The web view refuses access to these kinds of device, as a user saying no would. */
function refuseMedia(kinds) {
  const md = navigator.mediaDevices;
  const gum = md.getUserMedia.bind(md);
  md.getUserMedia = (c) =>
    kinds.some((k) => c && c[k]) ? Promise.reject(new DOMException("Permission denied", "NotAllowedError")) : gum(c);
}

async function openSettings(open, origin, seed = ONBOARDED, init) {
  const opened = await open({ files: seed });
  if (init) await opened.page.addInitScript(...init);
  await opened.page.goto(origin);
  await view(opened.page, "preflight");
  await waitForCall(opened.page, "set_global_shortcut");
  await sendHostEvent(opened.page, "open-settings");
  await view(opened.page, "settings");
  return opened.page;
}

const recorder = (page) => page.getByLabel("Change global hotkey");
const chips = (page) => recorder(page).locator(".kbd").allTextContents();
const shortcutCalls = async (page) => (await hostCalls(page, "set_global_shortcut")).map((c) => c.args.accelerator);

async function startRecording(page) {
  await recorder(page).click();
  await page.waitForSelector(".hotkey-recorder.recording");
}

function settingsCases() {
  return [
    [
      "recording by real key presses: bare keys ignored, a combination registered then saved; Escape and Backspace",
      async ({ open, origin }) => {
        const page = await openSettings(open, origin);
        assert.deepEqual(await chips(page), ["Ctrl", "⇧", "G"]);
        await startRecording(page);
        await page.keyboard.press("Shift");
        await page.keyboard.press("KeyK");
        await page.keyboard.press("Control+Tab");
        assert.deepEqual(await shortcutCalls(page), ["CmdOrCtrl+Shift+G"]);
        await page.keyboard.press("Control+Alt+KeyK");
        await waitForCall(page, "set_global_shortcut", { accelerator: "CmdOrCtrl+Alt+K" });
        await page.waitForSelector(".hotkey-recorder:not(.recording)");
        await waitSaved(page, "hotkey", "CmdOrCtrl+Alt+K");
        assert.deepEqual(await chips(page), ["Ctrl", "Alt", "K"]);

        await startRecording(page);
        await page.keyboard.press("Escape");
        await page.waitForSelector(".hotkey-recorder:not(.recording)");
        assert.equal((await shortcutCalls(page)).length, 2);

        await startRecording(page);
        await page.keyboard.press("Backspace");
        await waitForCall(page, "set_global_shortcut", { accelerator: "CmdOrCtrl+Shift+G" });
        await waitSaved(page, "hotkey", "CmdOrCtrl+Shift+G");
        assert.deepEqual(await chips(page), ["Ctrl", "⇧", "G"]);
      },
    ],
    [
      "a refused combination shows the message and keeps recording; the switch turns the hotkey off",
      async ({ open, origin }) => {
        const page = await openSettings(open, origin, ONBOARDED, [refuseShortcuts, ["CmdOrCtrl+Shift+P"]]);
        await startRecording(page);
        await page.keyboard.press("Control+Shift+KeyP");
        await page.getByText("That shortcut is unavailable — it may be taken by another app.").waitFor();
        assert.equal(await page.locator(".hotkey-recorder.recording").count(), 1);
        assert.equal((await saved(page)).hotkey, undefined);

        await page.keyboard.press("Control+Shift+KeyO");
        await page.waitForSelector(".hotkey-recorder:not(.recording)");
        await waitSaved(page, "hotkey", "CmdOrCtrl+Shift+O");
        assert.equal(await page.locator(".sr-desc.error").count(), 0);

        await page.getByRole("switch", { name: "Global hotkey" }).click();
        await waitSaved(page, "hotkeyEnabled", false);
        assert.equal((await shortcutCalls(page)).at(-1), null);
        assert.equal(await recorder(page).isDisabled(), true);
      },
    ],
    [
      "a combination pressed in the very turn the button first shows “Recording…” is recorded",
      async ({ open, origin }) => {
        const page = await openSettings(open, origin);
        // The key goes down from the observer of the button's class: after the DOM shows the
        // recording state and before the browser has painted it or run any timer.
        await page.evaluate(() => {
          const button = document.querySelector(".hotkey-recorder");
          new MutationObserver((_, observer) => {
            if (!button.classList.contains("recording")) return;
            observer.disconnect();
            const init = { key: "j", code: "KeyJ", ctrlKey: true, altKey: true, bubbles: true, cancelable: true };
            document.activeElement.dispatchEvent(new KeyboardEvent("keydown", init));
          }).observe(button, { attributes: true, attributeFilter: ["class"] });
        });
        await recorder(page).click();
        await waitForCall(page, "set_global_shortcut", { accelerator: "CmdOrCtrl+Alt+J" });
        await waitSaved(page, "hotkey", "CmdOrCtrl+Alt+J");
        await page.waitForSelector(".hotkey-recorder:not(.recording)");
      },
    ],
    [
      "theme buttons apply at once and are saved; launch at login and Try it reach the host",
      async ({ open, origin }) => {
        const page = await openSettings(open, origin);
        const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
        await page.getByRole("button", { name: "Dark", exact: true }).click();
        assert.equal(await theme(), "dark");
        await waitSaved(page, "theme", "dark");
        await page.getByRole("button", { name: "Light", exact: true }).click();
        assert.equal(await theme(), "light");
        await waitSaved(page, "theme", "light");
        // The section labels are stored as written and shown in capitals by the style.
        assert.equal(await page.locator(".set-label").first().innerText(), "DEVICES");

        await page.getByRole("switch", { name: "Launch at login" }).click();
        await waitForCall(page, "set_autostart", { enabled: true });
        await waitSaved(page, "autostart", true);

        await page.getByRole("button", { name: "Try it" }).click();
        await waitForCall(page, "open_external_url");
        const url = new URL((await hostCalls(page, "open_external_url"))[0].args.url);
        assert.equal(url.searchParams.get("ref"), "onvela");
      },
    ],
  ];
}

async function onboarding(open, origin, init) {
  const { page } = await open();
  if (init) await page.addInitScript(...init);
  await page.goto(origin);
  await view(page, "onboarding");
  const card = (pane) => page.locator(`.perm-card[data-perm="${pane}"]`);
  const start = page.getByRole("button", { name: "Run my first check" });
  return { page, card, start };
}

function onboardingCases() {
  return [
    [
      "onboarding: Allow both, then the first check runs and onboarded is saved",
      async ({ open, origin }) => {
        const { page, card, start } = await onboarding(open, origin);
        assert.equal(await start.isDisabled(), true);
        await card("camera").getByRole("button", { name: "Allow" }).click();
        await card("camera").getByText("Allowed").waitFor();
        assert.equal(await start.isDisabled(), true);
        await card("microphone").getByRole("button", { name: "Allow" }).click();
        await card("microphone").getByText("Allowed").waitFor();
        assert.equal(await card("microphone").getAttribute("data-granted"), "true");
        await start.click();
        await view(page, "preflight");
        await waitForCall(page, "set_tray_state", { state: "checking" });
        await waitSaved(page, "onboarded", true);
      },
    ],
    [
      "onboarding: a refused microphone shows Settings, which opens the microphone pane",
      async ({ open, origin }) => {
        const { page, card, start } = await onboarding(open, origin, [refuseMedia, ["audio"]]);
        await card("camera").getByRole("button", { name: "Allow" }).click();
        await card("microphone").getByRole("button", { name: "Allow" }).click();
        await card("microphone").getByText("Blocked. Flip it on in System Settings.").waitFor();
        await card("camera").getByText("Allowed").waitFor();
        await card("microphone").getByRole("button", { name: "Settings" }).click();
        await waitForCall(page, "open_privacy_settings", { pane: "microphone" });
        assert.equal(await start.isDisabled(), true);
      },
    ],
  ];
}

function noCameraCases() {
  return [
    [
      "onboarding without a camera: the camera card is blocked and the first check stays locked",
      async ({ open, origin }) => {
        const { card, start } = await onboarding(open, origin);
        await card("camera").getByRole("button", { name: "Allow" }).click();
        await card("camera").getByRole("button", { name: "Settings" }).waitFor();
        await card("microphone").getByRole("button", { name: "Allow" }).click();
        await card("microphone").getByText("Allowed").waitFor();
        assert.equal(await start.isDisabled(), true);
      },
    ],
  ];
}

/** Runs each group in its own browser; returns the number of failed cases. */
export default async function runSettingsCases({ origin, chromium = process.env.CHROMIUM || "/usr/bin/chromium" }) {
  const groups = [
    { name: "settings and hotkey", cases: settingsCases(), args: [] },
    { name: "onboarding", cases: onboardingCases(), args: [] },
    {
      name: "onboarding, no camera",
      cases: noCameraCases(),
      args: ["--use-fake-device-for-media-stream=device-count=0"],
    },
  ];
  let failed = 0;
  for (const group of groups) {
    console.log(`settings e2e: ${group.name}`);
    const browser = await launch(chromium, group.args);
    try {
      failed += await runCases(group.cases, { context: browser.context, origin });
    } finally {
      await browser.close();
    }
  }
  return failed;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const dist = join(dirname(fileURLToPath(import.meta.url)), "..", "dist");
  const { server, origin } = await serve(dist);
  let failed = 1;
  try {
    failed = await runSettingsCases({ origin });
  } finally {
    server.close();
  }
  process.exit(failed ? 1 : 0);
}
