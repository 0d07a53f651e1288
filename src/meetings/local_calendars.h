#pragma once
// This computer's own calendars (the desktop's calendar server), read live once asked for.
#include <functional>
#include <memory>
#include <vector>

#include "meetings/meeting.h"

namespace onvela::meetings {

class LocalCalendars {
 public:
  virtual ~LocalCalendars() = default;
};

// calendars: enabled calendars read (0: none / no calendar server); meetings: occurrences
// ending after now and starting within 24 h. Runs on the UI thread, first once the reader knows.
using LocalChanged = std::function<void(int calendars, std::vector<Meeting> meetings)>;

// Starts reading this computer's calendars; nullptr where there are none to read (Windows).
std::unique_ptr<LocalCalendars> start_local_calendars(LocalChanged changed);

}  // namespace onvela::meetings
