// The host's meetings over a clock, an event loop, a popover and a tray that the test drives: what
// reaches the window, the page and the tray, and in which order.
#include "meetings/meetings_host.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace onvela::meetings {
namespace {

constexpr int64_t kMin = kMinuteMs;
constexpr int64_t kT0 = 1'799'053'200'000;
constexpr char kLink[] = "https://meet.google.com/abc-defg-hij";

Meeting meeting(std::string id, int64_t start, std::string title = "Standup") {
  return {std::move(id), std::move(title), start, start + 30 * kMin, kLink};
}

class NoReader final : public LocalCalendars {};

// Everything the host reaches, as one log in call order.
class World : public PopoverActions {
 public:
  std::vector<std::string> log;
  int64_t now = kT0 - 10 * kMin;
  bool locked = false;
  bool hold_question = false;  // keep the call question's answer for the test to give
  std::vector<std::function<void(bool)>> questions;
  bool in_call = false;
  int readers_started = 0;
  LocalChanged local;

  void show_popover() override { log.push_back("show"); }
  void toggle_popover() override { log.push_back("toggle"); }
  void send_event(std::string_view name) override { log.push_back("event " + std::string(name)); }

  MeetingsPorts ports() {
    MeetingsPorts p;
    p.now = [this] { return now; };
    p.schedule = [this](int delay, std::function<void()> task) {
      timers.emplace(now + delay, std::move(task));
    };
    p.popover = this;
    p.emit = [this](std::string_view event, const nlohmann::json& payload) {
      log.push_back(std::string(event) + " " + payload.dump());
    };
    p.call_under_way = [this] { return in_call; };
    p.in_background = [this](std::function<bool()> work, std::function<void(bool)> done) {
      log.push_back("question");
      if (hold_question) return questions.push_back(std::move(done));
      done(work());
    };
    p.locked = [this] { return locked; };
    p.set_join_item = [this](const std::string& label) { log.push_back("tray '" + label + "'"); };
    p.open_link = [this](const std::string& link) {
      log.push_back("open " + link);
      return ok_status();
    };
    p.start_local = [this](LocalChanged changed) -> std::unique_ptr<LocalCalendars> {
      ++readers_started;
      local = std::move(changed);
      return std::make_unique<NoReader>();
    };
    return p;
  }

  // Moves the clock to `to`, running each timer at its time, as the event loop would.
  void advance(int64_t to) {
    while (!timers.empty() && timers.begin()->first <= to) {
      auto it = timers.begin();
      now = std::max(now, it->first);
      auto task = std::move(it->second);
      timers.erase(it);
      task();
    }
    now = to;
  }
  // The clock jumps without the loop's timers running (a suspend).
  void jump(int64_t to) { now = to; }

  std::vector<std::string> take() { return std::exchange(log, {}); }

 private:
  std::multimap<int64_t, std::function<void()>> timers;
};

std::string due(const Meeting& m) {
  return std::string(kMeetingDue) + " " + meeting_due_json(m).dump();
}

TEST(MeetingsHost, AtTheLeadTimeShowsChecksThenTellsThePage) {
  World w;
  MeetingsHost host(w.ports());
  const Meeting m = meeting("a/1", kT0);
  host.set_page(true, 1, {m});
  w.take();
  w.advance(kT0 - kMin - 1);
  EXPECT_EQ(w.take(), std::vector<std::string>{});
  w.advance(kT0 - kMin);
  EXPECT_EQ(w.take(), (std::vector<std::string>{"question", "show", "event run-preflight", due(m),
                                                "tray 'Join Standup'"}));
  w.advance(kT0 + 30 * kMin);  // the end takes the item away; nothing surfaces again
  EXPECT_EQ(w.take(), std::vector<std::string>{"tray ''"});
}

TEST(MeetingsHost, ANewListIsPlannedAtOnce) {
  World w;
  MeetingsHost host(w.ports());
  host.set_page(true, 2, {meeting("a/1", kT0 + 60 * kMin)});
  w.take();
  // Moved to a minute from now: due at once, without waiting for any timer.
  const Meeting moved = meeting("a/1", w.now + kMin);
  host.set_page(true, 2, {moved});
  const std::vector<std::string> got = w.take();
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0].rfind(std::string(kMeetingsChanged), 0), 0u) << got[0];
  EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.begin() + 5),
            (std::vector<std::string>{"question", "show", "event run-preflight", due(moved)}));
}

TEST(MeetingsHost, AWakePastTheStartSurfacesOnceAndNotAfterFiveMinutes) {
  const struct {
    int64_t wake_at;
    bool surfaces;
  } cases[] = {{kT0 + 3 * kMin, true}, {kT0 + 6 * kMin, false}};
  for (const auto& c : cases) {
    World w;
    MeetingsHost host(w.ports());
    const Meeting m = meeting("a/1", kT0);
    host.set_page(true, 2, {m});
    w.jump(c.wake_at);
    w.take();
    host.recheck();  // the session's wake
    host.recheck();  // and a second one
    w.advance(c.wake_at + kMin);
    std::vector<std::string> want = {"tray 'Join Standup'"};
    if (c.surfaces) want = {"question", "show", "event run-preflight", due(m), want[0]};
    EXPECT_EQ(w.take(), want) << (c.wake_at - kT0) / kMin << " min late";
  }
}

TEST(MeetingsHost, ACallUnderWayKeepsTheWindowDownForGood) {
  World w;
  w.hold_question = true;
  w.in_call = true;
  MeetingsHost host(w.ports());
  host.set_page(true, 2, {meeting("a/1", kT0)});
  w.take();
  w.advance(kT0 - 2 * kMin);
  host.recheck();  // a second look while the question is out asks nothing more
  EXPECT_EQ(w.take(), std::vector<std::string>{"question"});
  ASSERT_EQ(w.questions.size(), 1u);
  w.questions[0](true);
  w.advance(kT0 + 2 * kMin);
  EXPECT_EQ(w.take(), std::vector<std::string>{"tray 'Join Standup'"});
}

TEST(MeetingsHost, LockedItWaitsForTheUnlock) {
  World w;
  w.locked = true;
  MeetingsHost host(w.ports());
  const Meeting m = meeting("a/1", kT0);
  host.set_page(true, 2, {m});
  w.advance(kT0 + kMin);
  w.take();
  w.locked = false;
  host.recheck();
  EXPECT_EQ(w.take(),
            (std::vector<std::string>{"question", "show", "event run-preflight", due(m)}));
}

TEST(MeetingsHost, TheFirstQuestionStartsTheReaderWhoseListsArrive) {
  World w;
  MeetingsHost host(w.ports());
  EXPECT_EQ(w.readers_started, 0);
  const MeetingsState before = host.state();
  EXPECT_FALSE(before.calendars.has_value());
  host.state();
  EXPECT_EQ(w.readers_started, 1);
  Meeting made_up = meeting("b/1", kT0 + kMin);
  made_up.link = "https://evil.example/meet.google.com/x";
  w.local(3, {meeting("a/1", kT0), made_up});
  const MeetingsState after = host.state();
  EXPECT_EQ(after.calendars, 3);
  ASSERT_EQ(after.meetings.size(), 1u);  // the host opens no address the table refuses
  EXPECT_EQ(after.meetings[0].id, "a/1");
  const std::vector<std::string> got = w.take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::string(kMeetingsChanged) + " " +
                        R"({"calendars":3,"meetings":[{"end":1799055000000,"id":"a/1",)"
                        R"("link":"https://meet.google.com/abc-defg-hij","start":1799053200000,)"
                        R"("title":"Standup"}]})");
  w.local(3, {meeting("a/1", kT0)});  // the same list again changes nothing
  EXPECT_EQ(w.take(), std::vector<std::string>{});
}

TEST(MeetingsHost, TheTraysJoinOpensTheMeetingsLinkOnlyOverItsSpan) {
  World w;
  MeetingsHost host(w.ports());
  host.set_page(false, 2, {meeting("a/1", kT0, "")});
  w.take();
  host.join();
  EXPECT_EQ(w.take(), std::vector<std::string>{});
  // The switch off, the window stays down, but the item is there to join by.
  w.advance(kT0 - 2 * kMin);
  EXPECT_EQ(w.take(), std::vector<std::string>{"tray 'Join Meeting'"});
  host.join();
  EXPECT_EQ(w.take(), std::vector<std::string>{"open " + std::string(kLink)});
}

}  // namespace
}  // namespace onvela::meetings
