// Full Unicode lower-case mapping for the scripts that adapter names are written in.
#include <array>
#include <vector>

#include "common/text.h"

namespace onvela {
namespace {

// A run of upper-case letters: every letter maps by `delta`, or with `pairs` only the letters at an
// even distance from `lo` map (to the next code point) and the others are already lower case.
struct CaseRange {
  char32_t lo, hi;
  // Signed, since some lower-case forms sit below their capital: 0x178 maps to 0xFF, a delta of
  // -121.
  int delta;
  bool pairs;
};

constexpr CaseRange R(char32_t lo, char32_t hi, int delta) { return {lo, hi, delta, false}; }
// `lo` must be an upper-case letter, because the pairing is counted from it: P(0x100, 0x12F) maps
// 0x100 to 0x101 and leaves 0x101 alone.
constexpr CaseRange P(char32_t lo, char32_t hi) { return {lo, hi, 1, true}; }
// Both ends become int before the subtraction; char32_t is unsigned and would wrap when the target
// is the lower code point.
constexpr CaseRange S(char32_t cp, char32_t to) { return {cp, cp, int(to) - int(cp), false}; }

// Sorted by `lo`; from UnicodeData.txt's simple lower-case fields.
constexpr std::array kRanges{
    R(0x41, 0x5A, 32),       R(0xC0, 0xD6, 32),       R(0xD8, 0xDE, 32),
    P(0x100, 0x12F),         P(0x132, 0x137),         P(0x139, 0x148),
    P(0x14A, 0x177),         S(0x178, 0xFF),          P(0x179, 0x17E),
    S(0x181, 0x253),         P(0x182, 0x185),         S(0x186, 0x254),
    S(0x187, 0x188),         R(0x189, 0x18A, 205),    S(0x18B, 0x18C),
    S(0x18E, 0x1DD),         S(0x18F, 0x259),         S(0x190, 0x25B),
    S(0x191, 0x192),         S(0x193, 0x260),         S(0x194, 0x263),
    S(0x196, 0x269),         S(0x197, 0x268),         S(0x198, 0x199),
    S(0x19C, 0x26F),         S(0x19D, 0x272),         S(0x19F, 0x275),
    P(0x1A0, 0x1A5),         S(0x1A6, 0x280),         S(0x1A7, 0x1A8),
    S(0x1A9, 0x283),         S(0x1AC, 0x1AD),         S(0x1AE, 0x288),
    S(0x1AF, 0x1B0),         R(0x1B1, 0x1B2, 217),    P(0x1B3, 0x1B6),
    S(0x1B7, 0x292),         S(0x1B8, 0x1B9),         S(0x1BC, 0x1BD),
    S(0x1C4, 0x1C6),         S(0x1C5, 0x1C6),         S(0x1C7, 0x1C9),
    S(0x1C8, 0x1C9),         S(0x1CA, 0x1CC),         P(0x1CB, 0x1DC),
    P(0x1DE, 0x1EF),         S(0x1F1, 0x1F3),         S(0x1F2, 0x1F3),
    S(0x1F4, 0x1F5),         S(0x1F6, 0x195),         S(0x1F7, 0x1BF),
    P(0x1F8, 0x21F),         S(0x220, 0x19E),         P(0x222, 0x233),
    S(0x23A, 0x2C65),        S(0x23B, 0x23C),         S(0x23D, 0x19A),
    S(0x23E, 0x2C66),        S(0x241, 0x242),         S(0x243, 0x180),
    S(0x244, 0x289),         S(0x245, 0x28C),         P(0x246, 0x24F),
    P(0x370, 0x373),         S(0x376, 0x377),         S(0x37F, 0x3F3),
    S(0x386, 0x3AC),         R(0x388, 0x38A, 37),     S(0x38C, 0x3CC),
    R(0x38E, 0x38F, 63),     R(0x391, 0x3A1, 32),     R(0x3A3, 0x3AB, 32),
    S(0x3CF, 0x3D7),         P(0x3D8, 0x3EF),         S(0x3F4, 0x3B8),
    S(0x3F7, 0x3F8),         S(0x3F9, 0x3F2),         S(0x3FA, 0x3FB),
    R(0x3FD, 0x3FF, -130),   R(0x400, 0x40F, 80),     R(0x410, 0x42F, 32),
    P(0x460, 0x481),         P(0x48A, 0x4BF),         S(0x4C0, 0x4CF),
    P(0x4C1, 0x4CE),         P(0x4D0, 0x52F),         R(0x531, 0x556, 48),
    R(0x10A0, 0x10C5, 7264), S(0x10C7, 0x2D27),       S(0x10CD, 0x2D2D),
    P(0x1E00, 0x1E95),       S(0x1E9E, 0xDF),         P(0x1EA0, 0x1EFF),
    R(0x1F08, 0x1F0F, -8),   R(0x1F18, 0x1F1D, -8),   R(0x1F28, 0x1F2F, -8),
    R(0x1F38, 0x1F3F, -8),   R(0x1F48, 0x1F4D, -8),   S(0x1F59, 0x1F51),
    S(0x1F5B, 0x1F53),       S(0x1F5D, 0x1F55),       S(0x1F5F, 0x1F57),
    R(0x1F68, 0x1F6F, -8),   R(0x1F88, 0x1F8F, -8),   R(0x1F98, 0x1F9F, -8),
    R(0x1FA8, 0x1FAF, -8),   R(0x1FB8, 0x1FB9, -8),   R(0x1FBA, 0x1FBB, -74),
    S(0x1FBC, 0x1FB3),       R(0x1FC8, 0x1FCB, -86),  S(0x1FCC, 0x1FC3),
    R(0x1FD8, 0x1FD9, -8),   R(0x1FDA, 0x1FDB, -100), R(0x1FE8, 0x1FE9, -8),
    R(0x1FEA, 0x1FEB, -112), S(0x1FEC, 0x1FE5),       R(0x1FF8, 0x1FF9, -128),
    R(0x1FFA, 0x1FFB, -126), S(0x1FFC, 0x1FF3),       S(0x2126, 0x3C9),
    S(0x212A, 0x6B),         S(0x212B, 0xE5),         S(0x2132, 0x214E),
    R(0x2160, 0x216F, 16),   S(0x2183, 0x2184),       R(0x24B6, 0x24CF, 26),
    R(0x2C00, 0x2C2F, 48),   R(0xFF21, 0xFF3A, 32),   R(0x10400, 0x10427, 40),
};

bool maps_in(const CaseRange& r, char32_t cp) {
  // Parity is taken from `lo`, not from zero, so a run may start on an odd code point: in P(0x139,
  // 0x148), 0x139 maps and 0x13A does not.
  return cp >= r.lo && cp <= r.hi && (!r.pairs || (cp - r.lo) % 2 == 0);
}

char32_t lower_simple(char32_t cp) {
  for (const auto& r : kRanges) {
    // Relies on the table's order: once a range starts past `cp`, no later one can hold it. An
    // entry added out of order could be missed.
    if (cp < r.lo) break;
    if (maps_in(r, cp)) return char32_t(int(cp) + r.delta);
  }
  return cp;
}

// Cased for the final-sigma rule: an upper-case letter or the lower-case form of one.
bool is_cased(char32_t cp) {
  // This settles letters that still have a lower-case form; the loop below looks for those that
  // are one already.
  if (lower_simple(cp) != cp) return true;
  for (const auto& r : kRanges) {
    // Runs the table backwards: the range is shifted by its delta, then `cp` is shifted back and
    // must be a letter that maps. For 0x101 that gives 0x100, the first of its pair run. There is
    // no early break, as the shifted ranges are not in order.
    if (cp >= char32_t(int(r.lo) + r.delta) && cp <= char32_t(int(r.hi) + r.delta) &&
        maps_in(r, char32_t(int(cp) - r.delta))) {
      return true;
    }
  }
  // Dotless i (0x131) and final sigma (0x3C2) are no entry's result, so the search above cannot
  // find them.
  return cp == 0xDF || cp == 0x131 || cp == 0x3C2;
}

// Marks and apostrophes do not break a word for the final-sigma rule.
bool is_case_ignorable(char32_t cp) {
  return (cp >= 0x300 && cp <= 0x36F) || cp == 0x27 || cp == 0x2019 || cp == 0xB7 || cp == 0xAD;
}

// The whole text is decoded up front so that the sigma rule can look both ways by index.
std::vector<char32_t> code_points(std::string_view utf8) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four. A
    // single byte is taken whole, since the same shift would cost it a bit.
    char32_t cp = len == 1 ? lead : lead & (0x7F >> len);
    // The second bound stops the read at the end of the view if the last sequence is cut short.
    for (size_t k = 1; k < len && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Capital sigma ends a word (ς) when a cased letter precedes it and none follows it.
bool is_final_sigma(const std::vector<char32_t>& cps, size_t at) {
  size_t before = at;
  while (before > 0 && is_case_ignorable(cps[before - 1])) --before;
  // A sigma with no letter before it, such as one standing alone, takes the ordinary form.
  if (before == 0 || !is_cased(cps[before - 1])) return false;
  size_t after = at + 1;
  while (after < cps.size() && is_case_ignorable(cps[after])) ++after;
  // The end of the text counts as the end of a word, and so does any character that is neither
  // ignorable nor cased, such as a space.
  return after == cps.size() || !is_cased(cps[after]);
}

}  // namespace

std::string to_lower(std::string_view utf8) {
  const auto cps = code_points(utf8);
  std::string out;
  // Only a first guess: the result can outgrow the input, as when 0x23A (two bytes) becomes 0x2C65
  // (three bytes).
  out.reserve(utf8.size());
  for (size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    // Must be caught here: no range holds 0x130, so lower_simple would return it unchanged.
    if (cp == 0x130) {  // İ has a two-character lower case: i + combining dot above
      append_utf8(out, 0x69);
      append_utf8(out, 0x307);
    } else if (cp == 0x3A3 && is_final_sigma(cps, i)) {
      // Any other capital sigma falls through to the table and becomes 0x3C3. The test reads the
      // original code points, not the output built so far.
      append_utf8(out, 0x3C2);
    } else {
      append_utf8(out, lower_simple(cp));
    }
  }
  return out;
}

}  // namespace onvela
