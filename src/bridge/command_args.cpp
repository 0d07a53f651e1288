#include "bridge/command_args.h"

namespace onvela::commands {

Result<EndpointFixArgs> EndpointFixArgs::decode(const Args& a) {
  EndpointFixArgs out;
  return Decoder(a)
      .choice("kind", probes::kEndpointKinds, out.fix.kind)
      .read("label", out.fix.label)
      .choice("fix", probes::kAudioFixNames, out.fix.fix)
      .result(std::move(out));
}

// The options object's errors name the command too; autoSave, when given, must be a boolean.
Result<StoreLoadArgs> StoreLoadArgs::decode(const Args& a) {
  StoreLoadArgs out;
  Json options;
  Decoder d(a);
  if (d.read("path", out.path).object("options", options).failed()) return d.result(out);
  const Args option_args = a.nested(options);
  Decoder o(option_args);
  if (options.contains("autoSave")) o.read("autoSave", out.options.auto_save);
  return o.object("defaults", out.options.defaults).result(std::move(out));
}

Result<StoreKeyArgs> StoreKeyArgs::decode(const Args& a) {
  StoreKeyArgs out;
  return Decoder(a).read("rid", out.rid).read("key", out.key).result(std::move(out));
}

Result<StoreEntryArgs> StoreEntryArgs::decode(const Args& a) {
  StoreEntryArgs out;
  return Decoder(a)
      .read("rid", out.rid)
      .read("key", out.key)
      .read("value", out.value)
      .result(std::move(out));
}

}  // namespace onvela::commands
