// The meetings in an iCalendar text: its timed events with a call link, each recurrence expanded
// with its exceptions, in the window the host's timers need. Loaded as a chunk of its own, and
// only once the user has added a calendar address.
import ICAL from "ical.js";

import type { Meeting } from "../store/types";
import { callLink } from "./call-link";

export const DAY_MS = 86_400_000;
// An override may move an occurrence into the window from an original start this far outside it.
const MOVE_MS = 7 * DAY_MS;
// A rule without an end is walked from its first start; past this many steps the rest is left.
const MAX_STEPS = 50_000;

type Time = ICAL.Time;

/** Offset of `zone` from UTC at the instant `ms`, in ms; null for a name the engine does not know. */
function zoneOffset(ms: number, zone: string): number | null {
  let parts: Intl.DateTimeFormatPart[];
  try {
    parts = new Intl.DateTimeFormat("en-US", {
      timeZone: zone,
      hourCycle: "h23",
      year: "numeric",
      month: "numeric",
      day: "numeric",
      hour: "numeric",
      minute: "numeric",
      second: "numeric",
    }).formatToParts(new Date(ms));
  } catch {
    return null;
  }
  const n = (type: string) => Number(parts.find((p) => p.type === type)?.value);
  const wall = Date.UTC(n("year"), n("month") - 1, n("day"), n("hour"), n("minute"), n("second"));
  return wall - Math.floor(ms / 1000) * 1000;
}

/**
 * A time as Unix ms. A TZID the file does not define (some feeds leave VTIMEZONE out) is read as
 * the engine's own zone of that name; a floating time is the computer's local time.
 */
function unixMs(time: Time, tzid: string | null): number {
  if (time.zone === ICAL.Timezone.localTimezone && tzid) {
    const wall = Date.UTC(time.year, time.month - 1, time.day, time.hour, time.minute, time.second);
    const first = zoneOffset(wall, tzid);
    if (first !== null) {
      const second = zoneOffset(wall - first, tzid) ?? first;
      return wall - second;
    }
  }
  return time.toJSDate().getTime();
}

/** Unix ms as an iCalendar UTC date-time, e.g. 20270104T090000Z. */
export function utcStamp(ms: number): string {
  return new Date(ms)
    .toISOString()
    .replace(/\.\d+Z$/, "Z")
    .replace(/[-:]/g, "");
}

function text(component: ICAL.Component, name: string): string {
  const value = component.getFirstPropertyValue(name);
  return value === null || value === undefined ? "" : String(value);
}

function linkOf(component: ICAL.Component): string | null {
  const conference = ["conference", "x-google-conference", "x-microsoft-skypeteamsmeetingurl"].flatMap((name) =>
    component.getAllProperties(name).map((p) => String(p.getFirstValue() ?? "")),
  );
  return callLink({
    url: text(component, "url"),
    location: text(component, "location"),
    description: text(component, "description"),
    conference,
  });
}

function tzidOf(component: ICAL.Component, name: string): string | null {
  const param = component.getFirstProperty(name)?.getParameter("tzid");
  return typeof param === "string" ? param : null;
}

function cancelled(component: ICAL.Component): boolean {
  return text(component, "status").toUpperCase() === "CANCELLED";
}

interface Window {
  from: number;
  to: number;
}

function occurrence(
  uid: string,
  item: ICAL.Event,
  recurrenceId: Time,
  start: Time,
  end: Time,
  master: ICAL.Event,
  span: Window,
): Meeting | null {
  if (start.isDate || cancelled(item.component) || cancelled(master.component)) return null;
  const startMs = unixMs(start, tzidOf(item.component, "dtstart"));
  // An end without a zone of its own (a DURATION) is in its start's zone.
  const endMs = unixMs(end, tzidOf(item.component, "dtend") ?? tzidOf(item.component, "dtstart"));
  if (!(endMs > span.from && startMs < span.to)) return null;
  const link = linkOf(item.component);
  if (!link) return null;
  const originalMs = unixMs(recurrenceId, tzidOf(master.component, "dtstart"));
  return { id: `${uid}/${utcStamp(originalMs)}`, title: item.summary ?? "", start: startMs, end: endMs, link };
}

function expand(event: ICAL.Event, span: Window, out: Meeting[]): void {
  const uid = event.uid ?? "";
  if (!event.isRecurring()) {
    const id = event.recurrenceId ?? event.startDate;
    const m = occurrence(uid, event, id, event.startDate, event.endDate, event, span);
    if (m) out.push(m);
    return;
  }
  const tzid = tzidOf(event.component, "dtstart");
  const iterator = event.iterator();
  for (let step = 0; step < MAX_STEPS; step++) {
    const next = iterator.next();
    if (!next) return;
    if (unixMs(next, tzid) > span.to + MOVE_MS) return;
    const details = event.getOccurrenceDetails(next);
    const m = occurrence(uid, details.item ?? event, next, details.startDate, details.endDate, event, span);
    if (m) out.push(m);
  }
}

/** The meetings of one iCalendar text whose end is after `now` and start before `now + horizon`. */
export function meetingsFromIcs(source: string, now: number, horizon = DAY_MS): Meeting[] {
  const parsed = ICAL.parse(source) as unknown[];
  // Several calendars in one text come as a list of them.
  const roots = (Array.isArray(parsed[0]) ? parsed : [parsed]).map((jcal) => new ICAL.Component(jcal as unknown[]));
  const span = { from: now, to: now + horizon };
  const out: Meeting[] = [];
  for (const root of roots) {
    const events = root.getAllSubcomponents("vevent").map((c) => new ICAL.Event(c));
    const masters = new Map<string, ICAL.Event>();
    for (const e of events) if (!e.isRecurrenceException()) masters.set(e.uid ?? "", e);
    for (const e of events) {
      if (!e.isRecurrenceException()) continue;
      const master = masters.get(e.uid ?? "");
      // An override whose series is not in the text stands alone.
      if (master) master.relateException(e);
      else expand(e, span, out);
    }
    for (const master of masters.values()) expand(master, span, out);
  }
  return out.sort((a, b) => a.start - b.start || a.id.localeCompare(b.id));
}
