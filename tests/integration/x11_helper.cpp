// Test helper for the tray and hotkey scenarios, standing in for "another program on the desktop".
//   x11_helper grab ctrl+shift+g   holds that key combination until killed; prints "grabbed", then
//                                  "pressed" each time the combination reaches it
//   x11_helper colour WINDOW       prints "R G B" of the most saturated pixel of the window
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool grab_failed = false;

int on_error(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess) grab_failed = true;
  return 0;
}

int grab(Display* d, std::string combo) {
  unsigned mods = 0;
  std::size_t plus;
  while ((plus = combo.find('+')) != std::string::npos) {
    const std::string mod = combo.substr(0, plus);
    combo.erase(0, plus + 1);
    if (mod == "ctrl") mods |= ControlMask;
    if (mod == "shift") mods |= ShiftMask;
    if (mod == "alt") mods |= Mod1Mask;
  }
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(combo.c_str()));
  if (code == 0) return 2;
  XSetErrorHandler(on_error);
  // The lock modifiers too, as a real hotkey program does, so every keyboard state is taken.
  for (unsigned lock :
       {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
    XGrabKey(d, code, mods | lock, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
  }
  XSync(d, False);
  if (grab_failed) return 1;
  std::puts("grabbed");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == KeyPress) {
      std::puts("pressed");
      std::fflush(stdout);
    }
  }
}

int colour(Display* d, Window w) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, w, &attributes)) return 1;
  XImage* image = XGetImage(d, w, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == nullptr) return 1;
  int best = -1;
  unsigned long best_rgb = 0;
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      const int spread = std::max({r, g, b}) - std::min({r, g, b});
      if (spread > best) {
        best = spread;
        best_rgb = p;
      }
    }
  }
  std::printf("%lu %lu %lu\n", (best_rgb >> 16) & 0xff, (best_rgb >> 8) & 0xff, best_rgb & 0xff);
  XDestroyImage(image);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return 2;
  if (std::strcmp(argv[1], "grab") == 0) return grab(d, argv[2]);
  if (std::strcmp(argv[1], "colour") == 0) return colour(d, std::strtoul(argv[2], nullptr, 0));
  return 2;
}
