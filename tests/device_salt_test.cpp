/*
 * Checks the salt records that WebKitGTK keeps as files and the choice of the salt a page origin
 * ends up with. The record tests compare encoding and origin reading with bytes the engine wrote.
 * The folder tests fill temporary folders, call keep_device_salt and look at both the returned
 * name and what is then on disk. In these files the salt is the file's name, while the origin it
 * belongs to stands in the contents, so the tests vary the two separately.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <vector>

#include "shell/gtk/device_salt_gtk.h"
#include "test_support.h"

namespace onvela::gtk {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOriginId = "onvela_app_0";

// A salt file as WebKitGTK 2.50 wrote it for onvela://app, and its name.
constexpr std::string_view kEngineSalt = "59D0E802D92ACD972920A137B40A4476145D64E52E39BC5B";
constexpr std::string_view kEngineRecordHex =
    "6f726967696e00006f6e76656c615f6170705f3000007307706172656e744f726967696e000000006f6e7665"
    "6c615f6170705f300000730d6c61737454696d65557365640000000043cb28624fc8da4100640d183853";
// Given as a bit pattern so that the double is exact: the byte-for-byte comparison would fail on
// the slightest rounding.
constexpr double kEngineLastUsed = std::bit_cast<double>(uint64_t{0x41DAC84F6228CB43});

// Takes two hex digits per step, so "6f" becomes the single byte 0x6f. The text needs an even
// number of digits, since a lone last digit would still convert, to a wrong byte.
std::string engine_record() {
  std::string bytes;
  for (size_t i = 0; i < kEngineRecordHex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(kEngineRecordHex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the parent folders first because ofstream does not. The temporary stream closes at the end
// of its statement, so the bytes are written out before the code under test reads them.
void write_bytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Sorted because directory_iterator gives entries in no fixed order.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A record whose parent origin differs from its own: a frame's salt, not the page's.
std::string framed_record() {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "origin", g_variant_new_string("onvela_app_0"));
  g_variant_builder_add(&b, "{sv}", "parentOrigin", g_variant_new_string("https_example.com_0"));
  g_variant_builder_add(&b, "{sv}", "lastTimeUsed", g_variant_new_double(1.0));
  // The builder returns a floating reference; sinking it makes this function the owner, so the one
  // unref below frees it.
  GVariant* v = g_variant_ref_sink(g_variant_builder_end(&b));
  // The data pointer belongs to the variant, so the bytes are copied before the unref.
  std::string out(static_cast<const char*>(g_variant_get_data(v)), g_variant_get_size(v));
  g_variant_unref(v);
  return out;
}

TEST(DeviceSaltRecord, IsByteForByteWhatTheEngineWritesAndReadsBack) {
  EXPECT_EQ(encode_salt_record(kOriginId, kEngineLastUsed), engine_record());
  EXPECT_EQ(salt_record_origin(engine_record()), std::string(kOriginId));
  EXPECT_EQ(salt_record_origin(encode_salt_record("https_example.com_0", 5)),
            std::string("https_example.com_0"));
}

// Covers no bytes at all, plain text, a real record cut off after 40 bytes, and a complete record
// whose two origins differ.
TEST(DeviceSaltRecord, WhatTheEngineWouldSkipHasNoOrigin) {
  EXPECT_EQ(salt_record_origin(""), std::nullopt);
  EXPECT_EQ(salt_record_origin("not a record at all, just some text"), std::nullopt);
  EXPECT_EQ(salt_record_origin(engine_record().substr(0, 40)), std::nullopt);
  EXPECT_EQ(salt_record_origin(framed_record()), std::nullopt);
}

// Members are initialised in the order they are declared, so tmp must stay ahead of the paths
// built from it, and former ahead of the list that copies it.
class KeepDeviceSalt : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  fs::path dir = device_salt_dir(tmp.path() / "webdata");
  fs::path former = device_salt_dir(tmp.path() / "former");
  std::vector<fs::path> formers{former};
};

// Both folders hold a record for this origin, which shows that the current folder wins and that
// nothing is copied in from the former one.
TEST_F(KeepDeviceSalt, KeepsALoadableSaltAsItIs) {
  write_bytes(dir / kEngineSalt, engine_record());
  write_bytes(former / "A000000000000000000000000000000000000000000000AA", engine_record());
  const Result<std::string> salt = keep_device_salt(dir, kOriginId, formers);
  ASSERT_TRUE(salt) << salt.error();
  EXPECT_EQ(salt.value(), kEngineSalt);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{std::string(kEngineSalt)});
  EXPECT_EQ(read_bytes(dir / kEngineSalt), engine_record());
}

TEST_F(KeepDeviceSalt, WritesAnEmptiedSaltOutAgainUnderItsOwnName) {
  write_bytes(dir / kEngineSalt, "");
  write_bytes(former / "A000000000000000000000000000000000000000000000AA", engine_record());
  const Result<std::string> salt = keep_device_salt(dir, kOriginId, formers);
  ASSERT_TRUE(salt) << salt.error();
  EXPECT_EQ(salt.value(), kEngineSalt);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{std::string(kEngineSalt)});
  // Only the origin is compared, because the test does not fix the last-used time of the new
  // record.
  EXPECT_EQ(salt_record_origin(read_bytes(dir / kEngineSalt)), std::string(kOriginId));
}

TEST_F(KeepDeviceSalt, TakesOverTheFormerFolderSaltOfThisOriginOnly) {
  const std::string other = "B000000000000000000000000000000000000000000000BB";
  // Both files lie in the same former folder and their names say nothing about origins, so the
  // right one can be picked only by reading the records.
  write_bytes(former / other, encode_salt_record("https_example.com_0", 1));
  write_bytes(former / kEngineSalt, engine_record());
  const Result<std::string> salt = keep_device_salt(dir, kOriginId, formers);
  ASSERT_TRUE(salt) << salt.error();
  EXPECT_EQ(salt.value(), kEngineSalt);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{std::string(kEngineSalt)});
  EXPECT_EQ(read_bytes(dir / kEngineSalt), engine_record());
}

TEST_F(KeepDeviceSalt, MakesAFullLengthSaltWhenNoneWouldLoadAndKeepsIt) {
  // The engine's own short salt (a leading zero dropped) and a frame's salt do not count.
  const std::string short_salt(kEngineSalt.substr(1));
  // Without its first character the name has 47 of the 48 digits, but the record inside is good,
  // so it is the name that must rule this file out.
  write_bytes(dir / short_salt, engine_record());
  write_bytes(dir / "C000000000000000000000000000000000000000000000CC", framed_record());
  const Result<std::string> made = keep_device_salt(dir, kOriginId, formers);
  ASSERT_TRUE(made) << made.error();
  ASSERT_EQ(made.value().size(), 48u);
  EXPECT_EQ(made.value().find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(salt_record_origin(read_bytes(dir / made.value())), std::string(kOriginId));
  EXPECT_TRUE(fs::exists(dir / short_salt));

  // A second run must find the salt the first one made, or the origin would get a new salt on each
  // start.
  const Result<std::string> again = keep_device_salt(dir, kOriginId, formers);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again.value(), made.value());
  // The short salt, the frame's salt and the one just made: refused files stay in place and the
  // second run adds none.
  EXPECT_EQ(names_in(dir).size(), 3u);

  // The same origin in an unrelated folder must get a different salt, so the value cannot be
  // derived from the origin alone.
  testing::TempDir elsewhere;
  const Result<std::string> other = keep_device_salt(elsewhere.path(), kOriginId, {});
  ASSERT_TRUE(other) << other.error();
  EXPECT_NE(other.value(), made.value());
}

TEST_F(KeepDeviceSalt, AnUnwritableFolderIsAnError) {
  // A regular file takes the place of the webdata folder, which stops even root, whom permission
  // bits would not.
  write_bytes(tmp.path() / "webdata", "a file where the folder should be");
  const Result<std::string> salt = keep_device_salt(dir, kOriginId, formers);
  ASSERT_FALSE(salt);
  EXPECT_FALSE(salt.error().empty());
}

}  // namespace
}  // namespace onvela::gtk
