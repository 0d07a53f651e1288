/*
 * Reads a command's arguments out of one JSON object and turns a failure into an error text. The
 * readers find their key with lookup, check its JSON type where they demand one, and return either
 * the value read or an Error built by invalid, directly or through wrong_type. The object is held
 * by reference and not changed, so keys may be read in whatever order. Types are not converted
 * from text: the string "1" is refused as an integer.
 */
#include "bridge/args.h"

#include <cmath>

namespace onvela {

std::string_view type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    // Signed, unsigned and floating-point values are separate JSON types here, and all of them are
    // named a number.
    default:
      return "a number";
  }
}

namespace {

// What a choice accepts, as its error names it: "a", "b" or "c".
std::string quoted_list(std::span<const std::string_view> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += '"' + std::string(names[i]) + '"';
  }
  return out;
}

}  // namespace

Reply unit(const Status& s) {
  if (!s) return Error{s.error()};
  return Json(nullptr);
}

// Null means the key is absent, which differs from a key present with a JSON null. The pointer
// leads into the caller's object, so it must not outlive it.
const Json* Args::lookup(std::string_view key) const {
  const auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

// The key must stay the first backticked word: meeting_of finds the first backtick to put an
// element's place before the key.
Error Args::invalid(std::string_view key, std::string_view reason) const {
  return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
               "`: " + std::string(reason)};
}

Error Args::wrong_type(std::string_view key, std::string_view expected, const Json& got) const {
  return invalid(key,
                 "expected " + std::string(expected) + ", found " + std::string(type_name(got)));
}

Result<std::string> Args::string(std::string_view key) const {
  const Json* v = lookup(key);
  if (v == nullptr) return invalid(key, "missing required key " + std::string(key));
  if (!v->is_string()) return wrong_type(key, "a string", *v);
  return v->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  const Json* v = lookup(key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return wrong_type(key, "a string or null", *v);
  return std::optional<std::string>{v->get<std::string>()};
}

Result<bool> Args::boolean(std::string_view key) const {
  const Json* v = lookup(key);
  if (v == nullptr) return invalid(key, "missing required key " + std::string(key));
  if (!v->is_boolean()) return wrong_type(key, "a boolean", *v);
  return v->get<bool>();
}

Result<int64_t> Args::integer(std::string_view key) const {
  const Json* v = lookup(key);
  if (v == nullptr) return invalid(key, "missing required key " + std::string(key));
  if (v->is_number_integer()) return v->get<int64_t>();
  // 3.0 reads as 3, while 3.5, NaN and infinities fail the test below and end in wrong_type.
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // Page numbers are doubles; accept whole ones that an int64 holds exactly.
    if (std::abs(d) <= 9007199254740992.0 && d == std::trunc(d)) return static_cast<int64_t>(d);
  }
  return wrong_type(key, "an integer", *v);
}

Result<Json> Args::any(std::string_view key) const {
  const Json* v = lookup(key);
  if (v == nullptr) return invalid(key, "missing required key " + std::string(key));
  return *v;
}

Result<Json> Args::optional_object(std::string_view key) const {
  const Json* v = lookup(key);
  if (v == nullptr || v->is_null()) return Json::object();
  if (!v->is_object()) return wrong_type(key, "an object", *v);
  return *v;
}

Result<std::size_t> Args::choice(std::string_view key,
                                 std::span<const std::string_view> names) const {
  const Json* v = lookup(key);
  if (v == nullptr) return invalid(key, "missing required key " + std::string(key));
  // The list of names stands in for the type, so a number sent here reads: expected "a" or "b",
  // found a number.
  if (!v->is_string()) return wrong_type(key, quoted_list(names), *v);
  const auto& s = v->get_ref<const std::string&>();
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The index is a position in `names`, which Decoder::choice may cast to an enum, so the order
    // of the names must match that enum's values.
    if (names[i] == s) return i;
  }
  // The value goes back as JSON text: quoted, and readable whatever bytes it holds.
  return invalid(key, "expected " + quoted_list(names) + ", found " +
                          v->dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace onvela
