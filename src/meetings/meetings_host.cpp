/*
 * Feeds the scheduler and acts on its answers. New lists from the reader or the page, a recheck
 * and the timer all lead to plan(), which asks whether a call is under way only if a meeting would
 * surface. settle() then shows the window, updates the join item and arms the next timer. Nothing
 * here is guarded by a lock, so callbacks must arrive on the thread that uses the host.
 */
#include "meetings/meetings_host.h"

#include <algorithm>

#include "bridge/commands.h"

namespace onvela::meetings {
namespace {

// The host never opens an address the table does not take for a call's.
std::vector<Meeting> calls_only(std::vector<Meeting> meetings) {
  // No link found compares unequal to a string, so a rejected address goes, and so does one with
  // other text around it: only an exact match stays.
  std::erase_if(meetings, [](const Meeting& m) { return call_link_in(m.link) != m.link; });
  return meetings;
}

}  // namespace

nlohmann::json meeting_due_json(const Meeting& m) {
  return {{"title", m.title}, {"start", m.start_ms}, {"end", m.end_ms}, {"link", m.link}};
}

MeetingsHost::MeetingsHost(MeetingsPorts ports) : ports_(std::move(ports)) {}

MeetingsHost::~MeetingsHost() {
  *alive_ = false;
  local_.reset();
}

MeetingsState MeetingsHost::state() {
  // start_local may return null, so the flag, not local_, tells that the reader was started.
  if (!reader_started_) {
    reader_started_ = true;
    std::weak_ptr<bool> alive = alive_;
    local_ = ports_.start_local([this, alive](int calendars, std::vector<Meeting> meetings) {
      if (alive.expired()) return;
      const MeetingsState before{calendars_, scheduler_.meetings()};
      calendars_ = calendars;
      scheduler_.set_local(calls_only(std::move(meetings)));
      list_changed(before);
      plan();
    });
  }
  return {calendars_, scheduler_.meetings()};
}

void MeetingsHost::set_page(bool enabled, int lead_minutes, std::vector<Meeting> meetings) {
  // Copied before the setters run, as list_changed() compares against it; flipping only `enabled`
  // emits nothing but still plans.
  const MeetingsState before{calendars_, scheduler_.meetings()};
  scheduler_.set_enabled(enabled);
  scheduler_.set_lead_minutes(lead_minutes);
  scheduler_.set_page(calls_only(std::move(meetings)));
  list_changed(before);
  plan();
}

void MeetingsHost::recheck() { plan(); }

void MeetingsHost::join() {
  const std::optional<Meeting> meeting = scheduler_.current(ports_.now());
  if (meeting && ports_.open_link) (void)ports_.open_link(meeting->link);
}

void MeetingsHost::list_changed(const MeetingsState& before) {
  if (before.calendars == calendars_ && before.meetings == scheduler_.meetings()) return;
  if (ports_.emit) {
    ports_.emit(kMeetingsChanged, commands::meetings_json({calendars_, scheduler_.meetings()}));
  }
}

void MeetingsHost::plan() {
  const bool locked = ports_.locked && ports_.locked();
  // With nothing due, or no way to ask, settle() still runs: the join item and the timer depend on
  // it.
  if (!scheduler_.would_surface(ports_.now(), locked) || !ports_.call_under_way) {
    return settle(false);
  }
  if (asking_) return;  // its answer plans
  asking_ = true;
  std::weak_ptr<bool> alive = alive_;
  auto done = [this, alive](bool in_call) {
    if (alive.expired()) return;
    asking_ = false;
    settle(in_call);
  };
  if (ports_.in_background) {
    ports_.in_background(ports_.call_under_way, std::move(done));
  } else {
    done(ports_.call_under_way());
  }
}

void MeetingsHost::settle(bool in_call) {
  // Clock and lock are read anew because the answer may come later: a screen locked meanwhile
  // leaves the meeting unhandled for a later check.
  const int64_t now = ports_.now();
  const bool locked = ports_.locked && ports_.locked();
  const Scheduler::Plan plan = scheduler_.check(now, locked, [in_call] { return in_call; });
  if (plan.surface) {
    if (ports_.popover != nullptr) show_then_check(*ports_.popover);
    if (ports_.emit) ports_.emit(kMeetingDue, meeting_due_json(*plan.surface));
  }
  const std::optional<Meeting> current = scheduler_.current(now);
  const std::string label = current ? join_label(current->title) : "";
  if (label != join_label_) {
    join_label_ = label;
    if (ports_.set_join_item) ports_.set_join_item(label);
  }
  arm(plan.next_check_ms);
}

void MeetingsHost::arm(int64_t delay_ms) {
  if (!ports_.schedule) return;
  // A newer arm() makes older tasks stale: with timer_ at 8, task 7 does nothing when it fires.
  const uint64_t timer = ++timer_;
  std::weak_ptr<bool> alive = alive_;
  ports_.schedule(static_cast<int>(delay_ms), [this, alive, timer] {
    if (!alive.expired() && timer == timer_) plan();
  });
}

}  // namespace onvela::meetings
