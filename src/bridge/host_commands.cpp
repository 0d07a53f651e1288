// The host commands: each reads its arguments, then hands off to its facility or probe.
#include "bridge/commands.h"

namespace onvela::commands {
namespace {

template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json();
}

Json audio_device_json(const probes::AudioDevice& d) {
  return {{"kind", d.kind},
          {"label", d.label},
          {"isDefault", d.is_default},
          {"bluetooth", d.bluetooth},
          {"handsFree", d.hands_free},
          {"sampleRate", or_null(d.sample_rate)},
          {"muted", or_null(d.muted)},
          {"volume", or_null(d.volume)}};
}

// The checked arguments of fix_audio_endpoint; nothing is asked of the system when one is wrong.
Result<probes::EndpointFix> endpoint_fix(const Args& a) {
  auto kind = a.choice("kind", probes::kEndpointKinds);
  if (!kind) return Error{kind.error()};
  auto label = a.string("label");
  if (!label) return Error{label.error()};
  auto fix = a.choice("fix", probes::kAudioFixNames);
  if (!fix) return Error{fix.error()};
  return probes::EndpointFix{std::string(probes::kEndpointKinds[kind.value()]), label.value(),
                             static_cast<probes::AudioFix>(fix.value())};
}

// Every key is always there; null says the system cannot tell.
Json computer_state_json(const probes::ComputerState& s) {
  return {{"onBattery", or_null(s.on_battery)},
          {"batteryPercent", or_null(s.battery_percent)},
          {"minutesToEmpty", or_null(s.minutes_to_empty)},
          {"powerSaver", or_null(s.power_saver)},
          {"banners", or_null(s.banners)},
          {"cpuPressure", or_null(s.cpu_pressure)},
          {"cpuUse", or_null(s.cpu_use)}};
}

}  // namespace

Reply set_tray_state(Context& c, const Args& a) {
  auto state = a.string("state");
  if (!state) return Error{state.error()};
  return unit(c.host.set_tray_state(state.value()));
}

// The system may take its time: a desktop portal can ask the user before it binds anything.
void set_global_shortcut(Context& c, const Args& a, Respond respond) {
  auto accelerator = a.optional_string("accelerator");  // a missing key counts as null
  if (!accelerator) return respond(Error{accelerator.error()});
  c.host.set_global_shortcut(accelerator.value(),
                             [respond = std::move(respond)](Status s) { respond(unit(s)); });
}

Reply active_network(Context& c, const Args&) {
  const probes::NetworkInfo info = c.probes.active_network();
  Json out = Json::object();  // nlohmann keeps keys sorted, and "kind" < "label" as required
  out["kind"] = info.kind;
  out["label"] = info.label;
  return out;
}

Reply camera_in_use(Context& c, const Args&) { return Json(c.probes.camera_in_use()); }

Reply set_autostart(Context& c, const Args& a) {
  auto enabled = a.boolean("enabled");
  if (!enabled) return Error{enabled.error()};
  return unit(c.probes.set_autostart(enabled.value()));
}

Reply autostart_enabled(Context& c, const Args&) { return Json(c.probes.autostart_enabled()); }

Reply open_privacy_settings(Context& c, const Args& a) {
  auto pane = a.string("pane");
  if (!pane) return Error{pane.error()};
  return unit(c.probes.open_privacy_settings(pane.value()));
}

Reply open_external_url(Context& c, const Args& a) {
  auto url = a.string("url");
  if (!url) return Error{url.error()};
  return unit(c.probes.open_external_url(url.value()));
}

// The sound server may take its time (up to the probe's deadline): the window does not wait.
void audio_devices(Context& c, const Args&, Respond respond) {
  c.background.run(
      [probe = c.probes.audio_devices] {
        Json out = Json::array();
        for (const probes::AudioDevice& d : probe()) out.push_back(audio_device_json(d));
        return Reply(std::move(out));
      },
      std::move(respond));
}

// The power and notification services are asked with a deadline of their own (about 100 ms):
// the window does not wait for them either.
void computer_state(Context& c, const Args&, Respond respond) {
  c.background.run(
      [probe = c.probes.computer_state] { return Reply(computer_state_json(probe())); },
      std::move(respond));
}

// Asks the sound server like audio_devices, with the same deadline: off the UI thread too.
void fix_audio_endpoint(Context& c, const Args& a, Respond respond) {
  auto fix = endpoint_fix(a);
  if (!fix) return respond(Error{fix.error()});
  c.background.run([probe = c.probes.fix_audio_endpoint,
                    fix = std::move(fix.value())] { return unit(probe(fix)); },
                   std::move(respond));
}

}  // namespace onvela::commands
