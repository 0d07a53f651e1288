// Asks the real bridge for network_path, with the real probes, and prints the page's answer on
// the first line and how long it took, in milliseconds, on the second (network_path.sh reads both).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "bridge/bridge.h"

namespace {

// network_path reaches neither the window, the tray nor the hotkey.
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

int main() {
  const auto data = std::filesystem::temp_directory_path() /
                    ("onvela-network-path-" + std::to_string(::getpid()));
  int status = 1;
  {
    NoHost host;
    onvela::KvStore store(data);
    onvela::Dispatcher dispatcher(host, store);  // no schedule: the later handler runs here
    const auto start = std::chrono::steady_clock::now();
    dispatcher.dispatch("network_path", onvela::Json::object(), [&](onvela::Reply reply) {
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
      if (!reply) {
        std::printf("error: %s\n", reply.error().c_str());
        return;
      }
      std::printf("%s\n%lld\n", reply.value().dump().c_str(), static_cast<long long>(took.count()));
      status = 0;
    });
  }
  std::error_code ec;
  std::filesystem::remove_all(data, ec);
  return status;
}
