// The keybinder hotkey and the GTK tray against a real X server (run under xvfb-run).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include "hotkey/backends.h"
#include "hotkey/keybinder_linux.h"
#include "tray/icons.h"
#include "tray/pixbuf_linux.h"
#include "tray/tray.h"
#include "tray/xembed_linux.h"

namespace onvela {
namespace {

const Desktop kX11Desktop{DisplayKind::kX11};

// keybinder answers at once: the outcome of set_global_shortcut, which must have come.
Result<Unit> set_global_shortcut(HotkeyPort& port, const std::optional<std::string>& accelerator) {
  std::optional<Result<Unit>> outcome;
  onvela::set_global_shortcut(port, accelerator, [&](Result<Unit> s) { outcome = std::move(s); });
  EXPECT_TRUE(outcome.has_value()) << "keybinder did not answer at once";
  return outcome.value_or(Error{"no answer"});
}

}  // namespace
}  // namespace onvela

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace onvela {
namespace {

class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display"; }
};
const auto* const kGtk = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

// Runs the GTK loop for a while so grabs and key events travel through the X server.
void pump(int ms) {
  const gint64 end = g_get_monotonic_time() + ms * 1000;
  while (g_get_monotonic_time() < end) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_usleep(5000);
  }
}

// A second X client, as another program on the desktop would be.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Display* get() const { return display_; }

  // Presses (or releases) each key of the chord in order, as a user's fingers would.
  void chord(const std::vector<KeySym>& keys, bool down) {
    for (KeySym key : keys) {
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), down, CurrentTime);
    }
    XSync(display_, False);
  }
  void tap(const std::vector<KeySym>& keys) {
    chord(keys, true);
    chord({keys.rbegin(), keys.rend()}, false);
  }

 private:
  Display* display_;
};

const std::vector<KeySym> kCtrlShiftG = {XK_Control_L, XK_Shift_L, XK_g};
const std::vector<KeySym> kAltF5 = {XK_Alt_L, XK_F5};

TEST(SystemHotkey, OnlyThePressOfTheRegisteredCombinationActs) {
  int presses = 0;
  auto hotkey = make_keybinder_hotkey(kX11Desktop, [&] { ++presses; });
  OtherClient keyboard;
  ASSERT_NE(keyboard.get(), nullptr);

  ASSERT_TRUE(set_global_shortcut(*hotkey, std::string("CmdOrCtrl+Shift+G")).ok());
  pump(100);
  keyboard.chord(kCtrlShiftG, true);
  pump(300);
  EXPECT_EQ(presses, 1);
  keyboard.chord({XK_g, XK_Shift_L, XK_Control_L}, false);
  pump(300);
  EXPECT_EQ(presses, 1) << "a release must do nothing";

  // The same combination spelled in lower case with blanks still binds.
  ASSERT_TRUE(set_global_shortcut(*hotkey, std::string(" cmdorctrl + shift + g ")).ok());
  keyboard.tap(kCtrlShiftG);
  pump(300);
  EXPECT_EQ(presses, 2);

  // Blank text removes it.
  ASSERT_TRUE(set_global_shortcut(*hotkey, std::string("   ")).ok());
  keyboard.tap(kCtrlShiftG);
  pump(300);
  EXPECT_EQ(presses, 2);
}

TEST(SystemHotkey, ACombinationHeldByAnotherClientFailsAndLeavesNoHotkey) {
  int presses = 0;
  auto hotkey = make_keybinder_hotkey(kX11Desktop, [&] { ++presses; });
  OtherClient holder, keyboard;
  ASSERT_NE(holder.get(), nullptr);
  XGrabKey(holder.get(), XKeysymToKeycode(holder.get(), XK_g), ControlMask | ShiftMask,
           DefaultRootWindow(holder.get()), False, GrabModeAsync, GrabModeAsync);
  XSync(holder.get(), False);

  ASSERT_TRUE(set_global_shortcut(*hotkey, std::string("Alt+F5")).ok());
  const auto taken = set_global_shortcut(*hotkey, std::string("CmdOrCtrl+Shift+G"));
  ASSERT_FALSE(taken.ok());
  EXPECT_NE(taken.error().find("CmdOrCtrl+Shift+G"), std::string::npos) << taken.error();

  keyboard.tap(kAltF5);
  pump(300);
  EXPECT_EQ(presses, 0) << "the earlier hotkey must be gone after a failed call";

  // Once the other program lets go, the combination registers and works.
  XUngrabKey(holder.get(), AnyKey, AnyModifier, DefaultRootWindow(holder.get()));
  XSync(holder.get(), False);
  ASSERT_TRUE(set_global_shortcut(*hotkey, std::string("CmdOrCtrl+Shift+G")).ok());
  keyboard.tap(kCtrlShiftG);
  pump(300);
  EXPECT_EQ(presses, 1);
}

// Every image decodes at its size with a transparent background and its own colour, and keeps
// both when fitted to an icon's size.
TEST(TrayImages, DecodeWithTheirColours) {
  struct Case {
    tray::TrayImage image;
    int size;
    bool (*colour)(int r, int g, int b);
  };
  const Case cases[] = {
      {tray::TrayImage::kNeutral, 128,
       [](int r, int g, int b) { return g > 150 && g > r + 60 && g > b; }},
      {tray::TrayImage::kNotReady, 1000,
       [](int r, int g, int b) { return r > 200 && g < 140 && b < 110; }},
      {tray::TrayImage::kNotes, 1000,
       [](int r, int g, int b) { return r > 200 && g > 140 && b < 90; }},
  };
  const auto check = [](const Case& c, GdkPixbuf* pixbuf, int size) {
    ASSERT_NE(pixbuf, nullptr);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), size);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), size);
    const guchar* px = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    EXPECT_EQ(px[3], 0) << "corner must be transparent";
    // The middle of the tallest bar, right of centre.
    const guchar* bar = px + (size * 6 / 10) * stride + (size * 86 / 100) * 4;
    EXPECT_EQ(bar[3], 255);
    EXPECT_TRUE(c.colour(bar[0], bar[1], bar[2]))
        << static_cast<int>(c.image) << " at " << size << ": " << int(bar[0]) << "," << int(bar[1])
        << "," << int(bar[2]);
  };
  for (const Case& c : cases) {
    const auto png = tray::tray_image_png(c.image);
    GdkPixbuf* pixbuf = tray::decode_png(png);
    check(c, pixbuf, c.size);
    if (pixbuf != nullptr) g_object_unref(pixbuf);
    for (const int largest : {128, 48}) {
      GdkPixbuf* fitted = tray::decode_png_fitting(png, largest);
      check(c, fitted, std::min(c.size, largest));
      if (fitted != nullptr) g_object_unref(fitted);
    }
  }
}

class NoActions : public tray::TrayActions {
 public:
  void show_popover() override {}
  void toggle_popover() override {}
  void send_event(std::string_view) override {}
  void record_anchor(const Rect&) override {}
  void quit(int) override {}
  void join_meeting() override {}
};

TEST(GtkTray, BuildsAndTakesEveryStateWithoutATrayHost) {
  NoActions actions;
  auto built = tray::make_xembed_tray(kX11Desktop, actions);
  ASSERT_TRUE(built.ok()) << built.error();
  for (const char* state : {"checking", "not-ready", "ready-with-notes", "ready", "", "Ready"}) {
    EXPECT_TRUE(tray::set_tray_state(built.value().get(), state).ok()) << state;
  }
  pump(50);
}

// On an X11 session without a watcher or portal, today's backends are the ones taken.
TEST(Backends, AnX11SessionGetsTheXembedTrayAndTheKeybinderHotkey) {
  EXPECT_EQ(choose_backend(tray::tray_backends(), kX11Desktop)->name, "xembed");
  EXPECT_EQ(choose_backend(hotkey_backends(), kX11Desktop)->name, "keybinder");
  EXPECT_FALSE(tray::xembed_available(Desktop{DisplayKind::kWayland}));
  EXPECT_FALSE(keybinder_available(Desktop{DisplayKind::kWayland}));
}

}  // namespace
}  // namespace onvela
