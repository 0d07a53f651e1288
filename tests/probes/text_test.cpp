// Output decoding, white-space trimming, lower-casing and UTF-16 conversion.
#include "common/text.h"

#include <gtest/gtest.h>

namespace onvela::probes {
namespace {

// U+FFFD in UTF-8, three bytes long, so a replacement can make the text longer than its input.
const std::string kFFFD = "\xEF\xBF\xBD";

// A valid start of a sequence that breaks off gives one replacement: E2 82 before "x" is one.
// Bytes that cannot belong together give one each: A0 may not follow ED, so ED A0 80 gives three.
TEST(DecodeOutput, ReplacesEachMaximalSubpartAndTrims) {
  // Some literals are split in two because a hex escape takes every hex digit after it; "\xFF"
  // directly followed by "b" would be read as one escape.
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"1\r\n", "1"},
      {"", ""},
      {" \t\r\n", ""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a" + kFFFD + "b"},
      {"\xC3", kFFFD},  // truncated at the end
      {"\xE2\x82"
       "x",
       kFFFD + "x"},                            // one replacement for the partial sequence
      {"\xF0\x9F\x98", kFFFD},                  // truncated four-byte sequence
      {"\xC0\xAF", kFFFD + kFFFD},              // overlong lead bytes are never valid
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},  // an encoded surrogate
      {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},  // past U+10FFFF
      {"\x80\x80", kFFFD + kFFFD},                          // stray continuation bytes
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},             // U+1F600 stays
      {"\xE2\x82\xAC\xE2", "\xE2\x82\xAC" + kFFFD},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_output(c.bytes), c.text) << c.bytes;
}

// Each character is tried in front, inside and doubled at the end. The inner one must stay, and
// the doubled one shows that trimming repeats until other text is reached.
TEST(TrimWhiteSpace, RemovesEveryUnicodeWhiteSpaceAtBothEnds) {
  const std::string spaces[] = {"\t",           "\n",           "\v",
                                "\f",           "\r",           " ",
                                "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
                                "\xE2\x80\x80", "\xE2\x80\x8A", "\xE2\x80\xA8",
                                "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                                "\xE3\x80\x80"};
  for (const auto& s : spaces) {
    EXPECT_EQ(trim_white_space(s + "a " + s + "b" + s + s), "a " + s + "b") << s;
  }
  // Not White_Space: zero-width space, byte order mark, the replacement character.
  for (const std::string& kept :
       {std::string("\xE2\x80\x8B"), std::string("\xEF\xBB\xBF"), kFFFD}) {
    EXPECT_EQ(trim_white_space(kept + "x" + kept), kept + "x" + kept);
  }
}

// Lower-casing can change the byte length: İ grows from two bytes to three and the Kelvin sign
// shrinks from three to one. Sigma depends on its place: it becomes ς at the end of a word, but σ
// inside one or standing alone.
TEST(ToLower, MapsLatinGreekCyrillicAndSpecialCases) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"NATIVE 802.11", "native 802.11"},
      {"Ethernet 2", "ethernet 2"},
      {"\xC3\x84RGER \xC3\x9E", "\xC3\xA4rger \xC3\xBE"},  // ÄRGER Þ
      {"\xC5\x81\xC3\x93"
       "D\xC5\xB9",
       "\xC5\x82\xC3\xB3\x64\xC5\xBA"},                             // ŁÓDŹ
      {"\xC5\xB8", "\xC3\xBF"},                                     // Ÿ → ÿ
      {"\xC4\xB0", "i\xCC\x87"},                                    // İ → i + U+0307
      {"\xCE\xA3\xCE\xA5\xCE\x9D\xCE\x94\xCE\x95\xCE\xA3\xCE\x97",  // ΣΥΝΔΕΣΗ
       "\xCF\x83\xCF\x85\xCE\xBD\xCE\xB4\xCE\xB5\xCF\x83\xCE\xB7"},
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ → οδος
      {"\xCE\xA3", "\xCF\x83"},                                                  // lone Σ → σ
      {"\xD0\xA1\xD0\x95\xD0\xA2\xD0\xAC \xD0\x81", "\xD1\x81\xD0\xB5\xD1\x82\xD1\x8C \xD1\x91"},
      {"\xE2\x84\xAA", "k"},  // Kelvin sign
      {"\xEF\xBC\xB6\xEF\xBC\xB0\xEF\xBC\xAE", "\xEF\xBD\x96\xEF\xBD\x90\xEF\xBD\x8E"},  // ＶＰＮ
      {"\xE4\xB8\xAD 1|2", "\xE4\xB8\xAD 1|2"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

TEST(Utf16ToUtf8, ReplacesUnpairedSurrogates) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"C:\\Tools\\checker.exe", "C:\\Tools\\checker.exe"},
      {u"O\u2019Neil", "O\xE2\x80\x99Neil"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string{u'a', char16_t(0xD800), u'b'}, "a" + kFFFD + "b"},
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, kFFFD + kFFFD},
      {std::u16string{u'x', char16_t(0xD83D)}, "x" + kFFFD},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.in), c.out);
}

}  // namespace
}  // namespace onvela::probes
