// microphone_in_use on Linux: a running recording stream on the sound server, from a microphone
// (not a speaker's monitor), by a process outside our own process tree.
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <unistd.h>

#include <charconv>
#include <set>

#include "probes/probes_linux.h"
#include "probes/pulse_linux.h"

namespace onvela::probes {
namespace {

// What the two list callbacks gather for one probe. Streams name their source only by index, so
// monitors and outputs are joined after both lists have ended; pending counts the lists still
// running.
struct Streams {
  std::set<std::uint32_t> monitors;  // sources that record a sink
  struct Output {
    std::uint32_t source = PA_INVALID_INDEX;
    bool corked = false;
    long pid = 0;
  };
  std::vector<Output> outputs;
  int pending = 0;
};

// The whole text must be a number: "412" gives 412, while "412x", an empty text or a missing
// property gives 0, meaning unknown.
long pid_of(const pa_proplist* list) {
  const char* text = pa_proplist_gets(list, PA_PROP_APPLICATION_PROCESS_ID);
  long pid = 0;
  if (text == nullptr) return 0;
  const std::string_view v(text);
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), pid);
  return ec == std::errc() && end == v.data() + v.size() ? pid : 0;
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto& s = *static_cast<Streams*>(data);
  // The closing call carries no info, so this must return before info is read. A failed list also
  // ends here, with a negative eol.
  if (eol != 0) {
    --s.pending;
    return;
  }
  if (info->monitor_of_sink != PA_INVALID_INDEX) s.monitors.insert(info->index);
}

void on_output(pa_context*, const pa_source_output_info* info, int eol, void* data) {
  auto& s = *static_cast<Streams*>(data);
  if (eol != 0) {
    --s.pending;
    return;
  }
  s.outputs.push_back({info->source, info->corked != 0, pid_of(info->proplist)});
}

void start(pa_operation* op, Streams& s) {
  // A request that could not be made gets no closing call; counting it would keep the wait going
  // until the deadline.
  if (op == nullptr) return;
  ++s.pending;
  pa_operation_unref(op);
}

}  // namespace

bool microphone_held_by_other(const std::vector<Recording>& recordings,
                              const std::function<bool(long pid)>& ours) {
  for (const Recording& r : recordings) {
    // An unknown process (pid 0) counts as another program, without asking ours.
    if (!r.from_monitor && !r.corked && !(r.pid != 0 && ours(r.pid))) return true;
  }
  return false;
}

bool microphone_in_use() {
  // Declared outside the server's block so that it outlives the connection whose callbacks write
  // to it.
  Streams s;
  {
    PulseServer server(PulseClock::now() + kPulseDeadline);
    if (!server.ready()) return false;
    start(pa_context_get_source_info_list(server.context(), on_source, &s), s);
    start(pa_context_get_source_output_info_list(server.context(), on_output, &s), s);
    // A server too slow to answer in time says nothing: no call is assumed.
    if (!server.wait([&s] { return s.pending == 0; })) return false;
  }
  std::vector<Recording> recordings;
  for (const Streams::Output& o : s.outputs) {
    recordings.push_back({s.monitors.contains(o.source), o.corked, o.pid});
  }
  const long self = static_cast<long>(::getpid());
  return microphone_held_by_other(recordings,
                                  [self](long pid) { return in_process_tree("/proc", pid, self); });
}

}  // namespace onvela::probes
