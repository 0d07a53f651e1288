// The sound endpoints from the MMDevice API, which is where WebView2 finds its microphones and
// speakers, and the fixes to their mute and volume. Bluetooth and the call mode are read from the
// device an endpoint hangs off (its topology's connector), never from its friendly name, which
// the user may have changed.
#include <windows.h>
// Defines the interface, class and property key GUIDs below in this file: mingw's import
// libraries do not carry them.
#include <initguid.h>
//
#include <devicetopology.h>
#include <endpointvolume.h>
#include <functiondiscoverykeys_devpkey.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/win_text.h"
#include "probes/audio.h"
#include "probes/probes.h"

namespace onvela::probes {
namespace {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_ != nullptr) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  void** out() { return reinterpret_cast<void**>(&p_); }
  T** put() { return &p_; }

 private:
  T* p_ = nullptr;
};

// A string the callee allocated with CoTaskMemAlloc.
struct TaskString {
  LPWSTR p = nullptr;
  ~TaskString() { CoTaskMemFree(p); }
};

struct PropValue {
  PROPVARIANT v;
  PropValue() { PropVariantInit(&v); }
  ~PropValue() { PropVariantClear(&v); }
  PropValue(const PropValue&) = delete;
  PropValue& operator=(const PropValue&) = delete;
};

std::string utf8(const wchar_t* s) {
  return s != nullptr ? utf16_to_utf8(reinterpret_cast<const char16_t*>(s)) : std::string();
}

std::wstring id_of(IMMDevice* device) {
  TaskString id;
  if (FAILED(device->GetId(&id.p)) || id.p == nullptr) return {};
  return id.p;
}

// The adapter device's id, e.g. "{2}.\\?\bthhfenum#{0000111e-...}..." for a headset's call
// endpoints; empty where the topology is not offered (Wine).
std::string connected_device(IMMDevice* device) {
  ComPtr<IDeviceTopology> topology;
  if (FAILED(device->Activate(IID_IDeviceTopology, CLSCTX_ALL, nullptr, topology.out()))) return {};
  ComPtr<IConnector> connector;
  if (FAILED(topology->GetConnector(0, connector.put()))) return {};
  TaskString id;
  if (FAILED(connector->GetDeviceIdConnectedTo(&id.p))) return {};
  return utf8(id.p);
}

std::string friendly_name(IPropertyStore* store) {
  PropValue name;
  if (FAILED(store->GetValue(PKEY_Device_FriendlyName, &name.v)) || name.v.vt != VT_LPWSTR)
    return {};
  return utf8(name.v.pwszVal);
}

// The shared-mode mix format the audio engine keeps for the endpoint: read without opening it.
std::uint64_t mix_rate(IPropertyStore* store) {
  PropValue format;
  if (FAILED(store->GetValue(PKEY_AudioEngine_DeviceFormat, &format.v)) || format.v.vt != VT_BLOB ||
      format.v.blob.pBlobData == nullptr || format.v.blob.cbSize < sizeof(WAVEFORMATEX)) {
    return 0;
  }
  return reinterpret_cast<const WAVEFORMATEX*>(format.v.blob.pBlobData)->nSamplesPerSec;
}

std::wstring default_id(IMMDeviceEnumerator* devices, EDataFlow flow) {
  ComPtr<IMMDevice> device;
  if (FAILED(devices->GetDefaultAudioEndpoint(flow, eConsole, device.put()))) return {};
  return id_of(device.get());
}

// The endpoints of both directions, with the ids that find each again.
struct Endpoints {
  std::vector<AudioDevice> devices;
  std::vector<std::wstring> ids;
};

HRESULT volume_control(IMMDevice* device, ComPtr<IAudioEndpointVolume>& control) {
  return device->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, control.out());
}

// Left unset where the endpoint offers no volume control (Wine may not).
void read_volume(IMMDevice* device, AudioDevice& d) {
  ComPtr<IAudioEndpointVolume> control;
  if (FAILED(volume_control(device, control))) return;
  BOOL muted = FALSE;
  if (SUCCEEDED(control->GetMute(&muted))) d.muted = muted != FALSE;
  float level = 0;
  if (SUCCEEDED(control->GetMasterVolumeLevelScalar(&level)) && std::isfinite(level) &&
      level >= 0) {
    d.volume = level;
  }
}

void add_endpoints(IMMDeviceEnumerator* devices, EDataFlow flow, Endpoints& out) {
  ComPtr<IMMDeviceCollection> all;
  UINT count = 0;
  if (FAILED(devices->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, all.put())) ||
      FAILED(all->GetCount(&count))) {
    return;
  }
  const std::wstring default_endpoint = default_id(devices, flow);
  for (UINT i = 0; i < count; ++i) {
    ComPtr<IMMDevice> device;
    ComPtr<IPropertyStore> store;
    if (FAILED(all->Item(i, device.put())) ||
        FAILED(device->OpenPropertyStore(STGM_READ, store.put()))) {
      continue;
    }
    const EndpointTraits t =
        classify_windows_endpoint(connected_device(device.get()), mix_rate(store.get()));
    AudioDevice d;
    d.kind = flow == eCapture ? "input" : "output";
    d.label = friendly_name(store.get());
    std::wstring id = id_of(device.get());
    d.is_default = !id.empty() && id == default_endpoint;
    d.bluetooth = t.bluetooth;
    d.hands_free = t.hands_free;
    d.sample_rate = t.sample_rate;
    read_volume(device.get(), d);
    out.devices.push_back(std::move(d));
    out.ids.push_back(std::move(id));
  }
}

Endpoints list_endpoints(IMMDeviceEnumerator* devices) {
  Endpoints out;
  add_endpoints(devices, eCapture, out);
  add_endpoints(devices, eRender, out);
  return out;
}

// Runs `use` with the endpoint enumerator, or not at all when there is none. The commands run
// this on threads of their own, which have no COM yet.
template <class Use>
void with_enumerator(Use use) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    ComPtr<IMMDeviceEnumerator> devices;
    if (SUCCEEDED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL,
                                   IID_IMMDeviceEnumerator, devices.out()))) {
      use(devices.get());
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
}

Status fix_endpoint(IMMDeviceEnumerator* devices, const EndpointFix& fix) {
  const Endpoints all = list_endpoints(devices);
  const auto which = endpoint_to_fix(all.devices, fix.kind, fix.label);
  if (!which) return Error{"No such sound device"};
  if (fix.fix == AudioFix::kRaise && !raise_changes(all.devices[*which].volume)) {
    return ok_status();
  }
  ComPtr<IMMDevice> device;
  ComPtr<IAudioEndpointVolume> control;
  HRESULT hr = devices->GetDevice(all.ids[*which].c_str(), device.put());
  if (SUCCEEDED(hr)) hr = volume_control(device.get(), control);
  if (SUCCEEDED(hr)) {
    hr = fix.fix == AudioFix::kUnmute ? control->SetMute(FALSE, nullptr)
                                      : control->SetMasterVolumeLevelScalar(1.0f, nullptr);
  }
  if (FAILED(hr)) return Error{windows_error_text(static_cast<unsigned long>(hr))};
  return ok_status();
}

}  // namespace

std::vector<AudioDevice> audio_devices() {
  Endpoints all;
  with_enumerator([&all](IMMDeviceEnumerator* devices) { all = list_endpoints(devices); });
  return std::move(all.devices);
}

Status fix_audio_endpoint(const EndpointFix& fix) {
  Status out = Error{"The Windows audio service did not answer"};
  with_enumerator([&](IMMDeviceEnumerator* devices) { out = fix_endpoint(devices, fix); });
  return out;
}

}  // namespace onvela::probes
