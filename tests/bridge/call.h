#pragma once
// A page call to a dispatcher whose handlers all answer at once: the reply, which must have come
// exactly once before dispatch returned.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "bridge/bridge.h"

namespace onvela::testing {

inline Reply dispatch_now(Dispatcher& dispatcher, std::string_view name, const Json& args) {
  std::optional<Reply> reply;
  int replies = 0;
  dispatcher.dispatch(name, args, [&](Reply r) {
    ++replies;
    reply = std::move(r);
  });
  EXPECT_EQ(replies, 1) << name;
  return reply.value_or(Reply{Error{"no reply"}});
}

}  // namespace onvela::testing
