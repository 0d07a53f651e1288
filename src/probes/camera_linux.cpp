// camera_in_use on Linux: a /dev/video* node open in a process outside our own process tree.
#include <charconv>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "probes/probes_linux.h"

namespace onvela::probes {
namespace fs = std::filesystem;
namespace {

// The whole name must be a positive number: "1234" passes, "self", "12a" and "0" do not. `pid` may
// be overwritten even when the result is false.
bool parse_pid(std::string_view text, long& pid) {
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, pid);
  return ec == std::errc() && ptr == end && pid > 0;
}

// The parent pid from /proc/PID/stat; the command name in parentheses may hold spaces or ')'.
long parent_of(const fs::path& stat_file) {
  std::ifstream in(stat_file);
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  long ppid = 0;
  // For "42 (a b) S 7" this reads S, then 7. A failed read leaves 0, which ends the walk in
  // in_tree_of.
  rest >> state >> ppid;
  return ppid;
}

std::unordered_map<long, long> process_parents(const fs::path& proc) {
  std::unordered_map<long, long> parents;
  std::error_code ec;
  for (auto it = fs::directory_iterator(proc, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    long pid = 0;
    if (parse_pid(it->path().filename().string(), pid)) {
      parents[pid] = parent_of(it->path() / "stat");
    }
  }
  return parents;
}

// Climbs from `pid` towards `root`; a process counts as in its own tree. With parents 30→20 and
// 20→10, pid 30 reaches root 10 on the third check, hence `<=` in the bound. The bound also ends a
// loop in the map, which can arise because the entries are read one after another while processes
// come and go.
bool in_tree_of(long pid, long root, const std::unordered_map<long, long>& parents) {
  for (size_t depth = 0; pid > 0 && depth <= parents.size(); ++depth) {
    if (pid == root) return true;
    const auto it = parents.find(pid);
    if (it == parents.end()) return false;
    pid = it->second;
  }
  return false;
}

// Unreadable fd folders (other users' processes, processes that just ended) count as holding none.
bool holds_video_node(const fs::path& fd_dir) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(fd_dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    // Kept apart from `ec`, so a descriptor closed since the listing is skipped without ending the
    // scan.
    std::error_code link_ec;
    const auto target = fs::read_symlink(it->path(), link_ec).string();
    if (!link_ec && target.rfind("/dev/video", 0) == 0) return true;
  }
  return false;
}

}  // namespace

bool in_process_tree(const fs::path& proc, long pid, long self) {
  return in_tree_of(pid, self, process_parents(proc));
}

bool video_device_held_by_other(const fs::path& proc, long self) {
  // One snapshot serves every pid, instead of rereading /proc for each.
  const auto parents = process_parents(proc);
  for (const auto& [pid, parent] : parents) {
    if (in_tree_of(pid, self, parents)) continue;
    if (holds_video_node(proc / std::to_string(pid) / "fd")) return true;
  }
  return false;
}

}  // namespace onvela::probes
