#pragma once
// Private D-Bus buses and the stand-in services of tests/probes/stand_ins/ on them, for the Linux
// readers' tests (ONVELA_STAND_INS_DIR names the folder).
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "fixture.h"

namespace onvela::testing {

inline constexpr const char* kPython = "/usr/bin/python3";

// A program whose first line on standard output says it is ready (an address, or "ready"). It
// is ended when the object goes, and with this process if that ends first.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        GSpawnFlags flags = G_SPAWN_DEFAULT) {
    std::vector<gchar*> args;
    for (const std::string& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
    args.push_back(nullptr);
    gchar** envp = g_get_environ();
    for (const std::string& e : env) {
      const size_t eq = e.find('=');
      envp = g_environ_setenv(envp, e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), TRUE);
    }
    const bool started = g_spawn_async_with_pipes(
        nullptr, args.data(), envp, static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | flags),
        [](gpointer) { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }, nullptr, &pid_, nullptr, &out_,
        nullptr, nullptr);
    g_strfreev(envp);
    if (!started) return;
    char c = 0;
    while (::read(out_, &c, 1) == 1 && c != '\n') line_ += c;
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  const std::string& first_line() const { return line_; }

 private:
  GPid pid_ = 0;
  int out_ = -1;
  std::string line_;
};

// A private bus (stand_ins/private-bus.conf) in a folder of its own, starting no service.
class PrivateBus {
 public:
  PrivateBus()
      // Its complaint that it may not raise its file limit here is of no interest.
      : daemon_(std::vector<std::string>{"/usr/bin/dbus-daemon",
                                         "--config-file=" ONVELA_STAND_INS_DIR "/private-bus.conf",
                                         "--address=unix:path=" + (tree_.root() / "bus").string(),
                                         "--nofork", "--print-address"},
                std::vector<std::string>{}, G_SPAWN_STDERR_TO_DEV_NULL) {}
  const std::string& address() const { return daemon_.first_line(); }

 private:
  FixtureTree tree_;
  Child daemon_;
};

// A stand-in service of tests/probes/stand_ins/ on the buses.
using StandIn = std::vector<std::string>;  // script name, then its arguments

inline std::string described(const StandIn& s) {
  std::string out;
  for (const std::string& part : s) out += (out.empty() ? "" : " ") + part;
  return out;
}

struct Buses {
  PrivateBus system;
  PrivateBus session;
  std::vector<std::unique_ptr<Child>> services;

  // Starts each stand-in and waits until it owns its name; false when one could not.
  bool start(const std::vector<StandIn>& stand_ins) {
    for (const StandIn& s : stand_ins) {
      std::vector<std::string> argv = {kPython, std::string(ONVELA_STAND_INS_DIR) + "/" + s[0]};
      argv.insert(argv.end(), s.begin() + 1, s.end());
      services.push_back(std::make_unique<Child>(
          argv, std::vector<std::string>{"DBUS_SYSTEM_BUS_ADDRESS=" + system.address(),
                                         "DBUS_SESSION_BUS_ADDRESS=" + session.address()}));
      if (services.back()->first_line() != "ready") return false;
    }
    return true;
  }
};

}  // namespace onvela::testing
