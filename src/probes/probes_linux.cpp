// The system's answers on Linux (the Windows ones live in probes_win.cpp; the sound endpoints in
// audio_linux.cpp, the computer's state in computer_linux.cpp).
#include "probes/probes_linux.h"

#include <unistd.h>

namespace onvela::probes {

// Binds the platform-neutral probe calls to the Linux readers and writers, supplying the live
// system's inputs: the real root, /proc, this process's id and the desktop's environment variable.
// Errors from the helpers pass through to the caller.
NetworkInfo active_network() { return network_from_system("/"); }

bool camera_in_use() { return video_device_held_by_other("/proc", static_cast<long>(::getpid())); }

}  // namespace onvela::probes
