#include "bridge/bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shell.h"
#include "test_support.h"

namespace onvela {
namespace {

using Log = std::vector<std::string>;

// One log of every facility and probe the commands reach, in call order.
struct Recorder {
  Log log;
  bool camera = false;
};

class FakeWindow final : public WindowPort {
 public:
  explicit FakeWindow(Recorder& r) : r_(r) {}
  Status show() override { return note("window.show"); }
  Status hide() override { return note("window.hide"); }
  Status focus() override { return note("window.focus"); }
  Status start_dragging() override { return note("window.drag"); }
  Result<bool> is_visible() override { return true; }
  Result<Point> outer_size() override { return Point{420, 660}; }
  Status move_to(Point) override { return note("window.move"); }

 private:
  Status note(const std::string& s) {
    r_.log.push_back(s);
    return ok_status();
  }
  Recorder& r_;
};

class FakeHost final : public HostFacilities {
 public:
  explicit FakeHost(Recorder& r) : r_(r), window_(r) {}
  WindowPort* main_window() override { return &window_; }
  Status set_tray_state(const std::string& state) override {
    r_.log.push_back("tray " + state);
    return ok_status();
  }
  Status set_global_shortcut(const std::optional<std::string>& accelerator) override {
    r_.log.push_back("hotkey " + accelerator.value_or("<none>"));
    if (accelerator == "Nope+Q") return Error{"unrecognised token Nope"};
    return ok_status();
  }

 private:
  Recorder& r_;
  FakeWindow window_;
};

ProbeSet recording_probes(Recorder& r) {
  ProbeSet p;
  p.active_network = [&r] {
    r.log.push_back("active_network");
    return probes::NetworkInfo{"wifi", "Home 5G"};
  };
  p.camera_in_use = [&r] {
    r.log.push_back("camera_in_use");
    r.camera = !r.camera;  // alternate, so two calls must give two answers
    return r.camera;
  };
  p.set_autostart = [&r](bool on) {
    r.log.push_back(on ? "autostart on" : "autostart off");
    return ok_status();
  };
  p.autostart_enabled = [&r] {
    r.log.push_back("autostart_enabled");
    return true;
  };
  p.open_privacy_settings = [&r](const std::string& pane) {
    r.log.push_back("privacy " + pane);
    return pane == "camera" ? ok_status() : Status(Error{"unknown pane"});
  };
  p.open_external_url = [&r](const std::string& url) {
    r.log.push_back("url " + url);
    return ok_status();
  };
  return p;
}

struct Call {
  const char* cmd;
  const char* args;   // JSON text; "" sends no arguments at all
  const char* reply;  // JSON text of the success value, or "" when the call fails
  const char* error;  // the exact failure text
  Log ran;            // what the call reached
};

class DispatchTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Recorder rec;
  FakeHost host{rec};
  KvStore store{dir.path()};
  Dispatcher dispatcher{host, store, recording_probes(rec)};

  void check(const Call& c) {
    rec.log.clear();
    const Json args = c.args[0] == '\0' ? Json() : Json::parse(c.args);
    const Reply reply = dispatcher.dispatch(c.cmd, args);
    const std::string what = std::string(c.cmd) + " " + c.args;
    if (c.reply[0] != '\0') {
      ASSERT_TRUE(reply.ok()) << what << ": " << reply.error();
      EXPECT_EQ(reply.value().dump(), Json::parse(c.reply).dump()) << what;
    } else {
      ASSERT_FALSE(reply.ok()) << what << " answered " << reply.value().dump();
      EXPECT_EQ(reply.error(), c.error) << what;
    }
    EXPECT_EQ(rec.log, c.ran) << what;
  }
};

TEST_F(DispatchTest, HostCommandsAndTheirArgumentChecks) {
  const Call calls[] = {
      {"set_tray_state", R"({"state":"ready"})", "null", "", {"tray ready"}},
      {"set_tray_state",
       "{}",
       "",
       "invalid args `state` for command `set_tray_state`: missing required key state",
       {}},
      {"set_tray_state",
       R"({"state":3})",
       "",
       "invalid args `state` for command `set_tray_state`: expected a string, found a number",
       {}},
      {"set_global_shortcut",
       R"({"accelerator":"CmdOrCtrl+Shift+G"})",
       "null",
       "",
       {"hotkey CmdOrCtrl+Shift+G"}},
      {"set_global_shortcut", "{}", "null", "", {"hotkey <none>"}},
      {"set_global_shortcut", R"({"accelerator":null})", "null", "", {"hotkey <none>"}},
      {"set_global_shortcut", "", "null", "", {"hotkey <none>"}},
      {"set_global_shortcut",
       R"({"accelerator":"Nope+Q"})",
       "",
       "unrecognised token Nope",
       {"hotkey Nope+Q"}},
      {"set_global_shortcut",
       R"({"accelerator":false})",
       "",
       "invalid args `accelerator` for command `set_global_shortcut`: expected a string or null, "
       "found a boolean",
       {}},
      {"active_network", "{}", R"({"kind":"wifi","label":"Home 5G"})", "", {"active_network"}},
      {"set_autostart", R"({"enabled":true})", "null", "", {"autostart on"}},
      {"set_autostart",
       R"({"enabled":"yes"})",
       "",
       "invalid args `enabled` for command `set_autostart`: expected a boolean, found a string",
       {}},
      {"set_autostart",
       "{}",
       "",
       "invalid args `enabled` for command `set_autostart`: missing required key enabled",
       {}},
      {"autostart_enabled", "", "true", "", {"autostart_enabled"}},
      {"open_privacy_settings", R"({"pane":"camera"})", "null", "", {"privacy camera"}},
      {"open_privacy_settings", R"({"pane":"ear"})", "", "unknown pane", {"privacy ear"}},
      {"open_external_url",
       R"({"url":"https://example.com/?ref=onvela"})",
       "null",
       "",
       {"url https://example.com/?ref=onvela"}},
      {"open_external_url",
       R"({"url":["x"]})",
       "",
       "invalid args `url` for command `open_external_url`: expected a string, found an array",
       {}},
      {"active_network",
       "[1]",
       "",
       "invalid args `args` for command `active_network`: expected an object, found an array",
       {}},
      {"quit", "{}", "", "command quit not found", {}},
      {"Set_Tray_State", R"({"state":"ready"})", "", "command Set_Tray_State not found", {}},
  };
  for (const Call& c : calls) check(c);
}

TEST_F(DispatchTest, FacilityCommandsAndPermissions) {
  const Call calls[] = {
      {"window.show", "{}", "null", "", {"window.show"}},
      {"window.hide", "", "null", "", {"window.hide"}},
      {"window.set_focus", "{}", "null", "", {"window.focus"}},
      {"window.start_dragging", "{}", "null", "", {"window.drag"}},
      {"window.is_visible", "{}", "true", "", {}},
      {"window.close", "{}", "", "command window.close not allowed", {}},
      {"window.destroy", "{}", "", "command window.destroy not allowed", {}},
      {"global-shortcut.register",
       R"({"shortcuts":["Ctrl+Q"]})",
       "",
       "command global-shortcut.register not allowed",
       {}},
      {"store.load",
       R"({"path":"/etc/passwd","options":{"autoSave":true,"defaults":{}}})",
       "",
       "store path must be relative to the app data directory",
       {}},
      {"store.load",
       R"({"path":"settings.json","options":{"autoSave":"on"}})",
       "",
       "invalid args `autoSave` for command `store.load`: expected a boolean, found a string",
       {}},
      {"store.get", R"({"rid":99,"key":"settings"})", "", "store 99 is not open", {}},
      {"store.get",
       R"({"rid":"1","key":"settings"})",
       "",
       "invalid args `rid` for command `store.get`: expected an integer, found a string",
       {}},
  };
  for (const Call& c : calls) check(c);
}

TEST_F(DispatchTest, StoreRoundTripThroughTheBridge) {
  const Reply rid = dispatcher.dispatch(
      "store.load",
      Json::parse(R"({"path":"settings.json","options":{"autoSave":true,"defaults":{}}})"));
  ASSERT_TRUE(rid.ok()) << rid.error();
  const Json id = rid.value();
  EXPECT_EQ(dispatcher.dispatch("store.get", {{"rid", id}, {"key", "settings"}}).value(),
            Json::parse("[null,false]"));
  const Json settings = {{"theme", "dark"}, {"onboarded", true}};
  EXPECT_TRUE(
      dispatcher.dispatch("store.set", {{"rid", id}, {"key", "settings"}, {"value", settings}})
          .ok());
  EXPECT_EQ(dispatcher.dispatch("store.set", {{"rid", id}, {"key", "x"}}).error(),
            "invalid args `value` for command `store.set`: missing required key value");
  EXPECT_EQ(dispatcher.dispatch("store.get", {{"rid", id}, {"key", "settings"}}).value(),
            Json::array({settings, true}));
  EXPECT_TRUE(dispatcher.dispatch("store.save", {{"rid", 1.0}}).ok());  // page numbers are doubles
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "settings.json"));
}

TEST_F(DispatchTest, TwoCameraCallsEachGetTheirOwnAnswer) {
  const Reply first = dispatcher.dispatch("camera_in_use", Json::object());
  const Reply second = dispatcher.dispatch("camera_in_use", Json::object());
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first.value(), true);
  EXPECT_EQ(second.value(), false);
  EXPECT_EQ(rec.log, (Log{"camera_in_use", "camera_in_use"}));
}

TEST_F(DispatchTest, AThrowingCommandStillGetsOneReply) {
  ProbeSet probes = recording_probes(rec);
  probes.active_network = []() -> probes::NetworkInfo { throw std::runtime_error("boom"); };
  Dispatcher throwing(host, store, probes);
  const Reply reply = throwing.dispatch("active_network", Json::object());
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "command active_network failed: boom");
}

TEST(HostEvents, ScriptCarriesNameAndPayloadAsJson) {
  EXPECT_TRUE(is_valid_event_name("run-preflight"));
  EXPECT_TRUE(is_valid_event_name("a/b:c_d-9"));
  EXPECT_FALSE(is_valid_event_name(""));
  EXPECT_FALSE(is_valid_event_name("x\");alert(1);//"));
  EXPECT_EQ(event_script("open-settings", nullptr),
            "window.dispatchEvent(new CustomEvent(\"onvela:host-event\", "
            "{detail: {\"event\":\"open-settings\",\"payload\":null}}));");
  // Whatever the payload holds, it stays inside the JSON literal.
  const std::string s = event_script("run-preflight", "</script>\u2028\"");
  EXPECT_NE(s.find(R"("payload":"</script>\u2028\"")"), std::string::npos) << s;
}

}  // namespace
}  // namespace onvela
