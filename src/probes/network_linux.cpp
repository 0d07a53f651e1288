// active_network on Linux: the lowest-metric IPv4 default route and its interface's sysfs entry.
#include <charconv>
#include <fstream>
#include <sstream>

#include "probes/probes_linux.h"

namespace onvela::probes {
namespace fs = std::filesystem;
namespace {

// Picks the IPv4 default route from the kernel's route table, then classifies that route's
// interface by what its sysfs directory holds. network_from_system joins the two steps: the name
// from default_route_interface becomes both the label and the directory that interface_kind
// inspects. The small readers turn missing or malformed files into false, an empty string or -1,
// so classification falls through to "other" instead of failing.
constexpr unsigned long kRouteUp = 0x1;  // RTF_UP
constexpr int kArphrdEther = 1;          // ARPHRD_ETHER
constexpr int kArphrdPpp = 512;          // ARPHRD_PPP
constexpr int kArphrdNone = 65534;       // ARPHRD_NONE: tun and WireGuard devices

bool parse_number(std::string_view text, unsigned long& value, int base) {
  const auto* end = text.data() + text.size();
  // from_chars stops at the first character it cannot use, so ptr must reach the end: "12x" is
  // refused, as is a value too large for unsigned long.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  return ec == std::errc() && ptr == end;
}

// Interface names never hold a slash; refuse anything that could leave /sys/class/net.
bool is_interface_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

bool present(const fs::path& p) {
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link counts even if its target is gone, and the
  // error_code overload keeps a failed lookup from throwing.
  return fs::exists(fs::symlink_status(p, ec));
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The DEVTYPE= line of a uevent file, empty when absent.
std::string devtype(const fs::path& interface_dir) {
  std::istringstream lines(read_text(interface_dir / "uevent"));
  for (std::string line; std::getline(lines, line);) {
    // 8 is the length of "DEVTYPE=", so "DEVTYPE=wwan" gives "wwan".
    if (line.rfind("DEVTYPE=", 0) == 0) return line.substr(8);
  }
  return {};
}

int link_type(const fs::path& interface_dir) {
  std::istringstream in(read_text(interface_dir / "type"));
  // An empty or missing file leaves -1, which equals none of the ARPHRD constants above.
  int type = -1;
  in >> type;
  return type;
}

}  // namespace

Result<std::optional<std::string>> default_route_interface(const fs::path& route_file) {
  std::ifstream in(route_file);
  if (!in) return Error{"cannot read " + route_file.string()};
  std::optional<std::string> best;
  unsigned long best_metric = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
    if (!(fields >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
    unsigned long flag_bits = 0, metric_value = 0;
    // This also drops the table's heading line, whose second word is not eight zeros. The name is
    // checked because it later becomes a path component.
    if (dest != "00000000" || mask != "00000000" || !is_interface_name(iface)) continue;
    // Flags are hexadecimal without a prefix, metrics decimal: "0003" has the up bit set, "0002"
    // does not.
    if (!parse_number(flags, flag_bits, 16) || !(flag_bits & kRouteUp)) continue;
    if (!parse_number(metric, metric_value, 10)) continue;
    // Strictly less, so of two routes with equal metrics the first listed wins; metrics 600, 100,
    // 100 select the second line.
    if (!best || metric_value < best_metric) {
      best = iface;
      best_metric = metric_value;
    }
  }
  return best;
}

std::string interface_kind(const fs::path& interface_dir) {
  // The order matters: Wi-Fi and tap devices can also report the Ethernet link type, so the
  // specific markers are tested before the type number.
  if (present(interface_dir / "wireless") || present(interface_dir / "phy80211")) return "wifi";
  if (present(interface_dir / "tun_flags")) return "vpn";  // tun and tap devices
  const auto type = devtype(interface_dir);
  if (type == "wireguard") return "vpn";
  if (type == "wwan") return "other";  // raw-IP modems share ARPHRD_NONE with tunnels
  const int link = link_type(interface_dir);
  if (link == kArphrdNone || link == kArphrdPpp) return "vpn";
  if (link == kArphrdEther) return "ethernet";
  return "other";
}

NetworkInfo network_from_system(const fs::path& root) {
  // The appended paths stay relative, because an absolute right-hand side would replace root.
  const auto route = default_route_interface(root / "proc/net/route");
  // An unreadable table is not proof of being offline, so it gets the neutral answer; only a table
  // read without a usable default route gives "offline".
  if (!route) return {"other", "Network"};
  if (!route.value()) return {"offline", "Offline"};
  const std::string& name = *route.value();
  return {interface_kind(root / "sys/class/net" / name), name};
}

}  // namespace onvela::probes
