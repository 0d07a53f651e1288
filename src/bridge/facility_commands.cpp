// The shell's facility commands the page may call: window operations and the key-value store.
#include <algorithm>

#include "bridge/bridge.h"

namespace onvela {
namespace {

constexpr std::array<std::string_view, 12> kFacilityNamespaces = {
    "app.",   "event.",           "image.", "menu.",    "notification.", "path.",
    "store.", "global-shortcut.", "tray.",  "webview.", "window.",       "resources."};

Reply unit(const Status& s) {
  if (!s) return Error{s.error()};
  return Json(nullptr);
}

Reply with_window(Dispatcher::Context& c, Status (WindowPort::*op)()) {
  WindowPort* window = c.host.main_window();
  if (window == nullptr) return Error{"window main not found"};
  return unit((window->*op)());
}

Reply window_show(Dispatcher::Context& c, const Args&) { return with_window(c, &WindowPort::show); }
Reply window_hide(Dispatcher::Context& c, const Args&) { return with_window(c, &WindowPort::hide); }
Reply window_set_focus(Dispatcher::Context& c, const Args&) {
  return with_window(c, &WindowPort::focus);
}
Reply window_start_dragging(Dispatcher::Context& c, const Args&) {
  return with_window(c, &WindowPort::start_dragging);
}

Reply window_is_visible(Dispatcher::Context& c, const Args&) {
  WindowPort* window = c.host.main_window();
  if (window == nullptr) return Error{"window main not found"};
  const Result<bool> visible = window->is_visible();
  if (!visible) return Error{visible.error()};
  return Json(visible.value());
}

Reply store_load(Dispatcher::Context& c, const Args& a) {
  auto path = a.string("path");
  if (!path) return Error{path.error()};
  auto options = a.optional_object("options");
  if (!options) return Error{options.error()};
  StoreOptions opts;
  const Args option_args("store.load", options.value());
  if (options.value().contains("autoSave")) {
    auto auto_save = option_args.boolean("autoSave");
    if (!auto_save) return Error{auto_save.error()};
    opts.auto_save = auto_save.value();
  }
  auto defaults = option_args.optional_object("defaults");
  if (!defaults) return Error{defaults.error()};
  opts.defaults = defaults.value();
  auto rid = c.store.load(path.value(), opts);
  if (!rid) return Error{rid.error()};
  return Json(rid.value());
}

// Reads the `rid` and `key` every keyed store command takes.
struct StoreKey {
  int64_t rid = 0;
  std::string key;
};

Result<StoreKey> store_key(const Args& a) {
  auto rid = a.integer("rid");
  if (!rid) return Error{rid.error()};
  auto key = a.string("key");
  if (!key) return Error{key.error()};
  return StoreKey{rid.value(), key.value()};
}

Reply store_get(Dispatcher::Context& c, const Args& a) {
  auto k = store_key(a);
  if (!k) return Error{k.error()};
  auto got = c.store.get(k.value().rid, k.value().key);
  if (!got) return Error{got.error()};
  return Json::array({got.value().first, got.value().second});
}

Reply store_has(Dispatcher::Context& c, const Args& a) {
  auto k = store_key(a);
  if (!k) return Error{k.error()};
  auto got = c.store.get(k.value().rid, k.value().key);
  if (!got) return Error{got.error()};
  return Json(got.value().second);
}

Reply store_set(Dispatcher::Context& c, const Args& a) {
  auto k = store_key(a);
  if (!k) return Error{k.error()};
  auto value = a.any("value");
  if (!value) return Error{value.error()};
  return unit(c.store.set(k.value().rid, k.value().key, std::move(value.value())));
}

Reply store_delete(Dispatcher::Context& c, const Args& a) {
  auto k = store_key(a);
  if (!k) return Error{k.error()};
  auto removed = c.store.remove(k.value().rid, k.value().key);
  if (!removed) return Error{removed.error()};
  return Json(removed.value());
}

Reply store_keys(Dispatcher::Context& c, const Args& a) {
  auto rid = a.integer("rid");
  if (!rid) return Error{rid.error()};
  auto keys = c.store.keys(rid.value());
  if (!keys) return Error{keys.error()};
  return Json(keys.value());
}

Reply store_save(Dispatcher::Context& c, const Args& a) {
  auto rid = a.integer("rid");
  if (!rid) return Error{rid.error()};
  return unit(c.store.save(rid.value()));
}

struct Entry {
  std::string_view name;
  Dispatcher::Handler handler;
};

// Same order as kPermittedFacilityCommands, which a static_assert below keeps in step.
constexpr std::array<Entry, kPermittedFacilityCommands.size()> kFacility = {{
    {"window.show", window_show},
    {"window.hide", window_hide},
    {"window.set_focus", window_set_focus},
    {"window.start_dragging", window_start_dragging},
    {"window.is_visible", window_is_visible},
    {"store.load", store_load},
    {"store.get", store_get},
    {"store.set", store_set},
    {"store.has", store_has},
    {"store.delete", store_delete},
    {"store.keys", store_keys},
    {"store.save", store_save},
}};

constexpr bool same_names() {
  for (size_t i = 0; i < kFacility.size(); ++i) {
    if (kFacility[i].name != kPermittedFacilityCommands[i]) return false;
  }
  return true;
}
static_assert(same_names(), "facility handlers and the permission list must match");

}  // namespace

bool is_facility_command(std::string_view name) {
  return std::any_of(kFacilityNamespaces.begin(), kFacilityNamespaces.end(),
                     [&](std::string_view ns) { return name.starts_with(ns); });
}

Dispatcher::Handler find_facility_command(std::string_view name) {
  for (const Entry& e : kFacility) {
    if (e.name == name) return e.handler;
  }
  return nullptr;
}

}  // namespace onvela
