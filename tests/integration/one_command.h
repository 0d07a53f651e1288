#pragma once
// One command through the real bridge with the real probes (or the ones given), for the tools the
// integration scripts run: prints the page's answer on the first line and how long it took, in
// milliseconds, on the second.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bridge/bridge.h"

namespace onvela::testing {

// These commands reach neither the window, the tray nor the hotkey.
class NoHost final : public HostFacilities {
 public:
  WindowPort* main_window() override { return nullptr; }
  Status set_tray_state(const std::string&) override { return ok_status(); }
  void set_global_shortcut(const std::optional<std::string>&,
                           std::function<void(Status)> done) override {
    done(ok_status());
  }
};

// What an error reply is to the script: a failure (one "error: …" line, status 1), or an answer
// like any other ("error: …" and the time, status 0).
enum class ErrorReply { kFailure, kAnswer };

inline int run_one_command(const std::string& name, const Json& args, ProbeSet probes,
                           ErrorReply errors) {
  const auto data = std::filesystem::temp_directory_path() /
                    ("onvela-" + name + "-" + std::to_string(::getpid()));
  int status = 1;
  {
    NoHost host;
    KvStore store(data);
    Dispatcher dispatcher(host, store, std::move(probes));  // no schedule: later handlers run here
    const auto start = std::chrono::steady_clock::now();
    dispatcher.dispatch(name, args, [&](Reply reply) {
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
      if (!reply && errors == ErrorReply::kFailure) {
        std::printf("error: %s\n", reply.error().c_str());
        return;
      }
      const std::string answer = reply ? reply.value().dump() : "error: " + reply.error();
      std::printf("%s\n%lld\n", answer.c_str(), static_cast<long long>(took.count()));
      status = 0;
    });
  }
  std::error_code ec;
  std::filesystem::remove_all(data, ec);
  return status;
}

}  // namespace onvela::testing
