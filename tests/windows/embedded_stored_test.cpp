// The page table as the Windows build stores it (embed_gen --stored, read by embedded_stored.cpp).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "embedded/embedded.h"

namespace onvela {

// Reads pages back through read_embedded: each request must give the exact bytes of its fixture
// file and the right mime type, and an entry with a wrong size must give an error. The table is
// fixed at build time while the expected bytes are read from the fixture folder at run time, so
// both must hold the same files.
std::span<const EmbeddedFile> fixture_page_files();  // generated from tests/fixtures/page

namespace {

std::string fixture(const std::string& rel) {
  std::ifstream in(std::string(ONVELA_FIXTURE_DIR) + "/page" + rel, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StoredEmbeddedFiles, ServeEveryFileAsItWasBuilt) {
  const auto table = fixture_page_files();
  ASSERT_EQ(table.size(), 3u);
  struct Case {
    const char* request;
    const char* file;
    const char* mime;
  };
  const Case cases[] = {
      {"/", "/index.html", "text/html; charset=utf-8"},
      {"/assets/app.js", "/assets/app.js", "text/javascript; charset=utf-8"},
      {"/assets/empty.txt", "/assets/empty.txt", "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    const std::string expected = fixture(c.file);
    const Result<Asset> asset = read_embedded(table, c.request);
    ASSERT_TRUE(asset.ok()) << c.request << ": " << asset.error();
    EXPECT_EQ(asset.value().body, expected) << c.request;
    EXPECT_EQ(asset.value().mime, c.mime) << c.request;
  }
}

TEST(StoredEmbeddedFiles, SizesThatDisagreeAreDamage) {
  const auto table = fixture_page_files();
  // Each pass spoils one size and leaves the other right, so neither mismatch can hide behind the
  // other.
  for (std::size_t EmbeddedFile::*field : {&EmbeddedFile::decoded_size, &EmbeddedFile::body_size}) {
    // A copy, so the second pass starts from an intact entry again.
    EmbeddedFile file = *find_embedded(table, "/assets/app.js");
    file.*field -= 1;
    EXPECT_EQ(read_embedded(std::span(&file, 1), "/assets/app.js").error(),
              "embedded file /assets/app.js is damaged");
  }
}

}  // namespace
}  // namespace onvela
