#include "meetings/scheduler.h"

#include <algorithm>
#include <set>

namespace onvela::meetings {
namespace {

constexpr int64_t kForgetMs = 24 * 60 * kMinuteMs;

}  // namespace

int lead_minutes_of(int64_t asked) {
  return asked == 1 || asked == 2 || asked == 5 || asked == 10 ? static_cast<int>(asked)
                                                               : kDefaultLeadMinutes;
}

std::string join_label(std::string_view title) {
  constexpr std::size_t kMaxChars = 40;
  if (title.empty()) return "Join Meeting";
  // Cut by characters, not bytes, so that a UTF-8 sequence is never split.
  std::size_t chars = 0;
  std::size_t cut = title.size();
  for (std::size_t i = 0; i < title.size(); ++i) {
    if ((static_cast<unsigned char>(title[i]) & 0xC0) == 0x80) continue;
    if (chars == kMaxChars) {
      cut = i;
      break;
    }
    ++chars;
  }
  if (cut == title.size()) return "Join " + std::string(title);
  return "Join " + std::string(title.substr(0, cut)) + "\u2026";
}

void Scheduler::set_local(std::vector<Meeting> meetings) {
  local_ = std::move(meetings);
  merge();
}

void Scheduler::set_page(std::vector<Meeting> meetings) {
  page_ = std::move(meetings);
  merge();
}

void Scheduler::merge() {
  merged_.clear();
  std::set<std::string> ids;
  // A calendar both read here and added as an address gives the same occurrence twice.
  for (const auto* list : {&local_, &page_}) {
    for (const Meeting& m : *list) {
      if (ids.insert(m.id).second) merged_.push_back(m);
    }
  }
  std::stable_sort(merged_.begin(), merged_.end(), [](const Meeting& a, const Meeting& b) {
    return a.start_ms != b.start_ms ? a.start_ms < b.start_ms : a.id < b.id;
  });
}

bool Scheduler::due(const Meeting& m, int64_t now_ms) const {
  return now_ms >= m.start_ms - lead_ms_ && now_ms < m.start_ms + kLateLimitMs && now_ms < m.end_ms;
}

bool Scheduler::handled(const Meeting& m) const {
  const auto it = handled_.find(m.id);
  // Moved later than the start it was handled for, it is a new appointment for the user.
  return it != handled_.end() && m.start_ms <= it->second;
}

std::vector<const Meeting*> Scheduler::due_now(int64_t now_ms) const {
  std::vector<const Meeting*> out;
  if (!enabled_) return out;
  for (const Meeting& m : merged_) {
    if (!handled(m) && due(m, now_ms)) out.push_back(&m);
  }
  return out;
}

bool Scheduler::would_surface(int64_t now_ms, bool locked) const {
  return !locked && !due_now(now_ms).empty();
}

Scheduler::Plan Scheduler::check(int64_t now_ms, bool locked,
                                 const std::function<bool()>& call_under_way) {
  Plan plan;
  // What was handled a day ago can no longer be due.
  std::erase_if(handled_, [&](const auto& entry) { return entry.second < now_ms - kForgetMs; });
  // The next due time, and the next start or end of the tray item's span.
  for (const Meeting& m : merged_) {
    for (const int64_t at : {m.start_ms - lead_ms_, m.end_ms}) {
      if (at > now_ms) plan.next_check_ms = std::min(plan.next_check_ms, at - now_ms);
    }
  }
  const std::vector<const Meeting*> due = due_now(now_ms);
  // Locked, they wait for the unlock, which checks again.
  if (due.empty() || locked) return plan;
  const bool in_call = call_under_way && call_under_way();
  // One showing covers every meeting due at once: a second would only restart the check.
  for (const Meeting* m : due) handled_[m->id] = m->start_ms;
  if (!in_call) plan.surface = *due.front();
  return plan;
}

std::optional<Meeting> Scheduler::current(int64_t now_ms) const {
  for (const Meeting& m : merged_) {
    if (now_ms >= m.start_ms - lead_ms_ && now_ms < m.end_ms) return m;
  }
  return std::nullopt;
}

}  // namespace onvela::meetings
