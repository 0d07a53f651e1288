// The bench's measuring tool.
//   benchtool launch [--name TITLE] [--min PX] [--timeout S] [--pss-at MS]
//   [--hold|--wait|--trigger]
//                    -- CMD...
//     starts CMD and prints "pid N", then "mapped_ms X" when the first top-level window of at least
//     PX x PX (and titled TITLE, if given) is mapped, timed from just before exec on the monotonic
//     clock; "pss_kb N" at MS after exec (PSS of everything below this tool). Once measured it ends
//     everything it started, unless --hold (wait for SIGTERM) or --wait (wait for CMD to exit).
//     With --trigger, CMD (say, xdotool) only sets off the window: its exit ends nothing, and it
//     is let run to its end. With --painted, also "painted_ms X": when that window first shows a
//     page rather than a bare background (see painted()), watched through the X damage extension.
//   benchtool pss PID   PSS (kB) of every process below PID
//   benchtool idle SECONDS PID...   for each PID, over the same SECONDS, what every process below
//   it
//                                   used: "cpu-us voluntary-switches involuntary seconds 1000000
//                                   w:thread:wake-ups... c:thread:cpu-ms..." (the three threads
//                                   that woke most, and the three that used most CPU)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "proctree.h"

namespace {

volatile sig_atomic_t stop_requested = 0;

double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Options {
  std::string name;  // exact window title to wait for; empty: any title
  int min_px = 0;    // 0: do not watch for a window
  double timeout_s = 60;
  int pss_at_ms = -1;
  bool hold = false;     // keep CMD running until we are asked to stop
  bool wait = false;     // keep CMD running until it exits (or the timeout)
  bool trigger = false;  // CMD only sets things off (xdotool): its exit ends nothing
  bool painted = false;  // also wait for the window's first painted page
  std::vector<char*> command;
};

bool parse(int argc, char** argv, Options& o) {
  int i = 2;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string a = argv[i];
    if (a == "--hold" || a == "--wait" || a == "--trigger" || a == "--painted") {
      (a == "--hold"      ? o.hold
       : a == "--wait"    ? o.wait
       : a == "--trigger" ? o.trigger
                          : o.painted) = true;
    } else if (i + 1 < argc && a == "--name") {
      o.name = argv[++i];
    } else if (i + 1 < argc && a == "--min") {
      o.min_px = std::atoi(argv[++i]);
    } else if (i + 1 < argc && a == "--timeout") {
      o.timeout_s = std::atof(argv[++i]);
    } else if (i + 1 < argc && a == "--pss-at") {
      o.pss_at_ms = std::atoi(argv[++i]);
    } else {
      return false;
    }
  }
  for (++i; i < argc; ++i) o.command.push_back(argv[i]);
  o.command.push_back(nullptr);
  return o.command.size() > 1;
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // windows may vanish while we look

// Whether a freshly mapped top-level window is the one we wait for.
bool wanted(Display* d, const XMapEvent& e, const Options& o) {
  if (e.override_redirect) return false;  // menus, tooltips, drag icons
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, e.window, &a)) return false;
  if (a.width < o.min_px || a.height < o.min_px) return false;
  if (o.name.empty()) return true;
  char* title = nullptr;
  const bool match = XFetchName(d, e.window, &title) && title != nullptr && o.name == title;
  if (title != nullptr) XFree(title);
  return match;
}

// Whether the window shows a page: a bare window (its background, or nothing yet) has a handful
// of colours, while any page with text on it has dozens from the glyphs' anti-aliasing alone.
bool painted(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
  XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  std::unordered_set<unsigned long> colours;
  for (int y = 0; y < a.height && colours.size() < 32; y += 2) {
    for (int x = 0; x < a.width && colours.size() < 32; x += 2)
      colours.insert(XGetPixel(image, x, y));
  }
  XDestroyImage(image);
  return colours.size() >= 32;
}

struct Watch {
  Window window = 0;  // the wanted window, once mapped
  Damage damage = 0;  // on that window, when its painting is watched
  int damage_event = -1;
};

// Handles every pending event; sets w.window once a wanted window is mapped. Returns true when a
// change of that window's contents was reported.
bool drain(Display* d, const Options& o, Watch& w) {
  bool damaged = false;
  while (XPending(d)) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == MapNotify && w.window == 0 && wanted(d, ev.xmap, o)) {
      w.window = ev.xmap.window;
      if (o.painted && w.damage_event >= 0) {
        w.damage = XDamageCreate(d, w.window, XDamageReportNonEmpty);
        damaged = true;  // what it shows already counts
      }
    } else if (w.damage != 0 && ev.type == w.damage_event + XDamageNotify) {
      XDamageSubtract(d, w.damage, None, None);
      damaged = true;
    }
  }
  return damaged;
}

void say(const char* key, const std::string& value) {
  std::printf("%s %s\n", key, value.c_str());
  std::fflush(stdout);
}

pid_t spawn(std::vector<char*>& command) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    signal(SIGTERM, SIG_DFL);
    execvp(command[0], command.data());
    std::perror(command[0]);
    _exit(127);
  }
  return pid;
}

Display* watch_maps() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return nullptr;
  XSetErrorHandler(ignore_x_errors);
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  return d;
}

struct Run {
  const Options& o;
  Display* d;
  double t0 = 0;
  pid_t child = 0;
  Watch watch{};
  bool mapped = false, pss_done = false, exited = false, shown = false;

  // One turn of the loop; false once the run is over.
  bool step() {
    const double t = now_ms() - t0;
    const bool damaged = d != nullptr && drain(d, o, watch);
    if (!mapped && watch.window != 0) {
      mapped = true;
      say("mapped_ms", std::to_string(now_ms() - t0));
    }
    if (!shown && damaged && painted(d, watch.window)) {
      shown = true;
      say("painted_ms", std::to_string(now_ms() - t0));
    }
    if (!pss_done && t >= o.pss_at_ms) {
      pss_done = true;
      say("pss_kb", std::to_string(bench::pss_kb(bench::descendants(getpid()))));
    }
    if (!exited && waitpid(child, nullptr, WNOHANG) == child) {
      exited = true;
      if (!o.trigger) say("exited", std::to_string(t));
    }
    const bool measured = mapped && pss_done && shown;
    if (exited && (!o.trigger || measured)) return false;
    // A trigger is let finish: xdotool ended between key press and release leaves the key held.
    if (measured && !o.hold && !o.wait && !o.trigger) return false;
    if (t > o.timeout_s * 1e3 && (!measured || o.wait)) {
      if (!mapped) say("mapped_ms", "none");
      if (!shown) say("painted_ms", "none");
      say("timeout", std::to_string(t));
      return false;
    }
    pollfd p{d != nullptr ? ConnectionNumber(d) : -1, POLLIN, 0};
    poll(&p, 1, mapped ? 20 : 10);  // the X connection wakes us at once
    return true;
  }
};

int launch(const Options& o) {
  prctl(PR_SET_CHILD_SUBREAPER, 1);  // helpers that outlive their parent stay ours to end
  Display* d = o.min_px > 0 ? watch_maps() : nullptr;
  if (o.min_px > 0 && d == nullptr) return std::fprintf(stderr, "benchtool: no X display\n"), 2;
  std::vector<char*> command = o.command;
  Run run{o, d};
  run.mapped = d == nullptr;
  run.shown = !o.painted || d == nullptr;
  int error_base = 0;
  if (o.painted && d != nullptr &&
      !XDamageQueryExtension(d, &run.watch.damage_event, &error_base)) {
    return std::fprintf(stderr, "benchtool: no X damage extension\n"), 2;
  }
  run.pss_done = o.pss_at_ms < 0;
  run.t0 = now_ms();
  timespec wall;
  clock_gettime(CLOCK_REALTIME, &wall);
  run.child = spawn(command);
  say("pid", std::to_string(run.child));
  say("exec_epoch_ms", std::to_string(wall.tv_sec * 1e3 + wall.tv_nsec / 1e6));
  while (!stop_requested && run.step()) {
  }
  bench::end_all(run.exited ? 0 : run.child, 5000);
  if (run.watch.damage != 0) XDamageDestroy(d, run.watch.damage);
  if (d != nullptr) XCloseDisplay(d);
  return 0;
}

// CPU time and wake-ups of each tree over the same stretch of time.
int idle(double seconds, int count, char** roots) {
  std::vector<bench::CpuSample> before;
  for (int i = 0; i < count; ++i) {
    before.push_back(bench::cpu_sample(bench::descendants(std::atoi(roots[i]))));
  }
  const double t0 = now_ms();
  timespec pause{static_cast<time_t>(seconds), static_cast<long>((seconds - long(seconds)) * 1e9)};
  while (nanosleep(&pause, &pause) != 0 && !stop_requested) {
  }
  const double elapsed = (now_ms() - t0) / 1e3;
  for (int i = 0; i < count; ++i) {
    const auto d =
        bench::cpu_delta(before[i], bench::cpu_sample(bench::descendants(std::atoi(roots[i]))));
    std::printf("%llu %llu %llu %.3f 1000000", d.ns / 1000, d.voluntary, d.involuntary, elapsed);
    for (std::size_t t = 0; t < d.busiest.size() && t < 3; ++t) {  // who wakes most
      std::printf(" w:%s:%llu", d.busiest[t].second.c_str(), d.busiest[t].first);
    }
    for (std::size_t t = 0; t < d.hungriest.size() && t < 3; ++t) {  // who uses most CPU
      std::printf(" c:%s:%.1f", d.hungriest[t].second.c_str(), d.hungriest[t].first / 1e6);
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "pss" && argc == 3) {
    return std::printf("%lld\n", bench::pss_kb(bench::descendants(std::atoi(argv[2])))), 0;
  }
  if (cmd == "idle" && argc >= 4) return idle(std::atof(argv[2]), argc - 3, argv + 3);
  Options o;
  if (cmd != "launch" || !parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: benchtool launch [options] -- CMD... | pss PID | idle SECONDS PID...\n");
    return 2;
  }
  struct sigaction sa {};
  sa.sa_handler = [](int) { stop_requested = 1; };
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
  return launch(o);
}
