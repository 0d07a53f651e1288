#pragma once
// Text handling shared by the probes: a child's output bytes, Unicode white space, lower-casing and
// UTF-16 file names. Portable; no OS headers.
#include <string>
#include <string_view>

namespace onvela {

// Bytes as UTF-8, every invalid sequence replaced by U+FFFD (one per maximal subpart, as browsers
// do).
std::string decode_utf8_lossy(std::string_view bytes);

// Strips Unicode White_Space (CR, LF, tab, space, U+0085, U+00A0, U+2000-U+200A, U+3000, ...) at
// both ends. The input must be valid UTF-8.
std::string trim_white_space(std::string_view utf8);

// A child's standard output as the callers see it: decoded, then trimmed.
std::string decode_output(std::string_view bytes);

// Full lower-case mapping for ASCII, Latin, Greek (with final sigma), Cyrillic, Armenian and a few
// symbol blocks; other characters stay as they are. The input must be valid UTF-8.
std::string to_lower(std::string_view utf8);

// ASCII letters lower-cased, every other byte kept, so that offsets into the result are offsets
// into the input (URL schemes and host names).
std::string ascii_lower(std::string_view text);
// Whether `text` starts with `lower_prefix` (lower-case ASCII), ignoring the case of ASCII letters.
bool starts_with_ascii_ignoring_case(std::string_view text, std::string_view lower_prefix);

// UTF-16 (as Windows file names hold it) to UTF-8, with every unpaired surrogate as U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t cp);

}  // namespace onvela
