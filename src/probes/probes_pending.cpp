// Placeholder answers until the real probes land: probes answer neutrally, actions refuse.
#include "probes/probes.h"

namespace onvela::probes {

NetworkInfo active_network() { return {"other", "Network"}; }
bool camera_in_use() { return false; }
Status set_autostart(bool) { return Error{"launch at login is not available yet"}; }
bool autostart_enabled() { return false; }
Status open_privacy_settings(const std::string&) { return Error{"privacy settings are not available yet"}; }
Status open_external_url(const std::string&) { return Error{"opening links is not available yet"}; }

}  // namespace onvela::probes
