#include "shell/page_replies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace onvela {
namespace {

// Each case: a call, then `documents` replacements of the document, then the reply.
TEST(PageReplies, AReplyReachesOnlyTheDocumentThatCalled) {
  struct Case {
    int documents;
    bool delivered;
  };
  for (const Case c : {Case{0, true}, Case{1, false}, Case{3, false}}) {
    PageReplies replies;
    std::vector<std::string> posted;
    auto reply = replies.reply_to(7, [&](const std::string& text) { posted.push_back(text); });
    for (int i = 0; i < c.documents; ++i) replies.new_document();
    reply(Json("done"));
    ASSERT_EQ(posted.size(), c.delivered ? 1u : 0u) << c.documents << " documents later";
    if (c.delivered) {
      const Json sent = Json::parse(posted.front());
      EXPECT_EQ(sent["id"], 7);
      EXPECT_EQ(sent["value"], "done");
    }
  }
}

// After a reload the page counts its calls from 1 again: the old document's late answer to its
// call 1 must not settle the new document's call 1, whichever comes first.
TEST(PageReplies, CallIdsReusedAfterAReloadKeepTheirOwnAnswers) {
  PageReplies replies;
  std::vector<std::string> posted;
  const auto post = [&](const std::string& text) { posted.push_back(text); };
  auto old_call = replies.reply_to(1, post);
  replies.new_document();
  auto new_call = replies.reply_to(1, post);

  old_call(Error{"camera_in_use failed"});
  new_call(Json(true));
  old_call(Json(false));

  ASSERT_EQ(posted.size(), 1u);
  const Json sent = Json::parse(posted.front());
  EXPECT_EQ(sent["id"], 1);
  EXPECT_EQ(sent["ok"], true);
  EXPECT_EQ(sent["value"], true);
}

}  // namespace
}  // namespace onvela
