// Splitting git's record output: the helpers every record parser of the git layer uses. Pieces returned as
// string_view point into the text they were cut from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrine {

// The field separator of git's machine-readable formats ("%x1f").
inline constexpr char FIELD_SEP = '\x1f';

// The text split at every `sep`: n separators give n + 1 pieces, empty ones included.
[[nodiscard]] std::vector<std::string_view> split_fields(std::string_view text, char sep);
// At most `n` pieces: split at the first n - 1 separators only, so the last piece keeps the rest of the
// text, further separators included. `n` of 0 gives no pieces.
[[nodiscard]] std::vector<std::string_view> split_fields_n(std::string_view text, size_t n, char sep);
// The pieces between runs of Unicode white space, empty pieces dropped.
[[nodiscard]] std::vector<std::string> owned_words(std::string_view text);
// The lines of the text without their breaks ("\n" or "\r\n"); a final "\n" starts no empty line.
[[nodiscard]] std::vector<std::string_view> line_slices(std::string_view text);
// The lines as line_slices cuts them, each trimmed of Unicode white space; blank lines stay as "".
[[nodiscard]] std::vector<std::string> trimmed_lines(std::string_view text);
// Trims Unicode white space (not only ASCII) from both ends, or from the end only.
[[nodiscard]] std::string_view trim_unicode(std::string_view text);
[[nodiscard]] std::string_view trim_unicode_end(std::string_view text);

// A signed decimal number with an optional leading "+" or "-"; nothing when anything else is present or
// the value overflows.
[[nodiscard]] std::optional<int64_t> parse_signed(std::string_view text);
// An unsigned decimal number with an optional leading "+"; nothing otherwise or on overflow.
[[nodiscard]] std::optional<uint64_t> parse_unsigned(std::string_view text);

}  // namespace tavrine
