// Launch at login through a temporary XDG_CONFIG_HOME, the settings panels through stand-in
// gnome-control-center and systemsettings programs, and the address refusals (which must come
// before any launch).
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "../probes/fixture.h"
#include "actions/actions.h"
#include "actions/actions_linux.h"
#include "common/exe_path.h"

namespace onvela::actions {
namespace {
using testing::FixtureTree;
using testing::ScopedEnv;
namespace fs = std::filesystem;

// These tests check how the program writes, reads and removes its login entry, and how it opens
// settings panels and web addresses. Temporary trees and scoped environment variables point the
// calls at files the test owns, so a test can set a state, call the action and inspect the result.
// Login entries are read back through GLib's own parsers rather than compared only as text. Panels
// are shell scripts that leave a record file, which the tests poll for because the launch returns
// before the script has finished.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The command GLib's launcher would run for the entry: the key file's string unescaping, then the
// Exec quoting (GLib parses it with its shell rules, which use the same escapes).
std::vector<std::string> command_seen_by_glib(const fs::path& entry) {
  GKeyFile* file = g_key_file_new();
  std::vector<std::string> command;
  if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    gchar** argv = nullptr;
    // argv stays null when the key is missing or the parse fails, and both frees below accept
    // null. The result is then an empty list, which can't equal the one-element list the callers
    // expect.
    if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
      for (gchar** a = argv; *a; ++a) command.emplace_back(*a);
    }
    g_strfreev(argv);
    g_free(exec);
  }
  g_key_file_free(file);
  return command;
}

TEST(AutostartLinux, ExecHoldsThePathQuotedForBothLevels) {
  // Two layers of escaping add up here. A double quote becomes \" for the Exec quoting, and the
  // key file then doubles the backslash, giving \\". A backslash goes from one to two to four. The
  // apostrophe needs nothing inside double quotes, a percent sign is doubled because Exec uses it
  // for field codes, and tab and newline take only the key file's \t and \n.
  struct Case {
    std::string exe, exec;
  } cases[] = {
      {"/usr/bin/onvela", R"("/usr/bin/onvela")"},
      {"/opt/My Apps/onvela", R"("/opt/My Apps/onvela")"},
      {R"(/opt/O'Neil "x"/$HOME/`id`/a\b)", R"("/opt/O'Neil \\"x\\"/\\$HOME/\\`id\\`/a\\\\b")"},
      {"/opt/100%/onvela", R"("/opt/100%%/onvela")"},
      {"/opt/a\tb\nc", R"("/opt/a\tb\nc")"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_value(c.exe), c.exec) << c.exe;

  FixtureTree tree;
  // No path here holds a percent sign: the shell parser leaves %% doubled, so such a path would
  // not come back equal to itself.
  for (const std::string exe : {"/opt/My Apps/O'Neil \"x\"/$HOME/`id`/a\\b/\u2019 \\\"/onvela",
                                "/usr/bin/o", "/opt/tab\there/new\nline/onvela"}) {
    // The same entry path serves every pass, so the later ones also show that an existing entry is
    // replaced.
    const auto entry = tree.root() / "autostart" / "Onvela.desktop";
    ASSERT_TRUE(write_autostart_entry(entry, exe).ok());
    EXPECT_EQ(command_seen_by_glib(entry), std::vector<std::string>{exe});
  }
}

TEST(AutostartLinux, RoundTripInATemporaryConfigHome) {
  FixtureTree tree;
  // The space and apostrophe show that the folder's name is used as it stands. The test doesn't
  // create the folder, so the first enable has to.
  const auto config = tree.root() / "my conf'ig";
  ScopedEnv env("XDG_CONFIG_HOME", config.string());
  const auto entry = config / "autostart" / "Onvela.desktop";
  ASSERT_EQ(autostart_entry_path(), entry);

  EXPECT_FALSE(autostart_enabled());
  ASSERT_TRUE(set_autostart(true).ok());
  ASSERT_TRUE(set_autostart(true).ok());  // enabling twice leaves one entry
  EXPECT_TRUE(autostart_enabled());
  // Counting the folder's contents would also reveal a temporary file left beside the entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()),
            1);
  EXPECT_EQ(command_seen_by_glib(entry),
            std::vector<std::string>{fs::read_symlink("/proc/self/exe").string()});
  EXPECT_NE(read_file(entry).find("[Desktop Entry]\nType=Application\nName=Onvela\n"),
            std::string::npos);

  ASSERT_TRUE(set_autostart(false).ok());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(autostart_enabled());
  EXPECT_TRUE(set_autostart(false).ok());  // absent already: still success
}

TEST(AutostartLinux, EnabledMeansPresentNotEmptyAndNotHidden) {
  FixtureTree tree;
  // Hidden counts only inside the [Desktop Entry] group, so the last case stays enabled although a
  // later action group sets it. Spaces around the equals sign must not hide the key.
  struct Case {
    std::string text;
    bool enabled;
  } cases[] = {
      {"", false},
      {"[Desktop Entry]\nExec=\"/old/place/onvela\"\n", true},  // another copy's path still counts
      {"[Desktop Entry]\nExec=x\nHidden=true\n", false},
      {"[Desktop Entry]\nHidden = true\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n", true},
  };
  for (const auto& c : cases) {
    const auto entry = tree.write("Onvela.desktop", c.text);
    EXPECT_EQ(autostart_entry_enabled(entry), c.enabled) << c.text;
  }
  EXPECT_FALSE(autostart_entry_enabled(tree.root() / "absent.desktop"));
}

TEST(AutostartLinux, ExecutableReplacedByAnUpgradeKeepsItsPath) {
  FixtureTree tree;
  const auto bin = tree.write("usr/bin/onvela", "new").string();
  // Linux appends " (deleted)" to the /proc/self/exe link once the running file is unlinked. This
  // file really carries that ending, so its name must come back whole; the suffix goes only when
  // it is not part of an existing file's name.
  const auto odd = tree.write("opt/onvela (deleted)", "a file really named so").string();
  struct Case {
    std::string link, path;
  } cases[] = {
      {bin, bin},
      {bin + " (deleted)", bin},  // replaced by an upgrade while running
      {odd, odd},
      {"/usr/bin/onvela (deleted) x", "/usr/bin/onvela (deleted) x"},
  };
  for (const auto& c : cases) EXPECT_EQ(live_executable_path(c.link), c.path) << c.link;
}

TEST(AutostartLinux, FallsBackToHomeConfig) {
  // The XDG rules say a relative path in this variable is to be ignored, hence the fall back to
  // HOME.
  ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
  ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(autostart_entry_path(), fs::path("/home/someone/.config/autostart/Onvela.desktop"));
}

// A stand-in settings program at `bin`/`name` that writes its name and arguments to `record`.
void write_recording_program(const FixtureTree& tree, const std::string& bin,
                             const std::string& name, const fs::path& record) {
  // The script writes to a .tmp name and renames it, so a polling test never sees a half-written
  // record. It finds basename and mv through PATH, so a case that expects a launch must keep the
  // system folders there.
  tree.write(bin + "/" + name, "#!/bin/sh\nprintf '%s %s' \"$(basename \"$0\")\" \"$*\" > '" +
                                   record.string() + ".tmp'\nmv '" + record.string() + ".tmp' '" +
                                   record.string() + "'\n");
  fs::permissions(tree.root() / bin / name, fs::perms::owner_all);
}

TEST(PrivacySettingsLinux, StartsTheDesktopsPanelDetached) {
  FixtureTree tree;
  const auto record = tree.root() / "panel";
  for (const char* program : {"gnome-control-center", "systemsettings"}) {
    write_recording_program(tree, "bin", program, record);
  }
  write_recording_program(tree, "gnome-only", "gnome-control-center", record);
  // Pane names match by exact case: "Camera" and "Notifications" both end at the general privacy
  // panel, even on KDE. KDE's own program is expected only for "notifications".
  struct Case {
    std::string desktop, pane, bin, launched;  // "" launched: the error text instead
  } cases[] = {
      {"GNOME", "camera", "bin", "gnome-control-center camera"},
      {"GNOME", "microphone", "bin", "gnome-control-center microphone"},
      {"GNOME", "Camera", "bin", "gnome-control-center privacy"},
      {"GNOME", "", "bin", "gnome-control-center privacy"},
      {"GNOME", "notifications", "bin", "gnome-control-center notifications"},
      {"ubuntu:GNOME", "notifications", "bin", "gnome-control-center notifications"},
      {"KDE", "notifications", "bin", "systemsettings kcm_notifications"},
      {"KDE", "Notifications", "bin", "gnome-control-center privacy"},
      {"KDE", "camera", "bin", "gnome-control-center camera"},
      {"XFCE", "notifications", "bin", "gnome-control-center notifications"},
      {"", "notifications", "bin", "gnome-control-center notifications"},
      // KDE's own panel or none: GNOME's would not change KDE's settings
      {"KDE", "notifications", "gnome-only", ""},
      {"GNOME", "notifications", "nothing-here", ""},
      {"GNOME", "camera", "nothing-here", ""},
  };
  for (const auto& c : cases) {
    const std::string what = c.desktop + " " + c.pane + " from " + c.bin;
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", c.desktop);
    // A case that must find no panel gets no system folders, where a real one may be installed.
    ScopedEnv path("PATH",
                   (tree.root() / c.bin).string() + (c.launched.empty() ? "" : ":/usr/bin:/bin"));
    // A record left by the previous case would end the wait at once and be compared with the wrong
    // command.
    fs::remove(record);
    const Status opened = open_privacy_settings(c.pane);
    if (c.launched.empty()) {
      ASSERT_FALSE(opened.ok()) << what;
      EXPECT_EQ(opened.error(), c.pane == "notifications" ? "No notification settings panel found"
                                                          : "No privacy settings panel found")
          << what;
      continue;
    }
    ASSERT_TRUE(opened.ok()) << what << ": " << opened.error();
    // Waits up to about 2 seconds, 200 rounds of 10 ms. If the record never appears, read_file
    // gives an empty string and the comparison below fails.
    for (int i = 0; i < 200 && !fs::exists(record); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(read_file(record), c.launched) << what;
  }
  // With WNOHANG, 0 would mean a child still running and a positive value one just reaped; -1
  // means this process has no children, so the panels were not left as its own.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // nothing of ours is left to reap
}

// The host tunes its own web engine through environment variables; a program it opens must start
// with the session's environment, not with that tuning.
TEST(PrivacySettingsLinux, PanelStartsWithoutTheHostsEngineVariables) {
  FixtureTree tree;
  const auto record = tree.root() / "env";
  // The form ${NAME-unset} prints "unset" only when the variable is absent; one passed on with an
  // empty value would print nothing and fail the check.
  tree.write("bin/gnome-control-center",
             "#!/bin/sh\nprintf '%s %s' \"${ONVELA_TEST_ENGINE-unset}\" "
             "\"${ONVELA_TEST_SESSION-unset}\" > '" +
                 record.string() + ".tmp'\nmv '" + record.string() + ".tmp' '" + record.string() +
                 "'\n");
  fs::permissions(tree.root() / "bin/gnome-control-center", fs::perms::owner_all);
  ScopedEnv path("PATH", (tree.root() / "bin").string() + ":/usr/bin:/bin");
  ScopedEnv session("ONVELA_TEST_SESSION", "kept");
  ScopedEnv engine("ONVELA_TEST_ENGINE", "1");
  keep_from_launched_programs("ONVELA_TEST_ENGINE");

  const std::vector<std::string> env = launch_environment();
  // The session variable is matched with its value, while the engine variable is matched by its
  // name and equals sign, so it is caught whatever its value.
  EXPECT_NE(std::find(env.begin(), env.end(), "ONVELA_TEST_SESSION=kept"), env.end());
  EXPECT_EQ(std::find_if(env.begin(), env.end(),
                         [](const std::string& e) { return e.starts_with("ONVELA_TEST_ENGINE="); }),
            env.end());

  // The desktop variable is left alone because the camera pane leads to gnome-control-center on
  // both GNOME and KDE.
  ASSERT_TRUE(open_privacy_settings("camera").ok());
  for (int i = 0; i < 200 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(read_file(record), "unset kept");
  EXPECT_EQ(std::getenv("ONVELA_TEST_ENGINE"), std::string("1"));  // the host keeps its own
}

TEST(ExternalUrlLinux, RefusesBeforeLaunchingAnything) {
  // Only the empty string has its message checked, below; the other addresses need only be
  // refused.
  for (const auto* url : {"", "javascript:alert(1)", "file:///etc/passwd", "onvela-custom://x",
                          "ms-settings:privacy", "data:text/html,hi"}) {
    EXPECT_FALSE(open_external_url(url).ok()) << url;
  }
  EXPECT_EQ(open_external_url("").error(), "No URL to open");
}

}  // namespace
}  // namespace onvela::actions
