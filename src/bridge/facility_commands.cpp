// The shell's facility commands the page may call: window operations and the key-value store.
#include <type_traits>

#include "bridge/commands.h"

namespace onvela::commands {
namespace {

// Runs `op` on the page's window: null when it succeeds without a value, else the value.
template <class T>
Reply with_window(Context& c, Result<T> (WindowPort::*op)()) {
  WindowPort* window = c.host.main_window();
  if (window == nullptr) return Error{"window main not found"};
  if constexpr (std::is_same_v<T, Unit>) {
    return unit((window->*op)());
  } else {
    return reply_of((window->*op)());
  }
}

}  // namespace

Reply window_show(Context& c, const NoArgs&) { return with_window(c, &WindowPort::show); }
Reply window_hide(Context& c, const NoArgs&) { return with_window(c, &WindowPort::hide); }
Reply window_set_focus(Context& c, const NoArgs&) { return with_window(c, &WindowPort::focus); }
Reply window_start_dragging(Context& c, const NoArgs&) {
  return with_window(c, &WindowPort::start_dragging);
}

Reply window_is_visible(Context& c, const NoArgs&) {
  return with_window(c, &WindowPort::is_visible);
}

Reply store_load(Context& c, const StoreLoadArgs& a) {
  return reply_of(c.store.load(a.path, a.options));
}

// [value, exists]
Reply store_get(Context& c, const StoreKeyArgs& a) { return reply_of(c.store.get(a.rid, a.key)); }

Reply store_has(Context& c, const StoreKeyArgs& a) {
  auto got = c.store.get(a.rid, a.key);
  if (!got) return Error{got.error()};
  return Json(got.value().second);
}

Reply store_set(Context& c, const StoreEntryArgs& a) {
  return unit(c.store.set(a.rid, a.key, a.value));
}

Reply store_delete(Context& c, const StoreKeyArgs& a) {
  return reply_of(c.store.remove(a.rid, a.key));
}

Reply store_keys(Context& c, const StoreIdArgs& rid) { return reply_of(c.store.keys(rid.value)); }

Reply store_save(Context& c, const StoreIdArgs& rid) { return unit(c.store.save(rid.value)); }

}  // namespace onvela::commands
