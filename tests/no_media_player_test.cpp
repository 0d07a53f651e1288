// The media player guard, preloaded as the web process gets it (ctest sets LD_PRELOAD), on a
// private session bus of its own: a media player's name stays unowned, every other name is owned
// and given back as usual.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

namespace {

class NoMediaPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus_),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(connection_, nullptr) << (error != nullptr ? error->message : "");
  }
  void TearDown() override {
    if (connection_ != nullptr) g_object_unref(connection_);
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  // Whether the bus has an owner for `name`, asked by a call that comes after every request this
  // connection sent before it.
  bool has_owner(const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
  }

  // Runs the default context until `done` holds or five seconds have passed.
  template <typename Done>
  bool spin_until(Done done) {
    const gint64 until = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
    return done();
  }

  GTestDBus* bus_ = nullptr;
  GDBusConnection* connection_ = nullptr;
};

struct Outcome {
  int acquired = 0;
  int lost = 0;
  int freed = 0;
};

guint own(GDBusConnection* connection, const char* name, Outcome* outcome) {
  return g_bus_own_name_on_connection(
      connection, name, G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer data) {
        ++static_cast<Outcome*>(data)->acquired;
      },
      [](GDBusConnection*, const gchar*, gpointer data) { ++static_cast<Outcome*>(data)->lost; },
      outcome, [](gpointer data) { ++static_cast<Outcome*>(data)->freed; });
}

TEST_F(NoMediaPlayer, APlayerNameStaysUnownedAndOtherNamesAreOwned) {
  Outcome player, other;
  const guint player_id =
      own(connection_, "org.mpris.MediaPlayer2.app.onvela.app.Sandboxed.instance-3", &player);
  const guint other_id = own(connection_, "org.example.Other", &other);
  EXPECT_NE(player_id, 0u);
  ASSERT_TRUE(spin_until([&] { return other.acquired == 1; }));
  EXPECT_TRUE(has_owner("org.example.Other"));
  EXPECT_FALSE(has_owner("org.mpris.MediaPlayer2.app.onvela.app.Sandboxed.instance-3"));
  EXPECT_EQ(player.acquired + player.lost, 0);

  // Given back: the player's data is freed once, with no complaint from GIO about its id.
  g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL));
  g_bus_unown_name(player_id);
  g_bus_unown_name(other_id);
  EXPECT_EQ(player.freed, 1);
  ASSERT_TRUE(spin_until([&] { return other.freed == 1; }));
  EXPECT_FALSE(has_owner("org.example.Other"));
}

TEST_F(NoMediaPlayer, TheSessionBusVariantLeavesAPlayerUnownedToo) {
  g_setenv("DBUS_SESSION_BUS_ADDRESS", g_test_dbus_get_bus_address(bus_), TRUE);
  const auto own_on_session = [](const char* name, Outcome* outcome) {
    return g_bus_own_name(
        G_BUS_TYPE_SESSION, name, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
        [](GDBusConnection*, const gchar*, gpointer data) {
          ++static_cast<Outcome*>(data)->acquired;
        },
        nullptr, outcome, nullptr);
  };
  Outcome player, after;
  const guint player_id = own_on_session("org.mpris.MediaPlayer2.webkit.instance1-2", &player);
  // Asked for on the same connection after the player's: once it is owned, the player's request
  // would have been answered too.
  const guint after_id = own_on_session("org.example.After", &after);
  ASSERT_TRUE(spin_until([&] { return after.acquired == 1; }));
  EXPECT_FALSE(has_owner("org.mpris.MediaPlayer2.webkit.instance1-2"));
  EXPECT_EQ(player.acquired, 0);
  g_bus_unown_name(player_id);
  g_bus_unown_name(after_id);
}

}  // namespace
