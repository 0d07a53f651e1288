#pragma once
// The host's probes and actions: what the six system commands answer.
// Probes never fail (a failure folds into a neutral answer); actions answer an error text.
#include <string>

#include "result.h"

namespace onvela::probes {

struct NetworkInfo {
  std::string kind;   // "offline", "wifi", "vpn", "ethernet" or "other"
  std::string label;  // the adapter's name as the user knows it
};

NetworkInfo active_network();
bool camera_in_use();
Status set_autostart(bool enabled);
bool autostart_enabled();
Status open_privacy_settings(const std::string& pane);
Status open_external_url(const std::string& url);

}  // namespace onvela::probes
