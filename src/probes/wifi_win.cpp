// The Wi-Fi signal on Windows: the interface the system would route a public address through, and
// when that is a WLAN interface, its current connection's signal quality and SSID (WLAN API).
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h: the IP helper and WLAN headers need its types.
#include <iphlpapi.h>
#include <netioapi.h>
#include <wlanapi.h>

#include <algorithm>

#include "common/text.h"
#include "probes/probes.h"

namespace onvela::probes {
namespace {

// The adapter of the default route: any address outside the local networks takes it.
std::optional<GUID> default_route_adapter() {
  sockaddr_in outside{};
  outside.sin_family = AF_INET;
  outside.sin_addr.s_addr = htonl(0x01010101);  // only a route lookup: nothing is sent
  DWORD index = 0;
  if (GetBestInterfaceEx(reinterpret_cast<sockaddr*>(&outside), &index) != NO_ERROR) return {};
  NET_LUID luid{};
  GUID guid{};
  if (ConvertInterfaceIndexToLuid(index, &luid) != NO_ERROR) return {};
  if (ConvertInterfaceLuidToGuid(&luid, &guid) != NO_ERROR) return {};
  return guid;
}

// The SSID's bytes as UTF-8; bytes that are not are shown as U+FFFD.
std::optional<std::string> ssid_text(const DOT11_SSID& ssid) {
  const auto length = std::min<ULONG>(ssid.uSSIDLength, DOT11_SSID_MAX_LENGTH);
  if (length == 0) return std::nullopt;
  return decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(ssid.ucSSID), length));
}

std::optional<WifiSignal> current_connection(HANDLE client, const GUID& adapter) {
  WLAN_INTERFACE_INFO_LIST* interfaces = nullptr;
  if (WlanEnumInterfaces(client, nullptr, &interfaces) != ERROR_SUCCESS) return std::nullopt;
  std::optional<WifiSignal> out;
  for (DWORD i = 0; i < interfaces->dwNumberOfItems && !out; ++i) {
    const WLAN_INTERFACE_INFO& info = interfaces->InterfaceInfo[i];
    if (!IsEqualGUID(info.InterfaceGuid, adapter) || info.isState != wlan_interface_state_connected)
      continue;
    DWORD size = 0;
    void* data = nullptr;
    if (WlanQueryInterface(client, &info.InterfaceGuid, wlan_intf_opcode_current_connection,
                           nullptr, &size, &data, nullptr) != ERROR_SUCCESS) {
      continue;
    }
    if (size >= sizeof(WLAN_CONNECTION_ATTRIBUTES)) {
      const auto* connection = static_cast<const WLAN_CONNECTION_ATTRIBUTES*>(data);
      const WLAN_ASSOCIATION_ATTRIBUTES& a = connection->wlanAssociationAttributes;
      out = WifiSignal{ssid_text(a.dot11Ssid),
                       std::clamp<int>(static_cast<int>(a.wlanSignalQuality), 0, 100)};
    }
    WlanFreeMemory(data);
  }
  WlanFreeMemory(interfaces);
  return out;
}

}  // namespace

// The WLAN service answers from memory; without it (no WLAN AutoConfig) the handle is refused.
std::optional<WifiSignal> wifi_signal() {
  const std::optional<GUID> adapter = default_route_adapter();
  if (!adapter) return std::nullopt;
  DWORD version = 0;
  HANDLE client = nullptr;
  if (WlanOpenHandle(2, nullptr, &version, &client) != ERROR_SUCCESS) return std::nullopt;
  std::optional<WifiSignal> out = current_connection(client, *adapter);
  WlanCloseHandle(client, nullptr);
  return out;
}

}  // namespace onvela::probes
