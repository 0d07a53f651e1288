/*
 * Turns /proc text into process lists, sums and differences. descendants takes one snapshot of the
 * process table and walks it; its list feeds pss_kb or cpu_sample, and two cpu_sample results
 * taken some time apart feed cpu_delta. end_all runs the same walk from the calling process to
 * find what it must signal. No state is kept between calls, and since a process can vanish between
 * two reads, an entry that cannot be read is skipped or adds nothing.
 */
#include "proctree.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace bench {
namespace {

// Parses one stat line into out, leaving out.pid to the caller. Returns false when the file is
// gone or has no closing parenthesis.
bool read_proc_file(const std::string& path, Proc& out) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return false;
  // The command name is in parentheses and may hold spaces: fields start after the last ')'.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  // Skipping two characters passes the parenthesis and the space after it, so the first token read
  // is field 3 and the loop counter matches the kernel's field numbers.
  std::istringstream fields(line.substr(close + 2));
  std::string f;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; fields >> f; ++i) {  // field 3 is the state
    if (i == 4) out.ppid = std::atoi(f.c_str());
    if (i == 14) utime = std::stoull(f);
    if (i == 15) stime = std::stoull(f);
    if (i == 22) {
      out.start = std::stoull(f);
      break;
    }
  }
  out.cpu_ticks = utime + stime;
  return true;
}

bool read_proc(pid_t pid, Proc& out) {
  out.pid = pid;
  return read_proc_file("/proc/" + std::to_string(pid) + "/stat", out);
}

// Names such as "self" or "meminfo" turn into 0 through atoi and are dropped; a process that ends
// before its stat is read is left out as well.
std::vector<Proc> all_processes() {
  std::vector<Proc> procs;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return procs;
  while (dirent* e = readdir(dir)) {
    const pid_t pid = std::atoi(e->d_name);
    Proc p;
    if (pid > 0 && read_proc(pid, p)) procs.push_back(p);
  }
  closedir(dir);
  return procs;
}

// A pid alone is not proof, since the kernel reuses them; the start time must match too. A zombie
// still has its stat entry, so it counts as the same process until it is reaped.
bool still_same(const Proc& p) {
  Proc now;
  return read_proc(p.pid, now) && now.start == p.start;
}

// Adds one entry per thread of pid to s, reading names and switch counts from status and CPU time
// from schedstat.
void sample_threads(pid_t pid, CpuSample& s) {
  const std::string base = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(base.c_str());
  if (dir == nullptr) return;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(base + "/" + e->d_name + "/status");
    std::string line, key, name;
    std::getline(in, line);  // "Name:\t<thread name>"
    // "Name:" and the tab are 6 characters; a status file that could not be read gives "?".
    name = line.size() > 6 ? line.substr(6) : "?";
    CpuSample::Thread& t = s.threads[std::to_string(pid) + "/" + e->d_name + " " + name];
    std::ifstream schedstat(base + "/" + e->d_name + "/schedstat");
    schedstat >> t.ns;
    unsigned long long value = 0;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      // Lines whose second token is not a number, such as the state line, are passed over.
      if (!(fields >> key >> value)) continue;
      if (key == "voluntary_ctxt_switches:") t.voluntary = value;
      if (key == "nonvoluntary_ctxt_switches:") t.involuntary = value;
    }
  }
  closedir(dir);
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// Indexes one snapshot by parent, then follows it down from root with a stack. With 11 under 10
// and 12 under 11, root 10 yields 11, then 12; root itself is not in the result.
std::vector<Proc> descendants(pid_t root) {
  std::multimap<pid_t, Proc> by_parent;
  for (const Proc& p : all_processes()) by_parent.emplace(p.ppid, p);
  std::vector<Proc> out;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t parent = todo.back();
    todo.pop_back();
    auto [lo, hi] = by_parent.equal_range(parent);
    for (auto it = lo; it != hi; ++it) {
      out.push_back(it->second);
      todo.push_back(it->second.pid);
    }
  }
  return out;
}

long long pss_kb(const std::vector<Proc>& procs) {
  long long total = 0;
  for (const Proc& p : procs) {
    std::ifstream in("/proc/" + std::to_string(p.pid) + "/smaps_rollup");
    std::string key;
    long long kb = 0;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      // The key must match whole, so other lines that merely begin with Pss are not added.
      if (fields >> key >> kb && key == "Pss:") {
        total += kb;
        break;
      }
    }
  }
  return total;
}

// Reads each stat again, because the ticks in procs date from the earlier walk; a process that has
// ended since then adds neither ticks nor threads.
CpuSample cpu_sample(const std::vector<Proc>& procs) {
  CpuSample s;
  for (const Proc& p : procs) {
    Proc now;
    if (!read_proc(p.pid, now)) continue;
    s.ticks += now.cpu_ticks;
    sample_threads(p.pid, s);
  }
  return s;
}

CpuDelta cpu_delta(const CpuSample& before, const CpuSample& after) {
  CpuDelta d;
  // Signed, because the total can fall: a process that ended takes its ticks out of the later
  // sample.
  d.ticks = static_cast<long long>(after.ticks) - static_cast<long long>(before.ticks);
  // Growth that cannot wrap below zero: from 4 to 9 gives 5, from 9 to 4 gives 4 - 4 = 0.
  const auto grew = [](unsigned long long from, unsigned long long to) {
    return to - std::min(from, to);
  };
  for (const auto& [id, now] : after.threads) {
    const auto was = before.threads.find(id);
    const CpuSample::Thread base = was != before.threads.end() ? was->second : CpuSample::Thread{};
    // The key is "pid/tid name", so cutting at the first space keeps a thread name that has spaces
    // itself.
    const std::string name = id.substr(id.find(' ') + 1);
    const unsigned long long woke = grew(base.voluntary, now.voluntary);
    const unsigned long long used = grew(base.ns, now.ns);
    d.ns += used;
    d.voluntary += woke;
    d.involuntary += grew(base.involuntary, now.involuntary);
    if (woke > 0) d.busiest.emplace_back(woke, name);
    if (used > 0) d.hungriest.emplace_back(used, name);
  }
  // Sorting through reverse iterators puts the largest count first, which lets callers take the
  // top few from the front.
  std::sort(d.busiest.rbegin(), d.busiest.rend());
  std::sort(d.hungriest.rbegin(), d.hungriest.rend());
  return d;
}

// Works in stages: child alone gets SIGTERM and up to grace_ms, polled every 20 ms, then two
// rounds deal with all remaining descendants. A child of 0 skips straight to the rounds.
void end_all(pid_t child, int grace_ms) {
  if (child > 0) kill(child, SIGTERM);
  for (int waited = 0; child > 0 && waited < grace_ms; waited += 20) {
    if (waitpid(child, nullptr, WNOHANG) == child) break;
    sleep_ms(20);
  }
  // What is left below us: helpers that outlived their parent (reparented here) and stragglers.
  for (int round = 0; round < 2; ++round) {
    // Taken afresh each round, so the SIGKILL round also reaches processes started since the
    // first.
    const std::vector<Proc> rest = descendants(getpid());
    if (rest.empty()) break;
    for (const Proc& p : rest) kill(p.pid, round == 0 ? SIGTERM : SIGKILL);
    for (int waited = 0; waited < 2000; waited += 20) {
      // Reaping has to come before the still_same check, or our own zombies would look alive and
      // use up the whole 2000 ms.
      while (waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      bool any = false;
      for (const Proc& p : rest) any = any || still_same(p);
      if (!any) break;
      sleep_ms(20);
    }
  }
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

}  // namespace bench
