// The host commands: each takes its decoded arguments and hands off to its facility or probe.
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

// Each part null when it cannot be had; the SSID left out when the system does not say.
Json network_path_json(const probes::NetworkPath& p) {
  Json out = {{"udp", nullptr}, {"wifi", nullptr}};
  if (p.udp) {
    out["udp"] = {{"server", p.udp->server},     {"sent", p.udp->sent},
                  {"received", p.udp->received}, {"lossPercent", p.udp->loss_percent},
                  {"rttMs", p.udp->rtt_ms},      {"jitterMs", p.udp->jitter_ms}};
  }
  if (p.wifi) {
    out["wifi"] = {{"signal", p.wifi->signal}};
    if (p.wifi->ssid) out["wifi"]["ssid"] = *p.wifi->ssid;
  }
  return out;
}

Json meeting_json(const meetings::Meeting& m) {
  return {
      {"id", m.id}, {"title", m.title}, {"start", m.start_ms}, {"end", m.end_ms}, {"link", m.link}};
}

}  // namespace

Json meetings_json(const meetings::MeetingsState& state) {
  Json list = Json::array();
  for (const meetings::Meeting& m : state.meetings) list.push_back(meeting_json(m));
  return {{"calendars", or_null(state.calendars)}, {"meetings", std::move(list)}};
}

constinit const Handler set_tray_state = handler_of([](Context& c, const TrayStateArgs& state) {
  return unit(c.host.set_tray_state(state.value));
});

// The system may take its time: a desktop portal can ask the user before it binds anything.
constinit const Handler set_global_shortcut =
    handler_of([](Context& c, const ShortcutArgs& accelerator, Respond respond) {
      c.host.set_global_shortcut(accelerator.value,
                                 [respond = std::move(respond)](Status s) { respond(unit(s)); });
    });

constinit const Handler active_network = handler_of([](Context& c, const NoArgs&) {
  const probes::NetworkInfo info = c.probes.active_network();
  Json out = Json::object();  // nlohmann keeps keys sorted, and "kind" < "label" as required
  out["kind"] = info.kind;
  out["label"] = info.label;
  return Reply(std::move(out));
});

constinit const Handler camera_in_use =
    handler_of([](Context& c, const NoArgs&) { return Reply(Json(c.probes.camera_in_use())); });

constinit const Handler set_autostart = handler_of([](Context& c, const AutostartArgs& enabled) {
  return unit(c.probes.set_autostart(enabled.value));
});

constinit const Handler autostart_enabled =
    handler_of([](Context& c, const NoArgs&) { return Reply(Json(c.probes.autostart_enabled())); });

constinit const Handler open_privacy_settings =
    handler_of([](Context& c, const PrivacyPaneArgs& pane) {
      return unit(c.probes.open_privacy_settings(pane.value));
    });

constinit const Handler open_external_url = handler_of(
    [](Context& c, const UrlArgs& url) { return unit(c.probes.open_external_url(url.value)); });

// The sound server may take its time (up to the probe's deadline): the window does not wait.
constinit const Handler audio_devices = handler_of([](Context& c, const NoArgs&, Respond respond) {
  c.background.run(
      [probe = c.probes.audio_devices] {
        Json out = Json::array();
        for (const probes::AudioDevice& d : probe()) out.push_back(audio_device_json(d));
        return Reply(std::move(out));
      },
      std::move(respond));
});

// The power and notification services are asked with a deadline of their own: the window does not
// wait for them either.
constinit const Handler computer_state = handler_of([](Context& c, const NoArgs&, Respond respond) {
  c.background.run(
      [probe = c.probes.computer_state] { return Reply(computer_state_json(probe())); },
      std::move(respond));
});

// Asks the sound server like audio_devices, with the same deadline: off the UI thread too.
constinit const Handler fix_audio_endpoint = handler_of([](Context& c, const EndpointFixArgs& a,
                                                           Respond respond) {
  c.background.run([probe = c.probes.fix_audio_endpoint, fix = a.fix] { return unit(probe(fix)); },
                   std::move(respond));
});

// The STUN burst waits on the network up to its deadline: off the UI thread as well.
constinit const Handler network_path = handler_of([](Context& c, const NoArgs&, Respond respond) {
  c.background.run([probe = c.probes.network_path] { return Reply(network_path_json(probe())); },
                   std::move(respond));
});

// A feed may take up to its deadline to arrive. Its address is a secret: it goes to the fetch
// alone, and no reply names it.
constinit const Handler fetch_calendar =
    handler_of([](Context& c, const UrlArgs& url, Respond respond) {
      c.background.run(
          [probe = c.probes.fetch_calendar, address = url.value] {
            Result<std::string> body = probe(address);
            if (!body) return Reply(Error{body.error()});
            return Reply(Json{{"body", std::move(body.value())}});
          },
          std::move(respond));
    });

// Answered from what the host holds; the first call starts reading this computer's calendars.
constinit const Handler meetings =
    handler_of([](Context& c, const NoArgs&) { return Reply(meetings_json(c.host.meetings())); });

constinit const Handler set_meetings = handler_of([](Context& c, const SetMeetingsArgs& a) {
  c.host.set_meetings(a.enabled, a.lead_minutes, a.meetings);
  return Reply(Json(nullptr));
});

}  // namespace onvela::commands
