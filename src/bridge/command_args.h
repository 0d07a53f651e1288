#pragma once
// Each command's arguments as one typed value, decoded from the page's object in one place; a
// handler gets the value only when every key read well, and nothing runs otherwise.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/args.h"
#include "meetings/meeting.h"
#include "probes/probes.h"
#include "store/kv_store.h"

namespace onvela::commands {

// A command that reads no key (its object may still hold any).
struct NoArgs {
  static Result<NoArgs> decode(const Args&) { return NoArgs{}; }
};

// A key's name as a template argument.
template <std::size_t N>
struct KeyName {
  constexpr KeyName(const char (&text)[N]) { std::copy_n(text, N, name); }
  constexpr std::string_view view() const { return {name, N - 1}; }
  char name[N];
};

// The arguments of a command that reads one key, `Key`, of the type Decoder reads into V.
template <class V, KeyName Key>
struct OneKey {
  V value{};
  static Result<OneKey> decode(const Args& a) {
    OneKey out;
    return Decoder(a).read(Key.view(), out.value).result(std::move(out));
  }
};

using TrayStateArgs = OneKey<std::string, "state">;
using ShortcutArgs = OneKey<std::optional<std::string>, "accelerator">;  // null: no hotkey
using AutostartArgs = OneKey<bool, "enabled">;
using PrivacyPaneArgs = OneKey<std::string, "pane">;
using UrlArgs = OneKey<std::string, "url">;
using StoreIdArgs = OneKey<int64_t, "rid">;  // the open store every other store command names

// Only the kinds and fixes the probes name reach the sound server.
struct EndpointFixArgs {
  probes::EndpointFix fix;
  static Result<EndpointFixArgs> decode(const Args& a);
};

struct StoreLoadArgs {
  std::string path;
  StoreOptions options;
  static Result<StoreLoadArgs> decode(const Args& a);
};

struct StoreKeyArgs {
  int64_t rid = 0;
  std::string key;
  static Result<StoreKeyArgs> decode(const Args& a);
};

struct StoreEntryArgs {
  int64_t rid = 0;
  std::string key;
  Json value;
  static Result<StoreEntryArgs> decode(const Args& a);
};

// The page's meetings switch and lead time, and the meetings it read from calendar addresses: a
// lead time the settings do not offer reads as the default, and a meeting whose link is not a
// call's is dropped, so that the host opens no address the page made up.
struct SetMeetingsArgs {
  bool enabled = true;
  int lead_minutes = 0;
  std::vector<meetings::Meeting> meetings;
  static Result<SetMeetingsArgs> decode(const Args& a);
};

}  // namespace onvela::commands
