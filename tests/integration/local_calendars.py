"""This computer's calendar reader against Evolution Data Server on the session's own bus.

Usage: local_calendars.py CASE TOOL. The events are written into the system calendar's file
before the calendar factory first reads it, or added and removed through the server while the
reader runs (live_and_counted). Each case checks the reader's JSON reports (local_calendars_main).
"""
import datetime
import json
import os
import selectors
import subprocess
import sys
import time
import zoneinfo

case, tool = sys.argv[1], sys.argv[2]
UTC = datetime.timezone.utc
now = datetime.datetime.now(UTC).replace(microsecond=0)
MEET = "https://meet.google.com/abc-defg-hij"
ZOOM = "https://example.zoom.us/j/123456789"
TEAMS = "https://teams.microsoft.com/l/meetup-join/19%3ameeting_x%40thread.v2/0"


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


def ical(t):
    return t.astimezone(UTC).strftime("%Y%m%dT%H%M%SZ")


def ms(t):
    return int(t.timestamp()) * 1000


def event(uid, start, minutes=30, *lines):
    return "\n".join(["BEGIN:VEVENT", "UID:" + uid, "DTSTAMP:" + ical(now),
                      "DTSTART:" + ical(start), "DURATION:PT%dM" % minutes, *lines,
                      "END:VEVENT"])


def write_calendar(*events):
    folder = os.path.join(os.environ["XDG_DATA_HOME"], "evolution", "calendar", "system")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "calendar.ics"), "w") as f:
        f.write("\r\n".join(["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Onvela tests//EN",
                             *"\n".join(events).split("\n"), "END:VCALENDAR", ""]))


class Reader:
    """The reader program, its reports read as they come."""

    def __init__(self):
        self.proc = subprocess.Popen([tool], stdout=subprocess.PIPE, text=True)
        self.sel = selectors.DefaultSelector()
        self.sel.register(self.proc.stdout, selectors.EVENT_READ)
        self.reports = []

    def until(self, what, test, seconds=30, since=0):
        """The first report from the since'th on for which test holds, within seconds."""
        seen = since
        end = time.monotonic() + seconds
        while True:
            for r in self.reports[seen:]:
                if test(r):
                    return r
            seen = len(self.reports)
            left = end - time.monotonic()
            if left <= 0 or not self.sel.select(left):
                fail("no report %s within %d s; reports: %s" % (what, seconds, self.reports))
            line = self.proc.stdout.readline()
            if not line:
                fail("the reader ended (%s) before a report %s" % (self.proc.wait(), what))
            print("report:", line.strip())
            self.reports.append(json.loads(line))

    def end(self):
        self.proc.terminate()
        if self.proc.wait(10) != 0:
            fail("the reader ended with %d" % self.proc.returncode)


def meeting(report, uid_prefix):
    found = [m for m in report["meetings"] if m["id"].startswith(uid_prefix + "/")]
    return found


def expect(cond, why):
    if not cond:
        fail(why)


if case == "meetings_and_not":
    t = now + datetime.timedelta(minutes=10)
    today = now.date()
    write_calendar(
        event("meet", t, 30, "SUMMARY:Design review", "LOCATION:" + MEET),
        event("no-link", t, 30, "SUMMARY:Lunch", "LOCATION:https://example.com/menu"),
        "\n".join(["BEGIN:VEVENT", "UID:all-day", "DTSTAMP:" + ical(now),
                   "DTSTART;VALUE=DATE:" + today.strftime("%Y%m%d"),
                   "DTEND;VALUE=DATE:" + (today + datetime.timedelta(days=1)).strftime("%Y%m%d"),
                   "SUMMARY:Offsite", "URL:" + MEET, "END:VEVENT"]),
        event("cancelled", t, 30, "SUMMARY:Gone", "STATUS:CANCELLED", "URL:" + MEET),
        event("lookalike", t, 30, "SUMMARY:Phish", "LOCATION:https://meet.google.com.evil.example/x"),
        # URL is searched before DESCRIPTION; the conference property after both.
        event("order", t + datetime.timedelta(minutes=5), 15, "SUMMARY:Order",
              "DESCRIPTION:Join at " + MEET + ".", "URL:" + ZOOM),
        event("conference", t + datetime.timedelta(minutes=6), 15,
              "SUMMARY:Escaped\\, title", "X-GOOGLE-CONFERENCE:" + TEAMS),
        event("tomorrow", now + datetime.timedelta(hours=25), 30, "SUMMARY:Later", "URL:" + MEET),
        event("over", now - datetime.timedelta(minutes=40), 30, "SUMMARY:Past", "URL:" + MEET),
    )
    reader = Reader()
    r = reader.until("with meetings", lambda r: r["meetings"])
    reader.end()
    expect(r["calendars"] == 2, "the fresh user's two calendars are read: %s" % r)
    want = [
        {"id": "meet/" + ical(t), "title": "Design review", "start": ms(t),
         "end": ms(t + datetime.timedelta(minutes=30)), "link": MEET},
        {"id": "order/" + ical(t + datetime.timedelta(minutes=5)), "title": "Order",
         "start": ms(t + datetime.timedelta(minutes=5)),
         "end": ms(t + datetime.timedelta(minutes=20)), "link": ZOOM},
        {"id": "conference/" + ical(t + datetime.timedelta(minutes=6)), "title": "Escaped, title",
         "start": ms(t + datetime.timedelta(minutes=6)),
         "end": ms(t + datetime.timedelta(minutes=21)), "link": TEAMS},
    ]
    expect(r["meetings"] == want, "meetings %s, want %s" % (r["meetings"], want))

elif case == "recurrences":
    # Today's occurrence of the daily meeting is under way but struck out by EXDATE; tomorrow's
    # begins within the coming day.
    daily = now - datetime.timedelta(minutes=10)
    # The weekly meeting is kept in Berlin's time; today's occurrence is moved a quarter later.
    berlin = zoneinfo.ZoneInfo("Europe/Berlin")
    weekly = now + datetime.timedelta(minutes=30)
    moved = weekly + datetime.timedelta(minutes=15)
    local = weekly.astimezone(berlin).strftime("%Y%m%dT%H%M%S")
    # Two weeks earlier at the same time of day in Berlin, across a change of its clocks if any.
    first = (weekly.astimezone(berlin).replace(tzinfo=None) - datetime.timedelta(days=14)).strftime(
        "%Y%m%dT%H%M%S")
    write_calendar(
        event("daily", daily - datetime.timedelta(days=3), 30, "SUMMARY:Stand-up",
              "RRULE:FREQ=DAILY", "EXDATE:" + ical(daily), "URL:" + MEET),
        "\n".join(["BEGIN:VEVENT", "UID:weekly", "DTSTAMP:" + ical(now),
                   "DTSTART;TZID=Europe/Berlin:" + first,
                   "DURATION:PT30M", "RRULE:FREQ=WEEKLY", "SUMMARY:Weekly", "LOCATION:" + TEAMS,
                   "END:VEVENT"]),
        "\n".join(["BEGIN:VEVENT", "UID:weekly", "DTSTAMP:" + ical(now),
                   "RECURRENCE-ID;TZID=Europe/Berlin:" + local, "DTSTART:" + ical(moved),
                   "DURATION:PT30M", "SUMMARY:Weekly (moved)", "LOCATION:" + TEAMS,
                   "END:VEVENT"]),
    )
    reader = Reader()
    r = reader.until("with meetings", lambda r: r["meetings"])
    reader.end()
    want = [
        {"id": "weekly/" + ical(weekly), "title": "Weekly (moved)", "start": ms(moved),
         "end": ms(moved + datetime.timedelta(minutes=30)), "link": TEAMS},
        {"id": "daily/" + ical(daily + datetime.timedelta(days=1)), "title": "Stand-up",
         "start": ms(daily + datetime.timedelta(days=1)),
         "end": ms(daily + datetime.timedelta(days=1, minutes=30)), "link": MEET},
    ]
    expect(r["meetings"] == want, "meetings %s, want %s" % (r["meetings"], want))

elif case == "live_and_counted":
    import gi
    gi.require_version("ECal", "2.0")
    gi.require_version("EDataServer", "1.2")
    gi.require_version("ICalGLib", "3.0")
    from gi.repository import ECal, EDataServer, ICalGLib

    reader = Reader()
    first = reader.until("at all", lambda r: True)
    expect(first == {**first, "calendars": 2, "meetings": []}, "first report %s" % first)
    registry = EDataServer.SourceRegistry.new_sync(None)
    client = ECal.Client.connect_sync(registry.ref_source("system-calendar"),
                                      ECal.ClientSourceType.EVENTS, 1, None)
    t = now + datetime.timedelta(minutes=20)
    comp = ICalGLib.Component.new_from_string(event("added", t, 30, "SUMMARY:Added",
                                                    "URL:" + MEET))
    client.create_object_sync(comp, ECal.OperationFlags.NONE, None)
    reader.until("with the added meeting", lambda r: [m["id"] for m in r["meetings"]]
                 == ["added/" + ical(t)])
    # Moved later: reported at its new time.
    comp.set_dtstart(ICalGLib.Time.new_from_string(ical(t + datetime.timedelta(minutes=10))))
    client.modify_object_sync(comp, ECal.ObjModType.ALL, ECal.OperationFlags.NONE, None)
    reader.until("with the moved meeting", lambda r: [m["start"] for m in r["meetings"]]
                 == [ms(t + datetime.timedelta(minutes=10))])
    client.remove_object_sync("added", None, ECal.ObjModType.ALL, ECal.OperationFlags.NONE, None)
    reader.until("without it", lambda r: r["meetings"] == [], since=len(reader.reports))
    # A calendar added to the registry is read too, and none that is disabled or removed.
    source = EDataServer.Source.new(None, None)
    source.set_display_name("Team")
    source.get_extension(EDataServer.SOURCE_EXTENSION_CALENDAR).set_backend_name("local")
    registry.commit_source_sync(source, None)
    reader.until("with three calendars", lambda r: r["calendars"] == 3)
    team = registry.ref_source(source.get_uid())
    for enabled, count in ((False, 2), (True, 3)):
        team.set_enabled(enabled)
        team.write_sync(None)
        reader.until("with %d calendars" % count, lambda r: r["calendars"] == count,
                     since=len(reader.reports))
    team.remove_sync(None)
    reader.until("with the removed one left out", lambda r: r["calendars"] == 2,
                 since=len(reader.reports))
    reader.end()

elif case in ("no_server", "no_library"):
    reader = Reader()
    r = reader.until("at all", lambda r: True, seconds=10)
    reader.end()
    expect(r["calendars"] == 0 and r["meetings"] == [], "report %s" % r)
    expect(r["ms"] < 5000, "the reader took %d ms to tell there is nothing to read" % r["ms"])

else:
    fail("unknown case " + case)
print("PASS: " + case)
