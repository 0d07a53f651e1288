// The call link table against the case table the page's own table is tested with.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "meetings/meeting.h"

namespace onvela::meetings {
namespace {

using nlohmann::json;

// The path is a compile-time macro joined to the file name. A missing or malformed file makes the
// parse throw, which fails the test.
json cases() {
  std::ifstream in(ONVELA_FIXTURE_DIR "/call-links.json");
  return json::parse(in);
}

// Null in the table means no link may be found. A case without the key throws instead of passing
// as null.
std::optional<std::string> expected(const json& c) {
  if (c.at("link").is_null()) return std::nullopt;
  return c.at("link").get<std::string>();
}

TEST(CallLink, FindsEachProvidersLinkAndRefusesLookalikes) {
  const json table = cases().at("texts");
  // Without this, an empty table would pass with nothing checked.
  ASSERT_GT(table.size(), 0u);
  for (const json& c : table) {
    const std::string text = c.at("text");
    EXPECT_EQ(call_link_in(text), expected(c)) << text;
  }
}

TEST(CallLink, SearchesTheFieldsInTheirOrder) {
  for (const json& c : cases().at("events")) {
    EventTexts texts{c.at("url"), c.at("location"), c.at("description"),
                     c.at("conference").get<std::vector<std::string>>()};
    EXPECT_EQ(call_link(texts), expected(c)) << c.at("what").get<std::string>();
  }
}

}  // namespace
}  // namespace onvela::meetings
