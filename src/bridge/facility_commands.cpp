// The shell's facility commands the page may call: window operations and the key-value store.
#include "bridge/commands.h"

namespace onvela::commands {
namespace {

// Takes the operation as a member pointer, so the window commands without a result share one null
// check and one error text; the window is asked for again on each call.
Reply with_window(Context& c, Status (WindowPort::*op)()) {
  WindowPort* window = c.host.main_window();
  if (window == nullptr) return Error{"window main not found"};
  return unit((window->*op)());
}

}  // namespace

Reply window_show(Context& c, const Args&) { return with_window(c, &WindowPort::show); }
Reply window_hide(Context& c, const Args&) { return with_window(c, &WindowPort::hide); }
Reply window_set_focus(Context& c, const Args&) { return with_window(c, &WindowPort::focus); }
Reply window_start_dragging(Context& c, const Args&) {
  return with_window(c, &WindowPort::start_dragging);
}

// Answers a boolean rather than null on success, so it cannot go through with_window.
Reply window_is_visible(Context& c, const Args&) {
  WindowPort* window = c.host.main_window();
  if (window == nullptr) return Error{"window main not found"};
  const Result<bool> visible = window->is_visible();
  if (!visible) return Error{visible.error()};
  return Json(visible.value());
}

Reply store_load(Context& c, const Args& a) {
  auto path = a.string("path");
  if (!path) return Error{path.error()};
  auto options = a.optional_object("options");
  if (!options) return Error{options.error()};
  StoreOptions opts;
  // Built under the command's own name, so a bad option is reported by its own key as a store.load
  // error.
  const Args option_args("store.load", options.value());
  // A missing autoSave keeps the default of StoreOptions, but an explicit null is refused, because
  // boolean() does not accept it.
  if (options.value().contains("autoSave")) {
    auto auto_save = option_args.boolean("autoSave");
    if (!auto_save) return Error{auto_save.error()};
    opts.auto_save = auto_save.value();
  }
  // Absent or null defaults become an empty object.
  auto defaults = option_args.optional_object("defaults");
  if (!defaults) return Error{defaults.error()};
  opts.defaults = defaults.value();
  auto rid = c.store.load(path.value(), opts);
  if (!rid) return Error{rid.error()};
  // The page passes this number back as `rid` in the other store commands.
  return Json(rid.value());
}

namespace {

// Reads the `rid` and `key` every keyed store command takes.
struct StoreKey {
  int64_t rid = 0;
  std::string key;
};

// Reads rid before key, so a call lacking both is told about rid.
Result<StoreKey> store_key(const Args& a) {
  auto rid = a.integer("rid");
  if (!rid) return Error{rid.error()};
  auto key = a.string("key");
  if (!key) return Error{key.error()};
  return StoreKey{rid.value(), key.value()};
}

}  // namespace

Reply store_get(Context& c, const Args& a) {
  auto k = store_key(a);
  if (!k) return Error{k.error()};
  auto got = c.store.get(k.value().rid, k.value().key);
  if (!got) return Error{got.error()};
  // The page gets a pair such as [5, true]; the second item is the same flag store_has answers
  // with, so a stored null can be told from an absent key.
  return Json::array({got.value().first, got.value().second});
}

Reply store_has(Context& c, const Args& a) {
  auto k = store_key(a);
  if (!k) return Error{k.error()};
  auto got = c.store.get(k.value().rid, k.value().key);
  if (!got) return Error{got.error()};
  return Json(got.value().second);
}

Reply store_set(Context& c, const Args& a) {
  auto k = store_key(a);
  if (!k) return Error{k.error()};
  // Uses any(), so null is a value that can be stored, while leaving out `value` is an error.
  auto value = a.any("value");
  if (!value) return Error{value.error()};
  // The value is a local copy made by any(), so it can be moved on to the store.
  return unit(c.store.set(k.value().rid, k.value().key, std::move(value.value())));
}

Reply store_delete(Context& c, const Args& a) {
  auto k = store_key(a);
  if (!k) return Error{k.error()};
  auto removed = c.store.remove(k.value().rid, k.value().key);
  if (!removed) return Error{removed.error()};
  return Json(removed.value());
}

Reply store_keys(Context& c, const Args& a) {
  auto rid = a.integer("rid");
  if (!rid) return Error{rid.error()};
  auto keys = c.store.keys(rid.value());
  if (!keys) return Error{keys.error()};
  return Json(keys.value());
}

Reply store_save(Context& c, const Args& a) {
  auto rid = a.integer("rid");
  if (!rid) return Error{rid.error()};
  return unit(c.store.save(rid.value()));
}

}  // namespace onvela::commands
