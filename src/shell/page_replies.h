#pragma once
// Replies to page calls go only to the document that made the call. Each top-level document the
// web view loads is a generation of its own; a reply whose call came from an earlier one is
// dropped, since the page's call ids restart at 1 with every document and the reply would settle
// another call there. Called on the shell's UI thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "bridge/args.h"

namespace onvela {

class PageReplies {
 public:
  // Takes a reply's text to the web view.
  using Post = std::function<void(const std::string& text)>;

  // The document the calls come from changes (a navigation, a reload, a new web view): replies to
  // earlier calls are dropped from now on.
  void new_document() { ++generation_; }

  // The reply to call `id`, which the current document made just now: it posts the reply's text
  // while that document is still the current one, and drops it once another has replaced it.
  std::function<void(const Reply&)> reply_to(const Json& id, Post post);

 private:
  std::uint64_t generation_ = 0;
};

}  // namespace onvela
