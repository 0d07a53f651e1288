// Linux: a StatusNotifierItem where a watcher hosts items, else the XEmbed notification area of
// X11 desktops.
#include "tray/sni_linux.h"
#include "tray/xembed_linux.h"

namespace onvela::tray {

std::span<const TrayBackend> tray_backends() {
  static const TrayBackend kBackends[] = {
      {"sni", sni_available, make_sni_tray},
      {"xembed", xembed_available, make_xembed_tray},
  };
  return kBackends;
}

}  // namespace onvela::tray
