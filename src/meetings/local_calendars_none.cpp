// Where the system keeps no calendars the host can read: only the page's calendar addresses count.
#include "meetings/local_calendars.h"

namespace onvela::meetings {

std::unique_ptr<LocalCalendars> start_local_calendars(LocalChanged) { return nullptr; }

}  // namespace onvela::meetings
