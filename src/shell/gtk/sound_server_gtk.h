#pragma once
// Notice of the sound server starting again under a running host.
#include <functional>
#include <string>

namespace onvela::gtk {

// Calls `restarted` (on the main loop) once the sound server is back after going away, and things
// have stayed quiet for a moment. Either sign counts: its sockets in `runtime_dir` (the user's
// runtime folder) made again, PipeWire's `pipewire-0` and the PulseAudio server's `pulse/native`;
// and a connection to the PulseAudio server (PipeWire's, on most desktops) that ended and could be
// made again, which also sees a server restarted by systemd, whose sockets stay in place. The web
// engine's audio and camera elements never reconnect to a server that went away, and block in
// calls on it; a fresh web process connects to the new one. What was there at the start counts
// for nothing. Watches for the life of the process.
void watch_sound_server(const std::string& runtime_dir, std::function<void()> restarted);

}  // namespace onvela::gtk
