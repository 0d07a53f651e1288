#pragma once
// The global hotkey's Accelerator grammar ("CmdOrCtrl+Shift+G"): portable parsing into a
// modifier set and one key, the spellings the Linux hotkey facilities bind (X11 and the desktop
// portal), and the port every hotkey backend implements.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/ports.h"

namespace onvela {

enum Modifier : std::uint8_t {
  kModControl = 1 << 0,
  kModAlt = 1 << 1,
  kModShift = 1 << 2,
  kModSuper = 1 << 3,
};

// One parsed hotkey: the modifiers held and the key pressed, named by its X11 keysym
// ("g", "F5", "space", "Up", "grave", "KP_Add", "XF86AudioPlay"). Two spellings of the same
// combination parse to equal values.
struct Accelerator {
  std::uint8_t modifiers = 0;
  std::string_view keysym;

  bool operator==(const Accelerator&) const = default;
};

// Tokens split on "+", each trimmed and compared without regard to case; modifiers in any order,
// then exactly one key. The error text names what is wrong.
Result<Accelerator> parse_accelerator(std::string_view text);

// True for text that asks for no hotkey at all: empty or white space only.
bool is_blank(std::string_view text);

// The hotkey a set_global_shortcut call asks for: none for null or blank text, else the parse.
Result<std::optional<Accelerator>> requested_hotkey(const std::optional<std::string>& text);

// GTK accelerator syntax as keybinder takes it, e.g. "<Control><Shift>g".
std::string x11_accelerator(const Accelerator& accelerator);

// The desktop portal's trigger syntax (the XDG shortcuts format), e.g. "CTRL+SHIFT+g": modifiers in
// upper case, then the key's XKB keysym name.
std::string portal_trigger(const Accelerator& accelerator);

// The accelerator in Windows' terms, as RegisterHotKey takes it (portable, so tested everywhere;
// the values are Windows' published constants).
struct WindowsHotkey {
  std::uint32_t modifiers = 0;  // MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4, MOD_WIN 8
  std::uint32_t virtual_key = 0;

  bool operator==(const WindowsHotkey&) const = default;
};

// The virtual key of the accelerator's keysym; none for a key Windows has no code of its own for
// (KP_Enter and KP_Equal share their codes with other keys). Punctuation keys are those of the
// US layout, where the accelerator's names come from.
std::optional<std::uint32_t> virtual_key(const Accelerator& accelerator);

// Modifiers and key; none when the key has no virtual key.
std::optional<WindowsHotkey> windows_hotkey(const Accelerator& accelerator);

// Why a hotkey was not registered, in the words the page shows.
enum class HotkeyRefusal {
  kHeldElsewhere,     // the system refused the combination
  kNoWindowsKey,      // its key has no virtual key
  kReplaced,          // a newer request came before the system answered
  kNoDesktopSupport,  // the desktop lets no program register one
};

// The refusal of the hotkey the page spelled `text`: `the hotkey "TEXT" ...`.
Error hotkey_refusal(std::string_view text, HotkeyRefusal why);
// A refusal for a reason the desktop gave: `the hotkey "TEXT" could not be registered; WHY`.
Error hotkey_refusal(std::string_view text, std::string_view why);

// Removes every registration, then registers the new hotkey; null or blank text leaves none.
// After any failure no hotkey is active. `done` gets the outcome, now or later.
void set_global_shortcut(HotkeyPort& port, const std::optional<std::string>& accelerator,
                         std::function<void(Status)> done);

}  // namespace onvela
