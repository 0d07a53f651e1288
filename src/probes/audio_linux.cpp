// The sound endpoints from the PulseAudio server (PipeWire's own or the real one), which is where
// WebKitGTK's GStreamer finds its microphones and speakers, and the fixes to their mute and
// volume. A private main loop, iterated only until a deadline: a sound server that is missing,
// hung or slow leaves the list empty or partial, and a fix answers an error in time.
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/volume.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "probes/audio.h"
#include "probes/probes.h"
#include "probes/pulse_linux.h"

namespace onvela::probes {
namespace {

constexpr const char* kNoServer = "No sound server answered";
constexpr const char* kNoDevice = "No such sound device";

struct Endpoint {
  bool input = false;
  std::string name;
  std::string description;
  PropertyMap properties;
  std::uint32_t card = PA_INVALID_INDEX;
  std::uint64_t rate = 0;
  bool muted = false;
  pa_cvolume volume{};
};

// What the queries' callbacks collect. Each query's last callback (eol) lowers `pending`.
struct Answers {
  std::string default_sink, default_source;
  std::map<std::uint32_t, std::string> card_profiles;
  std::vector<Endpoint> endpoints;
  int pending = 0;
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
  return {input,     text(info.name),       text(info.description), properties_of(info.proplist),
          info.card, info.sample_spec.rate, info.mute != 0,         info.volume};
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

void start_query(pa_operation* op, Answers& a) {
  if (op == nullptr) return;
  ++a.pending;
  pa_operation_unref(op);  // the callbacks still come; only our handle goes
}

// Collects what arrives before the deadline; true when every query was answered.
bool ask_server(PulseServer& server, Answers& a) {
  pa_context* c = server.context();
  start_query(pa_context_get_server_info(c, on_server, &a), a);
  start_query(pa_context_get_card_info_list(c, on_card, &a), a);
  start_query(pa_context_get_source_info_list(c, on_source, &a), a);
  start_query(pa_context_get_sink_info_list(c, on_sink, &a), a);
  return server.wait([&a] { return a.pending == 0; });
}

std::optional<double> volume_of(const pa_cvolume& v) {
  if (pa_cvolume_valid(&v) == 0) return std::nullopt;
  return loudest_fraction({v.values, v.channels}, PA_VOLUME_NORM, PA_VOLUME_MAX);
}

// The endpoints as the command lists them, in the order of `a.endpoints`.
std::vector<AudioDevice> devices_of(const Answers& a) {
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
    d.muted = e.muted;
    d.volume = volume_of(e.volume);
    out.push_back(std::move(d));
  }
  return out;
}

void on_done(pa_context*, int success, void* data) { *static_cast<int*>(data) = success; }

// Asks the server to unmute `e` or set every channel to 100 %; `outcome` gets its answer.
pa_operation* start_fix(pa_context* c, const Endpoint& e, AudioFix fix, int* outcome) {
  const char* name = e.name.c_str();
  if (fix == AudioFix::kUnmute) {
    return e.input ? pa_context_set_source_mute_by_name(c, name, 0, on_done, outcome)
                   : pa_context_set_sink_mute_by_name(c, name, 0, on_done, outcome);
  }
  pa_cvolume full;
  pa_cvolume_set(&full, e.volume.channels, PA_VOLUME_NORM);
  return e.input ? pa_context_set_source_volume_by_name(c, name, &full, on_done, outcome)
                 : pa_context_set_sink_volume_by_name(c, name, &full, on_done, outcome);
}

}  // namespace

std::vector<AudioDevice> audio_devices() {
  Answers a;
  {
    PulseServer server(PulseClock::now() + kPulseDeadline);
    if (server.ready()) ask_server(server, a);
  }
  return devices_of(a);
}

Status fix_audio_endpoint(const EndpointFix& fix) {
  Answers a;
  int outcome = -1;  // the fix's answer: 1 done, 0 refused, -1 none yet
  PulseServer server(PulseClock::now() + kPulseDeadline);
  if (!server.ready() || !ask_server(server, a)) return Error{kNoServer};
  const std::vector<AudioDevice> devices = devices_of(a);
  const auto which = endpoint_to_fix(devices, fix.kind, fix.label);
  if (!which) return Error{kNoDevice};
  if (fix.fix == AudioFix::kRaise && !raise_changes(devices[*which].volume)) return ok_status();
  pa_operation* op = start_fix(server.context(), a.endpoints[*which], fix.fix, &outcome);
  if (op == nullptr) return Error{server.error()};
  pa_operation_unref(op);
  if (!server.wait([&outcome] { return outcome >= 0; })) return Error{kNoServer};
  if (outcome == 0) return Error{server.error()};
  return ok_status();
}

}  // namespace onvela::probes
