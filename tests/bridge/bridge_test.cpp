// The host and facility commands through the dispatcher: their replies, argument checks and what
// they reach; the command table, the wire form and host events.
#include "bridge/bridge.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bridge/call.h"
#include "bridge/commands.h"
#include "bridge/dispatch_fixture.h"
#include "bridge/wire.h"
#include "shell/shell.h"

namespace onvela {
namespace {

using testing::Call;
using testing::DispatchTest;
using testing::Log;
using testing::recording_probes;

// Every key of the answer is there; what the system cannot tell is null.
constexpr const char* kComputerState =
    R"({"onBattery":true,"batteryPercent":12.0,"minutesToEmpty":25,"powerSaver":true,)"
    R"("banners":null,"cpuPressure":72.5,"cpuUse":null})";

// Two kinds of failure differ in the log. A bad argument is refused before the host is asked, so
// the log stays empty; a refusal by the fake itself, as for "Nope+Q" or the pane "ear", leaves its
// entry and passes its reason on unchanged.
TEST_F(DispatchTest, HostCommandsAndTheirArgumentChecks) {
  // Each row gives the command, its arguments, the success value, the failure text and the log. An
  // absent, null or unsent accelerator clears the hotkey, while a missing state or enabled is an
  // error. Sending no arguments works like {}, but an array is refused even by commands that take
  // none.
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
      {"audio_devices",
       "{}",
       R"j([{"kind":"input","label":"WH-1000XM4 Hands-Free","isDefault":true,"bluetooth":true,)j"
       R"j("handsFree":true,"sampleRate":16000,"muted":true,"volume":0.05},)j"
       R"j({"kind":"output","label":"Speakers (Realtek)","isDefault":false,"bluetooth":false,)j"
       R"j("handsFree":false,"sampleRate":null,"muted":null,"volume":null}])j",
       "",
       {"audio_devices"}},
      {"computer_state", "{}", kComputerState, "", {"computer_state"}},
      {"computer_state", "", kComputerState, "", {"computer_state"}},
      {"computer_state",
       "[]",
       "",
       "invalid args `args` for command `computer_state`: expected an object, found an array",
       {}},
      {"active_network",
       "[1]",
       "",
       "invalid args `args` for command `active_network`: expected an object, found an array",
       {}},
      {"quit", "{}", "", "command quit not found", {}},
  };
  // A failed ASSERT in check() returns from check() alone, so the rows after a failing one still
  // run. Each row starts with an emptied log and can be read on its own.
  for (const Call& c : calls) check(c);
}

// The meetings the page read and its settings reach the host strictly checked; a lead time the
// settings do not offer reads as 2, and a link the call table refuses drops its meeting.
TEST_F(DispatchTest, MeetingsAndSetMeetings) {
  // Used both in the arguments sent and in the log line expected, so the two cannot drift apart.
  constexpr const char* kMeet = "https://meet.google.com/abc-defg-hij";
  // One well-formed meeting as JSON, put into three argument texts below so that what differs
  // between them is the part under test.
  const std::string one = std::string(R"({"id":"u/1","title":"Standup","start":1000,"end":2000,)") +
                          R"("link":")" + kMeet + R"("})";
  // A lead time of 1 is passed on as it is, as is the 5 in the next text; the row with 7 shows the
  // fallback to 2.
  const std::string args = R"({"enabled":true,"lead_minutes":1,"meetings":[)" + one + "]}";
  // The first link merely begins like a Meet address: its host is meet.google.com.evil.example.
  // That meeting is dropped without an error and the good one after it still arrives, so the log
  // reads "set_meetings off 5" followed by u/1 alone.
  const std::string made_up =
      R"({"enabled":false,"lead_minutes":5,"meetings":[{"id":"x/1","title":"","start":1,)"
      R"("end":2,"link":"https://meet.google.com.evil.example/abc"},)" +
      one + "]}";
  // The good meeting comes first, so the error has to name index 1, as meetings[1].start. A value
  // of the wrong type fails the whole call, unlike a refused link: u/1 does not reach the host
  // either.
  const std::string bad_start = R"({"enabled":true,"lead_minutes":2,"meetings":[)" + one +
                                R"(,{"id":"u/2","title":"","start":"9:00","end":2,"link":""}]})";
  // The text FakeHost::set_meetings logs for that meeting. The space before the bracket is part of
  // the fake's format and stands in the rows instead.
  const std::string ran_one = std::string("[u/1 Standup 1000-2000 ") + kMeet + "]";
  // Call holds plain pointers, so the argument strings above must be named variables that live
  // until the loop ends. Among the rows, a lead time of 7 is an integer and falls back to 2, while
  // 2.5 is not an integer and is refused.
  const Call calls[] = {
      {"meetings",
       "{}",
       R"({"calendars":3,"meetings":[{"end":1799055000000,"id":"u/20270104T090000Z",)"
       R"("link":"https://meet.google.com/abc-defg-hij","start":1799053200000,)"
       R"("title":"Standup"}]})",
       "",
       {"meetings"}},
      {"set_meetings", args.c_str(), "null", "", {"set_meetings on 1 " + ran_one}},
      {"set_meetings", made_up.c_str(), "null", "", {"set_meetings off 5 " + ran_one}},
      {"set_meetings",
       R"({"enabled":true,"lead_minutes":7,"meetings":[]})",
       "null",
       "",
       {"set_meetings on 2"}},
      {"set_meetings",
       R"({"enabled":true,"lead_minutes":2.5,"meetings":[]})",
       "",
       "invalid args `lead_minutes` for command `set_meetings`: expected an integer, found a "
       "number",
       {}},
      {"set_meetings",
       R"({"lead_minutes":2,"meetings":[]})",
       "",
       "invalid args `enabled` for command `set_meetings`: missing required key enabled",
       {}},
      {"set_meetings",
       R"({"enabled":true,"lead_minutes":2,"meetings":{}})",
       "",
       "invalid args `meetings` for command `set_meetings`: expected an array, found an object",
       {}},
      {"set_meetings",
       R"({"enabled":true,"lead_minutes":2,"meetings":[1]})",
       "",
       "invalid args `meetings[0]` for command `set_meetings`: expected an object, found a number",
       {}},
      {"set_meetings",
       bad_start.c_str(),
       "",
       "invalid args `meetings[1].start` for command `set_meetings`: expected an integer, found a "
       "string",
       {}},
  };
  // The rows share the fixture's one dispatcher and host; check() empties the log between them.
  for (const Call& c : calls) check(c);
}

// Each part of the call path's answer is null on its own; the SSID is left out, not null, when the
// system does not say it.
TEST_F(DispatchTest, NetworkPathAnswersEachPartOrNull) {
  // 45 of 50 came back, so 5 were lost, which is 10 percent. The figure is given here and not
  // computed by the command, so keep the three numbers consistent when changing one.
  const probes::CallPath lossy{"stun.l.google.com", 50, 45, 10.0, 38, 7};
  const struct Case {
    probes::NetworkPath path;
    const char* reply;
  } cases[] = {
      {{lossy, probes::WifiSignal{"Home 5G", 28}},
       R"({"udp":{"server":"stun.l.google.com","sent":50,"received":45,"lossPercent":10.0,)"
       R"("rttMs":38,"jitterMs":7},"wifi":{"ssid":"Home 5G","signal":28}})"},
      {{lossy, probes::WifiSignal{std::nullopt, 77}},
       R"({"udp":{"server":"stun.l.google.com","sent":50,"received":45,"lossPercent":10.0,)"
       R"("rttMs":38,"jitterMs":7},"wifi":{"signal":77}})"},
      {{std::nullopt, probes::WifiSignal{"Caf\xC3\xA9", 80}},
       R"({"udp":null,"wifi":{"ssid":"Caf\u00e9","signal":80}})"},
      {{}, R"({"udp":null,"wifi":null})"},
  };
  for (const Case& c : cases) {
    // The probe holds a reference to rec and reads the path when it is called, so setting it here
    // works although the dispatcher was built earlier.
    rec.path = c.path;
    check({"network_path", "{}", c.reply, "", {"network_path"}});
  }
  // The argument shape is checked before the probe runs, hence the empty log.
  check({"network_path",
         "[]",
         "",
         "invalid args `args` for command `network_path`: expected an object, found an array",
         {}});
}

// The arguments are checked before the sound server is asked anything.
TEST_F(DispatchTest, FixAudioEndpointAndItsArgumentChecks) {
  // Keys may come in any order and an unknown key such as extra is ignored. Kind and fix must
  // match their words exactly, so "Input" is refused, and the error quotes a wrong string but
  // gives just the type of a non-string. With no arguments at all the error names kind, the first
  // key checked. The last row shows that command names are case-sensitive too.
  const Call calls[] = {
      {"fix_audio_endpoint",
       R"({"kind":"input","label":"USB Mic","fix":"unmute"})",
       "null",
       "",
       {"fix input USB Mic unmute"}},
      {"fix_audio_endpoint",
       R"j({"fix":"raise","label":"Speakers (Realtek)","kind":"output","extra":1})j",
       "null",
       "",
       {"fix output Speakers (Realtek) raise"}},
      {"fix_audio_endpoint",
       R"({"kind":"output","label":"Gone","fix":"raise"})",
       "",
       "No such sound device",
       {"fix output Gone raise"}},
      {"fix_audio_endpoint",
       R"({"kind":"input","fix":"unmute"})",
       "",
       "invalid args `label` for command `fix_audio_endpoint`: missing required key label",
       {}},
      {"fix_audio_endpoint",
       R"({"kind":"input","label":null,"fix":"unmute"})",
       "",
       "invalid args `label` for command `fix_audio_endpoint`: expected a string, found null",
       {}},
      {"fix_audio_endpoint",
       R"({"kind":"speaker","label":"USB Mic","fix":"unmute"})",
       "",
       "invalid args `kind` for command `fix_audio_endpoint`: expected \"input\" or "
       "\"output\", found \"speaker\"",
       {}},
      {"fix_audio_endpoint",
       R"({"kind":"Input","label":"USB Mic","fix":"unmute"})",
       "",
       "invalid args `kind` for command `fix_audio_endpoint`: expected \"input\" or "
       "\"output\", found \"Input\"",
       {}},
      {"fix_audio_endpoint",
       R"({"label":"USB Mic","fix":"unmute"})",
       "",
       "invalid args `kind` for command `fix_audio_endpoint`: missing required key kind",
       {}},
      {"fix_audio_endpoint",
       R"({"kind":"input","label":"USB Mic","fix":"lower"})",
       "",
       "invalid args `fix` for command `fix_audio_endpoint`: expected \"unmute\" or "
       "\"raise\", found \"lower\"",
       {}},
      {"fix_audio_endpoint",
       R"({"kind":"input","label":"USB Mic","fix":1})",
       "",
       "invalid args `fix` for command `fix_audio_endpoint`: expected \"unmute\" or "
       "\"raise\", found a number",
       {}},
      {"fix_audio_endpoint",
       R"({"kind":"input","label":"USB Mic"})",
       "",
       "invalid args `fix` for command `fix_audio_endpoint`: missing required key fix",
       {}},
      {"fix_audio_endpoint",
       "",
       "",
       "invalid args `kind` for command `fix_audio_endpoint`: missing required key kind",
       {}},
      {"Set_Tray_State", R"({"state":"ready"})", "", "command Set_Tray_State not found", {}},
  };
  // The device "Gone" passes the argument checks and fails in the probe, so its row has both an
  // error and a log entry.
  for (const Call& c : calls) check(c);
}

// A command the page may not use answers "not allowed", which differs from the "not found" of an
// unknown name such as quit. Neither reaches the window, so the logs stay empty.
TEST_F(DispatchTest, FacilityCommandsAndPermissions) {
  // The store rows fail before a store is opened. An absolute path is refused, a null autoSave is
  // not taken as absent, and a missing path is reported ahead of the malformed options beside it.
  // A well-formed rid that was not handed out gets its own error, apart from one of the wrong
  // type.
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
      {"store.load",
       R"({"path":"settings.json","options":{"autoSave":null}})",
       "",
       "invalid args `autoSave` for command `store.load`: expected a boolean, found null",
       {}},
      {"store.load",
       R"({"path":"settings.json","options":{"defaults":3}})",
       "",
       "invalid args `defaults` for command `store.load`: expected an object, found a number",
       {}},
      {"store.load",
       R"({"options":[]})",
       "",
       "invalid args `path` for command `store.load`: missing required key path",
       {}},
      {"store.load",
       R"({"path":"settings.json","options":[]})",
       "",
       "invalid args `options` for command `store.load`: expected an object, found an array",
       {}},
      {"store.get", R"({"rid":99,"key":"settings"})", "", "store 99 is not open", {}},
      {"store.get",
       R"({"rid":"1","key":"settings"})",
       "",
       "invalid args `rid` for command `store.get`: expected an integer, found a string",
       {}},
  };
  // The store's replies come from the fixture's real KvStore, which writes nothing to the log; the
  // window rows are answered by FakeWindow.
  for (const Call& c : calls) check(c);
}

// The steps build on each other: the load gives the id that the later calls need, and the last
// read depends on the set before it.
TEST_F(DispatchTest, StoreRoundTripThroughTheBridge) {
  const Reply rid = testing::dispatch_now(
      dispatcher, "store.load",
      Json::parse(R"({"path":"settings.json","options":{"autoSave":true,"defaults":{}}})"));
  // Stops the test here on failure, since the value read on the next line exists only for a
  // successful reply.
  ASSERT_TRUE(rid.ok()) << rid.error();
  const Json id = rid.value();
  // The answer is a pair of the value and whether the key exists, so an unset key gives
  // [null,false] and can be told from a stored null.
  EXPECT_EQ(
      testing::dispatch_now(dispatcher, "store.get", {{"rid", id}, {"key", "settings"}}).value(),
      Json::parse("[null,false]"));
  const Json settings = {{"theme", "dark"}, {"onboarded", true}};
  EXPECT_TRUE(testing::dispatch_now(dispatcher, "store.set",
                                    {{"rid", id}, {"key", "settings"}, {"value", settings}})
                  .ok());
  // A set without a value is an error and is not read as storing null.
  EXPECT_EQ(testing::dispatch_now(dispatcher, "store.set", {{"rid", id}, {"key", "x"}}).error(),
            "invalid args `value` for command `store.set`: missing required key value");
  EXPECT_EQ(
      testing::dispatch_now(dispatcher, "store.get", {{"rid", id}, {"key", "settings"}}).value(),
      Json::array({settings, true}));
  // The literal 1.0 stands in for id, so this relies on the first store opened in a fresh fixture
  // having the id 1.
  EXPECT_TRUE(testing::dispatch_now(dispatcher, "store.save", {{"rid", 1.0}})
                  .ok());  // page numbers are doubles
  // The relative path given to store.load resolves inside the fixture's temporary directory, which
  // was passed to KvStore.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "settings.json"));
}

// The fake flips its flag from false before answering, so the first call gives true and the second
// false. An answer kept from the first call would show as true twice, and a probe asked once would
// leave a single log entry.
TEST_F(DispatchTest, TwoCameraCallsEachGetTheirOwnAnswer) {
  const Reply first = testing::dispatch_now(dispatcher, "camera_in_use", Json::object());
  const Reply second = testing::dispatch_now(dispatcher, "camera_in_use", Json::object());
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first.value(), true);
  EXPECT_EQ(second.value(), false);
  EXPECT_EQ(rec.log, (Log{"camera_in_use", "camera_in_use"}));
}

TEST_F(DispatchTest, AThrowingCommandStillGetsOneReply) {
  ProbeSet probes = recording_probes(rec);
  // The return type must be written out: a lambda that just throws is deduced to return void and
  // would not fit the probe's type.
  probes.active_network = []() -> probes::NetworkInfo { throw std::runtime_error("boom"); };
  // A second dispatcher is needed because the fixture's own was already built with the unchanged
  // probes.
  Dispatcher throwing(host, store, probes);
  const Reply reply = testing::dispatch_now(throwing, "active_network", Json::object());
  ASSERT_FALSE(reply.ok());
  // The exception's text is wrapped with the command's name, whereas an Error returned by a probe
  // is passed on bare. dispatch_now has already checked that the callback ran exactly once.
  EXPECT_EQ(reply.error(), "command active_network failed: boom");
}

// A feed's text comes back whole under "body"; the fetch's reason comes back as it is; and no
// refusal of the arguments repeats the address, which is a secret.
TEST_F(DispatchTest, FetchCalendarAnswersTheBodyOrTheReason) {
  // Joined into JSON by hand, which works because the address holds no quote or backslash.
  const std::string secret = std::string(R"({"url":")") + testing::kSecretFeed + R"("})";
  check({"fetch_calendar",
         secret.c_str(),
         R"({"body":"BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"})",
         "",
         {"fetch secret"}});
  // The fake answers any other address with an error, and its text arrives without a prefix.
  check({"fetch_calendar",
         R"({"url":"https://calendar.example.com/gone.ics"})",
         "",
         "HTTP 404",
         {"fetch other"}});
  // An unknown key beside the url is ignored, so the feed is still fetched.
  const std::string extra = std::string(R"({"url":")") + testing::kSecretFeed + R"(","x":1})";
  check({"fetch_calendar",
         extra.c_str(),
         R"({"body":"BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"})",
         "",
         {"fetch secret"}});
  check({"fetch_calendar",
         "{}",
         "",
         "invalid args `url` for command `fetch_calendar`: missing required key url",
         {}});
  // The url is an array that contains an address. The refusal names the type found and nothing of
  // the content, and check() compares the whole text, so an added address would fail here.
  check({"fetch_calendar",
         R"({"url":["https://calendar.example.com/private-0a1b2c/basic.ics"]})",
         "",
         "invalid args `url` for command `fetch_calendar`: expected a string, found an array",
         {}});
}

// Every name of the one list reaches its own handler, and nothing else does.
TEST(CommandTable, HoldsEachNameOnceAndRefusesTheRest) {
  std::set<std::string_view> names;
  for (const commands::Entry& e : commands::table()) {
    // insert() reports false in second for a name already in the set, which is how a duplicate
    // shows.
    EXPECT_TRUE(names.insert(e.name).second) << e.name << " twice";
    // Compares addresses, so find() must return the table's own entry. A second entry under the
    // same name would fail here as well.
    EXPECT_EQ(commands::find(e.name), &e);
    // Unequal booleans mean exactly one handler is set: an entry with both or with neither fails.
    EXPECT_TRUE((e.handler.now == nullptr) != (e.handler.later == nullptr)) << e.name;
  }
  // Adding or removing a command means changing this number too.
  EXPECT_EQ(names.size(), 27u);
  // Names must match exactly, so a trailing space, other letter case and the empty name find
  // nothing. window.close is absent from the table although the dispatcher knows it well enough to
  // answer "not allowed".
  for (const char* other : {"window.close", "set_tray_state ", "SET_TRAY_STATE", ""}) {
    EXPECT_EQ(commands::find(other), nullptr) << other;
  }
}

TEST(Wire, CallsAndRepliesCarryTheirId) {
  struct Case {
    const char* text;
    const char* id;  // JSON of the id read
    const char* command;
    const char* args;
    const char* error;
  };
  // Missing args become {} and a missing id becomes null, neither being an error. When cmd is not
  // a string the id 9 is still read, so the failure can be matched to its call; text that is no
  // object leaves the id null.
  const Case cases[] = {
      {R"({"id":7,"cmd":"set_tray_state","args":{"state":"ready"}})", "7", "set_tray_state",
       R"({"state":"ready"})", ""},
      {R"({"id":8,"cmd":"camera_in_use"})", "8", "camera_in_use", "{}", ""},
      {R"({"id":9,"cmd":42})", "9", "", "{}", "malformed command call"},
      {R"({"cmd":"x"})", "null", "x", "{}", ""},
      {"not json", "null", "", "{}", "malformed command call"},
      {R"([1,2])", "null", "", "{}", "malformed command call"},
  };
  for (const Case& c : cases) {
    // Qualified because plain Call here means the fixture's table row, brought in by the using
    // declaration above.
    const onvela::Call call = read_call(c.text);
    EXPECT_EQ(call.id.dump(), c.id) << c.text;
    EXPECT_EQ(call.command, c.command) << c.text;
    EXPECT_EQ(call.args.dump(), c.args) << c.text;
    EXPECT_EQ(call.error, c.error) << c.text;
  }
  // The exact text is compared and the keys come out in alphabetical order, which is why error
  // stands before id in the failed reply below.
  EXPECT_EQ(reply_text(3, Reply{Json{{"kind", "wifi"}}}),
            R"({"id":3,"ok":true,"value":{"kind":"wifi"}})");
  EXPECT_EQ(reply_text(4, Reply{Error{"command x not found"}}),
            R"({"error":"command x not found","id":4,"ok":false})");
  // Text that is not UTF-8 is replaced, not refused: the page still gets its reply.
  EXPECT_EQ(reply_text(5, Reply{Json("a\xff")}),
            "{\"id\":5,\"ok\":true,\"value\":\"a\xef\xbf\xbd\"}");
}

TEST(HostEvents, ScriptCarriesNameAndPayloadAsJson) {
  EXPECT_TRUE(is_valid_event_name("run-preflight"));
  EXPECT_TRUE(is_valid_event_name("a/b:c_d-9"));
  EXPECT_FALSE(is_valid_event_name(""));
  // Placed bare in the script, this name would close the string and start a statement of its own.
  EXPECT_FALSE(is_valid_event_name("x\");alert(1);//"));
  // A null payload is written out as JSON null, so detail has both keys even when there is nothing
  // to send.
  EXPECT_EQ(event_script("open-settings", nullptr),
            "window.dispatchEvent(new CustomEvent(\"onvela:host-event\", "
            "{detail: {\"event\":\"open-settings\",\"payload\":null}}));");
  // Whatever the payload holds, it stays inside the JSON literal.
  const std::string s = event_script("run-preflight", "</script>\u2028\"");
  // The quote and U+2028 must both arrive as escapes. U+2028 is a line separator, which older
  // JavaScript did not accept raw inside a string literal. The slash in </script> is left as it
  // is.
  EXPECT_NE(s.find(R"("payload":"</script>\u2028\"")"), std::string::npos) << s;
}

}  // namespace
}  // namespace onvela
