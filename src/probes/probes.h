#pragma once
// The host's probes and actions: what the six system commands answer.
// Probes never fail (a failure folds into a neutral answer); actions answer an error text.
#include <string>

#include "common/result.h"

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

// A variable the host put in its own environment for its web engine. Programs it opens (the
// browser, the settings panel) start without it, as they would from the desktop.
void keep_from_launched_programs(std::string name);

}  // namespace onvela::probes
