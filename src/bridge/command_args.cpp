/*
 * Decodes the argument objects that need more than one key into typed structs. Each decode chains
 * reads on a Decoder, which keeps the first failure and skips the reads after it, so result gives
 * either the filled struct or that one error. Nested objects go through Args::nested, which keeps
 * the command's name in their errors. Store options and meetings are read in two stages, the outer
 * keys first, because the inner reads need the outer value.
 */
#include "bridge/command_args.h"

#include "meetings/scheduler.h"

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
  // Stops here on failure, since the nested reader below refers to `options` and needs it filled.
  // The `out` passed to result is then ignored in favour of the error.
  if (d.read("path", out.path).object("options", options).failed()) return d.result(out);
  const Args option_args = a.nested(options);
  Decoder o(option_args);
  // Reading a missing boolean is an error, so the key is tested first and its absence leaves the
  // default. An explicit null counts as present and is refused.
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

namespace {

// One element of `meetings`, its errors naming the element's place: `meetings[2].start`.
Result<meetings::Meeting> meeting_of(const Args& a, std::size_t index, const Json& item) {
  const std::string place = "meetings[" + std::to_string(index) + "]";
  if (!item.is_object()) {
    return a.invalid(place, "expected an object, found " + std::string(type_name(item)));
  }
  meetings::Meeting m;
  const Args element = a.nested(item);
  const Result<meetings::Meeting> read = Decoder(element)
                                             .read("id", m.id)
                                             .read("title", m.title)
                                             .read("start", m.start_ms)
                                             .read("end", m.end_ms)
                                             .read("link", m.link)
                                             .result(m);
  if (read) return read;
  // The element's own error names its key alone: put the element's place before it.
  std::string text = read.error();
  const std::size_t tick = text.find('`');
  if (tick != std::string::npos) text.insert(tick + 1, place + ".");
  return Error{text};
}

}  // namespace

Result<SetMeetingsArgs> SetMeetingsArgs::decode(const Args& a) {
  SetMeetingsArgs out;
  int64_t lead = 0;
  Json list;
  Decoder d(a);
  if (d.read("enabled", out.enabled).read("lead_minutes", lead).read("meetings", list).failed()) {
    return d.result(out);
  }
  if (!list.is_array()) {
    return a.invalid("meetings", "expected an array, found " + std::string(type_name(list)));
  }
  out.lead_minutes = meetings::lead_minutes_of(lead);
  for (std::size_t i = 0; i < list.size(); ++i) {
    Result<meetings::Meeting> m = meeting_of(a, i, list[i]);
    // One malformed element fails the whole call, and the meetings already collected are
    // discarded.
    if (!m) return Error{m.error()};
    // The link must equal exactly what call_link_in finds in it. A meeting that fails this is
    // skipped without an error, and the rest are still kept.
    if (meetings::call_link_in(m.value().link) == m.value().link) {
      out.meetings.push_back(std::move(m.value()));
    }
  }
  return out;
}

}  // namespace onvela::commands
