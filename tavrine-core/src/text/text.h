// Folder text/: bytes and UTF-8 helpers, records, strict JSON.
// It may include none of its library's folders.
//
// Byte and text helpers shared by the git layer: git's output is bytes until it is decoded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrine::text {

// Bytes as UTF-8 text, every invalid sequence replaced by U+FFFD (one per maximal invalid subpart).
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);
[[nodiscard]] bool is_utf8(std::string_view bytes);
// Every byte below 0x80, read eight bytes at a time: long lines are asked this often.
[[nodiscard]] bool is_ascii(std::string_view bytes);
// As is_utf8, but a character cut off at the very end (its lead byte and some of its continuation bytes)
// is forgiven: for the first bytes of a longer content.
[[nodiscard]] bool is_utf8_head(std::string_view bytes);
// Length of the valid UTF-8 sequence at byte `i`, or 0 with `bad` set to the length of the maximal invalid
// subpart there (the bytes one U+FFFD replaces). Allocates nothing.
[[nodiscard]] size_t sequence_length(std::string_view s, size_t i, size_t& bad);

[[nodiscard]] bool is_space(char c);
[[nodiscard]] std::string_view trim(std::string_view s);
[[nodiscard]] std::string_view trim_start(std::string_view s);
[[nodiscard]] std::string_view trim_end(std::string_view s);

// The first `n` characters (code points, not bytes) of `text`, or all of it when it is shorter.
[[nodiscard]] std::string take_chars(std::string_view text, size_t n);

// Splits at every `sep`; the piece after the last separator is kept, empty or not.
[[nodiscard]] std::vector<std::string_view> split(std::string_view s, char sep);

}  // namespace tavrine::text
