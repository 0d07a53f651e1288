// The global hotkey on X11, through keybinder: one grab on the root window at a time.
#include "hotkey/keybinder_linux.h"

#include <keybinder.h>

namespace onvela {
namespace {

class KeybinderHotkey final : public HotkeyPort {
 public:
  explicit KeybinderHotkey(std::function<void()> on_press) : on_press_(std::move(on_press)) {
    static const bool initialised = [] {
      keybinder_init();
      // Cooked accelerators turn Shift+G into "G" and the grab then never calls the handler.
      keybinder_set_use_cooked_accelerators(FALSE);
      return true;
    }();
    (void)initialised;
  }
  ~KeybinderHotkey() override { unregister_all(); }
  KeybinderHotkey(const KeybinderHotkey&) = delete;
  KeybinderHotkey& operator=(const KeybinderHotkey&) = delete;

  void unregister_all() override {
    // keybinder removes by key string, so the string that was bound is kept for this.
    if (!bound_.empty()) keybinder_unbind_all(bound_.c_str());
    bound_.clear();
  }

  // The X server answers at once.
  void register_hotkey(const Accelerator& accelerator, std::string_view text,
                       std::function<void(Status)> done) override {
    std::string keystring = x11_accelerator(accelerator);
    if (!keybinder_bind(keystring.c_str(), &KeybinderHotkey::pressed, this)) {
      return done(hotkey_refusal(text, HotkeyRefusal::kHeldElsewhere));
    }
    bound_ = std::move(keystring);
    done(ok_status());
  }

 private:
  // keybinder reports key presses only; a release never reaches here.
  static void pressed(const char*, void* self) {
    const auto* hotkey = static_cast<KeybinderHotkey*>(self);
    if (hotkey->on_press_) hotkey->on_press_();
  }

  std::function<void()> on_press_;
  std::string bound_;
};

}  // namespace

bool keybinder_available(const Desktop& desktop) { return desktop.display == DisplayKind::kX11; }

std::unique_ptr<HotkeyPort> make_keybinder_hotkey(const Desktop&, std::function<void()> on_press) {
  return std::make_unique<KeybinderHotkey>(std::move(on_press));
}

}  // namespace onvela
