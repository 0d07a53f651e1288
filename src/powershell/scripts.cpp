// Script texts, kept byte for byte; each line is its own literal so the line breaks stay visible.
#include "powershell/scripts.h"

namespace onvela::powershell {

// Holds the fixed script texts and builds the one script that depends on a path. Each query
// answers through a short printed text, not an exit code, so the words printed here and the code
// that reads them in probes/answers.cpp must change together. In the network script errors are
// silenced: with a route but no adapter found, both fields format as empty and the line is "|",
// which read_network_line turns into "other" and "Network". The login item scripts share one
// registry key and value name, and a path enters a script only through escape_single_quoted.
const std::string_view kNetworkScript =
    R"ps($ErrorActionPreference='SilentlyContinue')ps"
    "\n"
    R"ps($r = Get-NetRoute -DestinationPrefix '0.0.0.0/0' | Sort-Object RouteMetric | Select-Object -First 1)ps"
    "\n"
    R"ps(if (-not $r) { 'offline|'; exit })ps"
    "\n"
    R"ps($a = Get-NetAdapter -InterfaceIndex $r.InterfaceIndex)ps"
    "\n"
    R"ps('{0}|{1}' -f $a.PhysicalMediaType, $a.InterfaceAlias)ps";

// Whether any application holds a capability now: one of its consent store entries, per user or
// per machine, was started and has not stopped. The camera's text is kept byte for byte; the
// microphone's differs only in the capability's key.
#define ONVELA_CONSENT_IN_USE_SCRIPT(capability)                                                              \
  R"ps($ErrorActionPreference='SilentlyContinue')ps"                                                          \
  "\n"                                                                                                        \
  R"ps($roots = @()ps"                                                                                        \
  "\n"                                                                                                        \
  R"ps( 'HKCU:\SOFTWARE\Microsoft\Windows\CurrentVersion\CapabilityAccessManager\ConsentStore\)ps" capability \
  R"ps(',)ps"                                                                                                 \
  "\n"                                                                                                        \
  R"ps( 'HKLM:\SOFTWARE\Microsoft\Windows\CurrentVersion\CapabilityAccessManager\ConsentStore\)ps" capability \
  R"ps('))ps"                                                                                                 \
  "\n"                                                                                                        \
  R"ps($inuse=$false)ps"                                                                                      \
  "\n"                                                                                                        \
  R"ps(foreach($root in $roots){)ps"                                                                          \
  "\n"                                                                                                        \
  R"ps(  Get-ChildItem -Path $root -Recurse | ForEach-Object {)ps"                                            \
  "\n"                                                                                                        \
  R"ps(    $p = Get-ItemProperty -Path $_.PSPath -Name LastUsedTimeStop)ps"                                   \
  "\n"                                                                                                        \
  R"ps(    if ($p -and $p.LastUsedTimeStop -eq 0) { $inuse=$true })ps"                                        \
  "\n"                                                                                                        \
  R"ps(  })ps"                                                                                                \
  "\n"                                                                                                        \
  R"ps(})ps"                                                                                                  \
  "\n"                                                                                                        \
  R"ps(if($inuse){'1'}else{'0'})ps"

// The macro joins its argument to the neighbouring literals, so it must be a string literal, not a
// variable. Here both paths end in ConsentStore\webcam. Subkeys are searched at every depth, and
// one without LastUsedTimeStop yields no $p and is passed over.
const std::string_view kCameraScript = ONVELA_CONSENT_IN_USE_SCRIPT("webcam");

// One match under either root is enough for '1'; a root that does not exist adds no entries, so
// with no match at all the answer is '0'.
const std::string_view kMicrophoneScript = ONVELA_CONSENT_IN_USE_SCRIPT("microphone");

#undef ONVELA_CONSENT_IN_USE_SCRIPT

// The key and the name 'Onvela' must stay the same as in the query and write scripts, or this
// would leave the stored item behind.
const std::string_view kLoginItemRemoveScript =
    R"ps(Remove-ItemProperty -Path 'HKCU:\Software\Microsoft\Windows\CurrentVersion\Run' -Name 'Onvela' -ErrorAction SilentlyContinue)ps";

// A missing value makes $v null and an empty one makes it an empty string; PowerShell treats both
// as false, so both print '0'.
const std::string_view kLoginItemQueryScript =
    R"ps($v=(Get-ItemProperty -Path 'HKCU:\Software\Microsoft\Windows\CurrentVersion\Run' -Name 'Onvela' -ErrorAction SilentlyContinue).Onvela; if($v){'1'}else{'0'})ps";

namespace {

// UTF-8 forms of the single-quote characters PowerShell honours besides the apostrophe.
constexpr std::string_view kCurlyQuotes[] = {"\u2018", "\u2019", "\u201A", "\u201B"};

}  // namespace

// Works on bytes and adds no enclosing quotes. An apostrophe is one byte, so It's becomes It''s;
// each curly quote is three bytes in UTF-8 and is written twice as a whole. Bytes that match
// neither are copied one by one, which leaves other multi-byte characters intact.
std::string escape_single_quoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  // The header has no increment because the step differs: one byte for an apostrophe or plain
  // byte, three for a curly quote.
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\'') {
      out += "''";
      ++i;
      continue;
    }
    bool curly = false;
    for (const auto q : kCurlyQuotes) {
      if (s.substr(i, q.size()) == q) {
        out.append(q).append(q);
        i += q.size();
        // The break leaves only the inner loop. Without this flag the byte after the quote would
        // be copied unchecked, even when the text had already ended.
        curly = true;
        break;
      }
    }
    if (!curly) out += s[i++];
  }
  return out;
}

// For C:\It's\a.exe the script ends in -Value '"C:\It''s\a.exe"'. The double quotes are part of
// the stored value, so a path with spaces still reads as one program at login. On the way to the
// child, quote_windows_argument escapes them, or they would be lost from the script.
std::string login_item_write_script(std::string_view exe_path) {
  std::string script =
      R"ps(Set-ItemProperty -Path 'HKCU:\Software\Microsoft\Windows\CurrentVersion\Run' -Name 'Onvela' -Value '")ps";
  script += escape_single_quoted(exe_path);
  script += R"ps("')ps";
  return script;
}

}  // namespace onvela::powershell
