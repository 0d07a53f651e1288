#pragma once
// One command's arguments as the page sent them, read key by key; every failure names the command
// and the key, in the wire form the page shows.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

 private:
  const Json* lookup(std::string_view key) const;
  Error wrong_type(std::string_view key, std::string_view expected, const Json& got) const;

  std::string_view command_;
  const Json& object_;
};

// "a string", "an object", ... as the argument errors name a JSON value's type.
std::string_view type_name(const Json& value);

// The reply of a command that only succeeds or fails: null, or the failure's text.
Reply unit(const Status& status);

}  // namespace onvela
