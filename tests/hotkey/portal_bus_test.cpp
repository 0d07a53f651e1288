// The portal hotkey against the stand-in portal on a private session bus: what the portal is asked
// when requests overlap. Run under dbus-run-session with ONVELA_PORTAL_STAND_IN naming the
// stand-in's script (tests/integration/portal/global_shortcuts_portal.py).
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "hotkey/portal_linux.h"

namespace onvela {
namespace {

// Turns the main loop until `done` holds, for at most `seconds`.
bool run_until(const std::function<bool()>& done, int seconds = 10) {
  const gint64 until = g_get_monotonic_time() + seconds * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > until) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(10'000);
  }
  return true;
}

class PortalBus : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* script = std::getenv("ONVELA_PORTAL_STAND_IN");
    ASSERT_NE(script, nullptr) << "ONVELA_PORTAL_STAND_IN is not set";
    char dir_template[] = "/tmp/onvela-portal-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    record_ = dir_ + "/portal.json";
    const gchar* argv[] = {"/usr/bin/python3", script, record_.c_str(), "accept", nullptr};
    ASSERT_TRUE(g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                              nullptr, &portal_pid_, nullptr));
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus_, nullptr) << "no session bus";
    bool owned = false;
    const guint watch = g_bus_watch_name_on_connection(
        bus_, "org.freedesktop.portal.Desktop", G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer flag) {
          *static_cast<bool*>(flag) = true;
        },
        nullptr, &owned, nullptr);
    ASSERT_TRUE(run_until([&] { return owned; })) << "the stand-in portal did not start";
    g_bus_unwatch_name(watch);
    desktop_.display = DisplayKind::kX11;
    desktop_.bus = bus_;
  }

  void TearDown() override {
    if (portal_pid_ > 0) kill(portal_pid_, SIGTERM);
    if (bus_ != nullptr) g_object_unref(bus_);
    std::remove(record_.c_str());
    rmdir(dir_.c_str());
  }

  nlohmann::json record() const {
    std::ifstream in(record_);
    return nlohmann::json::parse(in, nullptr, false);
  }

  Desktop desktop_;
  GDBusConnection* bus_ = nullptr;
  GPid portal_pid_ = 0;
  std::string dir_, record_;
};

TEST_F(PortalBus, TheStandInIsAUsablePortal) { EXPECT_TRUE(portal_available(desktop_)); }

// The page changes the hotkey again before the portal has answered: the earlier call is answered
// with an error naming its hotkey, and the portal only ever sees the newer one.
TEST_F(PortalBus, ARequestReplacedWhileWaitingFailsAndOnlyTheNewerIsBound) {
  auto port = make_portal_hotkey(desktop_, [] {});
  std::optional<Status> first, second;
  set_global_shortcut(*port, std::string("CmdOrCtrl+Shift+G"), [&](Status s) { first = s; });
  set_global_shortcut(*port, std::string("Alt+F5"), [&](Status s) { second = s; });
  ASSERT_TRUE(first.has_value()) << "the replaced call must be answered at once";
  ASSERT_FALSE(first->ok());
  EXPECT_NE(first->error().find("\"CmdOrCtrl+Shift+G\""), std::string::npos) << first->error();
  ASSERT_TRUE(run_until([&] { return second.has_value(); })) << "no answer for the newer hotkey";
  EXPECT_TRUE(second->ok()) << second->error();
  const nlohmann::json seen = record();
  ASSERT_EQ(seen["binds"].size(), 1u) << seen.dump();
  EXPECT_EQ(seen["binds"][0]["shortcuts"][0]["preferred_trigger"], "ALT+F5");
  EXPECT_EQ(seen["sessions"].size(), 1u) << seen.dump();
}

}  // namespace
}  // namespace onvela
