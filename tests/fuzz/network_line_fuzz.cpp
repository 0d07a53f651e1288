// Fuzzes the readers behind active_network: the network script's output (raw child bytes, decoded
// and trimmed as the runner does) and a /proc/net/route file. The answer is always one of the five
// kinds with a non-empty, valid UTF-8 label taken from the text, and a route's interface is a
// plain name found in the file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/text.h"
#include "probes/answers.h"
#include "probes/probes_linux.h"

namespace onvela::probes {
namespace {

// The text is a view with no guaranteed terminating zero, so its length goes in as the int
// precision that %.*s takes. A zero byte inside the text still ends the printed part early.
void require(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "network_line_fuzz invariant broken: %s for \"%.*s\"\n", what,
               static_cast<int>(text.size()), text.data());
  std::abort();
}

// Takes the bytes through the decoder, then reads the line twice, directly and as the output of a
// run that finished with 0. Both must agree, so the later checks on one answer hold for both.
void check_script_line(std::string_view bytes) {
  const std::string line = decode_output(bytes);
  const NetworkInfo info = network_from_outcome(powershell::Finished{0, line});
  const NetworkInfo direct = read_network_line(line);
  require(info.kind == direct.kind && info.label == direct.label, "outcome and line differ", line);
  const bool known = info.kind == "offline" || info.kind == "wifi" || info.kind == "vpn" ||
                     info.kind == "ethernet" || info.kind == "other";
  require(known, "unknown kind", line);
  require(!info.label.empty(), "empty label", line);
  // Lossy decoding leaves valid UTF-8 unchanged, so a label that differs from its own decoding
  // held a bad sequence.
  require(decode_utf8_lossy(info.label) == info.label, "label is not valid UTF-8", line);
  if (info.kind == "offline") require(info.label == "Offline", "offline label", line);
  if (line.empty()) require(info.kind == "other" && info.label == "Network", "empty line", line);
  // The two fixed labels are exempt because they need not occur in the text: an empty line gives
  // "Network".
  if (info.label != "Offline" && info.label != "Network") {
    require(line.find(info.label) != std::string::npos, "label not from the line", line);
  }
}

const std::filesystem::path& route_file() {
  static const std::filesystem::path file = [] {
    const char* base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";  // run.sh: tmpfs
    std::string tmpl = std::string(base) + "/onvela-route-XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) std::abort();
    ::close(fd);
    std::atexit([] { std::filesystem::remove(route_file()); });
    return std::filesystem::path(tmpl);
  }();
  return file;
}

void check_route_table(std::string_view bytes) {
  // The one temporary file is reused for each input, so O_TRUNC must drop the old bytes or a
  // shorter table would keep the tail of a longer one.
  const int fd = ::open(route_file().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  // A short write aborts too, since the reader would otherwise be judged against bytes the file
  // lacks. Empty input writes 0 of 0 bytes and goes on as an empty table.
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  ::close(fd);
  const auto iface = default_route_interface(route_file());
  require(iface.ok(), "a readable route file gave an error", bytes);
  // Finding no default route is a valid answer, distinct from an error.
  if (!iface.value()) return;
  const std::string& name = *iface.value();
  require(!name.empty() && name != "." && name != "..", "not an interface name", bytes);
  require(name.find('/') == std::string::npos, "interface name could leave /sys/class/net", bytes);
  require(bytes.find(name) != std::string_view::npos, "interface not from the file", bytes);
}

}  // namespace
}  // namespace onvela::probes

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  onvela::probes::check_script_line(bytes);
  onvela::probes::check_route_table(bytes);
  return 0;
}
