/*
 * Turns hotkey text typed by a person into an Accelerator, a modifier bit set plus one keysym, and
 * turns that value into the forms the desktop systems take. Text is split on plus signs, and each
 * trimmed, upper-cased token is looked up first as a modifier and then as a key. The resulting
 * keysym is a view into this file's constant tables, so it outlives the text it was parsed from.
 * Requests enter through set_global_shortcut, which clears the port before it parses and hands
 * over a new hotkey. The X11 and portal spellings share one routine, while the Windows form goes
 * through numeric key codes.
 */
#include "hotkey/accelerator.h"

#include <array>
#include <vector>

namespace onvela {
namespace {

struct Name {
  std::string_view token;  // upper case, as compared
  std::string_view keysym;
};

struct ModifierName {
  std::string_view token;
  std::uint8_t bit;
};

// The "…OrCtrl" spellings mean Control here, as on Windows; "CMD"/"COMMAND" mean the Super
// key.
constexpr std::array<ModifierName, 12> kModifierNames = {{
    {"CMDORCTRL", kModControl},
    {"CMDORCONTROL", kModControl},
    {"COMMANDORCTRL", kModControl},
    {"COMMANDORCONTROL", kModControl},
    {"CTRL", kModControl},
    {"CONTROL", kModControl},
    {"ALT", kModAlt},
    {"OPTION", kModAlt},
    {"SHIFT", kModShift},
    {"SUPER", kModSuper},
    {"CMD", kModSuper},
    {"COMMAND", kModSuper},
}};

// Keys named by a word or a character; letters, digits and F-keys are worked out separately.
constexpr Name kKeyNames[] = {
    {"SPACE", "space"},
    {"ENTER", "Return"},
    {"RETURN", "Return"},
    {"TAB", "Tab"},
    {"BACKSPACE", "BackSpace"},
    {"ESCAPE", "Escape"},
    {"ESC", "Escape"},
    {"DELETE", "Delete"},
    {"DEL", "Delete"},
    {"INSERT", "Insert"},
    {"HOME", "Home"},
    {"END", "End"},
    {"PAGEUP", "Page_Up"},
    {"PAGEDOWN", "Page_Down"},
    {"CAPSLOCK", "Caps_Lock"},
    {"PRINTSCREEN", "Print"},
    {"SCROLLLOCK", "Scroll_Lock"},
    {"NUMLOCK", "Num_Lock"},
    {"UP", "Up"},
    {"DOWN", "Down"},
    {"LEFT", "Left"},
    {"RIGHT", "Right"},
    {"ARROWUP", "Up"},
    {"ARROWDOWN", "Down"},
    {"ARROWLEFT", "Left"},
    {"ARROWRIGHT", "Right"},
    {"`", "grave"},
    {"BACKQUOTE", "grave"},
    {"-", "minus"},
    {"MINUS", "minus"},
    {"=", "equal"},
    {"EQUAL", "equal"},
    {"[", "bracketleft"},
    {"BRACKETLEFT", "bracketleft"},
    {"]", "bracketright"},
    {"BRACKETRIGHT", "bracketright"},
    {"\\", "backslash"},
    {"BACKSLASH", "backslash"},
    {";", "semicolon"},
    {"SEMICOLON", "semicolon"},
    {"'", "apostrophe"},
    {"QUOTE", "apostrophe"},
    {",", "comma"},
    {"COMMA", "comma"},
    {".", "period"},
    {"PERIOD", "period"},
    {"/", "slash"},
    {"SLASH", "slash"},
    // Numeric keypad.
    {"NUM0", "KP_0"},
    {"NUM1", "KP_1"},
    {"NUM2", "KP_2"},
    {"NUM3", "KP_3"},
    {"NUM4", "KP_4"},
    {"NUM5", "KP_5"},
    {"NUM6", "KP_6"},
    {"NUM7", "KP_7"},
    {"NUM8", "KP_8"},
    {"NUM9", "KP_9"},
    {"NUMPAD0", "KP_0"},
    {"NUMPAD1", "KP_1"},
    {"NUMPAD2", "KP_2"},
    {"NUMPAD3", "KP_3"},
    {"NUMPAD4", "KP_4"},
    {"NUMPAD5", "KP_5"},
    {"NUMPAD6", "KP_6"},
    {"NUMPAD7", "KP_7"},
    {"NUMPAD8", "KP_8"},
    {"NUMPAD9", "KP_9"},
    {"NUMADD", "KP_Add"},
    {"NUMPADADD", "KP_Add"},
    {"NUMSUB", "KP_Subtract"},
    {"NUMPADSUBTRACT", "KP_Subtract"},
    {"NUMMULT", "KP_Multiply"},
    {"NUMPADMULTIPLY", "KP_Multiply"},
    {"NUMDIV", "KP_Divide"},
    {"NUMPADDIVIDE", "KP_Divide"},
    {"NUMDEC", "KP_Decimal"},
    {"NUMPADDECIMAL", "KP_Decimal"},
    {"NUMPADENTER", "KP_Enter"},
    {"NUMPADEQUAL", "KP_Equal"},
    // Media and volume keys.
    {"MEDIAPLAYPAUSE", "XF86AudioPlay"},
    {"MEDIASTOP", "XF86AudioStop"},
    {"MEDIATRACKNEXT", "XF86AudioNext"},
    {"MEDIANEXTTRACK", "XF86AudioNext"},
    {"MEDIATRACKPREVIOUS", "XF86AudioPrev"},
    {"MEDIAPREVTRACK", "XF86AudioPrev"},
    {"AUDIOVOLUMEUP", "XF86AudioRaiseVolume"},
    {"VOLUMEUP", "XF86AudioRaiseVolume"},
    {"AUDIOVOLUMEDOWN", "XF86AudioLowerVolume"},
    {"VOLUMEDOWN", "XF86AudioLowerVolume"},
    {"AUDIOVOLUMEMUTE", "XF86AudioMute"},
    {"VOLUMEMUTE", "XF86AudioMute"},
};

// Results are cut from these constants and not from the token, because the token views a string
// local to parse_accelerator, while the keysym has to stay valid in the returned Accelerator.
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kDigits = "0123456789";
// Matched as whole strings, so "F0", "F05" and "F25" are unknown keys and need no range check.
constexpr std::array<std::string_view, 24> kFunctionKeys = {
    "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};

// Takes a plain char without the locale or the undefined behaviour std::isspace has for negative
// values, so bytes of UTF-8 text simply count as non-space.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Changes ASCII letters only and ignores the locale; other bytes pass through and then match no
// table entry.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// No match is not an error here: the caller goes on to try the token as a key.
std::optional<std::uint8_t> modifier_bit(std::string_view token) {
  for (const ModifierName& m : kModifierNames) {
    if (m.token == token) return m.bit;
  }
  return std::nullopt;
}

bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "G" or "KEYG" → "g"; "5" or "DIGIT5" → "5".
std::optional<std::string_view> letter_or_digit(std::string_view token) {
  // The length test comes first, so token[3] is in range and longer words starting with KEY are
  // left whole. A prefix is dropped only when a letter (or, for DIGIT, a digit) follows it.
  if (token.size() == 4 && token.starts_with("KEY") && is_letter(token[3]))
    token.remove_prefix(3);
  else if (token.size() == 6 && token.starts_with("DIGIT") && is_digit(token[5]))
    token.remove_prefix(5);
  if (token.size() != 1) return std::nullopt;
  // "G" is at offset 6 from 'A', which picks "g" out of kLetters. The lower-case form matters:
  // virtual_key recognises letters only as 'a' to 'z'.
  if (is_letter(token[0])) return kLetters.substr(token[0] - 'A', 1);
  if (is_digit(token[0])) return kDigits.substr(token[0] - '0', 1);
  return std::nullopt;
}

// A single punctuation character such as ";" passes through letter_or_digit unmatched and is found
// in kKeyNames. Each successful path returns a view of constant data, not of the token.
std::optional<std::string_view> key_keysym(std::string_view token) {
  if (const auto single = letter_or_digit(token)) return single;
  for (std::string_view f : kFunctionKeys) {
    if (f == token) return f;
  }
  for (const Name& k : kKeyNames) {
    if (k.token == token) return k.keysym;
  }
  return std::nullopt;
}

// Gives at least one part, even for empty text, and keeps empty parts so the parser can reject
// them. "Ctrl++" becomes "Ctrl", "" and "", so the plus character cannot name a key; the keypad's
// plus is spelled "NumAdd". The parts are views into the text.
std::vector<std::string_view> split_plus(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t at = text.find('+'); at != std::string_view::npos; at = text.find('+', start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

bool is_blank(std::string_view text) { return trim(text).empty(); }

// "Ctrl+Shift+G" sets bits 1 and 4, giving modifiers 5, and then keysym "g". The first bad token
// ends the parse, and messages quote it trimmed but in the caller's own letter case.
Result<Accelerator> parse_accelerator(std::string_view text) {
  const std::vector<std::string_view> parts = split_plus(text);
  Accelerator parsed;
  bool have_key = false;
  for (std::string_view raw : parts) {
    const std::string_view part = trim(raw);
    if (part.empty()) return Error{"empty token in accelerator " + quoted(text)};
    const std::string token = upper(part);
    if (const auto bit = modifier_bit(token)) {
      if (have_key)
        return Error{"modifier " + quoted(part) + " after the key in accelerator " + quoted(text)};
      // Combining with OR lets a repeated modifier, as in "Ctrl+Control+G", count once instead of
      // failing.
      parsed.modifiers |= *bit;
      continue;
    }
    const auto keysym = key_keysym(token);
    if (!keysym) return Error{"unknown key " + quoted(part) + " in accelerator " + quoted(text)};
    // Tested after the lookup, so "G+Foo" is reported as an unknown key and "G+H" as a second key.
    if (have_key) return Error{"second key " + quoted(part) + " in accelerator " + quoted(text)};
    parsed.keysym = *keysym;
    have_key = true;
  }
  if (!have_key) return Error{"no key in accelerator " + quoted(text)};
  return parsed;
}

Result<std::optional<Accelerator>> requested_hotkey(const std::optional<std::string>& text) {
  // Blank text has to be caught before parsing, since the parser would report it as an empty
  // token. An empty optional is therefore a success that means no hotkey, distinct from an Error.
  if (!text || is_blank(*text)) return std::optional<Accelerator>{};
  auto parsed = parse_accelerator(*text);
  if (!parsed) return Error{parsed.error()};
  return std::optional<Accelerator>{parsed.value()};
}

namespace {

// A syntax's names of Control, Alt, Shift and Super, written in that order before the keysym.
using ModifierSpellings = std::array<std::string_view, 4>;

std::string spelled(const Accelerator& accelerator, const ModifierSpellings& names) {
  // Entry i here pairs with names[i], so both must keep the same order. The fixed order also gives
  // "Shift+Ctrl+G" and "Ctrl+Shift+G" one and the same spelling.
  constexpr std::uint8_t kOrder[] = {kModControl, kModAlt, kModShift, kModSuper};
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (accelerator.modifiers & kOrder[i]) out += names[i];
  }
  out += accelerator.keysym;
  return out;
}

}  // namespace

std::string x11_accelerator(const Accelerator& accelerator) {
  return spelled(accelerator, {"<Control>", "<Alt>", "<Shift>", "<Super>"});
}

// The portal backend also derives its session token from this string and compares it with the
// trigger the desktop reports, so changing the spelling changes the token of an existing hotkey.
std::string portal_trigger(const Accelerator& accelerator) {
  return spelled(accelerator, {"CTRL+", "ALT+", "SHIFT+", "LOGO+"});
}

Error hotkey_refusal(std::string_view text, std::string_view why) {
  return Error{"the hotkey \"" + std::string(text) + "\" could not be registered; " +
               std::string(why)};
}

Error hotkey_refusal(std::string_view text, HotkeyRefusal why) {
  const std::string hotkey = "the hotkey \"" + std::string(text) + "\" ";
  switch (why) {
    case HotkeyRefusal::kHeldElsewhere:
      return hotkey_refusal(text, "another program may hold it");
    case HotkeyRefusal::kNoWindowsKey:
      return Error{hotkey + "has no key Windows can register"};
    case HotkeyRefusal::kReplaced:
      return Error{hotkey + "was not registered; a newer hotkey request replaced it"};
    case HotkeyRefusal::kNoDesktopSupport:
      break;
  }
  return Error{hotkey +
               "could not be registered: this desktop lets no program register a global hotkey; "
               "bind `onvela --toggle` to a shortcut in its keyboard settings instead"};
}

void set_global_shortcut(HotkeyPort& port, const std::optional<std::string>& accelerator,
                         std::function<void(Status)> done) {
  // Comes before parsing so that a request that fails to parse, or asks for none, still leaves the
  // old hotkey removed. With the portal port, this also answers a request still waiting as
  // replaced, before the new one starts.
  port.unregister_all();
  auto requested = requested_hotkey(accelerator);
  if (!requested) return done(Error{requested.error()});
  if (!requested.value()) return done(ok_status());
  // Dereferencing the accelerator is valid here because a parsed value exists only for non-null
  // text. The original text goes along for use in refusal messages.
  port.register_hotkey(*requested.value(), *accelerator, std::move(done));
}

namespace {

// Windows virtual-key codes by keysym.

struct KeyCode {
  std::string_view keysym;
  std::uint32_t code;
};

// Keysyms must match the spelling in kKeyNames exactly, case included. A key added there but not
// here still parses, yet virtual_key finds no code for it.
constexpr KeyCode kKeyCodes[] = {
    {"space", 0x20},
    {"Return", 0x0D},
    {"Tab", 0x09},
    {"BackSpace", 0x08},
    {"Escape", 0x1B},
    {"Delete", 0x2E},
    {"Insert", 0x2D},
    {"Home", 0x24},
    {"End", 0x23},
    {"Page_Up", 0x21},
    {"Page_Down", 0x22},
    {"Caps_Lock", 0x14},
    {"Print", 0x2C},
    {"Scroll_Lock", 0x91},
    {"Num_Lock", 0x90},
    {"Up", 0x26},
    {"Down", 0x28},
    {"Left", 0x25},
    {"Right", 0x27},
    {"grave", 0xC0},
    {"minus", 0xBD},
    {"equal", 0xBB},
    {"bracketleft", 0xDB},
    {"bracketright", 0xDD},
    {"backslash", 0xDC},
    {"semicolon", 0xBA},
    {"apostrophe", 0xDE},
    {"comma", 0xBC},
    {"period", 0xBE},
    {"slash", 0xBF},
    {"KP_Add", 0x6B},
    {"KP_Subtract", 0x6D},
    {"KP_Multiply", 0x6A},
    {"KP_Divide", 0x6F},
    {"KP_Decimal", 0x6E},
    {"XF86AudioPlay", 0xB3},
    {"XF86AudioStop", 0xB2},
    {"XF86AudioNext", 0xB0},
    {"XF86AudioPrev", 0xB1},
    {"XF86AudioRaiseVolume", 0xAF},
    {"XF86AudioLowerVolume", 0xAE},
    {"XF86AudioMute", 0xAD},
};

// The two bit sets differ: Control is 1 and Alt 2 in Modifier, but 2 and 1 for Windows. Control
// with Shift is 5 in an Accelerator and becomes 6 here, so the bits cannot be copied across.
constexpr struct {
  std::uint8_t modifier;
  std::uint32_t windows;
} kModifiers[] = {{kModAlt, 1}, {kModControl, 2}, {kModShift, 4}, {kModSuper, 8}};

}  // namespace

std::optional<std::uint32_t> virtual_key(const Accelerator& accelerator) {
  const std::string_view k = accelerator.keysym;
  // Windows codes for letters and digits equal their upper-case ASCII values, so "g" gives 0x47
  // and "5" gives 0x35.
  if (k.size() == 1 && k[0] >= 'a' && k[0] <= 'z')
    return static_cast<std::uint32_t>(k[0] - 'a' + 'A');
  if (k.size() == 1 && k[0] >= '0' && k[0] <= '9') return static_cast<std::uint32_t>(k[0]);
  // Keypad digits run upward from 0x60, so "KP_7" gives 0x67. Names such as "KP_Add" are longer
  // than four characters and fall through to the table.
  if (k.size() == 4 && k.starts_with("KP_") && k[3] >= '0' && k[3] <= '9')
    return 0x60u + static_cast<std::uint32_t>(k[3] - '0');
  if (k.size() >= 2 && k.size() <= 3 && k[0] == 'F') {
    int n = 0;
    for (char c : k.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // "F5" gives 0x74 and "F24" gives 0x87; the range check keeps a hand-built keysym such as
    // "F99" from yielding an unrelated code.
    if (n >= 1 && n <= 24) return 0x70u + static_cast<std::uint32_t>(n - 1);
    return std::nullopt;
  }
  for (const KeyCode& key : kKeyCodes) {
    if (key.keysym == k) return key.code;
  }
  return std::nullopt;
}

std::optional<WindowsHotkey> windows_hotkey(const Accelerator& accelerator) {
  const auto key = virtual_key(accelerator);
  if (!key) return std::nullopt;
  WindowsHotkey hotkey{0, *key};
  for (const auto& m : kModifiers) {
    if (accelerator.modifiers & m.modifier) hotkey.modifiers |= m.windows;
  }
  return hotkey;
}

}  // namespace onvela
