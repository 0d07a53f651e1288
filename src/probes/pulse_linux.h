#pragma once
// A connection to the PulseAudio server (PipeWire's own or the real one) on a private main loop,
// iterated only until a deadline, for the probes that ask the sound server.
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace onvela::probes {

using PulseClock = std::chrono::steady_clock;

// The whole exchange (connect, the queries, a fix) is quick on a healthy server; the deadline
// bounds a stalled one.
inline constexpr auto kPulseDeadline = std::chrono::milliseconds(250);

struct LoopDeleter {
  void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextDeleter {
  void operator()(pa_context* c) const {
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};

// A connection on a private main loop; every wait on it ends by the one deadline. What its
// callbacks write must outlive it.
class PulseServer {
 public:
  explicit PulseServer(PulseClock::time_point deadline)
      : deadline_(deadline), loop_(pa_mainloop_new()) {
    if (!loop_) return;
    context_.reset(pa_context_new(pa_mainloop_get_api(loop_.get()), "Onvela"));
    // Never start a sound server of our own: no server means no endpoints.
    if (!context_ ||
        pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return;
    }
    ready_ = wait([c = context_.get()] { return pa_context_get_state(c) == PA_CONTEXT_READY; });
  }

  bool ready() const { return ready_; }
  pa_context* context() const { return context_.get(); }
  std::string error() const { return pa_strerror(pa_context_errno(context_.get())); }

  // Turns the loop until `done()`; false when the deadline or a failed connection came first.
  bool wait(const std::function<bool()>& done) {
    while (!done()) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get())) || !turn()) return false;
    }
    return true;
  }

 private:
  // One turn of the loop, waiting no later than the deadline; false once the time is up or the
  // loop failed.
  bool turn() {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - PulseClock::now());
    if (left.count() <= 0) return false;
    return pa_mainloop_prepare(loop_.get(), static_cast<int>(left.count())) >= 0 &&
           pa_mainloop_poll(loop_.get()) >= 0 && pa_mainloop_dispatch(loop_.get()) >= 0;
  }

  PulseClock::time_point deadline_;
  std::unique_ptr<pa_mainloop, LoopDeleter> loop_;
  std::unique_ptr<pa_context, ContextDeleter> context_;  // goes before the loop that serves it
  bool ready_ = false;
};

}  // namespace onvela::probes
