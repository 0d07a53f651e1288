// The hotkey facility of a desktop that lets no program register a global hotkey: every request
// is refused with the reason and what the user can do instead.
#include "hotkey/backends.h"

namespace onvela {
namespace {

class UnavailableHotkey final : public HotkeyPort {
 public:
  void unregister_all() override {}
  void register_hotkey(const Accelerator&, std::string_view text,
                       std::function<void(Status)> done) override {
    done(hotkey_refusal(text, HotkeyRefusal::kNoDesktopSupport));
  }
};

}  // namespace

std::unique_ptr<HotkeyPort> make_unavailable_hotkey() {
  return std::make_unique<UnavailableHotkey>();
}

}  // namespace onvela
