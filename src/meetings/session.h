#pragma once
// The desktop session as the meetings see it: whether the screen is locked, and the moments the
// wall clock must be looked at again (an unlock, a wake from suspend).
#include <functional>
#include <memory>

namespace onvela::meetings {

class SessionWatch {
 public:
  virtual ~SessionWatch() = default;
  virtual bool locked() const = 0;
};

// `changed` runs on the UI thread after an unlock and after a wake from suspend. Where the system
// tells neither, the watch still answers locked() and `changed` never runs.
std::unique_ptr<SessionWatch> watch_session(std::function<void()> changed);

}  // namespace onvela::meetings
