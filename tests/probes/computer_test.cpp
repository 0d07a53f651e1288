// The computer's state from what each system reports: UPower, the power profile daemon, the
// notification settings, the kernel's pressure and load figures, and Windows' power status, power
// mode and processor times. A value that is missing or makes no sense gives no field.
#include "probes/computer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <sstream>

namespace onvela::probes {
namespace {

// Turns an optional into a string, with "null" for an empty one, so a single string comparison
// covers both whether a field is there and what it holds. A whole double such as 12.0 prints as
// "12", which is why the expected strings carry no decimals.
template <class T>
std::string text(const std::optional<T>& v) {
  if (!v) return "null";
  std::ostringstream out;
  out << std::boolalpha << *v;
  return out.str();
}

// Joins the three fields in the order both battery tables spell out. On battery at 12 % with no
// estimate gives "true 12 null", and a mismatch prints all three fields at once.
std::string shown(const BatteryFields& b) {
  return text(b.on_battery) + " " + text(b.percent) + " " + text(b.minutes_to_empty);
}

// NaN is false in every ordered comparison, so a check that only rejects values below 0 or above
// 100 would let it through. One battery case feeds it in to hold the reader to dropping it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Seconds to empty become minutes rounded up: 1500 gives 25, 1801 gives 31 and 20 gives 1. Zero, a
// negative value and eight days (691200 s) give no minutes. The fields are judged separately, so a
// percentage of 100.5 disappears while the battery state and the 10 minutes from 600 s remain.
TEST(UPowerBattery, OnBatteryPercentAndMinutesFromTheDaemonAndItsDisplayDevice) {
  // The readings are filled by position: the daemon's OnBattery, whether the device is present,
  // its type, percentage, state and seconds to empty. Reordering the members of UPowerReading
  // would change what these rows mean, and several of them could still compile.
  struct Case {
    const char* what;
    UPowerReading r;
    const char* expected;  // onBattery percent minutesToEmpty
  } cases[] = {
      {"12 % and discharging", {true, true, 2, 12.0, 2, 1500}, "true 12 25"},
      {"80 % and charging on mains", {false, true, 2, 80.0, 1, 0}, "false 80 null"},
      {"no estimate yet (0)", {true, true, 2, 40.0, 2, 0}, "true 40 null"},
      {"exactly 30 minutes", {true, true, 2, 30.0, 2, 1800}, "true 30 30"},
      {"a second over 30 minutes rounds up", {true, true, 2, 30.0, 2, 1801}, "true 30 31"},
      {"under a minute left is one minute", {true, true, 2, 1.0, 2, 20}, "true 1 1"},
      {"a negative estimate", {true, true, 2, 50.0, 2, -60}, "true 50 null"},
      {"an estimate beyond a week", {true, true, 2, 99.0, 2, 8 * 24 * 3600}, "true 99 null"},
      {"a stale estimate while fully charged", {false, true, 2, 100.0, 4, 5400}, "false 100 null"},
      {"an estimate with the state unknown",
       {true, true, 2, 60.0, std::nullopt, 3600},
       "true 60 60"},
      {"a UPS on battery", {true, true, 3, 70.0, 2, 600}, "true 70 10"},
      {"a desktop without a battery", {false, false, 0, 0.0, 0, 0}, "false null null"},
      {"a battery that is not present", {false, false, 2, 0.0, 0, 0}, "false null null"},
      {"a mouse's battery is not the system's", {true, true, 5, 12.0, 2, 600}, "true null null"},
      {"no device type", {true, true, std::nullopt, 12.0, 2, 600}, "true null null"},
      {"present unknown, a battery type", {true, std::nullopt, 2, 35.0, 2, 600}, "true 35 10"},
      {"percent above 100", {true, true, 2, 100.5, 2, 600}, "true null 10"},
      {"percent below 0", {true, true, 2, -1.0, 2, 600}, "true null 10"},
      {"percent not a number", {true, true, 2, kNaN, 2, 600}, "true null 10"},
      {"no OnBattery: discharging", {std::nullopt, true, 2, 50.0, 2, 0}, "true 50 null"},
      {"no OnBattery: pending discharge", {std::nullopt, true, 2, 50.0, 6, 0}, "true 50 null"},
      {"no OnBattery: charging", {std::nullopt, true, 2, 50.0, 1, 0}, "false 50 null"},
      {"no OnBattery: state unknown", {std::nullopt, true, 2, 50.0, 0, 0}, "null 50 null"},
      {"no OnBattery and no battery", {std::nullopt, false, 0, 0.0, 2, 0}, "null null null"},
      {"nothing at all", {}, "null null null"},
  };
  // Where OnBattery is missing, the device's state decides: 2 and 6 give true, 1 gives false and 0
  // gives nothing. With no battery present the state is ignored, even when it is 2.
  for (const Case& c : cases) EXPECT_EQ(shown(battery_from_upower(c.r)), c.expected) << c.what;
}

// A profile of exactly "power-saver" or a non-empty degraded reason gives true, so "performance"
// with "lap-detected" style reasons still counts. Otherwise a known profile gives false. An empty
// profile counts as missing, and an empty degraded reason alone is not enough to answer false.
TEST(PowerProfile, PowerSaverOrDegradedPerformance) {
  struct Case {
    std::optional<std::string> profile, degraded;
    std::optional<bool> expected;
  } cases[] = {
      {"power-saver", "", true},
      {"balanced", "", false},
      {"performance", "", false},
      {"balanced", std::nullopt, false},  // daemons before PerformanceDegraded existed
      {"performance", "high-operating-temperature", true},
      {"balanced", "lap-detected", true},
      {std::nullopt, "lap-detected", true},
      {"Power-Saver", "", false},  // the daemon's names are lower case
      {"", "", std::nullopt},
      {std::nullopt, "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Both members are optional strings, so swapping them would still compile. "balanced" in the
    // second place would then be taken for a degraded reason and turn false into true.
    EXPECT_EQ(power_saver_from_profile({c.profile, c.degraded}), c.expected)
        << text(c.profile) << " / " << text(c.degraded);
  }
}

// The two inputs point in opposite directions: show_banners false and inhibited true both mean
// off. Either one decides at once. Failing that, one known input is enough for true, and with
// neither known the result stays empty rather than guessing.
TEST(Banners, AnOffFromEitherSourceWinsOverAnOn) {
  struct Case {
    std::optional<bool> show_banners, inhibited, expected;
  } cases[] = {
      {true, std::nullopt, true},
      {false, std::nullopt, false},
      {std::nullopt, false, true},
      {std::nullopt, true, false},
      {true, true, false},
      {false, false, false},
      {true, false, true},
      {false, true, false},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(banners_from(c.show_banners, c.inhibited), c.expected)
        << text(c.show_banners) << " / " << text(c.inhibited);
  }
}

// Only the line whose first word is exactly "some" counts, wherever it stands, and avg10 is found
// by its key rather than its place. The whole value must be a number from 0 to 100 inclusive, so
// "72.50x", "nan" and 100.01 give nothing instead of being cut short or held to the limit.
TEST(CpuPressure, SomeAvg10OfThePressureFile) {
  struct Case {
    const char* text;
    std::optional<double> expected;
  } cases[] = {
      {"some avg10=72.50 avg60=10.00 avg300=2.00 total=123456\n"
       "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
       72.5},
      {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0", 0.0},  // older kernels: no full line
      {"full avg10=90.00 avg60=0.00 avg300=0.00 total=0\nsome avg10=61.25 avg60=1.00", 61.25},
      {"some avg60=1.00 avg10=3.25", 3.25},
      {"  some\tavg10=5.00  avg60=1.00\r\n", 5.0},
      {"some avg10=100.00", 100.0},
      {"some avg10=100.01", std::nullopt},
      {"some avg10=-1.00", std::nullopt},
      {"some avg10=abc", std::nullopt},
      {"some avg10=", std::nullopt},
      {"some avg10=72.50x", std::nullopt},
      {"some avg10=nan", std::nullopt},
      {"some avg10=inf", std::nullopt},
      {"some avg60=1.00 avg300=2.00", std::nullopt},
      {"full avg10=80.00 avg60=0.00", std::nullopt},
      {"something avg10=80.00", std::nullopt},
      {"", std::nullopt},
  };
  // The doubles are compared exactly. That works here because every expected value, such as 61.25,
  // has an exact binary form.
  for (const Case& c : cases) EXPECT_EQ(cpu_pressure_from(c.text), c.expected) << c.text;
}

// Only the first figure is used, divided by the cores and given as a percentage: 3.00 on 4 cores
// is 75. A load of 9.00 on 4 would be 225 and is held to 100, while a negative load is refused
// rather than raised to 0. A core count of zero or less gives no value, so nothing is divided by
// it.
TEST(CpuLoad, OneMinuteLoadOverTheOnlineCores) {
  struct Case {
    const char* text;
    long cores;
    std::optional<double> expected;
  } cases[] = {
      {"1.00 0.50 0.25 1/123 4567\n", 4, 25.0},
      {"3.00 0.50 0.25 1/123 4567\n", 4, 75.0},
      {"1.23 0.50 0.25 2/300 99\n", 3, 41.0},
      {"0.00 0.00 0.00 1/100 1\n", 2, 0.0},
      {"9.00 8.00 7.00 9/100 1\n", 4, 100.0},  // more runnable tasks than cores: all busy
      {"1.00 0.50 0.25 1/123 4567\n", 0, std::nullopt},
      {"1.00 0.50 0.25 1/123 4567\n", -1, std::nullopt},
      {"-1.00 0.50 0.25\n", 4, std::nullopt},
      {"busy 0.50 0.25\n", 4, std::nullopt},
      {"", 4, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cpu_use_from_load(c.text, c.cores), c.expected) << c.text << " on " << c.cores;
  }
}

// Mains state 0 is on battery and 1 is on mains; anything else leaves that field empty without
// touching the others. Battery flag 128 means no battery and overrides a plausible percentage and
// time, as the row with 100 and 3600 shows. Flag 255 is merely unknown, so there the percentage
// and time still count.
TEST(WindowsPowerStatus, EachFieldsUnknownValueGivesNoField) {
  // All bits set is how Windows reports an unknown remaining time. Read as a number of seconds it
  // would be an estimate of more than a century.
  constexpr std::uint32_t kUnknownTime = 0xFFFFFFFF;
  struct Case {
    const char* what;
    WindowsPowerStatus s;
    const char* expected;  // onBattery percent minutesToEmpty
  } cases[] = {
      {"on battery at 12 %", {0, 2, 12, 0, 1500}, "true 12 25"},
      {"charging on mains", {1, 8, 80, 0, kUnknownTime}, "false 80 null"},
      {"mains state unknown", {255, 1, 90, 0, kUnknownTime}, "null 90 null"},
      {"mains state out of range", {2, 1, 90, 0, kUnknownTime}, "null 90 null"},
      {"no system battery", {1, 128, 255, 0, kUnknownTime}, "false null null"},
      {"no system battery, whatever the percent says", {1, 128, 100, 0, 3600}, "false null null"},
      {"battery flags unknown, percent given", {0, 255, 50, 0, 600}, "true 50 10"},
      {"percent unknown", {0, 1, 255, 0, 600}, "true null 10"},
      {"percent out of range", {0, 1, 101, 0, 600}, "true null 10"},
      {"empty battery", {0, 4, 0, 0, 60}, "true 0 1"},
      {"no time estimate yet", {0, 1, 70, 0, 0}, "true 70 null"},
      {"exactly 30 minutes", {0, 1, 30, 0, 1800}, "true 30 30"},
      {"a second over 30 minutes rounds up", {0, 1, 30, 0, 1801}, "true 30 31"},
      {"a time beyond a week", {0, 1, 99, 0, 8 * 24 * 3600}, "true 99 null"},
      {"nothing known", {}, "null null null"},
  };
  // The empty braces in the last row pin the defaults of WindowsPowerStatus to "unknown". All
  // zeros would instead read as on battery at 0 %, "true 0 null".
  for (const Case& c : cases) EXPECT_EQ(shown(battery_from_windows(c.s)), c.expected) << c.what;
}

// Either source can turn the answer to true: flag 1 or mode 0. If neither does, a flag of 0 or a
// known mode is enough for false. Flag 2 is treated like 255, and mode 7 adds nothing, so 255 with
// 7 stays empty.
TEST(WindowsPowerStatus, BatterySaverFromTheStatusFlagOrTheEffectivePowerMode) {
  struct Case {
    std::uint8_t status_flag;
    std::optional<std::uint32_t> mode;
    std::optional<bool> expected;
  } cases[] = {
      {1, std::nullopt, true},
      {0, std::nullopt, false},
      {255, std::nullopt, std::nullopt},
      {2, std::nullopt, std::nullopt},
      {0, 0, true},  // the mode can say so before the flag does
      {255, 0, true},
      {1, 4, true},
      {0, 1, false},  // best power efficiency is not battery saver
      {255, 2, false},
      {255, 6, false},
      {255, 7, std::nullopt},  // a mode this program does not know
  };
  for (const Case& c : cases) {
    // The other members keep their unknown defaults, so the result can come only from the flag and
    // the mode.
    WindowsPowerStatus s;
    s.system_status_flag = c.status_flag;
    // The cast to int makes a failure print the flag as a number; a std::uint8_t would normally be
    // streamed as a character.
    EXPECT_EQ(power_saver_from_windows(s, c.mode), c.expected)
        << int(c.status_flag) << " / " << text(c.mode);
  }
}

TEST(WindowsProcessorTimes, BusyShareBetweenTwoSamples) {
  // The order is idle, kernel, user. In the "half busy" row they grow by 500, 700 and 300: the
  // total is 700 + 300 = 1000, idle takes 500 of it, and 50 % is left.
  const CpuTimes start{1'000'000, 3'000'000, 2'000'000};
  struct Case {
    const char* what;
    CpuTimes later;
    std::optional<double> expected;
  } cases[] = {
      // kernel time holds idle time: busy = kernel + user - idle
      {"half busy", {1'000'500, 3'000'700, 2'000'300}, 50.0},
      {"all idle", {1'001'000, 3'001'000, 2'000'000}, 0.0},
      {"all busy", {1'000'000, 3'000'600, 2'000'400}, 100.0},
      {"a third busy", {1'000'200, 3'000'200, 2'000'100}, 33.3},
      {"no time passed", start, std::nullopt},
      {"a counter went back", {999'000, 3'001'000, 2'001'000}, std::nullopt},
      {"more idle than time", {1'002'000, 3'001'000, 2'000'000}, std::nullopt},
  };
  // A third busy is 100 of 300 and must equal 33.3 exactly, so the result has to be rounded to one
  // decimal. Equal samples have a total of zero to divide by, and a counter that falls or idle
  // time above the total would give a meaningless share, so these give no value.
  for (const Case& c : cases) EXPECT_EQ(cpu_use_between(start, c.later), c.expected) << c.what;
}

// The list is split at colons and compared without regard to case. An entry matches when it is the
// name itself or the name followed by a hyphen, so "GNOME-Flashback" counts and "GNOMEish" does
// not.
TEST(CurrentDesktop, NamesTheDesktopAloneOrAsAVariant) {
  struct Case {
    const char* current;
    const char* desktop;
    bool expected;
  } cases[] = {
      {"GNOME", "GNOME", true},
      {"ubuntu:GNOME", "GNOME", true},
      {"GNOME-Classic:GNOME", "GNOME", true},
      {"GNOME-Flashback", "GNOME", true},
      {"gnome", "GNOME", true},
      {"Budgie:GNOME", "GNOME", true},
      {"KDE", "GNOME", false},
      {"GNOMEish", "GNOME", false},
      {"X-Cinnamon", "GNOME", false},
      {"", "GNOME", false},
      {"KDE", "KDE", true},
      {"kde", "KDE", true},
      {"XFCE:KDE", "KDE", true},
      {"LXQt", "KDE", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(desktop_includes(c.current, c.desktop), c.expected)
        << c.current << " / " << c.desktop;
  }
}

// Whatever this machine has (Wine has no battery; a build machine may have no system bus), the
// probe answers in range and in time.
TEST(ComputerState, TheSystemsAnswerIsInRangeAndQuick) {
  // The steady clock is used because a change of the system time during the call must not affect
  // the measured span.
  const auto start = std::chrono::steady_clock::now();
  const ComputerState s = computer_state();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // The braced list deduces a single element type, so the three fields must keep the same optional
  // type to share this loop.
  for (const auto& share : {s.battery_percent, s.cpu_pressure, s.cpu_use}) {
    // A missing value passes. The message is only evaluated on failure, which needs a value to be
    // present, so the dereference is valid there.
    EXPECT_TRUE(!share || (*share >= 0 && *share <= 100)) << *share;
  }
  // Zero is out of range too: a part of a minute rounds up to 1, and an estimate of 0 means there
  // is none.
  EXPECT_TRUE(!s.minutes_to_empty || *s.minutes_to_empty > 0) << *s.minutes_to_empty;
}

}  // namespace
}  // namespace onvela::probes
