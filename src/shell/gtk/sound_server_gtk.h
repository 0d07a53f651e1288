#pragma once
// Notice of the sound server starting again under a running host.
#include <functional>
#include <string>

namespace onvela::gtk {

// Calls `restarted` (on the main loop) once the sound server's sockets in `runtime_dir` (the
// user's runtime folder) have been created again and stayed quiet for a moment: PipeWire's
// `pipewire-0` and the PulseAudio server's `pulse/native`, whichever of the two this desktop
// has. The web engine's audio and camera elements never reconnect to a server that went away, and
// block in calls on it; a fresh web process connects to the new one. Sockets that were there at
// the start count for nothing. Watches for the life of the process.
void watch_sound_server(const std::string& runtime_dir, std::function<void()> restarted);

}  // namespace onvela::gtk
