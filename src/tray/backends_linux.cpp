// Linux: the XEmbed notification area of X11 desktops.
#include "tray/xembed_linux.h"

namespace onvela::tray {

std::span<const TrayBackend> tray_backends() {
  static const TrayBackend kBackends[] = {
      {"xembed", xembed_available, make_xembed_tray},
  };
  return kBackends;
}

}  // namespace onvela::tray
