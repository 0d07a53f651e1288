#pragma once
// One command's arguments as the page sent them, read key by key; every failure names the command
// and the key, in the wire form the page shows.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/result.h"

namespace onvela {

using Json = nlohmann::json;
using Reply = Result<Json>;

class Args {
 public:
  Args(std::string_view command, const Json& object) : command_(command), object_(object) {}
  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<int64_t> integer(std::string_view key) const;
  Result<Json> any(std::string_view key) const;              // present, any type (null too)
  Result<Json> optional_object(std::string_view key) const;  // missing or null: empty object
  // A string that must be one of `names`, read as its index there.
  Result<std::size_t> choice(std::string_view key, std::span<const std::string_view> names) const;

  Error invalid(std::string_view key, std::string_view reason) const;

  // An object nested in these arguments, read the same way and named by the same command.
  Args nested(const Json& object) const { return Args(command_, object); }

 private:
  const Json* lookup(std::string_view key) const;
  Error wrong_type(std::string_view key, std::string_view expected, const Json& got) const;

  std::string_view command_;
  const Json& object_;
};

// Reads a command's arguments into the fields of one typed value, key by key in the order asked:
// the first key that fails is the answer, and no later key is read.
class Decoder {
 public:
  explicit Decoder(const Args& args) : args_(args) {}

  // The reader follows the field's type; a Json field takes any value, null too.
  Decoder& read(std::string_view key, std::string& out) { return keep(key, &Args::string, out); }
  Decoder& read(std::string_view key, std::optional<std::string>& out) {
    return keep(key, &Args::optional_string, out);  // a missing key counts as null
  }
  Decoder& read(std::string_view key, bool& out) { return keep(key, &Args::boolean, out); }
  Decoder& read(std::string_view key, int64_t& out) { return keep(key, &Args::integer, out); }
  Decoder& read(std::string_view key, Json& out) { return keep(key, &Args::any, out); }
  // Missing or null: an empty object.
  Decoder& object(std::string_view key, Json& out) {
    return keep(key, &Args::optional_object, out);
  }

  // A string that must be one of `names`: kept as that name, or as the enum value of its index.
  template <class V>
  Decoder& choice(std::string_view key, std::span<const std::string_view> names, V& out) {
    if (failed()) return *this;
    const Result<std::size_t> index = args_.choice(key, names);
    if (!index) return fail(index.error());
    if constexpr (std::is_enum_v<V>) {
      out = static_cast<V>(index.value());
    } else {
      out = V(names[index.value()]);
    }
    return *this;
  }

  bool failed() const { return error_.has_value(); }

  // `value` once every key asked for was read into it, else the first failure.
  template <class T>
  Result<T> result(T value) const {
    if (error_) return *error_;
    return value;
  }

 private:
  template <class V>
  Decoder& keep(std::string_view key, Result<V> (Args::*reader)(std::string_view) const, V& out) {
    if (failed()) return *this;
    Result<V> got = (args_.*reader)(key);
    if (!got) return fail(got.error());
    out = std::move(got.value());
    return *this;
  }
  Decoder& fail(const std::string& text) {
    error_ = Error{text};
    return *this;
  }

  const Args& args_;
  std::optional<Error> error_;
};

// "a string", "an object", ... as the argument errors name a JSON value's type.
std::string_view type_name(const Json& value);

// The reply of a command that only succeeds or fails: null, or the failure's text.
Reply unit(const Status& status);

// The reply of a command that answers with a value: the value as JSON, or the failure's text.
template <class T>
Reply reply_of(const Result<T>& result) {
  if (!result) return Error{result.error()};
  return Json(result.value());
}

}  // namespace onvela
