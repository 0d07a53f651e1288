// The sound endpoints from the PulseAudio server (PipeWire's own or the real one), which is where
// WebKitGTK's GStreamer finds its microphones and speakers. A private main loop, iterated only
// until a deadline: a sound server that is missing, hung or slow leaves the list empty or partial.
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>

#include <chrono>
#include <map>
#include <memory>

#include "probes/audio.h"
#include "probes/probes.h"

namespace onvela::probes {
namespace {

using Clock = std::chrono::steady_clock;

// The whole exchange (connect, four queries) takes a few milliseconds on a healthy server.
constexpr auto kDeadline = std::chrono::milliseconds(250);

struct Endpoint {
  bool input = false;
  std::string name;
  std::string description;
  PropertyMap properties;
  std::uint32_t card = PA_INVALID_INDEX;
  std::uint64_t rate = 0;
};

// What the queries' callbacks collect. Each query's last callback (eol) lowers `pending`.
struct Answers {
  std::string default_sink, default_source;
  std::map<std::uint32_t, std::string> card_profiles;
  std::vector<Endpoint> endpoints;
  int pending = 0;
};

struct LoopDeleter {
  void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextDeleter {
  void operator()(pa_context* c) const {
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};

std::string text(const char* s) { return s != nullptr ? s : ""; }

PropertyMap properties_of(const pa_proplist* list) {
  PropertyMap out;
  if (list == nullptr) return out;
  void* state = nullptr;
  while (const char* key = pa_proplist_iterate(list, &state)) {
    // Keys holding binary values have no text; they say nothing we read.
    if (const char* value = pa_proplist_gets(list, key)) out.emplace(key, value);
  }
  return out;
}

template <class Info>
Endpoint endpoint_of(const Info& info, bool input) {
  return {input,     text(info.name),      text(info.description), properties_of(info.proplist),
          info.card, info.sample_spec.rate};
}

void on_server(pa_context*, const pa_server_info* info, void* data) {
  auto* a = static_cast<Answers*>(data);
  if (info != nullptr) {
    a->default_sink = text(info->default_sink_name);
    a->default_source = text(info->default_source_name);
  }
  --a->pending;
}

void on_card(pa_context*, const pa_card_info* info, int eol, void* data) {
  auto* a = static_cast<Answers*>(data);
  if (eol != 0) {
    --a->pending;
    return;
  }
  if (info != nullptr && info->active_profile2 != nullptr) {
    a->card_profiles[info->index] = text(info->active_profile2->name);
  }
}

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* data) {
  auto* a = static_cast<Answers*>(data);
  if (eol != 0) {
    --a->pending;
    return;
  }
  if (info != nullptr) a->endpoints.push_back(endpoint_of(*info, false));
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* a = static_cast<Answers*>(data);
  if (eol != 0) {
    --a->pending;
    return;
  }
  // An output's monitor is a source too, but the web engine does not offer it as a microphone.
  if (info == nullptr || info->monitor_of_sink != PA_INVALID_INDEX) return;
  Endpoint e = endpoint_of(*info, true);
  if (e.properties.contains("device.class") && e.properties.at("device.class") == "monitor") return;
  a->endpoints.push_back(std::move(e));
}

// One turn of the loop, waiting no later than `deadline`; false once the time is up or the loop
// failed.
bool turn(pa_mainloop* loop, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  return pa_mainloop_prepare(loop, static_cast<int>(left.count())) >= 0 &&
         pa_mainloop_poll(loop) >= 0 && pa_mainloop_dispatch(loop) >= 0;
}

void start_query(pa_operation* op, Answers& a) {
  if (op == nullptr) return;
  ++a.pending;
  pa_operation_unref(op);  // the callbacks still come; only our handle goes
}

// Asks the server, collecting what arrives before the deadline.
Answers ask_server(Clock::time_point deadline) {
  Answers a;
  const std::unique_ptr<pa_mainloop, LoopDeleter> loop(pa_mainloop_new());
  if (!loop) return a;
  const std::unique_ptr<pa_context, ContextDeleter> context(
      pa_context_new(pa_mainloop_get_api(loop.get()), "Onvela"));
  // Never start a sound server of our own: no server means no endpoints.
  if (!context || pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return a;
  }
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context.get());
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state) || !turn(loop.get(), deadline)) return a;
  }
  pa_context* c = context.get();
  start_query(pa_context_get_server_info(c, on_server, &a), a);
  start_query(pa_context_get_card_info_list(c, on_card, &a), a);
  start_query(pa_context_get_source_info_list(c, on_source, &a), a);
  start_query(pa_context_get_sink_info_list(c, on_sink, &a), a);
  while (a.pending > 0 && PA_CONTEXT_IS_GOOD(pa_context_get_state(c)) &&
         turn(loop.get(), deadline)) {
  }
  return a;  // the context goes before the loop that serves its callbacks
}

}  // namespace

std::vector<AudioDevice> audio_devices() {
  const Answers a = ask_server(Clock::now() + kDeadline);
  std::vector<AudioDevice> out;
  for (const Endpoint& e : a.endpoints) {
    const auto card = a.card_profiles.find(e.card);
    std::string_view profile;
    if (card != a.card_profiles.end()) profile = card->second;
    const EndpointTraits t = classify_pulse_endpoint(e.properties, profile, e.rate);
    AudioDevice d;
    d.kind = e.input ? "input" : "output";
    d.label = !e.description.empty() ? e.description : e.name;
    d.is_default = !e.name.empty() && e.name == (e.input ? a.default_source : a.default_sink);
    d.bluetooth = t.bluetooth;
    d.hands_free = t.hands_free;
    d.sample_rate = t.sample_rate;
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace onvela::probes
