// UTF-8 decoding with replacement, White_Space trimming and UTF-16 conversion.
#include "probes/text.h"

#include <cstdint>

namespace onvela::probes {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Exactly the code points with Unicode's White_Space property. U+200B (zero width space) and
// U+FEFF (byte order mark) are not among them, so trimming leaves those in place.
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Length of the sequence that a lead byte starts in valid UTF-8.
size_t sequence_length(unsigned char lead) {
  // The lead is not validated: a continuation byte such as 0x80 would come back as 2, so callers
  // must pass a position where a sequence really starts.
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

// Decodes the code point starting at `pos` of valid UTF-8.
char32_t code_point_at(std::string_view s, size_t pos, size_t len) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  if (len == 1) return lead;
  // The shift leaves just the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. E3 80 80 starts as 3, then becomes 0xC0 and 0x3000.
  char32_t cp = lead & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[pos + k]) & 0x3F);
  return cp;
}

}  // namespace

// Surrogates and values above 0x10FFFF are not checked here; utf16_to_utf8 replaces lone
// surrogates before calling. U+FFFD takes the three-byte branch and gives EF BF BD.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The WHATWG decoder: a sequence ends at the first byte that cannot continue it, and that byte is
// looked at again, so each maximal subpart becomes exactly one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    size_t need = 0;
    // These bounds apply to the first continuation byte, where E0 and F0 exclude overlong forms,
    // ED excludes surrogates and F4 excludes values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      // Stray continuation bytes, C0, C1 and F5 to FF can start nothing, so each is replaced
      // alone.
      append_utf8(out, kReplacement);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool complete = true;
    for (size_t k = 0; k < need; ++k, ++j) {
      const auto b = j < bytes.size() ? static_cast<unsigned char>(bytes[j]) : 0;
      if (j >= bytes.size() || b < lo || b > hi) {
        complete = false;
        break;
      }
      lo = 0x80;
      hi = 0xBF;
    }
    if (complete) {
      out.append(bytes.substr(i, j - i));
    } else {
      append_utf8(out, kReplacement);
    }
    // After a failure, j is at the byte that did not fit: E2 82 41 gives one U+FFFD, then "A".
    i = j;
  }
  return out;
}

// Expects valid UTF-8. Text that is all white space gives an empty string.
std::string trim_white_space(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    const size_t len = sequence_length(static_cast<unsigned char>(s[begin]));
    if (begin + len > s.size() || !is_white_space(code_point_at(s, begin, len))) break;
    begin += len;
  }
  size_t end = s.size();
  while (end > begin) {
    // Walks back over continuation bytes to the lead, so the last code point is tested whole.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (!is_white_space(code_point_at(s, start, end - start))) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

// Decoding comes first because trimming relies on valid sequences.
std::string decode_output(std::string_view bytes) {
  return trim_white_space(decode_utf8_lossy(bytes));
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step below skips the low
      // half.
      append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

}  // namespace onvela::probes
