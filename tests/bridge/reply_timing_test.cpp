// Commands that answer later: one reply within the bound, and blocking probes asked off the UI
// thread with their answers brought back to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/call.h"
#include "bridge/dispatch_fixture.h"

namespace onvela {
namespace {

using testing::DispatchTest;
using testing::recording_probes;

// A clock the test winds by hand: the bound's task runs when the test says time is up.
struct ManualClock {
  std::vector<std::pair<int, std::function<void()>>> tasks;
  Schedule schedule() {
    return [this](int ms, std::function<void()> task) { tasks.emplace_back(ms, std::move(task)); };
  }
  void run_all() {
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
    clock.tasks.clear();
    std::vector<std::string> replies;
    bounded.dispatch("set_global_shortcut", args, [&](Reply r) {
      replies.push_back(r ? r.value().dump() : "error: " + r.error());
    });
    EXPECT_TRUE(replies.empty()) << c.what << ": answered before the system did";
    ASSERT_EQ(clock.tasks.size(), 1u) << c.what;
    EXPECT_EQ(clock.tasks[0].first, 5000) << c.what;
    c.system();
    clock.run_all();  // a bound that fires after the answer changes nothing
    EXPECT_EQ(replies, c.replies) << c.what;
  }
}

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
        return std::find_if(tasks_.begin(), tasks_.end(), [](auto& t) { return t.first == 0; });
      };
      if (!posted_.wait_for(lock, std::chrono::seconds(10), [&] { return due() != tasks_.end(); }))
        return false;
      const auto it = due();
      task = std::move(it->second);
      tasks_.erase(it);
    }
    task();
    return true;
  }

 private:
  std::mutex m_;
  std::condition_variable posted_;
  std::vector<std::pair<int, std::function<void()>>> tasks_;
};

// Asking the sound server, the power and notification services or the call path may take a while:
// the window's thread does not wait for them, and the answer reaches the page from that thread.
TEST_F(DispatchTest, BlockingProbesAreAskedOffTheUiThreadAndAnsweredOnIt) {
  struct Case {
    const char* command;
    // Installs a probe that first runs `wait` (which records the thread and holds it).
    std::function<void(ProbeSet&, std::function<void()> wait)> install;
    const char* reply;
    Json args = Json::object();
  } cases[] = {
      {"audio_devices",
       [](ProbeSet& p, std::function<void()> wait) {
         p.audio_devices = [wait] {
           wait();
           return std::vector<probes::AudioDevice>{
               {"input", "Mic", true, false, false, 48000, false, 1.0}};
         };
       },
       R"([{"bluetooth":false,"handsFree":false,"isDefault":true,"kind":"input","label":"Mic",)"
       R"("muted":false,"sampleRate":48000,"volume":1.0}])"},
      {"computer_state",
       [](ProbeSet& p, std::function<void()> wait) {
         p.computer_state = [wait] {
           wait();
           return probes::ComputerState{false, 80.0, std::nullopt, false, true, 3.0, std::nullopt};
         };
       },
       R"({"banners":true,"batteryPercent":80.0,"cpuPressure":3.0,"cpuUse":null,)"
       R"("minutesToEmpty":null,"onBattery":false,"powerSaver":false})"},
      {"fix_audio_endpoint",
       [](ProbeSet& p, std::function<void()> wait) {
         p.fix_audio_endpoint = [wait](const probes::EndpointFix&) {
           wait();
           return Status(Error{"Access denied"});
         };
       },
       "error: Access denied",
       {{"kind", "output"}, {"label", "Speakers"}, {"fix", "raise"}}},
      {"network_path",
       [](ProbeSet& p, std::function<void()> wait) {
         p.network_path = [wait] {
           wait();
           return probes::NetworkPath{};
         };
       },
       R"({"udp":null,"wifi":null})"},
      {"fetch_calendar",
       [](ProbeSet& p, std::function<void()> wait) {
         p.fetch_calendar = [wait](const std::string&) -> Result<std::string> {
           wait();
           return Error{"It took longer than 20 s."};
         };
       },
       "error: It took longer than 20 s.",
       {{"url", "https://calendar.example.com/a.ics"}}},
  };
  for (const Case& c : cases) {
    UiQueue ui;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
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
      Dispatcher dispatcher(host, store, probes, ReplyBound{ui.schedule()});
      dispatcher.dispatch(c.command, c.args, [&](Reply r) {
        answered_on = std::this_thread::get_id();
        replies.push_back(r ? r.value().dump() : "error: " + r.error());
      });
      EXPECT_TRUE(replies.empty()) << c.command;
      release.set_value();
      ASSERT_TRUE(ui.run_next_due()) << c.command << ": no answer was posted to the UI thread";
      EXPECT_NE(asked_on.load(), std::this_thread::get_id()) << c.command;
      EXPECT_EQ(answered_on, std::this_thread::get_id()) << c.command;
      EXPECT_EQ(replies, std::vector<std::string>{c.reply}) << c.command;

      // A call still running when the dispatcher ends is waited for, not left running.
      probe_ended = false;
      dispatcher.dispatch(c.command, c.args, [](Reply) {});
    }
    EXPECT_TRUE(probe_ended) << c.command;
  }
}

}  // namespace
}  // namespace onvela
