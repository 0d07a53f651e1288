// Real pointer and keyboard events in a KWin session, through KWin's fake-input protocol: KWin
// feeds them through its own input pipeline, so the panel, the shortcut daemon and the focused
// surface see them exactly as they would see a mouse and a keyboard.
//   onvela_kde_input STEP...
//     move X Y          the pointer to the absolute point X, Y (logical pixels)
//     click left|right  press and release a button where the pointer is
//     key CODE[+CODE]   press the Linux key codes in order, release them in reverse
// Exits non-zero when the compositor offers no fake-input device.
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input* fake;

static void on_global(void* data, struct wl_registry* registry, uint32_t name,
                      const char* interface, uint32_t version) {
  (void)data;
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) != 0) return;
  // keyboard_key came with version 4.
  if (version < 4) return;
  fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

// A press and its release in one burst can land in one input frame; people are slower.
static void pause_briefly(struct wl_display* display) {
  wl_display_roundtrip(display);
  struct timespec pause = {0, 40 * 1000 * 1000};
  nanosleep(&pause, NULL);
}

static int key_chord(struct wl_display* display, const char* chord) {
  uint32_t codes[8];
  int count = 0;
  char* copy = strdup(chord);
  for (char* part = strtok(copy, "+"); part != NULL; part = strtok(NULL, "+")) {
    char* end = NULL;
    unsigned long code = strtoul(part, &end, 10);
    if (*end != '\0' || count == 8) {
      free(copy);
      return -1;
    }
    codes[count++] = (uint32_t)code;
  }
  free(copy);
  for (int i = 0; i < count; ++i) {
    org_kde_kwin_fake_input_keyboard_key(fake, codes[i], WL_KEYBOARD_KEY_STATE_PRESSED);
    pause_briefly(display);
  }
  for (int i = count - 1; i >= 0; --i) {
    org_kde_kwin_fake_input_keyboard_key(fake, codes[i], WL_KEYBOARD_KEY_STATE_RELEASED);
    pause_briefly(display);
  }
  return 0;
}

int main(int argc, char** argv) {
  struct wl_display* display = wl_display_connect(NULL);
  if (display == NULL) {
    fprintf(stderr, "onvela_kde_input: no Wayland display\n");
    return 2;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (fake == NULL) {
    fprintf(stderr, "onvela_kde_input: the compositor offers no org_kde_kwin_fake_input v4\n");
    return 2;
  }
  org_kde_kwin_fake_input_authenticate(fake, "onvela tests", "real input for the shell tests");

  for (int i = 1; i < argc; ++i) {
    const char* step = argv[i];
    if (strcmp(step, "move") == 0 && i + 2 < argc) {
      org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_double(atof(argv[i + 1])),
                                                      wl_fixed_from_double(atof(argv[i + 2])));
      i += 2;
      pause_briefly(display);
    } else if (strcmp(step, "click") == 0 && i + 1 < argc) {
      const char* which = argv[++i];
      uint32_t button = strcmp(which, "right") == 0 ? BTN_RIGHT : BTN_LEFT;
      org_kde_kwin_fake_input_button(fake, button, WL_POINTER_BUTTON_STATE_PRESSED);
      pause_briefly(display);
      org_kde_kwin_fake_input_button(fake, button, WL_POINTER_BUTTON_STATE_RELEASED);
      pause_briefly(display);
    } else if (strcmp(step, "key") == 0 && i + 1 < argc) {
      if (key_chord(display, argv[++i]) != 0) {
        fprintf(stderr, "onvela_kde_input: bad key chord \"%s\"\n", argv[i]);
        return 2;
      }
    } else {
      fprintf(stderr, "onvela_kde_input: bad step \"%s\"\n", step);
      return 2;
    }
  }
  if (wl_display_roundtrip(display) < 0) {
    fprintf(stderr, "onvela_kde_input: the compositor closed the connection\n");
    return 1;
  }
  wl_display_disconnect(display);
  return 0;
}
