import { describe, expect, it } from "vitest";

import type { Meeting } from "../store/types";
import { currentMeeting, lineText, nextLineChange } from "./meeting-line";

const MIN = 60_000;
const START = Date.parse("2027-03-29T09:00:00Z");
const meeting = (over: Partial<Meeting> = {}): Meeting => ({
  id: "a/20270329T090000Z",
  title: "Standup",
  start: START,
  end: START + 30 * MIN,
  link: "https://meet.google.com/abc-defg-hij",
  ...over,
});

describe("the meeting line at the minute boundaries (lead 2)", () => {
  it.each<[string, number, string | null]>([
    ["1 ms before the lead time", START - 2 * MIN - 1, null],
    ["at the lead time", START - 2 * MIN, "Standup · in 2 min"],
    ["1 ms after the lead time", START - 2 * MIN + 1, "Standup · in 2 min"],
    ["one minute before", START - MIN, "Standup · in 1 min"],
    ["1 ms before the start", START - 1, "Standup · in 1 min"],
    ["exactly at the start", START, "Standup · now"],
    ["59.999 s after the start", START + 59_999, "Standup · now"],
    ["60 s after the start", START + MIN, "Standup · started 1 min ago"],
    ["119.999 s after the start", START + 2 * MIN - 1, "Standup · started 1 min ago"],
    ["1 ms before the end", START + 30 * MIN - 1, "Standup · started 29 min ago"],
    ["at the end", START + 30 * MIN, null],
  ])("%s", (_, now, text) => {
    const shown = currentMeeting([meeting()], now, 2);
    expect(shown && lineText(shown, now)).toBe(text);
  });

  it.each(["", "  "])("an empty title (%j) reads Meeting", (title) => {
    expect(lineText(meeting({ title }), START)).toBe("Meeting · now");
  });
});

describe("overlapping meetings", () => {
  const first = meeting({ id: "first", start: START, end: START + 60 * MIN });
  const second = meeting({ id: "second", start: START + 30 * MIN, end: START + 45 * MIN });
  it.each<[string, number, string | null]>([
    ["before either", START - 3 * MIN, null],
    ["the first while both are on", START + 35 * MIN, "first"],
    ["the second's lead time while the first runs", START + 29 * MIN, "first"],
    ["after the first ends, none while the second has ended", START + 60 * MIN, null],
  ])("%s", (_, now, id) => {
    expect(currentMeeting([second, first], now, 2)?.id ?? null).toBe(id);
  });

  it("the second once the first has ended", () => {
    const short = meeting({ id: "short", start: START, end: START + 10 * MIN });
    expect(currentMeeting([second, short], START + 31 * MIN, 2)?.id).toBe("second");
    expect(currentMeeting([second, short], START + 20 * MIN, 2)).toBeNull();
  });
});

describe("when the line next changes", () => {
  it.each<[string, number, number | null]>([
    ["hidden: at the lead time", START - 10 * MIN, START - 2 * MIN],
    ["counting down: at the next whole minute before the start", START - 90_000, START - MIN],
    ["in the last minute: at the start", START - 1, START],
    ["in the first minute: a minute after the start", START + 1, START + MIN],
    ["at the end, when the last minute is cut short", START + 29 * MIN + 30_000, START + 30 * MIN],
    ["after the end: never", START + 31 * MIN, null],
  ])("%s", (_, now, next) => {
    expect(nextLineChange([meeting()], now, 2)).toBe(next);
  });
});
