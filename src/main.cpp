// Start-up: install the shell's facilities in order, build the configuration on a big-stack
// thread, then run the shell until Quit. Fatal paths exit 101 with a message on stderr.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app.h"
#include "bridge.h"
#include "config.h"
#include "embedded.h"
#include "files.h"
#include "kv_store.h"
#include "shell/shell.h"

namespace onvela {
namespace {

constexpr int kFatalStatus = 101;

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "error while running %s: %s\n", std::string(kIdentity.name).c_str(),
               text.c_str());
  std::exit(kFatalStatus);
}

// What the commands reach through the shell: the window, the tray and the hotkey facility.
class ShellHost final : public HostFacilities {
 public:
  explicit ShellHost(Shell& shell) : shell_(shell) {}
  WindowPort* main_window() override { return shell_.main_window(); }
  // TODO(tray): answer through the tray once it is built in the setup step.
  Status set_tray_state(const std::string&) override { return Error{"tray not found"}; }
  Status set_global_shortcut(const std::optional<std::string>& accelerator) override {
    return shell_.set_global_hotkey(accelerator);
  }

 private:
  Shell& shell_;
};

int run() {
  Shell shell(kIdentity);
  TrayAnchor anchor;  // the window placement facility's latest tray rectangle
  shell.install_single_instance([&] { show_popover(shell.main_window(), anchor); });
  KvStore store(files::app_data_dir(kIdentity.id), [&shell](int ms, std::function<void()> task) {
    shell.schedule(ms, std::move(task));
  });
  // The notification facility needs no set-up: it is permitted to the page and nothing sends one.
  shell.install_global_hotkey([&] {
    show_popover(shell.main_window(), anchor);
    shell.emit("run-preflight", nullptr);
  });

  ShellHost host(shell);
  Dispatcher dispatcher(host, store);
  shell.install_dispatch(
      [&](std::string_view name, const Json& args) { return dispatcher.dispatch(name, args); });

  shell.install_setup([&]() -> Status {
    shell.on_close_request([&] {
      if (WindowPort* window = shell.main_window()) (void)window->hide();
    });
    return ok_status();
  });

  Result<AppConfig> config = Error{"the configuration was not built"};
  const Status thread = run_on_config_thread([&] { config = build_config(embedded_page_files()); });
  if (!thread) {
    std::fprintf(stderr, "%s\n", thread.error().c_str());
    return kFatalStatus;
  }
  if (!config) fatal(config.error());

  const Status ran = shell.run(config.value());
  store.flush();  // automatic saves still waiting for their delay
  if (!ran) fatal(ran.error());
  return 0;
}

}  // namespace
}  // namespace onvela

int main() { return onvela::run(); }
