#pragma once
// When the window comes up by itself before a meeting, and which meeting the tray's "Join" item
// and the page's line concern. Pure: the caller gives the time, the lock state and the question
// whether a call is under way, and keeps the timer this answers with.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meetings/meeting.h"

namespace onvela::meetings {

inline constexpr int64_t kMinuteMs = 60'000;
// A meeting that started longer ago than this is not surfaced any more (a late wake, an unlock).
inline constexpr int64_t kLateLimitMs = 5 * kMinuteMs;
// The wall clock is looked at again at least this often: a timer of the event loop alone does not
// count the time the computer was suspended.
inline constexpr int64_t kRecheckMs = 30'000;
inline constexpr int kDefaultLeadMinutes = 2;

// The lead times the settings offer; anything else reads as the default.
int lead_minutes_of(int64_t asked);

// "Join {title}", the title cut at 40 characters with "…"; an empty title reads "Meeting".
std::string join_label(std::string_view title);

// What the host knows of the coming meetings, as the `meetings` command answers it.
struct MeetingsState {
  std::optional<int> calendars;   // this computer's calendars read; unset while not known
  std::vector<Meeting> meetings;  // by start
};

class Scheduler {
 public:
  struct Plan {
    std::optional<Meeting> surface;      // the meeting to show the window for now, if any
    int64_t next_check_ms = kRecheckMs;  // from now; never more than kRecheckMs
  };

  void set_enabled(bool enabled) { enabled_ = enabled; }
  void set_lead_minutes(int64_t minutes) { lead_ms_ = lead_minutes_of(minutes) * kMinuteMs; }
  // This computer's calendars and the page's calendar addresses, each replacing its previous list.
  void set_local(std::vector<Meeting> meetings);
  void set_page(std::vector<Meeting> meetings);

  bool enabled() const { return enabled_; }
  int64_t lead_ms() const { return lead_ms_; }
  // Both lists merged (an occurrence both hold counted once), by start.
  const std::vector<Meeting>& meetings() const { return merged_; }

  // What to do at `now_ms` (Unix time). `call_under_way` is asked only when a meeting would
  // surface; a meeting passed over for a call is not tried again.
  Plan check(int64_t now_ms, bool locked, const std::function<bool()>& call_under_way);
  // Whether check() at `now_ms` would surface a meeting if no call were under way: the question
  // whether one is takes a while, so the caller asks it only then, and away from the UI thread.
  bool would_surface(int64_t now_ms, bool locked) const;

  // The meeting the tray and the page's line concern at `now_ms`: from its start minus the lead
  // until its end, the first-starting one when several overlap.
  std::optional<Meeting> current(int64_t now_ms) const;

 private:
  void merge();
  bool due(const Meeting& m, int64_t now_ms) const;
  bool handled(const Meeting& m) const;
  std::vector<const Meeting*> due_now(int64_t now_ms) const;

  bool enabled_ = true;
  int64_t lead_ms_ = kDefaultLeadMinutes * kMinuteMs;
  std::vector<Meeting> local_;
  std::vector<Meeting> page_;
  std::vector<Meeting> merged_;
  std::map<std::string, int64_t> handled_;  // occurrence id -> the start it was handled for
};

}  // namespace onvela::meetings
