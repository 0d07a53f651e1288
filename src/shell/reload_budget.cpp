/*
 * Grants reloads over a sliding window; a refused request is not counted against it.
 */
#include "shell/reload_budget.h"

namespace onvela {

bool ReloadBudget::take(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= window_) recent_.pop_front();
  if (static_cast<int>(recent_.size()) >= max_) return false;
  recent_.push_back(now);
  return true;
}

}  // namespace onvela
