// Reading the scripts' output, the pane map and the address rules.
#include "probes/answers.h"

#include <gtest/gtest.h>

#include "actions/links.h"

namespace onvela::probes {
using namespace actions;
using namespace powershell;
namespace {

// The line is split at its first '|', so "Unspecified|Team|A" keeps the label "Team|A". Case is
// ignored and Unicode blanks such as U+00A0 are trimmed too. Order decides when several keywords
// match: "Native 802.11|Office VPN" is wifi, yet "802.3|OpenVPN TAP-Windows6" is vpn. An empty
// label becomes "Network", and an offline line drops whatever label it has.
TEST(NetworkLine, ClassifiesByTheOrderedKeywordTable) {
  struct Case {
    std::string line, kind, label;
  } cases[] = {
      {"", "other", "Network"},
      {"offline|", "offline", "Offline"},
      {"Native 802.11|Wi-Fi", "wifi", "Wi-Fi"},
      {"802.3|Ethernet 2", "ethernet", "Ethernet 2"},
      {"Unspecified|WireGuard Tunnel", "vpn", "WireGuard Tunnel"},
      {"Native 802.11|Office VPN", "wifi", "Office VPN"},
      {"802.3|OpenVPN TAP-Windows6", "vpn", "OpenVPN TAP-Windows6"},
      {"Unspecified|Cellular", "other", "Cellular"},
      {"|", "other", "Network"},
      {"802.3", "ethernet", "Network"},
      {"Unspecified|Team|A", "other", "Team|A"},
      {" NATIVE 802.11 | WLAN ", "wifi", "WLAN"},
      {"Offline|Ethernet", "offline", "Offline"},
      {"OFFLINE|", "offline", "Offline"},
      {"offline | x", "offline", "Offline"},
      {"|Home WiFi", "wifi", "Home WiFi"},
      {"|Wireless Network Connection", "wifi", "Wireless Network Connection"},
      {"|wireguard", "vpn", "wireguard"},
      {"Ethernet|Local", "ethernet", "Local"},
      {"|Ethernet 3", "ethernet", "Ethernet 3"},
      {"Unspecified|\xC2\xA0TUNNEL 1\xE3\x80\x80", "vpn", "TUNNEL 1"},
      {"802.3\xC2\x85|\xE2\x80\x82LAN", "ethernet", "LAN"},
      {"Native 802.11|Wi-Fi|x", "wifi", "Wi-Fi|x"},
  };
  for (const auto& c : cases) {
    const auto info = read_network_line(c.line);
    EXPECT_EQ(info.kind, c.kind) << c.line;
    EXPECT_EQ(info.label, c.label) << c.line;
  }
}

// A failed start gives the same result as an empty line, kind "other" with the label "Network",
// and its error text is not shown.
TEST(NetworkLine, AScriptThatDidNotStartReadsAsNoOutput) {
  const auto info = network_from_outcome(NotStarted{"No such file or directory"});
  EXPECT_EQ(info.kind, "other");
  EXPECT_EQ(info.label, "Network");
  // The exit code plays no part: the output is classified even though the script ended with 7.
  EXPECT_EQ(network_from_outcome(Finished{7, "802.3|Ethernet"}).kind, "ethernet");
}

// The text must be exactly "1". It is neither parsed as a number nor searched, so "01" and "11"
// are both false, and so is a script that never started.
TEST(PrintedOne, TrueOnlyForAFinishedOne) {
  EXPECT_TRUE(printed_one(Finished{0, "1"}));
  EXPECT_TRUE(printed_one(Finished{5, "1"}));  // the exit code is not looked at
  for (const auto* text : {"0", "", "11", "1 1", "true", "01"}) {
    EXPECT_FALSE(printed_one(Finished{0, text})) << text;
  }
  EXPECT_FALSE(printed_one(NotStarted{"missing"}));
}

// Here the exit code alone decides and the output is ignored, the reverse of printed_one. A
// non-zero code gives a fixed message, while a failed start passes on its own error.
TEST(LoginItemStatus, FollowsTheExitCode) {
  EXPECT_TRUE(login_item_status(Finished{0, "anything"}).ok());
  const auto failed = login_item_status(Finished{1, ""});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Could not change the login item");
  const auto missing = login_item_status(NotStarted{"The system cannot find the file specified."});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "The system cannot find the file specified.");
}

// Names are compared whole, with case and blanks counting, and anything unknown falls back to the
// general privacy page. The caller's text never becomes part of the target, so
// "privacy-webcam&calc" cannot add to it.
TEST(PaneMap, OnlyExactNamesPickAPage) {
  struct Case {
    std::string pane, target;
  } cases[] = {
      {"camera", "ms-settings:privacy-webcam"},
      {"microphone", "ms-settings:privacy-microphone"},
      {"notifications", "ms-settings:notifications"},
      {"mic", "ms-settings:privacy"},
      {"Notifications", "ms-settings:privacy"},
      {"notification", "ms-settings:privacy"},
      {"Camera", "ms-settings:privacy"},
      {"", "ms-settings:privacy"},
      {"camera ", "ms-settings:privacy"},
      {"privacy-webcam&calc", "ms-settings:privacy"},
  };
  for (const auto& c : cases) EXPECT_EQ(ms_settings_target(privacy_pane(c.pane)), c.target);
}

// The refusal has the same wording as the one check_external_url gives for an empty address.
TEST(ShellOpen, RefusesTheEmptyTargetBeforeTheShell) {
  const auto result = shell_open("");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "No URL to open");
}

TEST(ExternalUrl, OpensHttpAndHttpsOnly) {
  for (const auto* url : {"https://example.com/?ref=onvela&a=1&b=2", "http://localhost:8080/",
                          "HTTPS://EXAMPLE.COM", "Http://x"}) {
    EXPECT_TRUE(check_external_url(url).ok()) << url;
  }
  struct Case {
    std::string url, error;
  } refused[] = {
      {"", "No URL to open"},
      {"javascript:alert(1)", "Only http and https addresses can be opened"},
      {"file:///etc/passwd", "Only http and https addresses can be opened"},
      {"ms-settings:privacy", "Only http and https addresses can be opened"},
      {"onvela-custom://run", "Only http and https addresses can be opened"},
      {"httpx://example.com", "Only http and https addresses can be opened"},
      {" https://example.com", "Only http and https addresses can be opened"},
      {"example.com", "Only http and https addresses can be opened"},
      {"https://example.com/\nx", "That address holds characters that cannot be opened"},
      {"https://example.com/\x7f", "That address holds characters that cannot be opened"},
      {"https://example.com/" + std::string(kMaxUrlBytes, 'a'), "That address is too long to open"},
  };
  for (const auto& c : refused) {
    const auto result = check_external_url(c.url);
    ASSERT_FALSE(result.ok()) << c.url;
    EXPECT_EQ(result.error(), c.error) << c.url;
  }
}

}  // namespace
}  // namespace onvela::probes
