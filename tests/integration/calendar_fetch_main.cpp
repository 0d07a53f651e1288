// Asks the real bridge for fetch_calendar with the real fetch, and prints the page's answer on the
// first line and how long it took, in milliseconds, on the second (calendar_fetch.sh reads both).
//   onvela_calendar_fetch ADDRESS [DEADLINE_MS]
// DEADLINE_MS shortens the whole exchange's cap so that a slow server's case need not take the
// product's full time; without it the product's limits apply.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bridge/bridge.h"

namespace {

// fetch_calendar reaches neither the window, the tray nor the hotkey.
class NoHost final : public onvela::HostFacilities {
 public:
  onvela::WindowPort* main_window() override { return nullptr; }
  onvela::Status set_tray_state(const std::string&) override { return onvela::ok_status(); }
  void set_global_shortcut(const std::optional<std::string>&,
                           std::function<void(onvela::Status)> done) override {
    done(onvela::ok_status());
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const auto data = std::filesystem::temp_directory_path() /
                    ("onvela-calendar-fetch-" + std::to_string(::getpid()));
  int status = 1;
  {
    NoHost host;
    onvela::KvStore store(data);
    onvela::ProbeSet probes;
    if (argc > 2) {
      const std::chrono::milliseconds cap(std::atoll(argv[2]));
      probes.fetch_calendar = [cap](const std::string& address) {
        const auto getter = onvela::probes::system_https_getter();
        return onvela::probes::fetch_calendar(*getter, address, {.deadline = cap});
      };
    }
    onvela::Dispatcher dispatcher(host, store, probes);  // no schedule: the fetch runs here
    const auto start = std::chrono::steady_clock::now();
    dispatcher.dispatch("fetch_calendar", onvela::Json{{"url", argv[1]}}, [&](onvela::Reply r) {
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
      std::printf("%s\n%lld\n", r ? r.value().dump().c_str() : ("error: " + r.error()).c_str(),
                  static_cast<long long>(took.count()));
      status = 0;
    });
  }
  std::error_code ec;
  std::filesystem::remove_all(data, ec);
  return status;
}
