// Windows argument quoting, so that each argument reaches the child unchanged.
#include "powershell/quoting.h"

namespace onvela::powershell {

// Joins a program and its arguments into one command line, holding back each run of backslashes
// until the next character shows whether it must be doubled.
std::string quote_windows_argument(std::string_view arg) {
  const bool enclose = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
  std::string out;
  out.reserve(arg.size() + 2);
  if (enclose) out += '"';
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Two waiting backslashes give 2 * 2 + 1 = 5: four read back as two, and the fifth escapes
      // the quote.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out += c;
    backslashes = 0;
  }
  if (enclose) {
    // Left single, a trailing backslash would escape the closing quote.
    out.append(backslashes * 2, '\\');
    out += '"';
  } else {
    out.append(backslashes, '\\');
  }
  return out;
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
  std::string line(program);
  for (const auto& arg : args) {
    line += ' ';
    line += quote_windows_argument(arg);
  }
  return line;
}

}  // namespace onvela::powershell
