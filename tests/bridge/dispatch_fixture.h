/*
 * Runs page commands against fakes and compares both sides of a call: the reply the page gets and
 * the facilities reached on the way. FakeHost, its FakeWindow and the recorded probes refer to one
 * Recorder, so their entries land in a single list in call order. DispatchTest builds a real
 * Dispatcher over them, and its check() empties that list, dispatches, then compares reply and
 * list. The fakes answer before they return, except the hotkey, which can be told to hold its
 * answer.
 */
#pragma once
// The dispatch tests' fakes: a host and probes that log what the commands reach, and a fixture that
// checks one call's reply and what it reached.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/call.h"
#include "test_support.h"

namespace onvela::testing {

using Log = std::vector<std::string>;

// One log of every facility and probe the commands reach, in call order.
struct Recorder {
  Log log;
  bool camera = false;
  probes::NetworkPath path;  // what network_path answers
};

class FakeWindow final : public WindowPort {
 public:
  explicit FakeWindow(Recorder& r) : r_(r) {}
  Status show() override { return note("window.show"); }
  Status hide() override { return note("window.hide"); }
  Status focus() override { return note("window.focus"); }
  Status start_dragging() override { return note("window.drag"); }
  // Logs nothing, which is why the window.is_visible case expects an empty log.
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
  void set_global_shortcut(const std::optional<std::string>& accelerator,
                           std::function<void(Status)> done) override {
    r_.log.push_back("hotkey " + accelerator.value_or("<none>"));
    // The request is logged first, so a held call shows in the log too. Holding moves the callback
    // into held and replaces an earlier one.
    if (hold_hotkey_answer) {
      held = std::move(done);
      return;
    }
    if (accelerator == "Nope+Q") return done(Error{"unrecognised token Nope"});
    done(ok_status());
  }

  meetings::MeetingsState meetings() override {
    r_.log.push_back("meetings");
    // Three calendars and one meeting, whose times are 1,800,000 ms apart, so it lasts 30 minutes.
    return {3,
            {{"u/20270104T090000Z", "Standup", 1799053200000, 1799055000000,
              "https://meet.google.com/abc-defg-hij"}}};
  }
  void set_meetings(bool enabled, int lead_minutes, std::vector<meetings::Meeting> list) override {
    std::string line =
        std::string("set_meetings ") + (enabled ? "on " : "off ") + std::to_string(lead_minutes);
    // An empty list adds nothing, so the line then ends after the lead time, as in "set_meetings
    // on 2".
    for (const meetings::Meeting& m : list) {
      line += " [" + m.id + " " + m.title + " " + std::to_string(m.start_ms) + "-" +
              std::to_string(m.end_ms) + " " + m.link + "]";
    }
    r_.log.push_back(line);
  }

  bool hold_hotkey_answer = false;  // keep the hotkey's answer for the test to give
  std::function<void(Status)> held;

 private:
  Recorder& r_;
  FakeWindow window_;
};

inline constexpr char kSecretFeed[] = "https://calendar.example.com/private-0a1b2c/basic.ics";

// The lambdas capture the recorder by reference, so it must outlive the returned set and the
// dispatchers given a copy of it.
inline ProbeSet recording_probes(Recorder& r) {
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
  p.audio_devices = [&r] {
    r.log.push_back("audio_devices");
    return std::vector<probes::AudioDevice>{
        {"input", "WH-1000XM4 Hands-Free", true, true, true, 16000, true, 0.05},
        {"output", "Speakers (Realtek)", false, false, false, std::nullopt, std::nullopt,
         std::nullopt},
    };
  };
  p.fix_audio_endpoint = [&r](const probes::EndpointFix& f) {
    r.log.push_back("fix " + f.kind + " " + f.label + " " +
                    std::string(probes::kAudioFixNames[static_cast<int>(f.fix)]));
    return f.label == "Gone" ? Status(Error{"No such sound device"}) : ok_status();
  };
  p.network_path = [&r] {
    r.log.push_back("network_path");
    return r.path;
  };
  // A feed's address reaches the log only as "fetch" and whether it is the test's secret one.
  p.fetch_calendar = [&r](const std::string& url) -> Result<std::string> {
    r.log.push_back(url == kSecretFeed ? "fetch secret" : "fetch other");
    if (url == kSecretFeed) return std::string("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    return Error{"HTTP 404"};
  };
  p.computer_state = [&r] {
    r.log.push_back("computer_state");
    return probes::ComputerState{true, 12.0, 25, true, std::nullopt, 72.5, std::nullopt};
  };
  return p;
}

// One table row. The error is compared only when reply is "", so in a row that succeeds its text
// has no effect.
struct Call {
  const char* cmd;
  const char* args;   // JSON text; "" sends no arguments at all
  const char* reply;  // JSON text of the success value, or "" when the call fails
  const char* error;  // the exact failure text
  Log ran;            // what the call reached
};

class DispatchTest : public ::testing::Test {
 protected:
  // The order of these members matters: they are built from top to bottom and destroyed in
  // reverse. The store needs the directory, the host needs the recorder, and the dispatcher needs
  // them all, so it comes last.
  TempDir dir;
  Recorder rec;
  FakeHost host{rec};
  KvStore store{dir.path()};
  Dispatcher dispatcher{host, store, recording_probes(rec)};

  void check(const Call& c) {
    rec.log.clear();
    // An empty text becomes a JSON null, which is how a call without arguments differs from one
    // that sends {}.
    const Json args = c.args[0] == '\0' ? Json() : Json::parse(c.args);
    const Reply reply = dispatch_now(dispatcher, c.cmd, args);
    const std::string what = std::string(c.cmd) + " " + c.args;
    if (c.reply[0] != '\0') {
      ASSERT_TRUE(reply.ok()) << what << ": " << reply.error();
      // Compared as text because 10 and 10.0 are equal as JSON numbers but print differently.
      // Parsing the expected text first makes its key order, spacing and escapes irrelevant.
      EXPECT_EQ(reply.value().dump(), Json::parse(c.reply).dump()) << what;
    } else {
      ASSERT_FALSE(reply.ok()) << what << " answered " << reply.value().dump();
      EXPECT_EQ(reply.error(), c.error) << what;
    }
    EXPECT_EQ(rec.log, c.ran) << what;
  }
};

}  // namespace onvela::testing
