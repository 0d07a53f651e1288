#pragma once
// The host's meetings: the scheduler with its timer on the event loop, the local calendar reader
// started on the page's first question, the tray's "Join" item, and the showing before a meeting.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "meetings/local_calendars.h"
#include "meetings/scheduler.h"
#include "shell/popover.h"

namespace onvela::meetings {

inline constexpr std::string_view kMeetingDue = "meeting-due";
inline constexpr std::string_view kMeetingsChanged = "meetings-changed";

// What the host's meetings reach; main.cpp gives the shell's, tests their own.
struct MeetingsPorts {
  std::function<int64_t()> now;  // the wall clock, Unix ms
  // Runs a task on the UI thread after a delay (the shell's schedule).
  std::function<void(int delay_ms, std::function<void()> task)> schedule;
  PopoverActions* popover = nullptr;  // shows the window as the hotkey does
  std::function<void(std::string_view event, const nlohmann::json& payload)> emit;
  // Whether another application holds the camera or the microphone. It blocks, so it is run
  // through `in_background`, whose `done` comes back on the UI thread.
  std::function<bool()> call_under_way;
  std::function<void(std::function<bool()> work, std::function<void(bool)> done)> in_background;
  std::function<bool()> locked;                                 // the screen is locked
  std::function<void(const std::string& label)> set_join_item;  // "" takes the item away
  std::function<Status(const std::string& link)> open_link;
  std::function<std::unique_ptr<LocalCalendars>(LocalChanged)> start_local = start_local_calendars;
};

class MeetingsHost {
 public:
  explicit MeetingsHost(MeetingsPorts ports);
  ~MeetingsHost();
  MeetingsHost(const MeetingsHost&) = delete;
  MeetingsHost& operator=(const MeetingsHost&) = delete;

  // What the `meetings` command answers; the first call starts the local calendar reader.
  MeetingsState state();
  // The page's settings and the meetings of its calendar addresses.
  void set_page(bool enabled, int lead_minutes, std::vector<Meeting> meetings);
  // Looks at the wall clock now: after a wake from suspend, at an unlock.
  void recheck();
  // The tray's "Join": opens the link of the meeting the item stands for now.
  void join();

 private:
  void plan();
  void settle(bool in_call);
  void arm(int64_t delay_ms);
  void list_changed(const MeetingsState& before);

  MeetingsPorts ports_;
  Scheduler scheduler_;
  std::optional<int> calendars_;
  bool reader_started_ = false;
  std::unique_ptr<LocalCalendars> local_;
  bool asking_ = false;  // the call question is out
  uint64_t timer_ = 0;   // only the latest timer's task plans
  std::string join_label_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The "meeting-due" event's payload.
nlohmann::json meeting_due_json(const Meeting& meeting);

}  // namespace onvela::meetings
