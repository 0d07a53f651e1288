// One read of a calendar of this computer: the events of the coming day from the server, each
// expanded by its own recurrence code, kept when timed, not cancelled and carrying a call link.
#include "meetings/calendar_read_linux.h"

#include <ctime>
#include <set>

namespace onvela::meetings {
namespace {

// The conference properties, in the order they are searched.
constexpr const char* kConferenceNames[] = {"CONFERENCE", "X-GOOGLE-CONFERENCE",
                                            "X-MICROSOFT-SKYPETEAMSMEETINGURL"};

std::string utc_text(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
  return text;
}

// Seconds since the epoch of a date-time in its zone; a time without one is the computer's own.
int64_t seconds_of(const EcalLibrary& l, ICalTime* t, ICalTimezone* zone) {
  if (l.time_is_utc(t)) return l.time_as_timet_with_zone(t, l.timezone_get_utc_timezone());
  if (zone == nullptr) zone = l.time_get_timezone(t);
  if (zone != nullptr) return l.time_as_timet_with_zone(t, zone);
  struct tm tm {};
  tm.tm_year = l.time_get_year(t) - 1900;
  tm.tm_mon = l.time_get_month(t) - 1;
  tm.tm_mday = l.time_get_day(t);
  tm.tm_hour = l.time_get_hour(t);
  tm.tm_min = l.time_get_minute(t);
  tm.tm_sec = l.time_get_second(t);
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

// The occurrence's original start: its RECURRENCE-ID (an override or an expanded instance) or,
// for a single event, its start.
int64_t original_start(const CalendarRead& r, ICalComponent* comp, int64_t start) {
  const EcalLibrary& l = *r.lib;
  ICalProperty* prop = l.component_get_first_property(comp, I_CAL_RECURRENCEID_PROPERTY);
  if (prop == nullptr) return start;
  int64_t seconds = start;
  if (ICalTime* rid = l.property_get_recurrenceid(prop); rid != nullptr) {
    if (!l.time_is_null_time(rid)) {
      ICalTimezone* zone = nullptr;
      if (ICalParameter* p = l.property_get_first_parameter(prop, I_CAL_TZID_PARAMETER)) {
        if (const char* tzid = l.parameter_get_tzid(p))
          zone = l.cal_client_tzlookup_cb(tzid, r.client, nullptr, nullptr);
        g_object_unref(p);
      }
      seconds = seconds_of(l, rid, zone);
    }
    g_object_unref(rid);
  }
  g_object_unref(prop);
  return seconds;
}

EventTexts texts_of(const EcalLibrary& l, ICalComponent* comp) {
  EventTexts texts;
  if (ICalProperty* url = l.component_get_first_property(comp, I_CAL_URL_PROPERTY)) {
    if (const char* v = l.property_get_url(url)) texts.url = v;
    g_object_unref(url);
  }
  if (const char* v = l.component_get_location(comp)) texts.location = v;
  if (const char* v = l.component_get_description(comp)) texts.description = v;
  std::vector<std::string> by_name[std::size(kConferenceNames)];
  for (ICalProperty* p = l.component_get_first_property(comp, I_CAL_ANY_PROPERTY); p != nullptr;
       p = l.component_get_next_property(comp, I_CAL_ANY_PROPERTY)) {
    gchar* name = l.property_get_property_name(p);
    for (size_t i = 0; name != nullptr && i < std::size(kConferenceNames); ++i) {
      if (g_ascii_strcasecmp(name, kConferenceNames[i]) != 0) continue;
      if (const char* x = l.property_get_x(p)) {
        by_name[i].emplace_back(x);
      } else if (gchar* v = l.property_get_value_as_string(p)) {
        by_name[i].emplace_back(v);
        g_free(v);
      }
    }
    g_free(name);
    g_object_unref(p);
  }
  for (auto& values : by_name)
    texts.conference.insert(texts.conference.end(), values.begin(), values.end());
  return texts;
}

gboolean take_instance(ICalComponent* comp, ICalTime* start, ICalTime* end, gpointer data,
                       GCancellable*, GError**) {
  auto& r = *static_cast<CalendarRead*>(data);
  const EcalLibrary& l = *r.lib;
  if (l.time_is_date(start)) return TRUE;  // all-day: no call starts at midnight
  if (l.component_get_status(comp) == I_CAL_STATUS_CANCELLED) return TRUE;
  const int64_t s = seconds_of(l, start, nullptr);
  const int64_t e = end != nullptr && !l.time_is_null_time(end) ? seconds_of(l, end, nullptr) : s;
  if (e <= r.from || s >= r.from + kCalendarWindowSeconds) return TRUE;
  auto link = call_link(texts_of(l, comp));
  if (!link) return TRUE;
  const char* uid = l.component_get_uid(comp);
  const char* title = l.component_get_summary(comp);
  r.found.push_back(
      Meeting{std::string(uid != nullptr ? uid : "") + "/" + utc_text(original_start(r, comp, s)),
              title != nullptr ? title : "", s * 1000, e * 1000, *link});
  return TRUE;
}

bool has_recurrence_id(const EcalLibrary& l, ICalComponent* comp) {
  ICalProperty* p = l.component_get_first_property(comp, I_CAL_RECURRENCEID_PROPERTY);
  if (p != nullptr) g_object_unref(p);
  return p != nullptr;
}

}  // namespace

std::string window_query(int64_t from) {
  return "(occur-in-time-range? (make-time \"" + utc_text(from) + "\") (make-time \"" +
         utc_text(from + kCalendarWindowSeconds) + "\"))";
}

// In a worker thread: the events over the window, each expanded with its overrides and
// exceptions applied by the server's own recurrence code.
void read_calendar(GTask* task, gpointer, gpointer data, GCancellable* cancellable) {
  auto& r = *static_cast<CalendarRead*>(data);
  const EcalLibrary& l = *r.lib;
  GSList* comps = nullptr;
  GError* error = nullptr;
  if (!l.cal_client_get_object_list_sync(r.client, window_query(r.from).c_str(), &comps,
                                         cancellable, &error)) {
    r.error = error != nullptr ? error->message : "the calendar cannot be read";
    g_clear_error(&error);
    g_task_return_boolean(task, FALSE);
    return;
  }
  // A series is expanded from its main event, which brings its overrides along; an override
  // whose series lies outside the window stands alone.
  std::set<std::string> series;
  for (GSList* c = comps; c != nullptr; c = c->next) {
    auto* comp = static_cast<ICalComponent*>(c->data);
    if (const char* uid = l.component_get_uid(comp); uid && !has_recurrence_id(l, comp))
      series.insert(uid);
  }
  for (GSList* c = comps; c != nullptr; c = c->next) {
    auto* comp = static_cast<ICalComponent*>(c->data);
    const char* uid = l.component_get_uid(comp);
    if (uid == nullptr || (has_recurrence_id(l, comp) && series.count(uid) != 0)) continue;
    l.cal_client_generate_instances_for_object_sync(
        r.client, comp, r.from, r.from + kCalendarWindowSeconds, cancellable, take_instance, &r);
  }
  g_slist_free_full(comps, g_object_unref);
  g_task_return_boolean(task, TRUE);
}

}  // namespace onvela::meetings
