// The shell's facility commands the page may call: window operations and the key-value store.
#include <type_traits>

#include "bridge/commands.h"

namespace onvela::commands {
namespace {

// Runs `op` on the page's window: null when it succeeds without a value, else the value.
template <class T>
Reply with_window(Context& c, Result<T> (WindowPort::*op)()) {
  // The window is asked for on every call, and a null one becomes an error reply instead of being
  // dereferenced.
  WindowPort* window = c.host.main_window();
  if (window == nullptr) return Error{"window main not found"};
  // Unit carries no value to turn into JSON, so success is answered with null. Other results, such
  // as the one from is_visible, are sent as their value.
  if constexpr (std::is_same_v<T, Unit>) {
    return unit((window->*op)());
  } else {
    return reply_of((window->*op)());
  }
}

}  // namespace

// The table in commands.cpp copies these handlers from another translation unit, where the order
// of run-time initialization is not fixed. constinit makes the build fail if a handler would need
// it.
constinit const Handler window_show =
    handler_of([](Context& c, const NoArgs&) { return with_window(c, &WindowPort::show); });
constinit const Handler window_hide =
    handler_of([](Context& c, const NoArgs&) { return with_window(c, &WindowPort::hide); });
constinit const Handler window_set_focus =
    handler_of([](Context& c, const NoArgs&) { return with_window(c, &WindowPort::focus); });
constinit const Handler window_start_dragging = handler_of(
    [](Context& c, const NoArgs&) { return with_window(c, &WindowPort::start_dragging); });
constinit const Handler window_is_visible =
    handler_of([](Context& c, const NoArgs&) { return with_window(c, &WindowPort::is_visible); });

constinit const Handler store_load = handler_of(
    [](Context& c, const StoreLoadArgs& a) { return reply_of(c.store.load(a.path, a.options)); });

// [value, exists]
constinit const Handler store_get = handler_of(
    [](Context& c, const StoreKeyArgs& a) { return reply_of(c.store.get(a.rid, a.key)); });

// Uses the second half of the pair from get, the exists flag, and drops the value. Both returns
// are wrapped in Reply because a lambda without a declared return type must return one type
// throughout.
constinit const Handler store_has = handler_of([](Context& c, const StoreKeyArgs& a) {
  auto got = c.store.get(a.rid, a.key);
  if (!got) return Reply(Error{got.error()});
  return Reply(Json(got.value().second));
});

constinit const Handler store_set = handler_of(
    [](Context& c, const StoreEntryArgs& a) { return unit(c.store.set(a.rid, a.key, a.value)); });

// Unlike store_set, which answers null, this passes on the value that remove returns.
constinit const Handler store_delete = handler_of(
    [](Context& c, const StoreKeyArgs& a) { return reply_of(c.store.remove(a.rid, a.key)); });

constinit const Handler store_keys = handler_of(
    [](Context& c, const StoreIdArgs& rid) { return reply_of(c.store.keys(rid.value)); });

constinit const Handler store_save =
    handler_of([](Context& c, const StoreIdArgs& rid) { return unit(c.store.save(rid.value)); });

}  // namespace onvela::commands
