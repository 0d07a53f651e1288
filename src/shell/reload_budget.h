#pragma once
// How often the host reloads a page whose web process ended: a few times within a time window, so
// a page that takes its process down as soon as it loads does not restart it forever.
#include <chrono>
#include <deque>

namespace onvela {

class ReloadBudget {
 public:
  using Clock = std::chrono::steady_clock;

  ReloadBudget(int max_reloads, Clock::duration window) : max_(max_reloads), window_(window) {}

  // Whether a reload at `now` stays within the budget; a reload that does is counted.
  bool take(Clock::time_point now);

  int max_reloads() const { return max_; }
  Clock::duration window() const { return window_; }

 private:
  int max_;
  Clock::duration window_;
  std::deque<Clock::time_point> recent_;  // the reloads granted within the last window
};

}  // namespace onvela
