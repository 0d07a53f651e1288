/*
 * Turns a command name and its JSON arguments into a Reply. Dispatcher::dispatch looks the name up
 * among the host commands, then among the facility commands, and calls the handler found with the
 * context and an Args reader. Host handlers with parameters read them through Args and return at
 * the first one that fails, before the window host or a probe is reached. The Args readers at the
 * end give either a typed value or an error text that names the key and the command.
 */
#include "bridge/bridge.h"

#include <cmath>
#include <exception>

namespace onvela {
namespace {

std::string_view type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    // Integer, unsigned and float values all land here, so 3 and 2.5 are both reported as a
    // number.
    default:
      return "a number";
  }
}

// Success has no value to report, so it becomes JSON null; a failure keeps its text.
Reply unit(const Status& s) {
  if (!s) return Error{s.error()};
  return Json(nullptr);
}

// The eight commands: each reads its arguments, then hands off to its facility or probe.
Reply set_tray_state(Dispatcher::Context& c, const Args& a) {
  auto state = a.string("state");
  if (!state) return Error{state.error()};
  return unit(c.host.set_tray_state(state.value()));
}

// An absent or null accelerator reaches the host as an empty optional; a value of another type is
// refused here.
Reply set_global_shortcut(Dispatcher::Context& c, const Args& a) {
  auto accelerator = a.optional_string("accelerator");  // a missing key counts as null
  if (!accelerator) return Error{accelerator.error()};
  return unit(c.host.set_global_shortcut(accelerator.value()));
}

Reply active_network(Dispatcher::Context& c, const Args&) {
  const probes::NetworkInfo info = c.probes.active_network();
  Json out = Json::object();  // nlohmann keeps keys sorted, and "kind" < "label" as required
  out["kind"] = info.kind;
  out["label"] = info.label;
  return out;
}

Reply camera_in_use(Dispatcher::Context& c, const Args&) { return Json(c.probes.camera_in_use()); }

Reply set_autostart(Dispatcher::Context& c, const Args& a) {
  auto enabled = a.boolean("enabled");
  if (!enabled) return Error{enabled.error()};
  return unit(c.probes.set_autostart(enabled.value()));
}

Reply autostart_enabled(Dispatcher::Context& c, const Args&) {
  return Json(c.probes.autostart_enabled());
}

Reply open_privacy_settings(Dispatcher::Context& c, const Args& a) {
  auto pane = a.string("pane");
  if (!pane) return Error{pane.error()};
  return unit(c.probes.open_privacy_settings(pane.value()));
}

Reply open_external_url(Dispatcher::Context& c, const Args& a) {
  auto url = a.string("url");
  if (!url) return Error{url.error()};
  return unit(c.probes.open_external_url(url.value()));
}

struct Entry {
  std::string_view name;
  Dispatcher::Handler handler;
};

// Names and handlers pair by position, so reordering kCommandNames without reordering these rows
// would run the wrong handler under a name.
constexpr std::array<Entry, kCommandNames.size()> kCommands = {{
    {kCommandNames[0], set_tray_state},
    {kCommandNames[1], set_global_shortcut},
    {kCommandNames[2], active_network},
    {kCommandNames[3], camera_in_use},
    {kCommandNames[4], set_autostart},
    {kCommandNames[5], autostart_enabled},
    {kCommandNames[6], open_privacy_settings},
    {kCommandNames[7], open_external_url},
}};

}  // namespace

Dispatcher::Handler find_host_command(std::string_view name) {
  for (const Entry& e : kCommands) {
    if (e.name == name) return e.handler;
  }
  return nullptr;
}

// The context refers to the member probes_, not to the constructor's parameter, which is gone once
// construction ends; probes_ must therefore be initialised before context_.
Dispatcher::Dispatcher(HostFacilities& host, KvStore& store, ProbeSet probes)
    : probes_(std::move(probes)), context_{host, store, probes_} {}

// Being noexcept, this would end the program if a handler's exception got out, so the catch blocks
// turn it into an error reply.
Reply Dispatcher::dispatch(std::string_view name, const Json& args) noexcept {
  const std::string label(name);
  try {
    Handler handler = find_host_command(name);
    // A facility name without a handler is answered as not allowed; a name in neither group is not
    // found.
    if (handler == nullptr && is_facility_command(name)) {
      handler = find_facility_command(name);
      if (handler == nullptr) return Error{"command " + label + " not allowed"};
    }
    if (handler == nullptr) return Error{"command " + label + " not found"};
    static const Json kNoArgs = Json::object();
    // Null arguments count as an empty object, so commands without parameters run and the others
    // report their missing key.
    const Json& object = args.is_null() ? kNoArgs : args;
    if (!object.is_object()) {
      return Args(name, object)
          .invalid("args", "expected an object, found " + std::string(type_name(object)));
    }
    return handler(context_, Args(name, object));
  } catch (const std::exception& e) {
    return Error{"command " + label + " failed: " + e.what()};
  } catch (...) {
    return Error{"command " + label + " failed"};
  }
}

// ---- argument reading ----

const Json* Args::lookup(std::string_view key) const {
  const auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

Error Args::invalid(std::string_view key, std::string_view reason) const {
  return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
               "`: " + std::string(reason)};
}

// For example, store.load with a text for autoSave gives: invalid args `autoSave` for command
// `store.load`: expected a boolean, found a string.
Error Args::wrong_type(std::string_view key, std::string_view expected, const Json& got) const {
  return invalid(key,
                 "expected " + std::string(expected) + ", found " + std::string(type_name(got)));
}

Result<std::string> Args::string(std::string_view key) const {
  const Json* v = lookup(key);
  if (v == nullptr) return invalid(key, "missing required key " + std::string(key));
  if (!v->is_string()) return wrong_type(key, "a string", *v);
  return v->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  const Json* v = lookup(key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return wrong_type(key, "a string or null", *v);
  return std::optional<std::string>{v->get<std::string>()};
}

Result<bool> Args::boolean(std::string_view key) const {
  const Json* v = lookup(key);
  if (v == nullptr) return invalid(key, "missing required key " + std::string(key));
  if (!v->is_boolean()) return wrong_type(key, "a boolean", *v);
  return v->get<bool>();
}

Result<int64_t> Args::integer(std::string_view key) const {
  const Json* v = lookup(key);
  if (v == nullptr) return invalid(key, "missing required key " + std::string(key));
  if (v->is_number_integer()) return v->get<int64_t>();
  // 3.0 gives 3, while 3.5 fails the trunc test and 1e300 the range test, which also keeps the
  // cast within what int64 can hold.
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // Page numbers are doubles; accept whole ones that an int64 holds exactly.
    if (std::abs(d) <= 9007199254740992.0 && d == std::trunc(d)) return static_cast<int64_t>(d);
  }
  return wrong_type(key, "an integer", *v);
}

// A key holding null counts as present, so null can be passed on as a value.
Result<Json> Args::any(std::string_view key) const {
  const Json* v = lookup(key);
  if (v == nullptr) return invalid(key, "missing required key " + std::string(key));
  return *v;
}

Result<Json> Args::optional_object(std::string_view key) const {
  const Json* v = lookup(key);
  if (v == nullptr || v->is_null()) return Json::object();
  if (!v->is_object()) return wrong_type(key, "an object", *v);
  return *v;
}

}  // namespace onvela
