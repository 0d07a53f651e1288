import { readFileSync } from "node:fs";
import { join } from "node:path";

import { describe, expect, it } from "vitest";

import { DAY_MS, meetingsFromIcs, utcStamp } from "./ics";

/** Europe/Berlin with its daylight saving rules, as calendar programs write it. */
const BERLIN = readFileSync(join(import.meta.dirname, "../../tests/fixtures/europe-berlin.vtimezone"), "utf8")
  .split("\n")
  .filter(Boolean);

const TEAMS = "https://teams.microsoft.com/l/meetup-join/19%3ameeting_abc%40thread.v2/0";
const MEET = "https://meet.google.com/abc-defg-hij";

function calendar(events: string[][], zones: string[] = BERLIN): string {
  const lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Onvela tests//EN", ...zones];
  for (const e of events) lines.push("BEGIN:VEVENT", ...e, "END:VEVENT");
  return [...lines, "END:VCALENDAR", ""].join("\r\n");
}

// A weekly Monday call at 09:00 Berlin time, from the Monday before summer time begins.
const weekly = (...extra: string[]) => [
  "UID:standup@example",
  "DTSTAMP:20270101T000000Z",
  "DTSTART;TZID=Europe/Berlin:20270315T090000",
  "DTEND;TZID=Europe/Berlin:20270315T093000",
  "RRULE:FREQ=WEEKLY;BYDAY=MO",
  "SUMMARY:Standup",
  `X-MICROSOFT-SKYPETEAMSMEETINGURL:${TEAMS}`,
  ...extra,
];

const at = (iso: string) => Date.parse(iso);
const starts = (text: string, now: string, horizon = DAY_MS) =>
  meetingsFromIcs(text, at(now), horizon).map((m) => new Date(m.start).toISOString());

describe("occurrences of a weekly Berlin meeting keep 09:00 local across daylight saving", () => {
  it.each([
    ["before the March change", "2027-03-22T00:00:00Z", "2027-03-22T08:00:00.000Z"],
    ["after the March change", "2027-03-29T00:00:00Z", "2027-03-29T07:00:00.000Z"],
    ["before the October change", "2027-10-25T00:00:00Z", "2027-10-25T07:00:00.000Z"],
    ["after the October change", "2027-11-01T00:00:00Z", "2027-11-01T08:00:00.000Z"],
  ])("%s, with the file's VTIMEZONE", (_, now, start) => {
    expect(starts(calendar([weekly()]), now)).toEqual([start]);
  });

  it.each([
    ["2027-03-22T00:00:00Z", "2027-03-22T08:00:00.000Z"],
    ["2027-03-29T00:00:00Z", "2027-03-29T07:00:00.000Z"],
  ])("without a VTIMEZONE the zone is the engine's (%s)", (now, start) => {
    expect(starts(calendar([weekly()], []), now)).toEqual([start]);
  });
});

describe("what an occurrence is", () => {
  it("carries the UID and its original start in UTC, the title, the end and the link", () => {
    const [m] = meetingsFromIcs(calendar([weekly()]), at("2027-03-29T00:00:00Z"));
    expect(m).toEqual({
      id: "standup@example/20270329T070000Z",
      title: "Standup",
      start: at("2027-03-29T07:00:00Z"),
      end: at("2027-03-29T07:30:00Z"),
      link: TEAMS,
    });
    expect(utcStamp(at("2027-01-04T09:00:00Z"))).toBe("20270104T090000Z");
  });

  it("leaves out an occurrence removed by EXDATE, and keeps the next", () => {
    const text = calendar([weekly("EXDATE;TZID=Europe/Berlin:20270329T090000")]);
    expect(starts(text, "2027-03-29T00:00:00Z")).toEqual([]);
    expect(starts(text, "2027-04-05T00:00:00Z")).toEqual(["2027-04-05T07:00:00.000Z"]);
  });

  it("moves an occurrence overridden by RECURRENCE-ID and keeps its id", () => {
    const moved = [
      "UID:standup@example",
      "DTSTAMP:20270101T000000Z",
      "RECURRENCE-ID;TZID=Europe/Berlin:20270329T090000",
      "DTSTART;TZID=Europe/Berlin:20270329T110000",
      "DTEND;TZID=Europe/Berlin:20270329T113000",
      "SUMMARY:Standup (late)",
      `LOCATION:${MEET}`,
    ];
    const [m, ...rest] = meetingsFromIcs(calendar([weekly(), moved]), at("2027-03-29T00:00:00Z"));
    expect(rest).toEqual([]);
    expect(m).toEqual({
      id: "standup@example/20270329T070000Z",
      title: "Standup (late)",
      start: at("2027-03-29T09:00:00Z"),
      end: at("2027-03-29T09:30:00Z"),
      link: MEET,
    });
  });

  const single = (...extra: string[]) => ["UID:one@example", "DTSTAMP:20270101T000000Z", "SUMMARY:One", ...extra];
  it.each([
    ["an all-day event", single("DTSTART;VALUE=DATE:20270329", "DTEND;VALUE=DATE:20270330", `URL:${MEET}`)],
    [
      "a cancelled event",
      single("DTSTART:20270329T100000Z", "DTEND:20270329T110000Z", "STATUS:CANCELLED", `URL:${MEET}`),
    ],
    [
      "an event without a call link",
      single("DTSTART:20270329T100000Z", "DTEND:20270329T110000Z", "URL:https://x.example/"),
    ],
    ["an event that ended", single("DTSTART:20270328T100000Z", "DTEND:20270329T000000Z", `URL:${MEET}`)],
    ["an event a day away", single("DTSTART:20270330T000000Z", "DTEND:20270330T010000Z", `URL:${MEET}`)],
    [
      "a cancelled occurrence of a series",
      [
        "UID:standup@example",
        "RECURRENCE-ID;TZID=Europe/Berlin:20270329T090000",
        "DTSTART;TZID=Europe/Berlin:20270329T090000",
        "DTEND;TZID=Europe/Berlin:20270329T093000",
        "STATUS:CANCELLED",
      ],
    ],
  ])("leaves out %s", (_, event) => {
    const text = calendar([event]);
    const withSeries = event[0] === "UID:standup@example" ? calendar([weekly(), event]) : text;
    expect(meetingsFromIcs(withSeries, at("2027-03-29T00:00:00Z"))).toEqual([]);
  });

  it("reads a meeting under way, the one description link, and sorts by start", () => {
    const text = calendar([
      single("DTSTART:20270329T120000Z", "DTEND:20270329T130000Z", `DESCRIPTION:Join: ${MEET}\\nAgenda`),
      [
        "UID:two@example",
        "DTSTART:20270328T230000Z",
        "DTEND:20270329T010000Z",
        "CONFERENCE;VALUE=URI:https://zoom.us/j/1",
      ],
    ]);
    const found = meetingsFromIcs(text, at("2027-03-29T00:00:00Z"));
    expect(found.map((m) => [m.id, m.link, m.title])).toEqual([
      ["two@example/20270328T230000Z", "https://zoom.us/j/1", ""],
      ["one@example/20270329T120000Z", MEET, "One"],
    ]);
  });
});
