// Script texts byte for byte, the single-quote rule and the Windows command-line quoting.
#include "powershell/scripts.h"

#include <gtest/gtest.h>

#include "powershell/quoting.h"
#include "powershell/runner.h"

namespace onvela::powershell {
namespace {

// The script prints one line with '|' between the medium and the adapter's name, or "offline|"
// when there is no default route. The code that reads network lines depends on this form, so the
// two must change together.
TEST(Scripts, NetworkScriptIsExact) {
  const std::string_view expected = R"($ErrorActionPreference='SilentlyContinue'
$r = Get-NetRoute -DestinationPrefix '0.0.0.0/0' | Sort-Object RouteMetric | Select-Object -First 1
if (-not $r) { 'offline|'; exit }
$a = Get-NetAdapter -InterfaceIndex $r.InterfaceIndex
'{0}|{1}' -f $a.PhysicalMediaType, $a.InterfaceAlias)";
  EXPECT_EQ(kNetworkScript, expected);
  // The length is checked separately, so an edit made alike to the script and to the copy above
  // still fails.
  EXPECT_EQ(kNetworkScript.size(), 282u);
}

// The script prints '1' as soon as one entry under either root has a LastUsedTimeStop of 0, and
// '0' otherwise, so its whole answer is a single character.
TEST(Scripts, CameraScriptIsExact) {
  const std::string_view expected = R"($ErrorActionPreference='SilentlyContinue'
$roots = @(
 'HKCU:\SOFTWARE\Microsoft\Windows\CurrentVersion\CapabilityAccessManager\ConsentStore\webcam',
 'HKLM:\SOFTWARE\Microsoft\Windows\CurrentVersion\CapabilityAccessManager\ConsentStore\webcam')
$inuse=$false
foreach($root in $roots){
  Get-ChildItem -Path $root -Recurse | ForEach-Object {
    $p = Get-ItemProperty -Path $_.PSPath -Name LastUsedTimeStop
    if ($p -and $p.LastUsedTimeStop -eq 0) { $inuse=$true }
  }
}
if($inuse){'1'}else{'0'})";
  EXPECT_EQ(kCameraScript, expected);
  EXPECT_EQ(kCameraScript.size(), 497u);
  EXPECT_EQ(kCameraScript.find('\r'), std::string_view::npos);
}

// Both scripts silence errors, so a missing value is no failure: removing it does nothing, and the
// query leaves $v empty and prints '0'.
TEST(Scripts, LoginItemScriptsAreExact) {
  EXPECT_EQ(kLoginItemRemoveScript,
            "Remove-ItemProperty -Path 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Run' "
            "-Name 'Onvela' -ErrorAction SilentlyContinue");
  EXPECT_EQ(kLoginItemQueryScript,
            "$v=(Get-ItemProperty -Path 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Run' "
            "-Name 'Onvela' -ErrorAction SilentlyContinue).Onvela; if($v){'1'}else{'0'}");
}

// The path sits in double quotes inside a single-quoted PowerShell string. PowerShell also takes
// U+2018 to U+201B as single quotes, so each of them is doubled like the plain one, or it would
// end the string early. Curly double quotes, $ and backticks have no meaning there and stay as
// they are.
TEST(Scripts, LoginItemWriteSplicesTheEscapedPath) {
  const std::string prefix =
      "Set-ItemProperty -Path 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Run' "
      "-Name 'Onvela' -Value '\"";
  struct Case {
    std::string path, spliced;
  } cases[] = {
      {"C:\\Users\\O'Neil\\Tools\\checker.exe", "C:\\Users\\O''Neil\\Tools\\checker.exe"},
      {"C:\\Users\\O\u2019Neil\\checker.exe", "C:\\Users\\O\u2019\u2019Neil\\checker.exe"},
      {"C:\\\u2018a\u201Ab\u201B'\\x.exe", "C:\\\u2018\u2018a\u201A\u201Ab\u201B\u201B''\\x.exe"},
      {"C:\\Program Files\\Onvela\\onvela.exe", "C:\\Program Files\\Onvela\\onvela.exe"},
      {"C:\\\u201Cq\u201D\\$x`.exe", "C:\\\u201Cq\u201D\\$x`.exe"},  // double quotes stay
  };
  for (const auto& c : cases) {
    EXPECT_EQ(login_item_write_script(c.path), prefix + c.spliced + "\"'") << c.path;
  }
}

// The Windows rules that CommandLineToArgvW and the C runtime apply, for round trips.
std::vector<std::string> parse_windows_arguments(std::string_view line) {
  std::vector<std::string> args;
  // Without a blank this is npos, so the loop is skipped and the result is empty.
  size_t i = line.find_first_of(" \t");  // the program name carries no escapes
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      size_t slashes = 0;
      while (i < line.size() && line[i] == '\\') ++slashes, ++i;
      // Backslashes are special only before a quote. An even run gives half as many and the quote
      // opens or closes quoting; an odd run gives half, rounded down, and a literal quote. Three
      // and a quote thus give one backslash and a quote.
      if (i < line.size() && line[i] == '"') {
        arg.append(slashes / 2, '\\');
        if (slashes % 2) {
          arg += '"';
          ++i;
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          // Inside quotes, a doubled quote stands for one literal quote and quoting goes on.
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.append(slashes, '\\');
        if (slashes == 0 && i < line.size()) arg += line[i++];
      }
    }
    args.push_back(arg);
  }
  return args;
}

// Only an empty argument, a space or a tab brings in surrounding quotes; a newline does not.
// Backslashes are doubled only where a quote follows, including the closing one: "C:\My Dir\" gets
// its last backslash doubled, while "end\\" has no closing quote and stays unchanged.
TEST(Quoting, QuotesOnlyWhatTheRulesNeed) {
  struct Case {
    std::string arg, quoted;
  } cases[] = {
      {"", "\"\""},
      {"-NoProfile", "-NoProfile"},
      {"a b", "\"a b\""},
      {"a\tb", "\"a\tb\""},
      {"a\"b", "a\\\"b"},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir\\file", "C:\\dir\\file"},
      {"a\\\"b", "a\\\\\\\"b"},
      {"C:\\My Dir\\", "\"C:\\My Dir\\\\\""},
      {"end\\\\", "end\\\\"},
      {"two\nlines", "two\nlines"},
      {"'quoted' \\\\\"", "\"'quoted' \\\\\\\\\\\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_windows_argument(c.arg), c.quoted) << c.arg;
}

// Each sample goes in as the script argument, and the parser above must recover the full argument
// list. Most samples pair blanks, quotes and backslashes at the ends, where a wrong backslash
// count would join or split arguments.
TEST(Quoting, EveryArgumentSurvivesTheRoundTrip) {
  const std::vector<std::string> samples = {
      "",
      " ",
      "a b",
      "\t",
      "\"",
      "\\",
      "\\\\",
      "a\\",
      "a b\\",
      "a b\\\\",
      "\\\"",
      "\"\"",
      "x\\\\\"y z",
      "line one\nline two",
      std::string(kNetworkScript),
      std::string(kCameraScript),
      login_item_write_script("C:\\Users\\O'Neil\\My \"Tools\"\\checker.exe"),
  };
  for (const auto& s : samples) {
    const auto args = powershell_arguments(s);
    const auto line = windows_command_line("powershell", args);
    // rfind with position 0 tests for a prefix: the program name and the three switches must
    // appear without quotes.
    EXPECT_EQ(line.rfind("powershell -NoProfile -NonInteractive -Command ", 0), 0u);
    EXPECT_EQ(parse_windows_arguments(line), args) << line;
  }
}

}  // namespace
}  // namespace onvela::powershell
