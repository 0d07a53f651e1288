#pragma once
// What the host changes in the system at the user's word; each answers an error text on failure.
// Fixing a sound endpoint shares the sound system's connection with reading it, so it is declared
// with the endpoints in probes/probes.h.
#include <string>

#include "common/result.h"

namespace onvela::actions {

Status set_autostart(bool enabled);
bool autostart_enabled();
Status open_privacy_settings(const std::string& pane);
Status open_external_url(const std::string& url);

// A variable the host put in its own environment for its web engine. Programs it opens (the
// browser, the settings panel) start without it, as they would from the desktop.
void keep_from_launched_programs(std::string name);

}  // namespace onvela::actions
