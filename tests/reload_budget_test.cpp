#include "shell/reload_budget.h"

#include <gtest/gtest.h>

namespace onvela {
namespace {

using std::chrono::seconds;
const ReloadBudget::Clock::time_point t0{};

TEST(ReloadBudget, GrantsTheMaximumWithinAWindowThenRefuses) {
  ReloadBudget budget(3, seconds(60));
  EXPECT_TRUE(budget.take(t0));
  EXPECT_TRUE(budget.take(t0 + seconds(1)));
  EXPECT_TRUE(budget.take(t0 + seconds(2)));
  EXPECT_FALSE(budget.take(t0 + seconds(3)));
  EXPECT_FALSE(budget.take(t0 + seconds(59)));  // refusals are not counted, nor do they help
}

TEST(ReloadBudget, ReloadsOlderThanTheWindowNoLongerCount) {
  ReloadBudget budget(2, seconds(60));
  EXPECT_TRUE(budget.take(t0));
  EXPECT_TRUE(budget.take(t0 + seconds(30)));
  EXPECT_FALSE(budget.take(t0 + seconds(59)));
  EXPECT_TRUE(budget.take(t0 + seconds(60)));  // the first has left the window
  EXPECT_FALSE(budget.take(t0 + seconds(61)));
  EXPECT_TRUE(budget.take(t0 + seconds(90)));  // the second has left it too
}

TEST(ReloadBudget, NoBudgetNeverReloads) {
  ReloadBudget budget(0, seconds(60));
  EXPECT_FALSE(budget.take(t0));
}

}  // namespace
}  // namespace onvela
