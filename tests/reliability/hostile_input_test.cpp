// Hostile page input at the host, through the real dispatch: the real address rule of
// open_external_url, the real store facility and the real tray state table behind set_tray_state.
// Every call is refused or handled safely, and nothing appears outside the data directory.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/call.h"
#include "test_support.h"
#include "tray/tray_state.h"

namespace onvela {
namespace {

namespace fs = std::filesystem;

// 1 << 20 is 1,048,576 bytes. The same text serves below as an address, a store path, a tray
// state, a store key and a stored value.
const std::string kMegabyte(1 << 20, 'x');

// Records what reaches the native tray icon.
class RecordingIcon final : public tray::TrayIconPort {
 public:
  std::vector<std::string> tooltips;
  Status set_image(tray::TrayImage) override { return ok_status(); }
  Status set_tooltip(std::string_view tooltip) override {
    // The view is copied into a string of its own, because its text need not outlive this call.
    tooltips.emplace_back(tooltip);
    return ok_status();
  }
  Status set_join_item(std::string_view) override { return ok_status(); }
};

// The host as main.cpp wires it, minus the window and the hotkey.
class TrayOnlyHost final : public HostFacilities {
 public:
  RecordingIcon icon;
  WindowPort* main_window() override { return nullptr; }
  Status set_tray_state(const std::string& state) override {
    // Passes a real icon to the real state table, so what a test reads in `icon.tooltips` is what
    // the table chose.
    return tray::set_tray_state(&icon, state);
  }
  void set_global_shortcut(const std::optional<std::string>&,
                           std::function<void(Status)> done) override {
    // Reports success before returning, so a caller waiting on `done` needs no event loop.
    done(ok_status());
  }
};

// Lists files and directories alike, relative to `root`. The iterator promises no order, so the
// sort is what makes the result comparable with a fixed list.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    out.push_back(fs::relative(e.path(), root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

class HostileInput : public ::testing::Test {
 protected:
  testing::TempDir root;  // holds only data/; anything else escaped the data directory
  // Members are built in the order they are declared: the path needs `root`, the store needs the
  // path, and the dispatcher needs the host and the store. They are destroyed in reverse, so the
  // directory is removed last. Keep this order when adding a member.
  fs::path data = root.path() / "data";
  TrayOnlyHost host;
  KvStore store{data};
  Dispatcher dispatcher{host, store};  // the real probes: refused addresses never reach the shell

  std::string refusal(const char* cmd, const Json& args) {
    const Reply reply = testing::dispatch_now(dispatcher, cmd, args);
    // An accepted call comes back as text that matches no expected error, so the comparison fails
    // and shows what the call returned.
    if (reply) return "accepted: " + reply.value().dump();
    return reply.error();
  }
};

TEST_F(HostileInput, ExternalUrlsOtherThanWebAddressesAreRefusedBeforeAnythingOpens) {
  const std::string only_web = "Only http and https addresses can be opened";
  // The address with a NUL gives its length, 22: twenty characters up to the slash, the NUL and
  // the `x`. Without the length the string would end at the NUL and become a plain web address.
  const std::pair<std::string, std::string> cases[] = {
      {"javascript:alert(document.cookie)", only_web},
      {"JaVaScRiPt:alert(1)", only_web},
      {"file:///etc/passwd", only_web},
      {"onvela://app/index.html", only_web},
      {"x-custom-handler://run?cmd=rm", only_web},
      {"ms-settings:privacy", only_web},
      {"data:text/html,<script>alert(1)</script>", only_web},
      {"https://example.com/\r\nx", "That address holds characters that cannot be opened"},
      {std::string("https://example.com/\0x", 22),
       "That address holds characters that cannot be opened"},
      {"https://example.com/?q=" + kMegabyte, "That address is too long to open"},
      {kMegabyte, "That address is too long to open"},
  };
  for (const auto& [url, error] : cases) {
    // Cut to 60 characters so that a failure does not print a megabyte.
    EXPECT_EQ(refusal("open_external_url", {{"url", url}}), error) << url.substr(0, 60);
  }
}

TEST_F(HostileInput, StorePathsStayInsideTheDataDirectory) {
  const std::string outside = "store path must be relative to the app data directory";
  const std::string dots = "store path may not contain `..`";
  // The NUL case also gives its length: 13 for the file name, 1 for the NUL and 12 for the rest
  // make 26. It holds `..` too, yet the NUL error is the one expected, so that rule must win over
  // the one about dots.
  const std::pair<std::string, std::string> cases[] = {
      {"../settings.json", dots},
      {"../../../../tmp/escape.json", dots},
      {"sub/../../escape.json", dots},
      {"./../escape.json", dots},
      {"..", dots},
      {(root.path() / "escape.json").string(), outside},
      {"/etc/passwd", outside},
      {"//etc/passwd", outside},
      {std::string("settings.json\0../../escape", 26), "store path contains a NUL byte"},
      {std::string("\0", 1), "store path contains a NUL byte"},
      {"", "store path is empty"},
  };
  for (const auto& [path, error] : cases) {
    const Json args = {{"path", path},
                       {"options", {{"autoSave", true}, {"defaults", Json::object()}}}};
    EXPECT_EQ(refusal("store.load", args), error) << path;
  }
  // A path the rule accepts but the system cannot hold fails cleanly.
  const Reply long_name = testing::dispatch_now(dispatcher, "store.load", {{"path", kMegabyte}});
  // Must stop the test here, since the next line reads an error that exists only after a failure.
  ASSERT_FALSE(long_name.ok());
  EXPECT_NE(long_name.error().find("File name too long"), std::string::npos) << long_name.error();

  // Accepted paths, however odd, land inside the data directory when saved.
  for (const char* path : {"sub/./deep/s.json", "..hidden", "a..b.json", "back\\..\\slash.json"}) {
    // Two dots are refused only as a whole path component, so `..hidden` and `a..b.json` pass. A
    // backslash is an ordinary character in a POSIX file name, which makes `back\..\slash.json`
    // one file and not a climb out of a folder.
    const Reply rid = testing::dispatch_now(dispatcher, "store.load", {{"path", path}});
    ASSERT_TRUE(rid.ok()) << path << ": " << rid.error();
    ASSERT_TRUE(testing::dispatch_now(dispatcher, "store.set",
                                      {{"rid", rid.value()}, {"key", "k"}, {"value", 1}}));
    // Saves explicitly, so the file is on disk before the tree is listed.
    ASSERT_TRUE(testing::dispatch_now(dispatcher, "store.save", {{"rid", rid.value()}})) << path;
  }
  // Lists from `root`, one level above the data directory, so an escaped file would show up as an
  // extra entry. The `.` in `sub/./deep` has vanished, and the refused paths above have left
  // nothing behind.
  EXPECT_EQ(tree(root.path()), (std::vector<std::string>{"data", "data/..hidden", "data/a..b.json",
                                                         "data/back\\..\\slash.json", "data/sub",
                                                         "data/sub/deep", "data/sub/deep/s.json"}));
}

TEST_F(HostileInput, AHugeOrOddTrayStateShowsTheNeutralLook) {
  // The second state gives its length, 14: `ready`, the NUL and eight more characters. Cut at the
  // NUL it would read as `ready` and get that tooltip, so the neutral look proves the whole text
  // was compared.
  for (const std::string& state :
       {kMegabyte, std::string("ready\0<script>", 14), std::string("\xff\xfe not UTF-8")}) {
    ASSERT_TRUE(testing::dispatch_now(dispatcher, "set_tray_state", {{"state", state}}).ok());
  }
  // A known state at the end shows that the odd ones did not leave the tray stuck on the neutral
  // look.
  ASSERT_TRUE(testing::dispatch_now(dispatcher, "set_tray_state", {{"state", "ready"}}).ok());
  EXPECT_EQ(host.icon.tooltips,
            (std::vector<std::string>{"Onvela: pre-call readiness", "Onvela: pre-call readiness",
                                      "Onvela: pre-call readiness", "Onvela: you're ready"}));
}

TEST_F(HostileInput, HugeStoreValuesRoundTripAndInvalidTextIsReplacedNotRefused) {
  const Reply rid = testing::dispatch_now(dispatcher, "store.load", {{"path", "settings.json"}});
  ASSERT_TRUE(rid.ok()) << rid.error();
  // Neither 0xFF nor 0xFE can occur in valid UTF-8, so each byte is replaced separately. Two bytes
  // go in and six come back, EF BF BD twice.
  const Json value = {{"blob", kMegabyte}, {"bad", std::string("\xff\xfe", 2)}};
  ASSERT_TRUE(testing::dispatch_now(dispatcher, "store.set",
                                    {{"rid", rid.value()}, {"key", kMegabyte}, {"value", value}}));
  const Reply saved = testing::dispatch_now(dispatcher, "store.save", {{"rid", rid.value()}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  // Reads the file directly and not through the store, so the check covers what was written and
  // not a value still held in memory.
  std::ifstream in(data / "settings.json", std::ios::binary);
  const Json on_disk = Json::parse(in);
  EXPECT_EQ(on_disk[kMegabyte]["blob"], kMegabyte);
  EXPECT_EQ(on_disk[kMegabyte]["bad"], "\xEF\xBF\xBD\xEF\xBF\xBD");  // two U+FFFD
}

}  // namespace
}  // namespace onvela
