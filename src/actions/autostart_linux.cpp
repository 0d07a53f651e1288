// Launch at login on Linux: an XDG autostart entry whose Exec holds the quoted executable path.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "actions/actions_linux.h"
#include "common/text.h"
#include "store/files.h"

namespace onvela::actions {
namespace fs = std::filesystem;
namespace {

// Switches launch at login by writing or removing one desktop entry file, and reads that file back
// to tell whether it is on. The executable's path is checked as UTF-8, escaped twice for the Exec
// line and written with the rest of the entry in one replacement. System failures from either
// change end up as the same error text with the errno message inside.
Error change_failed(int err) {
  return Error{"Could not change the login item (" + std::generic_category().message(err) + ")"};
}

std::string trim_ascii(std::string_view s) {
  const auto begin = s.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const auto end = s.find_last_not_of(" \t\r");
  // For a line holding just "\r", begin is 0 and end is npos, so the length npos - 0 + 1 wraps to
  // 0 and the result is empty.
  return std::string(s.substr(begin, end - begin + 1));
}

}  // namespace

fs::path autostart_entry_path() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (config && config[0] == '/') {  // the base directory rules ignore relative values
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* pw = ::getpwuid(::getuid());
      home = pw ? pw->pw_dir : "/";
    }
    base = fs::path(home) / ".config";
  }
  return base / "autostart" / "Onvela.desktop";
}

std::string desktop_exec_value(std::string_view exe) {
  // Exec level: one double-quoted argument; ", `, $ and \ escaped, % doubled (field codes).
  std::string quoted = "\"";
  // For example, /opt/a$b%c becomes "/opt/a\$b%%c" here, quotes included.
  for (const char c : exe) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // String level, undone by the desktop-file reader before the Exec rules apply.
  std::string value;
  // The backslashes added above are doubled in turn, so \$ is stored as \\$ and a backslash in the
  // path itself ends up as four. A raw newline would end the Exec line early, hence \n.
  for (const char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

Status write_autostart_entry(const fs::path& file, std::string_view exe) {
  // Lossy decoding changes invalid bytes, so any difference means the path could not be stored
  // unaltered in the entry.
  if (decode_utf8_lossy(exe) != exe) {
    return Error{"Could not change the login item (the program's path is not valid UTF-8)"};
  }
  const std::string entry =
      "[Desktop Entry]\nType=Application\nName=Onvela\nExec=" + desktop_exec_value(exe) +
      "\nTerminal=false\n";
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return change_failed(ec.value());
  // Mode 0644, as desktop entries have.
  if (const int err = files::replace_file(file, entry, files::FileMode::kReadableByAll)) {
    return change_failed(err);
  }
  return ok_status();
}

Status remove_autostart_entry(const fs::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return change_failed(errno);
  return ok_status();
}

bool autostart_entry_enabled(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  bool in_main_group = false, any = false;
  while (std::getline(in, line)) {
    any = true;
    const auto text = trim_ascii(line);
    // Each header line decides anew, so Hidden=true under a later group such as [Desktop Action x]
    // does not count.
    if (!text.empty() && text.front() == '[') in_main_group = text == "[Desktop Entry]";
    const auto eq = text.find('=');
    if (!in_main_group || eq == std::string::npos) continue;
    if (trim_ascii(text.substr(0, eq)) == "Hidden" && trim_ascii(text.substr(eq + 1)) == "true") {
      return false;
    }
  }
  return any;
}

}  // namespace onvela::actions
