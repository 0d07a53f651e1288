// Browser tests of keyboard and screen-reader use: an axe-core audit of every view in both themes,
// a Tab walk over the preflight view, focus across settings and host events, and the live region.
// Run by run.mjs, or alone: node e2e/a11y.e2e.mjs (page/dist must exist).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { launch, runCases, sendHostEvent, serve, waitForCall } from "./harness.mjs";

const AXE = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
const CHECKING = "Checking the room…";
// Moderate rules that still matter here: a screen reader user finds the view by them.
const LANDMARK_RULES = ["landmark-one-main", "page-has-heading-one", "region"];

const view = (page, name) => page.waitForSelector(`.app-shell[data-view="${name}"]`);
const card = (page, id) => page.locator(`.card[data-check="${id}"]`);

/** Opens the page in a theme with motion reduced, so the audit never reads a half-faded colour. */
async function openIn(open, origin, settings) {
  const { page } = await open({ files: { "settings.json": { settings } } });
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.goto(origin);
  return page;
}

/**
 * Waits for a verdict other than "checking" in the header. A key press first: the page's first
 * input re-runs the noise check, which would otherwise reopen a card in the middle of a case.
 */
async function settled(page) {
  await page.waitForSelector(".head-status");
  await page.keyboard.press("Shift");
  await page.waitForFunction((t) => document.querySelector(".head-status")?.textContent !== t, CHECKING, {
    timeout: 30000,
  });
}

/** Closes whatever card the run opened, and waits until no drawer is open. */
async function closeCards(page) {
  const open = page.locator(".cards > .card.expanded .c-title");
  if (await open.count()) await open.click();
  await page.waitForFunction(() => !document.querySelector(".card.expanded"));
}

/** The audit's findings that count: serious or critical, plus the landmark and heading rules. */
async function audit(page, label) {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ path: AXE });
  const violations = await page.evaluate(async () => {
    // The name-versus-visible-text rule is off by default; a speech user depends on it.
    const result = await window.axe.run(document, {
      resultTypes: ["violations"],
      rules: { "label-content-name-mismatch": { enabled: true } },
    });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      nodes: v.nodes.map((n) => n.target.join(" ")),
    }));
  });
  return violations
    .filter((v) => v.impact === "serious" || v.impact === "critical" || LANDMARK_RULES.includes(v.id))
    .map((v) => `${label}: ${v.id} (${v.impact}) on ${v.nodes.join(", ")}`);
}

/** Where focus is, as a short readable name. */
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return "body";
    const card = el.closest(".card");
    const name = el.getAttribute("aria-label") || el.textContent.trim().slice(0, 24);
    return card ? `${card.dataset.check}:${el.classList.contains("c-head") ? "head" : name}` : name;
  });

function auditCase(theme) {
  return [
    `axe finds nothing serious on onboarding, preflight (settled, a card open, all closed) and settings, ${theme}`,
    async ({ open, origin }) => {
      const found = [];
      const first = await openIn(open, origin, { theme });
      await view(first, "onboarding");
      found.push(...(await audit(first, "onboarding")));

      const page = await openIn(open, origin, { onboarded: true, theme });
      await view(page, "preflight");
      await settled(page);
      found.push(...(await audit(page, "preflight settled")));
      await closeCards(page);
      found.push(...(await audit(page, "preflight all closed")));
      await card(page, "speaker").locator(".c-title").click();
      await page.waitForSelector('.card[data-check="speaker"].expanded');
      found.push(...(await audit(page, "preflight speaker open")));
      await page.getByLabel("Settings", { exact: true }).click();
      await view(page, "settings");
      found.push(...(await audit(page, "settings")));
      assert.deepEqual(found, []);
    },
  ];
}

function a11yCases() {
  return [
    auditCase("dark"),
    auditCase("light"),
    [
      "Tab visits only visible controls; Enter and Space on a header toggle its drawer into the walk",
      async ({ open, origin }) => {
        const page = await openIn(open, origin, { onboarded: true });
        await view(page, "preflight");
        await settled(page);
        // Once the room is measured the chime plays by itself; the fake microphone does not hear
        // it, so the speaker's question comes, and the play button offers it again.
        await card(page, "speaker").getByText("Did you hear it?").waitFor({ state: "attached", timeout: 30000 });
        await closeCards(page);
        await page.waitForSelector(".gr-foot .btn:not([disabled])");
        // Walk from the first control of the page until focus comes round to it again.
        const walk = async () => {
          await page.getByLabel("Settings", { exact: true }).focus();
          const stops = [await focused(page)];
          for (let i = 0; i < 30; i++) {
            await page.keyboard.press("Tab");
            const stop = await focused(page);
            if (stop === stops[0]) break;
            stops.push(stop);
            const visible = await page.evaluate(() => {
              const el = document.activeElement;
              const box = el.getBoundingClientRect();
              return box.width > 0 && box.height > 0 && el.closest("[inert], [aria-hidden=true]") === null;
            });
            assert.ok(visible, `${stop} is focusable but not visible`);
          }
          return stops.filter((s) => s !== "body");
        };
        const closed = await walk();
        // Which cards open depends on how their checks settled, so the heads come from the page.
        const heads = await page.$$eval(".cards > .card.expandable", (cards) =>
          cards.map((c) => `${c.dataset.check}:head`),
        );
        assert.ok(heads.includes("speaker:head"), heads.join(" | "));
        assert.deepEqual(closed, ["Settings", "Close", ...heads, "Re-check", "Copy report"]);

        const head = card(page, "speaker").locator(".c-head");
        await head.focus();
        await page.keyboard.press("Enter");
        await page.waitForSelector('.card[data-check="speaker"].expanded');
        assert.equal(await head.getAttribute("aria-expanded"), "true");
        await page.keyboard.press("Tab");
        assert.equal(await focused(page), "speaker:Play again");
        await head.focus();
        await page.keyboard.press(" ");
        await page.waitForFunction(() => !document.querySelector('.card[data-check="speaker"].expanded'));
        await page.keyboard.press("Tab");
        assert.equal(await focused(page), closed[closed.indexOf("speaker:head") + 1]);
      },
    ],
    [
      "settings take focus on Back; Escape or Back returns it to the gear; host events focus the first control",
      async ({ open, origin }) => {
        const page = await openIn(open, origin, { onboarded: true });
        await view(page, "preflight");
        await waitForCall(page, "set_global_shortcut");
        const gear = page.getByLabel("Settings", { exact: true });
        for (const leave of ["Escape", "Back"]) {
          await gear.focus();
          await page.keyboard.press("Enter");
          await view(page, "settings");
          await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Back");
          if (leave === "Escape") await page.keyboard.press("Escape");
          else await page.keyboard.press("Enter");
          await view(page, "preflight");
          await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Settings");
        }
        await page.evaluate(() => document.activeElement.blur());
        await sendHostEvent(page, "open-settings");
        await view(page, "settings");
        await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Back");
        await sendHostEvent(page, "run-preflight");
        await view(page, "preflight");
        await page.waitForFunction(() => document.activeElement?.matches('.card[data-check="camera"] .c-head'));
      },
    ],
    [
      "the live region announces each verdict once, and the READY takeover keeps focus where it was",
      async ({ open, origin }) => {
        const page = await openIn(open, origin, { onboarded: true });
        await page.waitForSelector(".head-status[aria-live=polite]");
        // Every text the region takes, in order, and whether it stays the same element throughout.
        await page.evaluate(() => {
          const live = document.querySelector(".head-status");
          window.__live = { el: live, texts: [live.textContent] };
          new MutationObserver(() => window.__live.texts.push(live.textContent)).observe(live, {
            subtree: true,
            childList: true,
            characterData: true,
          });
        });
        await settled(page);
        // The footer's: a jumpy network opens a drawer with a Re-check of its own.
        await page.locator(".gr-foot").getByRole("button", { name: "Re-check" }).click();
        await page.waitForFunction((t) => window.__live.texts.filter((x) => x === t).length >= 2, CHECKING);
        await settled(page);

        // Finish the two tests by keyboard; the takeover must leave focus on the page.
        await page.waitForSelector('.card[data-check="mic"][data-state="untested"]', { timeout: 30000 });
        const expand = async (id) => {
          if (!(await card(page, id).evaluate((el) => el.classList.contains("expanded")))) {
            await card(page, id).locator(".c-head").focus();
            await page.keyboard.press("Enter");
          }
          await page.waitForSelector(`.card[data-check="${id}"].expanded`);
        };
        await expand("mic");
        await card(page, "mic").getByRole("button", { name: "Say something", exact: true }).click();
        await page.waitForSelector(
          '.card[data-check="mic"]:not([data-state="untested"]):not([data-state="checking"])',
          {
            timeout: 30000,
          },
        );
        await expand("speaker");
        // The run's chime has played by itself; the question waits for the user.
        const yes = card(page, "speaker").getByRole("button", { name: "Yes", exact: true });
        await yes.waitFor({ timeout: 30000 });
        await yes.focus();
        await page.keyboard.press("Enter");
        await page.waitForSelector(".takeover");
        assert.notEqual(await focused(page), "body");
        await page.waitForSelector(".takeover", { state: "detached" });
        assert.notEqual(await focused(page), "body");
        await page.keyboard.press("Tab");
        assert.notEqual(await focused(page), "body");

        const { texts, same } = await page.evaluate(() => ({
          texts: window.__live.texts,
          same: window.__live.el === document.querySelector(".head-status"),
        }));
        assert.ok(same, "the live region was replaced, which a screen reader would not announce");
        const repeats = texts.filter((t, i) => i > 0 && t === texts[i - 1]);
        assert.deepEqual(repeats, [], `announced twice in a row: ${texts.join(" | ")}`);
        assert.equal(texts[0], CHECKING);
        assert.ok(texts.length >= 4, texts.join(" | "));
        assert.ok(["You're ready"].includes(texts.at(-1)), texts.join(" | "));
      },
    ],
  ];
}

/** Runs the cases in their own browser; returns the number of failed cases. */
export default async function runA11yCases({ origin, chromium = process.env.CHROMIUM || "/usr/bin/chromium" }) {
  console.log("a11y e2e");
  // Chromium's own fake microphone beeps at full scale, which the voice test rightly calls
  // clipping; the same short beeps at half scale pass it, and over a faint floor of noise (about
  // -59 dBFS, as a real microphone has) they leave the room quiet. Between bare beeps the samples
  // would be exact zeros: a microphone sending pure silence.
  const media = mkdtempSync(join(tmpdir(), "onvela-a11y-"));
  const [bare, floor, beeps] = ["bare.wav", "floor.wav", "beeps.wav"].map((f) => join(media, f));
  const sox = (...args) => execFileSync("sox", ["-D", ...args], { stdio: "ignore" });
  const format = ["-r", "48000", "-c", "1", "-b", "16"];
  sox("-n", ...format, bare, "synth", "0.02", "sine", "400", "vol", "0.5", "pad", "0", "0.48", "repeat", "19");
  sox("-n", ...format, floor, "synth", "10", "whitenoise", "vol", "0.002");
  sox("-m", "-v", "1", bare, "-v", "1", floor, beeps);
  const browser = await launch(chromium, [`--use-file-for-fake-audio-capture=${beeps}`]);
  try {
    return await runCases(a11yCases(), { context: browser.context, origin });
  } finally {
    await browser.close();
    rmSync(media, { recursive: true, force: true });
  }
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const dist = join(dirname(fileURLToPath(import.meta.url)), "..", "dist");
  const { server, origin } = await serve(dist);
  let failed = 1;
  try {
    failed = await runA11yCases({ origin });
  } finally {
    server.close();
  }
  process.exit(failed ? 1 : 0);
}
