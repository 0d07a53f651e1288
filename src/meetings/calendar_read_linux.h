#pragma once
// One read of a calendar of this computer over the coming day, run in a worker thread.
#include <gio/gio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "meetings/ecal_library_linux.h"
#include "meetings/meeting.h"

namespace onvela::meetings {

inline constexpr int64_t kCalendarWindowSeconds = 24 * 60 * 60;

// What one read of a calendar needs in its worker thread, and what it finds.
struct CalendarRead {
  CalendarRead(const EcalLibrary& library, ECalClient* calendar, int64_t start)
      : lib(&library), client(static_cast<ECalClient*>(g_object_ref(calendar))), from(start) {}
  ~CalendarRead() { g_object_unref(client); }
  CalendarRead(const CalendarRead&) = delete;
  CalendarRead& operator=(const CalendarRead&) = delete;
  const EcalLibrary* lib;
  ECalClient* client;  // a reference of the read's own
  int64_t from;
  std::vector<Meeting> found;
  std::string error;
};

// The server's query for the events that occur in the window from `from` (Unix seconds).
std::string window_query(int64_t from);

// A GTaskThreadFunc whose task data is a CalendarRead: fills its found meetings or its error.
void read_calendar(GTask* task, gpointer, gpointer data, GCancellable* cancellable);

}  // namespace onvela::meetings
