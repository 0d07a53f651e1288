// The running executable's path on Linux.
#include <filesystem>
#include <system_error>

#include "common/exe_path.h"

namespace onvela {
namespace fs = std::filesystem;

std::string live_executable_path(std::string link) {
  constexpr std::string_view kDeleted = " (deleted)";
  // The exists check protects a file whose real name ends that way: "/opt/app (deleted)" becomes
  // "/opt/app" only when nothing is found at the longer path.
  if (link.ends_with(kDeleted) && !fs::exists(link)) link.resize(link.size() - kDeleted.size());
  return link;
}

Result<std::string> executable_path() {
  std::error_code ec;
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{ec.message()};
  return live_executable_path(exe.string());
}

}  // namespace onvela
