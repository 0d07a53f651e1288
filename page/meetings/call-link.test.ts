import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

import { callLink, callLinkIn, type EventTexts } from "./call-link";

// The host's table is held to the same cases.
const cases = JSON.parse(readFileSync(join(import.meta.dirname, "../../tests/fixtures/call-links.json"), "utf8")) as {
  texts: { text: string; link: string | null }[];
  events: (EventTexts & { what: string; link: string | null })[];
};

describe("call links", () => {
  it.each(cases.texts.map((c) => [c.text, c.link] as const))("in %j: %s", (text, link) => {
    expect(callLinkIn(text)).toBe(link);
  });

  it.each(cases.events.map((c) => [c.what, c] as const))("fields: %s", (_, event) => {
    expect(callLink(event)).toBe(event.link);
  });

  it("finds every provider of the table", () => {
    const providers = ["meet.google.com", "zoom.us", "teams.microsoft.com", "teams.live.com", "webex.com"];
    const found = cases.texts.filter((c) => c.link !== null).map((c) => c.link!.toLowerCase());
    for (const host of [...providers, "meet.jit.si", "whereby.com", "meet.goto.com"]) {
      expect(
        found.some((l) => l.includes(host)),
        host,
      ).toBe(true);
    }
  });
});
