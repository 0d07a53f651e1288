/*
 * Checks hotkey text from parsing to registration, with tables that pair each input with its
 * expected result. Text goes through parse_accelerator, and the parsed value is then compared in
 * its X11, desktop portal or Windows form, so one grammar is tested through three outputs. The
 * set_global_shortcut tests run the same text against fake ports: one answers within the call and
 * records what is registered, the other holds the callback until the test fires it. Most of those
 * tests go through a local wrapper that turns the callback into a returned Status, which works
 * only with a port that answers at once.
 */
#include "hotkey/accelerator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hotkey/backends.h"

namespace onvela {
namespace {

// One row of the grammar table: the text as typed and the X11 spelling it must come out as.
// Several texts may share one spelling.
struct Valid {
  std::string text;
  std::string x11;
};

// Letter case, padding, aliases and modifier order must all vanish in the result.
// "\tSHIFT+control+keyg" loses its tab, "keyg" becomes g, and Control is written before Shift,
// giving "<Control><Shift>g". A repeated modifier counts once, as in "Ctrl+Ctrl+G", and a key
// alone, such as "G", is valid.
TEST(AcceleratorGrammar, AcceptsEverySpellingOfAValidCombination) {
  const std::vector<Valid> cases = {
      {"CmdOrCtrl+Shift+G", "<Control><Shift>g"},
      {" cmdorctrl + shift + g ", "<Control><Shift>g"},
      {"Shift+Ctrl+G", "<Control><Shift>g"},
      {"\tSHIFT+control+keyg", "<Control><Shift>g"},
      {"CommandOrControl+Alt+F5", "<Control><Alt>F5"},
      {"CmdOrControl+f24", "<Control>F24"},
      {"CommandOrCtrl+Digit5", "<Control>5"},
      {"Ctrl+0", "<Control>0"},
      {"Option+Super+Space", "<Alt><Super>space"},
      {"Cmd+ArrowUp", "<Super>Up"},
      {"Command+Down", "<Super>Down"},
      {"Alt+Enter", "<Alt>Return"},
      {"Ctrl+Backspace", "<Control>BackSpace"},
      {"Ctrl+Escape", "<Control>Escape"},
      {"Ctrl+Delete", "<Control>Delete"},
      {"Ctrl+Insert", "<Control>Insert"},
      {"Ctrl+Home", "<Control>Home"},
      {"Ctrl+End", "<Control>End"},
      {"Ctrl+PageUp", "<Control>Page_Up"},
      {"Ctrl+PageDown", "<Control>Page_Down"},
      {"Ctrl+CapsLock", "<Control>Caps_Lock"},
      {"Ctrl+PrintScreen", "<Control>Print"},
      {"Ctrl+ScrollLock", "<Control>Scroll_Lock"},
      {"Ctrl+NumLock", "<Control>Num_Lock"},
      {"Ctrl+Numpad7", "<Control>KP_7"},
      {"Ctrl+NumpadAdd", "<Control>KP_Add"},
      {"MediaPlayPause", "XF86AudioPlay"},
      {"AudioVolumeUp", "XF86AudioRaiseVolume"},
      {"G", "g"},
      {"Ctrl+Ctrl+G", "<Control>g"},
  };
  for (const Valid& c : cases) {
    const auto parsed = parse_accelerator(c.text);
    // ASSERT rather than EXPECT, because the next line reads the value, which a failed parse does
    // not have.
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(x11_accelerator(parsed.value()), c.x11) << c.text;
  }
}

TEST(AcceleratorGrammar, PunctuationByCharacterAndByName) {
  // Each row holds the character, its key name and the keysym both must give, so "Ctrl+;" and
  // "Ctrl+Semicolon" both become "<Control>semicolon".
  const std::vector<std::vector<std::string>> cases = {
      {"`", "Backquote", "grave"},
      {"-", "Minus", "minus"},
      {"=", "Equal", "equal"},
      {"[", "BracketLeft", "bracketleft"},
      {"]", "BracketRight", "bracketright"},
      {"\\", "Backslash", "backslash"},
      {";", "Semicolon", "semicolon"},
      {"'", "Quote", "apostrophe"},
      {",", "Comma", "comma"},
      {".", "Period", "period"},
      {"/", "Slash", "slash"},
  };
  for (const auto& c : cases) {
    for (const std::string& spelling : {c[0], c[1]}) {
      const auto parsed = parse_accelerator("Ctrl+" + spelling);
      ASSERT_TRUE(parsed.ok()) << spelling << ": " << parsed.error();
      EXPECT_EQ(x11_accelerator(parsed.value()), "<Control>" + c[2]) << spelling;
    }
  }
}

// Order matters here: modifiers come first and exactly one key ends the text. A token of blanks
// counts as empty, so "Ctrl+  +G" fails like "Ctrl++G". The prefixes are strict as well: "Key"
// takes a letter and "Digit" a digit, which makes "Key5" and "DigitA" unknown, and F-keys stop at
// 24.
TEST(AcceleratorGrammar, RejectsMalformedText) {
  // Each case with a word its error text must name, so the page's log says what went wrong.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Ctrl+Shift", "no key"},      // modifiers only
      {"shift", "no key"},           // a lone modifier
      {"G+Shift", "after the key"},  // modifier after the key
      {"Ctrl+G+Shift", "after the key"},
      {"Ctrl+G+H", "second key"},  // two keys
      {"Ctrl++G", "empty token"},
      {"Ctrl+G+", "empty token"},
      {"+G", "empty token"},
      {"Ctrl+  +G", "empty token"},
      {"+", "empty token"},
      {"Ctrl+Foo", "unknown key"},
      {"Ctrl+F25", "unknown key"},
      {"Ctrl+F0", "unknown key"},
      {"Ctrl+Key5", "unknown key"},
      {"Ctrl+DigitA", "unknown key"},
      {"Ctrl+GG", "unknown key"},
      {"Ctrl+Shift G", "unknown key"},  // a blank is not a separator
      {"Ctrl+\u00e9", "unknown key"},
  };
  for (const auto& [text, reason] : cases) {
    const auto parsed = parse_accelerator(text);
    ASSERT_FALSE(parsed.ok()) << text;
    // Only a fragment of the message is matched, so its wording can change as long as the reason
    // stays in it.
    EXPECT_NE(parsed.error().find(reason), std::string::npos) << text << ": " << parsed.error();
  }
}

// Everything the settings recorder can send: "CmdOrCtrl", "Alt", "Shift" in that order (at
// least one), then a letter, digit, F-key, Space, Enter, an arrow or a punctuation character.
TEST(AcceleratorGrammar, AcceptsEveryCombinationTheRecorderProduces) {
  // Holds 77 entries once filled: 26 letters, 10 digits, 24 F-keys and 17 named or punctuation
  // keys. With the seven modifier sets below, that makes 539 combinations.
  std::vector<std::pair<std::string, std::string>> keys;  // recorder name, keysym
  for (char c = 'A'; c <= 'Z'; ++c)
    keys.push_back({std::string(1, c), std::string(1, c - 'A' + 'a')});
  for (char c = '0'; c <= '9'; ++c) keys.push_back({std::string(1, c), std::string(1, c)});
  for (int f = 1; f <= 24; ++f) keys.push_back({"F" + std::to_string(f), "F" + std::to_string(f)});
  for (const auto& [name, sym] :
       std::vector<std::pair<std::string, std::string>>{{"Space", "space"},
                                                        {"Enter", "Return"},
                                                        {"Up", "Up"},
                                                        {"Down", "Down"},
                                                        {"Left", "Left"},
                                                        {"Right", "Right"},
                                                        {"`", "grave"},
                                                        {"-", "minus"},
                                                        {"=", "equal"},
                                                        {"[", "bracketleft"},
                                                        {"]", "bracketright"},
                                                        {"\\", "backslash"},
                                                        {";", "semicolon"},
                                                        {"'", "apostrophe"},
                                                        {",", "comma"},
                                                        {".", "period"},
                                                        {"/", "slash"}}) {
    keys.push_back({name, sym});
  }
  const char* names[] = {"CmdOrCtrl", "Alt", "Shift"};
  const char* x11[] = {"<Control>", "<Alt>", "<Shift>"};
  // Each bit of the mask selects one modifier; starting at 1 leaves out the empty set, which the
  // recorder does not send. Mask 5 has bits 0 and 2 set, giving the prefix "CmdOrCtrl+Shift+" and
  // the expected "<Control><Shift>".
  for (int mask = 1; mask < 8; ++mask) {
    std::string prefix, expected_prefix;
    for (int m = 0; m < 3; ++m) {
      if (!(mask & (1 << m))) continue;
      prefix += std::string(names[m]) + "+";
      expected_prefix += x11[m];
    }
    for (const auto& [name, sym] : keys) {
      const auto parsed = parse_accelerator(prefix + name);
      ASSERT_TRUE(parsed.ok()) << prefix + name << ": " << parsed.error();
      EXPECT_EQ(x11_accelerator(parsed.value()), expected_prefix + sym) << prefix + name;
    }
  }
}

// Equality must depend on the meaning of the text, not its spelling: order, blanks, case and the
// "Key" prefix make no difference. The second check guards against a comparison that looks at the
// key alone, as both sides there share g.
TEST(AcceleratorGrammar, SameCombinationParsesEqual) {
  EXPECT_EQ(parse_accelerator("CmdOrCtrl+Shift+G").value(),
            parse_accelerator(" shift +  control + KEYG").value());
  EXPECT_NE(parse_accelerator("Ctrl+G").value(), parse_accelerator("Ctrl+Shift+G").value());
}

// The portal's trigger: modifiers always in the order CTRL, ALT, SHIFT, LOGO whatever the page's
// order, then the XKB keysym name with its case kept.
TEST(PortalTrigger, SpellsModifiersInUpperCaseAndTheKeyByItsKeysym) {
  // The second row names all four modifiers out of order to pin the fixed sequence. The last has
  // none, and its trigger must then be the bare keysym with no leading plus.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"CmdOrCtrl+Shift+G", "CTRL+SHIFT+g"},
      {"Shift+Alt+Ctrl+Super+F5", "CTRL+ALT+SHIFT+LOGO+F5"},
      {"Cmd+Space", "LOGO+space"},
      {"Option+ArrowUp", "ALT+Up"},
      {"Ctrl+Alt+Backquote", "CTRL+ALT+grave"},
      {"Shift+NumpadAdd", "SHIFT+KP_Add"},
      {"Ctrl+PageDown", "CTRL+Page_Down"},
      {"Alt+7", "ALT+7"},
      {"MediaPlayPause", "XF86AudioPlay"},
  };
  for (const auto& [text, trigger] : cases) {
    const auto parsed = parse_accelerator(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
    EXPECT_EQ(portal_trigger(parsed.value()), trigger) << text;
  }
}

// The result has three outcomes to keep apart: an error, success without a hotkey, and success
// with one. Null and blank text are the second, a request to have none. "Ctrl+ " is not blank, so
// its empty last token makes it an error.
TEST(RequestedHotkey, NullOrBlankMeansNoHotkey) {
  for (const std::optional<std::string>& text :
       {std::optional<std::string>{}, std::optional<std::string>{""},
        std::optional<std::string>{"   "}, std::optional<std::string>{"\t\n"}}) {
    const auto requested = requested_hotkey(text);
    ASSERT_TRUE(requested.ok()) << requested.error();
    EXPECT_FALSE(requested.value().has_value());
  }
  const auto some = requested_hotkey(std::string("CmdOrCtrl+Shift+G"));
  ASSERT_TRUE(some.ok());
  ASSERT_TRUE(some.value().has_value());
  EXPECT_EQ(x11_accelerator(*some.value()), "<Control><Shift>g");
  EXPECT_FALSE(requested_hotkey(std::string("Ctrl+ ")).ok());
}

// Stands in for the system: remembers what is registered and can refuse a combination.
class FakeHotkeys : public HotkeyPort {
 public:
  // A list rather than a single slot, so that a registration made without removing the earlier one
  // shows up as two entries.
  std::vector<std::string> registered;
  std::string taken;  // X11 spelling another program holds
  int removals = 0;
  void unregister_all() override {
    ++removals;
    registered.clear();
  }
  void register_hotkey(const Accelerator& accelerator, std::string_view text,
                       std::function<void(Status)> done) override {
    // Refuses before anything is recorded, so a refused hotkey leaves the list as it was. While
    // `taken` is empty nothing is refused, because the X11 spelling of a parsed key is never
    // empty.
    if (x11_accelerator(accelerator) == taken) return done(Error{std::string(text) + " is taken"});
    registered.push_back(x11_accelerator(accelerator));
    done(ok_status());
  }
};

// set_global_shortcut with a system that answers at once: the outcome, which must have come.
Status set_global_shortcut(HotkeyPort& port, const std::optional<std::string>& accelerator) {
  std::optional<Status> outcome;
  // The qualified name selects the three-argument function under test rather than this
  // two-argument wrapper.
  onvela::set_global_shortcut(port, accelerator, [&](Status s) { outcome = std::move(s); });
  EXPECT_TRUE(outcome.has_value()) << "no answer from an immediate system";
  // The fallback error keeps a missing answer from reading an empty optional. The check above has
  // to be an EXPECT, since a fatal ASSERT cannot be used in a function that returns a value.
  return outcome.value_or(Error{"no answer"});
}

TEST(SetGlobalShortcut, EveryCallFirstRemovesTheOldHotkey) {
  FakeHotkeys system;
  ASSERT_TRUE(set_global_shortcut(system, std::string("CmdOrCtrl+Shift+G")).ok());
  EXPECT_EQ(system.registered, std::vector<std::string>{"<Control><Shift>g"});
  ASSERT_TRUE(set_global_shortcut(system, std::string("Alt+F5")).ok());
  EXPECT_EQ(system.registered, std::vector<std::string>{"<Alt>F5"});
  for (const std::optional<std::string>& none :
       {std::optional<std::string>{}, std::optional<std::string>{""},
        std::optional<std::string>{"   "}}) {
    // Registers a hotkey again in each round; otherwise the list would already be empty after the
    // first and the later rounds would prove nothing.
    ASSERT_TRUE(set_global_shortcut(system, std::string("Alt+F5")).ok());
    ASSERT_TRUE(set_global_shortcut(system, none).ok());
    EXPECT_TRUE(system.registered.empty());
  }
  // Two calls before the loop and two in each of its three rounds make 8, so every call removes
  // once, including those that ask for no hotkey.
  EXPECT_EQ(system.removals, 8);
}

TEST(SetGlobalShortcut, AFailureLeavesNoHotkeyActive) {
  FakeHotkeys system;
  // Only "Ctrl+Alt+K" gets as far as the system and is refused there. The other three texts fail
  // in parsing, and they too must remove the hotkey registered just before them.
  system.taken = "<Control><Alt>k";
  for (const char* bad : {"Ctrl+Alt+K", "Ctrl+Nope", "G+Ctrl", "Ctrl++"}) {
    ASSERT_TRUE(set_global_shortcut(system, std::string("CmdOrCtrl+Shift+G")).ok());
    const Status status = set_global_shortcut(system, bad);
    EXPECT_FALSE(status.ok()) << bad;
    EXPECT_FALSE(status.error().empty()) << bad;
    EXPECT_TRUE(system.registered.empty()) << bad;
  }
}

// A system that answers later, as a desktop portal does after asking the user.
class LaterHotkeys : public HotkeyPort {
 public:
  // Holds the callback after register_hotkey has returned, so the test decides when the answer
  // comes. It is empty until a registration is asked for.
  std::function<void(Status)> waiting;
  void unregister_all() override {}
  void register_hotkey(const Accelerator&, std::string_view,
                       std::function<void(Status)> done) override {
    waiting = std::move(done);
  }
};

TEST(SetGlobalShortcut, TheOutcomeIsTheSystemsLaterAnswer) {
  // Both answers are tried, so that neither a fixed success nor a fixed failure can pass.
  for (const bool refused : {false, true}) {
    LaterHotkeys system;
    std::optional<Status> outcome;
    onvela::set_global_shortcut(system, std::string("CmdOrCtrl+Shift+G"),
                                [&](Status s) { outcome = std::move(s); });
    ASSERT_FALSE(outcome.has_value()) << "answered before the system did";
    // Calling an empty std::function throws, so the test stops here if no registration reached the
    // system.
    ASSERT_TRUE(system.waiting);
    system.waiting(refused ? Status{Error{"the user said no"}} : ok_status());
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->ok(), !refused);
  }
}

// The page shows these texts as they are; each names the hotkey in the page's own spelling.
TEST(HotkeyRefusal, NamesTheHotkeyAsThePageSpeltIt) {
  // The first three rows take a listed reason, which selects the whole ending. The last passes
  // free text, which is placed after "could not be registered; ".
  const struct {
    Error error;
    const char* text;
  } cases[] = {
      {hotkey_refusal("Ctrl+G", HotkeyRefusal::kHeldElsewhere),
       "the hotkey \"Ctrl+G\" could not be registered; another program may hold it"},
      {hotkey_refusal("Ctrl+KP_Enter", HotkeyRefusal::kNoWindowsKey),
       "the hotkey \"Ctrl+KP_Enter\" has no key Windows can register"},
      {hotkey_refusal("Alt+F5", HotkeyRefusal::kReplaced),
       "the hotkey \"Alt+F5\" was not registered; a newer hotkey request replaced it"},
      {hotkey_refusal("Alt+F5", "the desktop refused it"),
       "the hotkey \"Alt+F5\" could not be registered; the desktop refused it"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text, c.text);

  const auto unavailable = make_unavailable_hotkey();
  // The text is a valid accelerator, so the error comes from the port and not from parsing. It
  // must arrive before the call returns, as the wrapper does not wait.
  EXPECT_EQ(set_global_shortcut(*unavailable, std::string("CmdOrCtrl+Shift+G")).error(),
            "the hotkey \"CmdOrCtrl+Shift+G\" could not be registered: this desktop lets no "
            "program register a global hotkey; bind `onvela --toggle` to a shortcut in its "
            "keyboard settings instead");
}

// One row of the Windows table: the text, the modifier bits joined with OR, and the virtual key
// code.
struct WindowsCase {
  std::string text;
  std::uint32_t modifiers;
  std::uint32_t virtual_key;
};

// Windows' published codes: MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4, MOD_WIN 8; VK_* values.
TEST(WindowsHotkey, EveryKindOfKeyGetsItsVirtualKeyAndModifiers) {
  // Letters and digits use their own character codes, letters in upper case, so "a" gives 'A'.
  // F-keys count up from F1 at 0x70, which puts F24 at 0x70 + 23 = 0x87, and the number pad digits
  // run from 0x60 to 0x69. Media and volume keys are listed without modifiers and must give 0.
  const std::vector<WindowsCase> cases = {
      {"CmdOrCtrl+Shift+G", 2 | 4, 'G'},
      {"Alt+Super+a", 1 | 8, 'A'},
      {"Ctrl+z", 2, 'Z'},
      {"Ctrl+0", 2, '0'},
      {"Ctrl+Digit9", 2, '9'},
      {"Ctrl+F1", 2, 0x70},
      {"Ctrl+F5", 2, 0x74},
      {"Ctrl+F24", 2, 0x87},
      {"Ctrl+Space", 2, 0x20},
      {"Ctrl+Enter", 2, 0x0D},
      {"Ctrl+Tab", 2, 0x09},
      {"Ctrl+Backspace", 2, 0x08},
      {"Ctrl+Esc", 2, 0x1B},
      {"Ctrl+Delete", 2, 0x2E},
      {"Ctrl+Insert", 2, 0x2D},
      {"Ctrl+Home", 2, 0x24},
      {"Ctrl+End", 2, 0x23},
      {"Ctrl+PageUp", 2, 0x21},
      {"Ctrl+PageDown", 2, 0x22},
      {"Ctrl+CapsLock", 2, 0x14},
      {"Ctrl+PrintScreen", 2, 0x2C},
      {"Ctrl+ScrollLock", 2, 0x91},
      {"Ctrl+NumLock", 2, 0x90},
      {"Ctrl+Up", 2, 0x26},
      {"Ctrl+Down", 2, 0x28},
      {"Ctrl+Left", 2, 0x25},
      {"Ctrl+Right", 2, 0x27},
      {"Ctrl+`", 2, 0xC0},
      {"Ctrl+-", 2, 0xBD},
      {"Ctrl+=", 2, 0xBB},
      {"Ctrl+[", 2, 0xDB},
      {"Ctrl+]", 2, 0xDD},
      {"Ctrl+\\", 2, 0xDC},
      {"Ctrl+;", 2, 0xBA},
      {"Ctrl+'", 2, 0xDE},
      {"Ctrl+,", 2, 0xBC},
      {"Ctrl+.", 2, 0xBE},
      {"Ctrl+/", 2, 0xBF},
      {"Ctrl+Num0", 2, 0x60},
      {"Ctrl+Numpad9", 2, 0x69},
      {"Ctrl+NumAdd", 2, 0x6B},
      {"Ctrl+NumSub", 2, 0x6D},
      {"Ctrl+NumMult", 2, 0x6A},
      {"Ctrl+NumDiv", 2, 0x6F},
      {"Ctrl+NumDec", 2, 0x6E},
      {"MediaPlayPause", 0, 0xB3},
      {"MediaStop", 0, 0xB2},
      {"MediaNextTrack", 0, 0xB0},
      {"MediaPrevTrack", 0, 0xB1},
      {"VolumeUp", 0, 0xAF},
      {"VolumeDown", 0, 0xAE},
      {"VolumeMute", 0, 0xAD},
  };
  for (const WindowsCase& c : cases) {
    const auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    const auto hotkey = windows_hotkey(parsed.value());
    // Stops before the optional is dereferenced below when a key has no code.
    ASSERT_TRUE(hotkey.has_value()) << c.text;
    EXPECT_EQ(hotkey->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(hotkey->virtual_key, c.virtual_key) << c.text;
  }
}

// Builds the Accelerator directly, because the parser would turn away names such as "F25" before
// the lookup saw them. KP_Enter has none because Windows gives the number pad's Enter the same
// virtual key as the main one.
TEST(WindowsHotkey, KeysWithoutACodeOfTheirOwnHaveNone) {
  for (const std::string_view keysym : {"KP_Enter", "KP_Equal", "F25", "F0", "nosuchkey", ""}) {
    EXPECT_FALSE(virtual_key(Accelerator{kModControl, keysym}).has_value()) << keysym;
    // The combined form must have no value either; modifiers alone, paired with a made-up key
    // code, would be a wrong registration.
    EXPECT_FALSE(windows_hotkey(Accelerator{kModControl, keysym}).has_value()) << keysym;
  }
}

}  // namespace
}  // namespace onvela
