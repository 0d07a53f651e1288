// The computer's state on Linux against stand-in services (tests/probes/stand_ins/) on private
// system and session buses, a fresh pair for each case; GNOME's banner setting through a schema
// compiled here and GLib's memory backend; the processor from fixture pressure and load files.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <thread>

#include "fixture.h"
#include "private_bus.h"
#include "probes/probes_linux.h"

namespace onvela::probes {
namespace {
using testing::Buses;
using testing::described;
using testing::FixtureTree;
using testing::kPython;
using testing::ScopedEnv;
using testing::StandIn;
namespace fs = std::filesystem;

// GNOME's notification schema as the desktop ships it (the keys read here), and one without the
// banner key, as a foreign or older schema might be.
constexpr const char* kBannerSchema = R"(<schemalist>
  <schema id="org.gnome.desktop.notifications" path="/org/gnome/desktop/notifications/">
    <key name="show-banners" type="b"><default>true</default></key>
    <key name="show-in-lock-screen" type="b"><default>true</default></key>
  </schema>
</schemalist>)";
constexpr const char* kSchemaWithoutBanners = R"(<schemalist>
  <schema id="org.gnome.desktop.notifications" path="/org/gnome/desktop/notifications/">
    <key name="show-in-lock-screen" type="b"><default>true</default></key>
  </schema>
</schemalist>)";

bool run(std::vector<const char*> argv) {
  argv.push_back(nullptr);
  gint status = -1;
  return g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                               G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
         g_spawn_check_wait_status(status, nullptr);
}

// The schemas are compiled once, before anything in this process touches GSettings: GLib reads
// GSETTINGS_BACKEND and GSETTINGS_SCHEMA_DIR once. System schemas are hidden behind an empty
// XDG_DATA_DIRS, so the machine's own install changes nothing.
class Schemas : public ::testing::Environment {
 public:
  static inline const FixtureTree* tree = nullptr;
  static fs::path banners() { return tree->root() / "banners"; }
  static fs::path without_banners() { return tree->root() / "without-banners"; }
  static fs::path none() { return tree->root() / "none"; }

  void SetUp() override {
    tree_ = std::make_unique<FixtureTree>();
    tree = tree_.get();
    tree_->write("banners/org.gnome.desktop.notifications.gschema.xml", kBannerSchema);
    tree_->write("without-banners/org.gnome.desktop.notifications.gschema.xml",
                 kSchemaWithoutBanners);
    tree_->mkdir("none");
    compiled = run({"glib-compile-schemas", banners().c_str()}) &&
               run({"glib-compile-schemas", without_banners().c_str()});
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("GSETTINGS_SCHEMA_DIR", banners().c_str(), 1);
    ::setenv("XDG_DATA_DIRS", none().c_str(), 1);
  }
  void TearDown() override {
    tree = nullptr;
    tree_.reset();
  }
  static inline bool compiled = false;

 private:
  std::unique_ptr<FixtureTree> tree_;
};

[[maybe_unused]] const auto* const kSchemas = ::testing::AddGlobalTestEnvironment(new Schemas);

// Sets GNOME's banner switch in the memory backend, which every GSettings of this process reads.
void set_show_banners(bool on) {
  GSettingsSchemaSource* source = g_settings_schema_source_new_from_directory(
      Schemas::banners().c_str(), nullptr, FALSE, nullptr);
  ASSERT_NE(source, nullptr);
  GSettingsSchema* schema =
      g_settings_schema_source_lookup(source, "org.gnome.desktop.notifications", FALSE);
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_set_boolean(settings, "show-banners", on);
  g_object_unref(settings);
  g_settings_schema_unref(schema);
  g_settings_schema_source_unref(source);
}

template <class T>
std::string text(const std::optional<T>& v) {
  if (!v) return "null";
  std::ostringstream out;
  out << std::boolalpha << *v;
  return out.str();
}

// Every field, in the order of the command's answer.
std::string shown(const ComputerState& s) {
  return "onBattery=" + text(s.on_battery) + " batteryPercent=" + text(s.battery_percent) +
         " minutesToEmpty=" + text(s.minutes_to_empty) + " powerSaver=" + text(s.power_saver) +
         " banners=" + text(s.banners) + " cpuPressure=" + text(s.cpu_pressure) +
         " cpuUse=" + text(s.cpu_use);
}

class ComputerStateLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/bin/dbus-daemon", kPython}) {
      if (!g_file_test(tool, G_FILE_TEST_IS_EXECUTABLE)) GTEST_SKIP() << tool << " is missing";
    }
    if (!run({kPython, "-c", "import gi"})) GTEST_SKIP() << "python3-gi is missing";
    if (!Schemas::compiled) GTEST_SKIP() << "glib-compile-schemas is missing";
  }

  // Sources with the fixture buses, no desktop, no processor files, and a deadline so long that
  // every stand-in answers first: what a slow machine does never decides a field here.
  static ComputerSources sources_on(const Buses& buses) {
    ComputerSources s;
    s.system_bus = buses.system.address();
    s.session_bus = buses.session.address();
    s.pressure_file = "/nonexistent/pressure";
    s.loadavg_file = "/nonexistent/loadavg";
    s.schema_dir = Schemas::banners();
    s.bus_deadline = std::chrono::seconds(10);
    return s;
  }
};

TEST_F(ComputerStateLinux, BatteryFromUPower) {
  const struct Case {
    std::vector<StandIn> services;
    const char* expected;
  } cases[] = {
      {{{"upower.py", "--percent", "12", "--on-battery", "--minutes", "25"}},
       "onBattery=true batteryPercent=12 minutesToEmpty=25 powerSaver=null banners=null "
       "cpuPressure=null cpuUse=null"},
      {{{"upower.py", "--percent", "12", "--on-battery"}},  // no estimate yet: TimeToEmpty 0
       "onBattery=true batteryPercent=12 minutesToEmpty=null powerSaver=null banners=null "
       "cpuPressure=null cpuUse=null"},
      {{{"upower.py", "--percent", "80", "--on-battery", "--minutes", "240"}},
       "onBattery=true batteryPercent=80 minutesToEmpty=240 powerSaver=null banners=null "
       "cpuPressure=null cpuUse=null"},
      {{{"upower.py", "--percent", "80", "--on-mains"}},
       "onBattery=false batteryPercent=80 minutesToEmpty=null powerSaver=null banners=null "
       "cpuPressure=null cpuUse=null"},
      {{{"upower.py", "--percent", "12", "--on-mains"}},
       "onBattery=false batteryPercent=12 minutesToEmpty=null powerSaver=null banners=null "
       "cpuPressure=null cpuUse=null"},
      {{{"upower.py", "--no-battery"}},
       "onBattery=false batteryPercent=null minutesToEmpty=null powerSaver=null banners=null "
       "cpuPressure=null cpuUse=null"},
      {{},
       "onBattery=null batteryPercent=null minutesToEmpty=null powerSaver=null banners=null "
       "cpuPressure=null cpuUse=null"},
  };
  for (const Case& c : cases) {
    Buses buses;
    const std::string what = c.services.empty() ? "no UPower" : described(c.services[0]);
    ASSERT_TRUE(buses.start(c.services)) << what;
    EXPECT_EQ(shown(read_computer_state(sources_on(buses))), c.expected) << what;
  }
}

TEST_F(ComputerStateLinux, PowerSaverFromEitherPowerProfileService) {
  const struct Case {
    const char* what;
    std::vector<StandIn> services;
    std::optional<bool> expected;
  } cases[] = {
      {"today's name, power saver", {{"power_profiles.py", "power-saver"}}, true},
      {"today's name, balanced", {{"power_profiles.py", "balanced"}}, false},
      {"the older name, power saver", {{"power_profiles.py", "power-saver", "--old-name"}}, true},
      {"the older name, balanced", {{"power_profiles.py", "balanced", "--old-name"}}, false},
      {"balanced, held back on a lap",
       {{"power_profiles.py", "balanced", "--degraded", "lap-detected"}},
       true},
      {"both names: today's wins",
       {{"power_profiles.py", "balanced"}, {"power_profiles.py", "power-saver", "--old-name"}},
       false},
      {"no daemon", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    Buses buses;
    ASSERT_TRUE(buses.start(c.services)) << c.what;
    const ComputerState s = read_computer_state(sources_on(buses));
    EXPECT_EQ(s.power_saver, c.expected) << c.what;
    EXPECT_FALSE(s.on_battery || s.battery_percent || s.banners) << c.what << ": " << shown(s);
  }
}

TEST_F(ComputerStateLinux, BannersFromGnomesSettingOrTheNotificationServer) {
  enum class Schema { kInstalled, kWithoutBanners, kMissing };
  const struct Case {
    const char* desktop;
    bool show_banners;
    Schema schema;
    std::vector<StandIn> services;
    std::optional<bool> expected;
  } cases[] = {
      // KDE Plasma's server offers Inhibited; GNOME's setting means nothing there
      {"KDE", false, Schema::kInstalled, {{"notifications.py", "--inhibited", "false"}}, true},
      {"KDE", true, Schema::kInstalled, {{"notifications.py", "--inhibited", "true"}}, false},
      {"KDE", false, Schema::kInstalled, {{"notifications.py"}}, std::nullopt},
      {"KDE", true, Schema::kInstalled, {}, std::nullopt},
      {"XFCE", false, Schema::kInstalled, {{"notifications.py", "--inhibited", "false"}}, true},
      {"", true, Schema::kInstalled, {}, std::nullopt},
      // GNOME Shell's server has no Inhibited; its setting says
      {"GNOME", true, Schema::kInstalled, {{"notifications.py"}}, true},
      {"GNOME", false, Schema::kInstalled, {{"notifications.py"}}, false},
      {"ubuntu:GNOME", false, Schema::kInstalled, {}, false},
      {"GNOME", true, Schema::kInstalled, {{"notifications.py", "--inhibited", "true"}}, false},
      // GNOME without the schema or its key: the server alone
      {"GNOME", false, Schema::kMissing, {{"notifications.py", "--inhibited", "false"}}, true},
      {"GNOME", false, Schema::kMissing, {{"notifications.py"}}, std::nullopt},
      {"GNOME", false, Schema::kWithoutBanners, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string what = std::string("\"") + c.desktop + "\" show-banners " +
                             (c.show_banners ? "true" : "false") + " schema " +
                             std::to_string(static_cast<int>(c.schema)) + " " +
                             (c.services.empty() ? "no server" : described(c.services[0]));
    set_show_banners(c.show_banners);
    Buses buses;
    ASSERT_TRUE(buses.start(c.services)) << what;
    ComputerSources sources = sources_on(buses);
    sources.current_desktop = c.desktop;
    sources.schema_dir = c.schema == Schema::kInstalled        ? Schemas::banners()
                         : c.schema == Schema::kWithoutBanners ? Schemas::without_banners()
                                                               : Schemas::none();
    const ComputerState s = read_computer_state(sources);
    EXPECT_EQ(s.banners, c.expected) << what;
    EXPECT_FALSE(s.on_battery || s.power_saver) << what << ": " << shown(s);
  }
}

TEST_F(ComputerStateLinux, ProcessorFromPressureElseTheLoadAverage) {
  FixtureTree tree;
  const auto pressure = tree.root() / "pressure";
  const auto loadavg = tree.root() / "loadavg";
  const char* kBusy =
      "some avg10=72.50 avg60=30.00 avg300=8.00 total=99\n"
      "full avg10=10.00 avg60=2.00 avg300=1.00 total=9\n";
  const struct Case {
    const char* what;
    std::optional<std::string> pressure, loadavg;
    const char* expected;
  } cases[] = {
      {"pressure", kBusy, "3.00 1.00 0.50 2/100 77\n", "cpuPressure=72.5 cpuUse=null"},
      {"no pressure file", std::nullopt, "3.00 1.00 0.50 2/100 77\n", "cpuPressure=null cpuUse=75"},
      {"a pressure file without avg10", "some avg60=1.00\n", "1.00 1.00 0.50 2/100 77\n",
       "cpuPressure=null cpuUse=25"},
      {"pressure but no load average", kBusy, std::nullopt, "cpuPressure=72.5 cpuUse=null"},
      {"neither", std::nullopt, std::nullopt, "cpuPressure=null cpuUse=null"},
      {"an odd load average", std::nullopt, "x\n", "cpuPressure=null cpuUse=null"},
  };
  for (const Case& c : cases) {
    fs::remove(pressure);
    fs::remove(loadavg);
    if (c.pressure) tree.write("pressure", *c.pressure);
    if (c.loadavg) tree.write("loadavg", *c.loadavg);
    ComputerSources sources;  // no buses at all
    sources.pressure_file = pressure;
    sources.loadavg_file = loadavg;
    sources.online_cores = 4;
    const std::string s = shown(read_computer_state(sources));
    EXPECT_EQ(s.substr(s.find("cpuPressure")), c.expected) << c.what;
  }
}

// The host as the desktop starts it: both buses and the desktop come from the environment, and
// GNOME's schema from GLib's own search (GSETTINGS_SCHEMA_DIR here).
TEST_F(ComputerStateLinux, ThisSessionsBusesDesktopAndSchemasComeFromTheEnvironment) {
  Buses buses;
  ASSERT_TRUE(buses.start({{"upower.py", "--percent", "12", "--on-battery", "--minutes", "25"},
                           {"power_profiles.py", "power-saver", "--old-name"},
                           {"notifications.py"}}));
  set_show_banners(true);
  ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", buses.system.address());
  ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", buses.session.address());
  ScopedEnv desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
  ComputerSources sources = session_sources();      // what computer_state() reads
  sources.bus_deadline = std::chrono::seconds(10);  // as above: a loaded machine decides nothing
  const auto start = std::chrono::steady_clock::now();
  const ComputerState s = read_computer_state(sources);
  std::printf("the probe answered in %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count()));
  EXPECT_EQ(s.on_battery, true);
  EXPECT_EQ(s.battery_percent, 12.0);
  EXPECT_EQ(s.minutes_to_empty, 25);
  EXPECT_EQ(s.power_saver, true);
  EXPECT_EQ(s.banners, true);
  EXPECT_TRUE(s.cpu_pressure || s.cpu_use) << "this machine has /proc/loadavg";
  EXPECT_FALSE(s.cpu_pressure && s.cpu_use) << "the load average only stands in for pressure";
}

long open_files() {
  long n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// GLib's threads let go of a closed connection's last pieces a moment after the answer (and of a
// refused one's socket, which may be the warm-up's, so the count can also fall below).
bool files_back_to(long n) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (open_files() > n) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Missing buses, and services that take every question and never answer: the fields they would
// give stay unknown, the others still come, and nothing is left open.
TEST_F(ComputerStateLinux, MissingOrHungServicesLeaveTheirFieldsUnknownInTime) {
  const struct Case {
    const char* what;
    bool buses;
    std::vector<StandIn> services;
    std::chrono::milliseconds deadline;
    const char* expected;
  } cases[] = {
      {"no bus at all",
       false,
       {},
       ComputerSources{}.bus_deadline,
       "onBattery=null batteryPercent=null minutesToEmpty=null powerSaver=null banners=null"},
      {"empty buses",
       true,
       {},
       ComputerSources{}.bus_deadline,
       "onBattery=null batteryPercent=null minutesToEmpty=null powerSaver=null banners=null"},
      {"every service hung",
       true,
       {{"upower.py", "--hang"}, {"notifications.py", "--hang"}},
       ComputerSources{}.bus_deadline,
       "onBattery=null batteryPercent=null minutesToEmpty=null powerSaver=null banners=null"},
      // A deadline long enough for the prompt one on a loaded machine, as above.
      {"hung UPower and server beside a prompt power profile daemon",
       true,
       {{"upower.py", "--hang"},
        {"notifications.py", "--hang"},
        {"power_profiles.py", "power-saver"}},
       std::chrono::milliseconds(1500),
       "onBattery=null batteryPercent=null minutesToEmpty=null powerSaver=true banners=null"},
  };
  FixtureTree tree;
  for (const Case& c : cases) {
    std::unique_ptr<Buses> buses;
    ComputerSources sources;
    if (c.buses) {
      buses = std::make_unique<Buses>();
      ASSERT_TRUE(buses->start(c.services)) << c.what;
      sources = sources_on(*buses);
    } else {
      sources.system_bus = "unix:path=" + (tree.root() / "no-system-bus").string();
      sources.session_bus = "unix:path=" + (tree.root() / "no-session-bus").string();
    }
    sources.current_desktop = "KDE";
    sources.bus_deadline = c.deadline;
    read_computer_state(sources);  // GLib's own threads and wake-ups start once, on first use
    const long files = open_files();
    const auto start = std::chrono::steady_clock::now();
    const std::string s = shown(read_computer_state(sources));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(s.substr(0, s.find(" cpuPressure")), c.expected) << c.what;
    // The deadline bounds the wait; the margin is for a loaded machine, not a target.
    EXPECT_LT(took, c.deadline + std::chrono::seconds(2)) << c.what;
    EXPECT_TRUE(files_back_to(files)) << c.what << ": a connection was left open";
  }
}

}  // namespace
}  // namespace onvela::probes
