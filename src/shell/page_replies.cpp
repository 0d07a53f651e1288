/*
 * Each reply keeps the generation it was made in and reads `this` when called, so PageReplies must
 * outlive it.
 */
#include "shell/page_replies.h"

#include <utility>

#include "bridge/wire.h"

namespace onvela {

std::function<void(const Reply&)> PageReplies::reply_to(const Json& id, Post post) {
  return [this, id, asked = generation_, post = std::move(post)](const Reply& answer) {
    if (asked != generation_) return;
    post(reply_text(id, answer));
  };
}

}  // namespace onvela
