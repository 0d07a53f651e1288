// Process-tree figures read from /proc: which processes descend from one, their memory (PSS) and
// their CPU time and context switches, and ending them all.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Proc {
  pid_t pid = 0;
  pid_t ppid = 0;
  unsigned long long start = 0;      // start time in ticks since boot: tells a reused pid apart
  unsigned long long cpu_ticks = 0;  // utime + stime of every thread
};

// Every process strictly below `root` (children, grandchildren, ...).
std::vector<Proc> descendants(pid_t root);

// Proportional set size in kB summed over the processes; a process that vanished counts 0.
long long pss_kb(const std::vector<Proc>& procs);

// CPU time and context switches of a process tree, per thread, so a later sample can be compared
// thread by thread (a thread that ended takes its counts with it; one that started counts fully).
struct CpuSample {
  unsigned long long ticks = 0;  // utime + stime of the processes, their ended threads included
  struct Thread {
    unsigned long long voluntary = 0, involuntary = 0;
    unsigned long long ns = 0;  // time on a CPU from the scheduler's own count (schedstat)
  };
  std::map<std::string, Thread> threads;  // by "pid/tid name"
};

CpuSample cpu_sample(const std::vector<Proc>& procs);

struct CpuDelta {
  long long ticks = 0;
  // CPU time in ns of the threads alive at the end (a thread that ended in between is not counted;
  // the tick counts above include it but only move in 10 ms steps, too coarse for an idle tree).
  unsigned long long ns = 0;
  unsigned long long voluntary = 0;  // sleeps that ended in a wake-up
  unsigned long long involuntary = 0;
  std::vector<std::pair<unsigned long long, std::string>> busiest;    // wake-ups by thread name
  std::vector<std::pair<unsigned long long, std::string>> hungriest;  // CPU ns by thread name
};

CpuDelta cpu_delta(const CpuSample& before, const CpuSample& after);

// Asks `child` to end (SIGTERM), gives it `grace_ms`, then ends whatever still descends from
// this process (the caller is a child subreaper, so orphans land here) and reaps them.
void end_all(pid_t child, int grace_ms);

}  // namespace bench
