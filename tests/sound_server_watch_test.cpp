// The sound server's sockets in a runtime folder of the test's own: a notice comes once a server
// has made its socket again.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>

#include "shell/gtk/sound_server_gtk.h"

namespace {

class SoundServerWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    char* dir = g_dir_make_tmp("onvela-runtime-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    runtime_ = dir;
    g_free(dir);
  }
  void TearDown() override {
    for (const char* entry : {"pulse/native", "pulse", "pipewire-0"}) {
      g_remove((runtime_ + "/" + entry).c_str());
    }
    g_rmdir(runtime_.c_str());
  }

  // A socket file as a server leaves it (an empty file stands in: only its name is watched).
  void make(const std::string& entry) {
    ASSERT_TRUE(g_file_set_contents((runtime_ + "/" + entry).c_str(), "", 0, nullptr)) << entry;
  }

  // Runs the main loop until `notices` reaches `count`, or for at most `ms`.
  void run_until(const int& notices, int count, guint ms) {
    const gint64 until = g_get_monotonic_time() + gint64(ms) * 1000;
    while (notices < count && g_get_monotonic_time() < until)
      g_main_context_iteration(nullptr, FALSE);
  }

  std::string runtime_;
};

TEST_F(SoundServerWatch, BothSocketsMadeAgainMakeOneNoticeOnceTheServersSettle) {
  make("pipewire-0");
  ASSERT_EQ(g_mkdir((runtime_ + "/pulse").c_str(), 0700), 0);
  make("pulse/native");
  int notices = 0;
  onvela::gtk::watch_sound_server(runtime_, [&notices] { ++notices; });
  // A restart: both sockets go and come back one after the other.
  g_remove((runtime_ + "/pipewire-0").c_str());
  g_remove((runtime_ + "/pulse/native").c_str());
  make("pipewire-0");
  make("pulse/native");
  run_until(notices, 1, 10000);
  EXPECT_EQ(notices, 1);
}

TEST_F(SoundServerWatch, APulseAudioServerThatFirstStartsLaterIsNoticed) {
  int notices = 0;
  onvela::gtk::watch_sound_server(runtime_, [&notices] { ++notices; });
  // Its folder and socket come at once, before the folder's own watch can be in place.
  ASSERT_EQ(g_mkdir((runtime_ + "/pulse").c_str(), 0700), 0);
  make("pulse/native");
  run_until(notices, 1, 10000);
  EXPECT_EQ(notices, 1);
}

}  // namespace
