// UTF-8 decoding with replacement, White_Space trimming and UTF-16 conversion.
#include "common/text.h"

#include <cstdint>

namespace onvela {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Length of the sequence that a lead byte starts in valid UTF-8.
size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

// Decodes the code point starting at `pos` of valid UTF-8.
char32_t code_point_at(std::string_view s, size_t pos, size_t len) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  if (len == 1) return lead;
  char32_t cp = lead & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[pos + k]) & 0x3F);
  return cp;
}

// How many continuation bytes a lead byte takes, and the range its first one must fall in
// (narrower after E0, ED, F0 and F4, which rules out overlongs, surrogates and values past
// U+10FFFF). `need` 0: the byte never starts a sequence.
struct LeadRule {
  size_t need;
  unsigned char lo, hi;
};

LeadRule lead_rule(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
  if (lead == 0xE0) return {2, 0xA0, 0xBF};
  if (lead == 0xED) return {2, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x80, 0xBF};
  if (lead == 0xF0) return {3, 0x90, 0xBF};
  if (lead == 0xF4) return {3, 0x80, 0x8F};
  if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
  return {0, 0, 0};
}

}  // namespace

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
    auto rule = lead_rule(lead);
    size_t j = i + 1;
    size_t matched = 0;
    for (; matched < rule.need && j < bytes.size(); ++matched, ++j) {
      const auto b = static_cast<unsigned char>(bytes[j]);
      if (b < rule.lo || b > rule.hi) break;
      rule.lo = 0x80;
      rule.hi = 0xBF;
    }
    if (rule.need > 0 && matched == rule.need) {
      out.append(bytes.substr(i, j - i));
    } else {
      append_utf8(out, kReplacement);
    }
    i = j;
  }
  return out;
}

std::string trim_white_space(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    const size_t len = sequence_length(static_cast<unsigned char>(s[begin]));
    if (begin + len > s.size() || !is_white_space(code_point_at(s, begin, len))) break;
    begin += len;
  }
  size_t end = s.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (!is_white_space(code_point_at(s, start, end - start))) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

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

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool starts_with_ascii_ignoring_case(std::string_view text, std::string_view lower_prefix) {
  return text.size() >= lower_prefix.size() &&
         ascii_lower(text.substr(0, lower_prefix.size())) == lower_prefix;
}

}  // namespace onvela
