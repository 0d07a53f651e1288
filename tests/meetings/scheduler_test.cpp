// The scheduler with its clock in the test's hand: a walk through time per case, each step saying
// which meeting (if any) comes up, and what the tray's item concerns.
#include "meetings/scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace onvela::meetings {
namespace {

constexpr int64_t kMin = kMinuteMs;
constexpr int64_t kT0 = 1'799'053'200'000;  // a Monday, 09:00 UTC: the first meeting's start

// The link is the same for every meeting, so cases differ only in id, start, length and title. The
// end is derived: two minutes from kT0 gives kT0 + 120,000.
Meeting meeting(std::string id, int64_t start, int64_t minutes = 30,
                std::string title = "Standup") {
  return {std::move(id), std::move(title), start, start + minutes * kMin,
          "https://meet.google.com/abc-defg-hij"};
}

// One look at the clock. The defaults describe an unlocked screen, no call and an unchanged list,
// so a step with only a time expects silence there.
struct Step {
  int64_t at;                 // Unix ms
  const char* surfaces = "";  // the id that comes up at this check; "" for none
  bool locked = false;
  bool in_call = false;
  // Empty means "keep the list", so a step cannot express a page whose meetings have all gone.
  std::vector<Meeting> replace = {};  // when not empty, the page's list before the check
};

struct Case {
  const char* name;
  std::vector<Meeting> meetings;
  std::vector<Step> steps;
  int lead = 2;
  bool enabled = true;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MeetingSchedulerWalk : public ::testing::TestWithParam<Case> {};

// One scheduler lives through all of a case's steps, so what surfaced, or was passed over during a
// call, at one step decides what later steps may surface. The steps therefore have to stay in
// order.
TEST_P(MeetingSchedulerWalk, SurfacesWhereTheRulesSay) {
  const Case& c = GetParam();
  Scheduler s;
  s.set_lead_minutes(c.lead);
  s.set_enabled(c.enabled);
  s.set_page(c.meetings);
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    // The new list goes in before the check, so the same step already judges the moved meeting.
    if (!step.replace.empty()) s.set_page(step.replace);
    // Counts how often the scheduler asks about a call, which the locked steps need to be zero.
    int asked = 0;
    const Scheduler::Plan plan = s.check(step.at, step.locked, [&] {
      ++asked;
      return step.in_call;
    });
    const std::string got = plan.surface ? plan.surface->id : "";
    EXPECT_EQ(got, step.surfaces) << "step " << i << " at T0" << (step.at - kT0) / 1000 << " s";
    // The delay must stay above zero, or a caller arming a timer with it would spin, and within
    // kRecheckMs, so that a clock jump is noticed soon.
    EXPECT_GT(plan.next_check_ms, 0) << "step " << i;
    EXPECT_LE(plan.next_check_ms, kRecheckMs) << "step " << i;
    if (step.locked) {
      EXPECT_EQ(asked, 0) << "a locked screen asks nothing, step " << i;
    }
  }
}

// With a lead of two minutes, a meeting moved to kT0 + 60 min is due again at kT0 + 58 min. The
// late limit excludes its last instant: unlocking at kT0 + 4 min surfaces the meeting, at kT0 + 5
// min it does not. A two-minute meeting is over at kT0 + 2 min, so the check at kT0 + 3 min stays
// silent although the limit has not passed. In the overlap, both meetings are due at kT0 - 1 min;
// the earlier start wins and uses up the other's turn as well.
const Case kCases[] = {
    {"OnTimeOnceThenNotAgain",
     {meeting("a/1", kT0)},
     {{kT0 - 3 * kMin},
      {kT0 - 2 * kMin - 1},
      {kT0 - 2 * kMin, "a/1"},
      {kT0 - 2 * kMin + 30'000},
      {kT0}}},
    {"JumpPastTheStartByThreeMinutesSurfacesOnce",
     {meeting("a/1", kT0)},
     {{kT0 - 10 * kMin}, {kT0 + 3 * kMin, "a/1"}, {kT0 + 3 * kMin + 30'000}}},
    {"JumpPastTheStartBySixMinutesNever",
     {meeting("a/1", kT0)},
     {{kT0 - 10 * kMin}, {kT0 + 6 * kMin}, {kT0 + 7 * kMin}}},
    {"TwoWakesOneSurfacing",
     {meeting("a/1", kT0)},
     {{kT0 - 10 * kMin}, {kT0 + 1 * kMin, "a/1"}, {kT0 + 2 * kMin}}},
    {"UnlockWithinFiveMinutesSurfaces",
     {meeting("a/1", kT0)},
     {{kT0 - 2 * kMin, "", true},
      {kT0 + 1 * kMin, "", true},
      {kT0 + 4 * kMin, "a/1"},
      {kT0 + 4 * kMin + 1}}},
    {"UnlockAfterFiveMinutesNever",
     {meeting("a/1", kT0)},
     {{kT0 - 2 * kMin, "", true}, {kT0 + 5 * kMin}, {kT0 + 6 * kMin}}},
    {"MovedLaterSurfacesAgainAtTheNewTime",
     {meeting("a/1", kT0)},
     {{kT0 - 2 * kMin, "a/1"},
      {kT0 - 1 * kMin, "", false, false, {meeting("a/1", kT0 + 60 * kMin)}},
      {kT0 + 58 * kMin - 1},
      {kT0 + 58 * kMin, "a/1"},
      {kT0 + 59 * kMin}}},
    {"MovedEarlierOrUnchangedNot",
     {meeting("a/1", kT0)},
     {{kT0 - 2 * kMin, "a/1"},
      {kT0 - 1 * kMin, "", false, false, {meeting("a/1", kT0 - 1 * kMin)}},
      {kT0 - 1 * kMin + 1, "", false, false, {meeting("a/1", kT0)}},
      {kT0 + 1 * kMin}}},
    {"InACallNothingAndNotAgain",
     {meeting("a/1", kT0)},
     {{kT0 - 2 * kMin, "", false, true}, {kT0 - 1 * kMin}, {kT0 + 1 * kMin}}},
    {"SwitchOffNothing",
     {meeting("a/1", kT0)},
     {{kT0 - 2 * kMin}, {kT0}, {kT0 + 4 * kMin}},
     2,
     false},
    {"OverlapTheFirstStartingOneComesUpOnceForBoth",
     {meeting("late/1", kT0 + 1 * kMin), meeting("early/1", kT0)},
     {{kT0 - 1 * kMin, "early/1"}, {kT0 + 1 * kMin}}},
    {"EachOfTwoSeparateMeetingsAtItsOwnTime",
     {meeting("a/1", kT0, 30), meeting("b/1", kT0 + 60 * kMin)},
     {{kT0 - 2 * kMin, "a/1"}, {kT0 + 30 * kMin}, {kT0 + 58 * kMin, "b/1"}}},
    {"AnEndedShortMeetingNotAfterItsEnd",
     {meeting("a/1", kT0, 2)},
     {{kT0 - 10 * kMin}, {kT0 + 3 * kMin}}},
    {"LeadOfTenMinutes",
     {meeting("a/1", kT0)},
     {{kT0 - 10 * kMin - 1}, {kT0 - 10 * kMin, "a/1"}},
     10},
    {"AnUnofferedLeadReadsAsTwoMinutes",
     {meeting("a/1", kT0)},
     {{kT0 - 3 * kMin}, {kT0 - 2 * kMin, "a/1"}},
     3},
};

// The case names become test names, so each must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(, MeetingSchedulerWalk, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// No lead is set, so the first row also pins the default: 130 seconds before the start leaves 10
// seconds until the two-minute mark. No row surfaces a meeting, so the call question is left
// empty.
TEST(MeetingScheduler, LooksAgainAtTheNextDueTimeOrWithinThirtySeconds) {
  Scheduler s;
  s.set_page({meeting("a/1", kT0)});
  const struct {
    int64_t now;
    int64_t next;
  } cases[] = {
      {kT0 - 2 * kMin - 10'000, 10'000},  // the due time is nearer than the re-check
      {kT0 - 10 * kMin, kRecheckMs},      // far off: the wall clock is looked at again
      {kT0 + 10 * kMin, kRecheckMs},      // nothing left to come
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.check(c.now, false, {}).next_check_ms, c.next) << (c.now - kT0) / 1000 << " s";
  }
}

// The span runs from the lead time up to, but not including, the end. At kT0 + 15 min both
// meetings are in their spans and "a/1" wins by its earlier start, though it is listed second;
// "b/1" takes over when "a/1" ends at kT0 + 20 min.
TEST(MeetingScheduler, TheTrayItemConcernsTheFirstStartingMeetingOverItsSpan) {
  Scheduler s;
  s.set_lead_minutes(5);
  s.set_page({meeting("b/1", kT0 + 10 * kMin, 30, "Second"), meeting("a/1", kT0, 20, "First")});
  const struct {
    int64_t now;
    const char* id;
  } cases[] = {
      {kT0 - 5 * kMin - 1, ""}, {kT0 - 5 * kMin, "a/1"},      {kT0 + 15 * kMin, "a/1"},
      {kT0 + 20 * kMin, "b/1"}, {kT0 + 40 * kMin - 1, "b/1"}, {kT0 + 40 * kMin, ""},
  };
  for (const auto& c : cases) {
    const auto got = s.current(c.now);
    EXPECT_EQ(got ? got->id : "", c.id) << (c.now - kT0) / 1000 << " s";
  }
}

// Both lists hold "x/1" at the same start, and the local copy is the one kept.
TEST(MeetingScheduler, BothListsMergedByStartAndOneOccurrenceOnce) {
  Scheduler s;
  s.set_local({meeting("x/1", kT0 + kMin, 30, "Local"), meeting("y/1", kT0)});
  s.set_page({meeting("x/1", kT0 + kMin, 30, "From the address"), meeting("z/1", kT0 + 2 * kMin)});
  std::vector<std::string> order;
  for (const Meeting& m : s.meetings()) order.push_back(m.id + " " + m.title);
  EXPECT_EQ(order, (std::vector<std::string>{"y/1 Standup", "x/1 Local", "z/1 Standup"}));
  // Emptying the local list must bring back the page's "x/1", so merging may hide a duplicate but
  // not discard it from its own list.
  s.set_local({});
  EXPECT_EQ(s.meetings().size(), 2u);  // the page's copy of x/1 stands on its own
}

// The limit is forty characters, not bytes. In the last row, 39 letters and two accented ones make
// 41 characters in 43 bytes; a cut at byte 40 would split the first accented letter.
TEST(MeetingScheduler, JoinLabel) {
  const std::string forty(40, 'x');
  const struct {
    std::string title;
    std::string label;
  } cases[] = {
      {"", "Join Meeting"},
      {"Standup", "Join Standup"},
      {forty, "Join " + forty},
      {forty + "y", "Join " + forty + "\u2026"},
      // Forty characters of two bytes each are not cut; one more is, between characters.
      {std::string(20, 'a') + std::string(10, 'e') +
           "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
           "\u00e9\u00e9\u00e9",
       "Join " + std::string(20, 'a') + std::string(10, 'e') +
           "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
      {std::string(39, 'a') + "\u00e9\u00e9", "Join " + std::string(39, 'a') + "\u00e9\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_label(c.title), c.label) << c.title;
}

// A value not offered falls back to two and is not rounded to the nearest choice: 60 gives 2, not
// 10.
TEST(MeetingScheduler, LeadMinutesOfferedOrTwo) {
  const struct {
    int64_t asked;
    int minutes;
  } cases[] = {{1, 1}, {2, 2}, {5, 5}, {10, 10}, {0, 2}, {3, 2}, {-5, 2}, {60, 2}};
  for (const auto& c : cases) EXPECT_EQ(lead_minutes_of(c.asked), c.minutes) << c.asked;
}

}  // namespace
}  // namespace onvela::meetings
