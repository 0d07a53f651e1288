/*
 * Drives the command dispatcher with fakes and checks the reply, the exact error text and what the
 * call reached. The fake host, its window and the probes append to one Recorder, whose log
 * DispatchTest::check clears before a call and compares after it. ManualClock and UiQueue stand in
 * for the UI thread's scheduler: the first runs a reply bound when told to, the second accepts
 * tasks from other threads, for probes that are asked off the UI thread. The last tests need no
 * dispatcher and cover the command table, the wire text and the script that carries host events.
 */
#include "bridge/bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/call.h"
#include "bridge/commands.h"
#include "bridge/wire.h"
#include "shell/shell.h"
#include "test_support.h"

namespace onvela {
namespace {

using Log = std::vector<std::string>;

// One log of every facility and probe the commands reach, in call order.
struct Recorder {
  Log log;
  // The last answer of the camera probe. It starts false and is flipped before it is returned, so
  // the first call answers true.
  bool camera = false;
};

// Visibility and size are answered without a log entry, which is why the window.is_visible row
// expects an empty log. The work area and corner pinning keep the base class's errors.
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

// Holds the Recorder by reference and shares it with its window, so the Recorder must outlive the
// host.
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
    // Logged before the outcome is decided, so a refused accelerator still shows that the host was
    // reached.
    r_.log.push_back("hotkey " + accelerator.value_or("<none>"));
    // Checked before the accelerator is looked at, so while the flag is set even a bad one is
    // held. A later call replaces the held callback.
    if (hold_hotkey_answer) {
      held = std::move(done);
      return;
    }
    // An absent accelerator never equals this text, so clearing the shortcut falls through to
    // success.
    if (accelerator == "Nope+Q") return done(Error{"unrecognised token Nope"});
    done(ok_status());
  }

  bool hold_hotkey_answer = false;  // keep the hotkey's answer for the test to give
  std::function<void(Status)> held;

 private:
  Recorder& r_;
  FakeWindow window_;
};

// The probes capture the Recorder by reference: copies of the set all write to the same log, and
// the Recorder must outlive any dispatcher built from them.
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
    // An unknown pane fails after it is logged, so its row in the table has both an error and a
    // log entry.
    return pane == "camera" ? ok_status() : Status(Error{"unknown pane"});
  };
  p.open_external_url = [&r](const std::string& url) {
    r.log.push_back("url " + url);
    return ok_status();
  };
  p.audio_devices = [&r] {
    r.log.push_back("audio_devices");
    return std::vector<probes::AudioDevice>{
        {"input", "WH-1000XM4 Hands-Free", true, true, true, 16000},
        {"output", "Speakers (Realtek)", false, false, false, std::nullopt},
    };
  };
  p.computer_state = [&r] {
    r.log.push_back("computer_state");
    // The empty optionals are the fifth and seventh values, which kComputerState expects as null
    // for banners and cpuUse.
    return probes::ComputerState{true, 12.0, 25, true, std::nullopt, 72.5, std::nullopt};
  };
  return p;
}

// One row of a dispatch table. An empty reply marks an expected failure, while the text "null" is
// a success that carries no value.
struct Call {
  const char* cmd;
  const char* args;   // JSON text; "" sends no arguments at all
  const char* reply;  // JSON text of the success value, or "" when the call fails
  const char* error;  // the exact failure text
  Log ran;            // what the call reached
};

// Members are built in the order declared and destroyed in reverse: the host needs the recorder,
// the store needs the directory and the dispatcher needs host and store, so it comes last. Each
// test gets a new fixture, and so an empty log and its own store.
class DispatchTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Recorder rec;
  FakeHost host{rec};
  KvStore store{dir.path()};
  Dispatcher dispatcher{host, store, recording_probes(rec)};

  // A failed ASSERT leaves only this function, skipping the row's log check; the caller's loop
  // goes on with the next row.
  void check(const Call& c) {
    rec.log.clear();
    // An empty text becomes a null Json, which is a different input from the empty object "{}".
    const Json args = c.args[0] == '\0' ? Json() : Json::parse(c.args);
    const Reply reply = testing::dispatch_now(dispatcher, c.cmd, args);
    const std::string what = std::string(c.cmd) + " " + c.args;
    if (c.reply[0] != '\0') {
      ASSERT_TRUE(reply.ok()) << what << ": " << reply.error();
      // Parsing and dumping the expected text puts its keys in the same order as the reply's, so
      // rows may list keys freely. Comparing text rather than values also keeps 12.0 distinct from
      // 12.
      EXPECT_EQ(reply.value().dump(), Json::parse(c.reply).dump()) << what;
    } else {
      ASSERT_FALSE(reply.ok()) << what << " answered " << reply.value().dump();
      EXPECT_EQ(reply.error(), c.error) << what;
    }
    // Compared after failures too. A row with an error and an empty log proves that the call was
    // refused before it reached the host or a probe.
    EXPECT_EQ(rec.log, c.ran) << what;
  }
};

// Every key of the answer is there; what the system cannot tell is null.
constexpr const char* kComputerState =
    R"({"onBattery":true,"batteryPercent":12.0,"minutesToEmpty":25,"powerSaver":true,)"
    R"("banners":null,"cpuPressure":72.5,"cpuUse":null})";

// A shortcut that is null, missing, or sent without any arguments clears the hotkey, but one of
// the wrong type is an error. An array in place of the argument object is refused even by commands
// that take no arguments, and command names are case-sensitive.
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
      {"audio_devices",
       "{}",
       R"j([{"kind":"input","label":"WH-1000XM4 Hands-Free","isDefault":true,"bluetooth":true,)j"
       R"j("handsFree":true,"sampleRate":16000},{"kind":"output","label":"Speakers (Realtek)",)j"
       R"j("isDefault":false,"bluetooth":false,"handsFree":false,"sampleRate":null}])j",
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
      {"Set_Tray_State", R"({"state":"ready"})", "", "command Set_Tray_State not found", {}},
  };
  for (const Call& c : calls) check(c);
}

// An unlisted name with a dot, such as window.close, is answered "not allowed", where the plain
// name quit in the table above is "not found". The store rows fail at different points: the path,
// the type of an option, a store id that was never opened, and the type of the id.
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
  const Reply rid = testing::dispatch_now(
      dispatcher, "store.load",
      Json::parse(R"({"path":"settings.json","options":{"autoSave":true,"defaults":{}}})"));
  ASSERT_TRUE(rid.ok()) << rid.error();
  // The id is passed back just as the bridge returned it, so these calls do not depend on its
  // number.
  const Json id = rid.value();
  // The answer is a pair of the value and whether the key exists, which tells a missing key from
  // one that holds null.
  EXPECT_EQ(
      testing::dispatch_now(dispatcher, "store.get", {{"rid", id}, {"key", "settings"}}).value(),
      Json::parse("[null,false]"));
  const Json settings = {{"theme", "dark"}, {"onboarded", true}};
  EXPECT_TRUE(testing::dispatch_now(dispatcher, "store.set",
                                    {{"rid", id}, {"key", "settings"}, {"value", settings}})
                  .ok());
  // Leaving out the value is an error, not a way to store null.
  EXPECT_EQ(testing::dispatch_now(dispatcher, "store.set", {{"rid", id}, {"key", "x"}}).error(),
            "invalid args `value` for command `store.set`: missing required key value");
  EXPECT_EQ(
      testing::dispatch_now(dispatcher, "store.get", {{"rid", id}, {"key", "settings"}}).value(),
      Json::array({settings, true}));
  // Relies on the first store opened by a new dispatcher getting id 1. A whole double is accepted
  // as an integer, though the string "1" is refused.
  EXPECT_TRUE(testing::dispatch_now(dispatcher, "store.save", {{"rid", 1.0}})
                  .ok());  // page numbers are doubles
  // The relative path given to store.load is resolved inside the fixture's temporary directory.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "settings.json"));
}

// The probe alternates, so a remembered or shared answer would show up as a second true and as a
// single log entry.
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
  // The return type is spelled out because a lambda that only throws would be deduced to return
  // void, which does not fit the probe's type.
  probes.active_network = []() -> probes::NetworkInfo { throw std::runtime_error("boom"); };
  Dispatcher throwing(host, store, probes);
  const Reply reply = testing::dispatch_now(throwing, "active_network", Json::object());
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "command active_network failed: boom");
}

// A clock the test winds by hand: the bound's task runs when the test says time is up.
struct ManualClock {
  // The delay in milliseconds and the task. The delay is kept for the test to check and is never
  // waited for.
  std::vector<std::pair<int, std::function<void()>>> tasks;
  Schedule schedule() {
    // The returned function points at this clock, so the clock must be declared before the
    // dispatcher that uses it.
    return [this](int ms, std::function<void()> task) { tasks.emplace_back(ms, std::move(task)); };
  }
  void run_all() {
    // The list is moved out first, so a task that schedules another adds to the fresh list instead
    // of invalidating this loop. The new task waits for the next run_all.
    auto due = std::move(tasks);
    tasks.clear();
    for (auto& [ms, task] : due) task();
  }
};

// set_global_shortcut answers when the system does; the dispatcher holds it to one reply in time.
TEST_F(DispatchTest, ACommandThatAnswersLaterStillGetsExactlyOneReply) {
  ManualClock clock;
  Dispatcher bounded(host, store, recording_probes(rec),
                     ReplyBound{clock.schedule(), std::chrono::milliseconds(5000)});
  host.hold_hotkey_answer = true;
  const Json args = {{"accelerator", "Alt+F5"}};
  struct Case {
    const char* what;
    std::function<void()> system;  // what the system does after the call
    std::vector<std::string> replies;
  };
  // The lambdas capture by reference and read host.held when they run, by which time the row's
  // dispatch has stored its own callback there.
  const Case cases[] = {
      {"answers later", [&] { host.held(ok_status()); }, {"null"}},
      {"refuses later", [&] { host.held(Error{"taken"}); }, {"error: taken"}},
      {"answers twice: the second is dropped",
       [&] {
         auto held = host.held;
         held(ok_status());
         held(Error{"again"});
       },
       {"null"}},
      {"never answers: an error when the bound is up",
       [&] { clock.run_all(); },
       {"error: command set_global_shortcut did not answer within 5000 ms"}},
      {"answers after the bound: dropped",
       [&] {
         clock.run_all();
         host.held(ok_status());
       },
       {"error: command set_global_shortcut did not answer within 5000 ms"}},
  };
  for (const Case& c : cases) {
    // The dispatcher and clock serve all rows, so timers left by an earlier row are dropped to
    // keep the count below at one.
    clock.tasks.clear();
    std::vector<std::string> replies;
    // Replies are collected in a list rather than a single variable, so a second reply would show
    // as an extra element.
    bounded.dispatch("set_global_shortcut", args, [&](Reply r) {
      replies.push_back(r ? r.value().dump() : "error: " + r.error());
    });
    EXPECT_TRUE(replies.empty()) << c.what << ": answered before the system did";
    ASSERT_EQ(clock.tasks.size(), 1u) << c.what;
    EXPECT_EQ(clock.tasks[0].first, 5000) << c.what;
    c.system();
    // In "answers later" the callback has already given "null", and the timer now runs late: the
    // list must still be just "null". Where the row wound the clock itself, nothing is left to
    // run.
    clock.run_all();  // a bound that fires after the answer changes nothing
    EXPECT_EQ(replies, c.replies) << c.what;
  }
}

// The fake host calls back inside set_global_shortcut and the camera probe returns directly, so
// both replies exist before dispatch returns. An empty task list shows that neither a timer nor a
// posted answer was needed.
TEST_F(DispatchTest, ACommandThatAnswersAtOnceSetsNoBound) {
  ManualClock clock;
  Dispatcher bounded(host, store, recording_probes(rec), ReplyBound{clock.schedule()});
  EXPECT_TRUE(
      testing::dispatch_now(bounded, "set_global_shortcut", {{"accelerator", "Alt+F5"}}).ok());
  EXPECT_TRUE(testing::dispatch_now(bounded, "camera_in_use", Json::object()).ok());
  EXPECT_TRUE(clock.tasks.empty());
}

// The UI thread's task queue as the shells keep it: tasks may come from any thread.
class UiQueue {
 public:
  // The returned function keeps a pointer to this queue, so the queue must outlive the dispatcher
  // and any worker that posts through it.
  Schedule schedule() {
    return [this](int ms, std::function<void()> task) {
      {
        std::lock_guard lock(m_);
        tasks_.emplace_back(ms, std::move(task));
      }
      posted_.notify_all();
    };
  }
  // Waits for a task due at once (not a bound's timer) and runs it on the calling thread.
  bool run_next_due() {
    std::function<void()> task;
    {
      std::unique_lock lock(m_);
      const auto due = [&] {
        // A delay of 0 marks a posted answer; a bound's timer has a longer delay and stays in the
        // list unrun.
        return std::find_if(tasks_.begin(), tasks_.end(), [](auto& t) { return t.first == 0; });
      };
      // The condition is tested under the lock before waiting, so a task posted before this call
      // is not missed.
      if (!posted_.wait_for(lock, std::chrono::seconds(10), [&] { return due() != tasks_.end(); }))
        return false;
      // The lock is held again once the wait ends, so the task found here cannot move before it is
      // erased.
      const auto it = due();
      task = std::move(it->second);
      tasks_.erase(it);
    }
    // Run after the lock is released: a task that schedules another would otherwise lock the same
    // mutex twice on one thread and deadlock.
    task();
    return true;
  }

 private:
  std::mutex m_;
  std::condition_variable posted_;
  std::vector<std::pair<int, std::function<void()>>> tasks_;
};

// Asking the sound server or the power and notification services may take a while: the window's
// thread does not wait for them, and the answer reaches the page from that thread.
TEST_F(DispatchTest, BlockingProbesAreAskedOffTheUiThreadAndAnsweredOnIt) {
  struct Case {
    const char* command;
    // Installs a probe that first runs `wait` (which records the thread and holds it).
    std::function<void(ProbeSet&, std::function<void()> wait)> install;
    // Compared as raw text, without being parsed and dumped first, so its keys must stand in the
    // alphabetical order the reply is written in.
    const char* reply;
  } cases[] = {
      {"audio_devices",
       [](ProbeSet& p, std::function<void()> wait) {
         p.audio_devices = [wait] {
           wait();
           return std::vector<probes::AudioDevice>{{"input", "Mic", true, false, false, 48000}};
         };
       },
       R"([{"bluetooth":false,"handsFree":false,"isDefault":true,"kind":"input","label":"Mic",)"
       R"("sampleRate":48000}])"},
      {"computer_state",
       [](ProbeSet& p, std::function<void()> wait) {
         p.computer_state = [wait] {
           wait();
           return probes::ComputerState{false, 80.0, std::nullopt, false, true, 3.0, std::nullopt};
         };
       },
       R"({"banners":true,"batteryPercent":80.0,"cpuPressure":3.0,"cpuUse":null,)"
       R"("minutesToEmpty":null,"onBattery":false,"powerSaver":false})"},
  };
  for (const Case& c : cases) {
    // Declared outside the inner block so that it outlives the dispatcher, whose last call may
    // still post an answer while the dispatcher is ending.
    UiQueue ui;
    std::promise<void> release;
    // Shared because the probe runs twice in a row of the table, and both runs wait on it.
    const std::shared_future<void> released = release.get_future().share();
    // Atomic, like the flag below, because a worker writes it while the test's thread reads it.
    std::atomic<std::thread::id> asked_on;
    std::atomic<bool> probe_ended = false;
    ProbeSet probes = recording_probes(rec);
    c.install(probes, [&] {
      asked_on = std::this_thread::get_id();
      // Run on the UI thread, this would hold the test until the wait gives up.
      released.wait_for(std::chrono::seconds(10));
      probe_ended = true;
    });
    std::vector<std::string> replies;
    std::thread::id answered_on;
    {
      // Hides the fixture's dispatcher on purpose of scope: this one ends with the block, before
      // the final check on probe_ended.
      Dispatcher dispatcher(host, store, probes, ReplyBound{ui.schedule()});
      dispatcher.dispatch(c.command, Json::object(), [&](Reply r) {
        answered_on = std::this_thread::get_id();
        replies.push_back(r ? r.value().dump() : "error: " + r.error());
      });
      // The probe is still held here, so an empty list shows that dispatch returned without
      // waiting for it.
      EXPECT_TRUE(replies.empty()) << c.command;
      // Released before the ASSERT below can leave the test, so ending the dispatcher does not
      // have to sit out the probe's ten-second wait.
      release.set_value();
      ASSERT_TRUE(ui.run_next_due()) << c.command << ": no answer was posted to the UI thread";
      EXPECT_NE(asked_on.load(), std::this_thread::get_id()) << c.command;
      EXPECT_EQ(answered_on, std::this_thread::get_id()) << c.command;
      EXPECT_EQ(replies, std::vector<std::string>{c.reply}) << c.command;

      // A call still running when the dispatcher ends is waited for, not left running.
      probe_ended = false;
      // The first probe finished before its answer was posted, so only this second call can set
      // the flag again. Its answer is never run from the queue, and its callback does nothing.
      dispatcher.dispatch(c.command, Json::object(), [](Reply) {});
    }
    // Holds only if the dispatcher's destructor waited for the second probe to finish.
    EXPECT_TRUE(probe_ended) << c.command;
  }
}

// Every name of the one list reaches its own handler, and nothing else does.
TEST(CommandTable, HoldsEachNameOnceAndRefusesTheRest) {
  std::set<std::string_view> names;
  for (const commands::Entry& e : commands::table()) {
    // The insertion reports false for a name that is already in the set.
    EXPECT_TRUE(names.insert(e.name).second) << e.name << " twice";
    // Compares addresses: the lookup must return the table's own row, not merely one with an equal
    // name.
    EXPECT_EQ(commands::find(e.name), &e);
    // Exactly one of the two handlers is set; the comparison of the two null checks fails when
    // both or neither are.
    EXPECT_TRUE((e.handler.now == nullptr) != (e.handler.later == nullptr)) << e.name;
  }
  // Adding or removing a command means changing this count as well.
  EXPECT_EQ(names.size(), 22u);
  // Near misses, such as a trailing space or another case, must not be trimmed or folded into a
  // match.
  for (const char* other : {"window.close", "set_tray_state ", "SET_TRAY_STATE", ""}) {
    EXPECT_EQ(commands::find(other), nullptr) << other;
  }
}

// Missing arguments are read as an empty object, and a missing id as null without an error. When
// the command is not a string the id is still kept, here 9, so that the error can be matched to
// its call.
TEST(Wire, CallsAndRepliesCarryTheirId) {
  struct Case {
    const char* text;
    const char* id;  // JSON of the id read
    const char* command;
    const char* args;
    const char* error;
  };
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
    // Qualified because the plain name would find this test's own table row type, declared in the
    // unnamed namespace.
    const onvela::Call call = read_call(c.text);
    EXPECT_EQ(call.id.dump(), c.id) << c.text;
    EXPECT_EQ(call.command, c.command) << c.text;
    EXPECT_EQ(call.args.dump(), c.args) << c.text;
    EXPECT_EQ(call.error, c.error) << c.text;
  }
  // The text is compared exactly, so it also fixes the alphabetical key order: in a failure,
  // "error" comes before "id".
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
  // A quote and a bracket would end the string and the call in a script, so a name holding them is
  // not valid.
  EXPECT_FALSE(is_valid_event_name("x\");alert(1);//"));
  // A null pointer becomes a JSON null payload, so the detail object has the payload key even when
  // there is nothing to send.
  EXPECT_EQ(event_script("open-settings", nullptr),
            "window.dispatchEvent(new CustomEvent(\"onvela:host-event\", "
            "{detail: {\"event\":\"open-settings\",\"payload\":null}}));");
  // Whatever the payload holds, it stays inside the JSON literal.
  const std::string s = event_script("run-preflight", "</script>\u2028\"");
  EXPECT_NE(s.find(R"("payload":"</script>\u2028\"")"), std::string::npos) << s;
}

}  // namespace
}  // namespace onvela
