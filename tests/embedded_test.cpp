/*
 * Checks the lookup and unpacking of files built into the program, using a table generated from a
 * small fixture page. Requested paths must return the same bytes as the source files on disk, with
 * the right MIME type. Unknown paths and altered copies of table entries must come back as errors.
 */
#include "embedded/embedded.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace onvela {

std::span<const EmbeddedFile> fixture_page_files();  // generated from tests/fixtures/page

namespace {

// rel starts with a slash, since it is appended directly to the page folder.
std::string fixture(const std::string& rel) {
  std::ifstream in(std::string(ONVELA_FIXTURE_DIR) + "/page" + rel, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(EmbeddedFiles, TableServesEveryBuiltFileByPath) {
  const auto table = fixture_page_files();
  // Three files but four requests below, because "/" also answers with /index.html.
  ASSERT_EQ(table.size(), 3u);
  struct Case {
    const char* request;
    const char* file;
    const char* mime;
  };
  const Case cases[] = {
      {"/", "/index.html", "text/html; charset=utf-8"},
      {"/index.html", "/index.html", "text/html; charset=utf-8"},
      {"/assets/app.js", "/assets/app.js", "text/javascript; charset=utf-8"},
      {"/assets/empty.txt", "/assets/empty.txt", "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    const Result<Asset> asset = read_embedded(table, c.request);
    ASSERT_TRUE(asset.ok()) << c.request << ": " << asset.error();
    EXPECT_EQ(asset.value().body, fixture(c.file)) << c.request;
    EXPECT_EQ(asset.value().mime, c.mime) << c.request;
  }
  const EmbeddedFile* js = find_embedded(table, "/assets/app.js");
  ASSERT_NE(js, nullptr);
  // Less than a tenth of the unpacked size, so the fixture script has to stay very repetitive.
  EXPECT_LT(js->body_size, js->decoded_size / 10);  // stored compressed
}

TEST(EmbeddedFiles, UnknownPathsAndDamagedBodiesAreErrors) {
  const auto table = fixture_page_files();
  // Paths must match exactly: a missing leading slash, a folder, a trailing slash and a dot
  // segment all fail.
  for (const char* path :
       {"/missing.js", "index.html", "/assets", "/assets/app.js/", "/../index.html"}) {
    const Result<Asset> asset = read_embedded(table, path);
    ASSERT_FALSE(asset.ok()) << path;
    EXPECT_EQ(asset.error(), "no embedded file " + std::string(path));
  }
  // Works on a copy, leaving the shared table intact. The body is whole, so only the comparison
  // with the recorded size can reveal this damage.
  EmbeddedFile wrong_size = *find_embedded(table, "/index.html");
  wrong_size.decoded_size -= 1;
  EXPECT_EQ(read_embedded(std::span(&wrong_size, 1), "/index.html").error(),
            "embedded file /index.html is damaged");
  EmbeddedFile truncated = *find_embedded(table, "/assets/app.js");
  truncated.body_size /= 2;
  EXPECT_FALSE(read_embedded(std::span(&truncated, 1), "/assets/app.js").ok());
}

}  // namespace
}  // namespace onvela
