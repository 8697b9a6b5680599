// Where the cursor may stop in UTF-8 text: extended grapheme clusters (through ICU), word starts and
// ends, logical line ends, and the character classes of word selection. Offsets are bytes, always on
// character boundaries; every function computes from the text it is given and caches nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrine::app {

// word: Unicode Alphabetic or Numeric, or "_"; whitespace: Unicode White_Space; other: the rest.
enum class CharClass : std::uint8_t { Word, Whitespace, Other };
[[nodiscard]] CharClass char_class(char32_t c);

// The largest grapheme boundary below `offset`, or 0.
[[nodiscard]] std::size_t prev_grapheme_boundary(std::string_view text, std::size_t offset);
// The smallest grapheme boundary above `offset`, or the text's length.
[[nodiscard]] std::size_t next_grapheme_boundary(std::string_view text, std::size_t offset);
[[nodiscard]] bool is_grapheme_boundary(std::string_view text, std::size_t offset);

// Steps left over non-word characters, then over word characters. A stop inside a grapheme cluster
// (a letter whose combining mark is not a word character) moves to the cluster's start.
[[nodiscard]] std::size_t prev_word_start(std::string_view text, std::size_t offset);
// Steps right over non-word characters, then over word characters; a stop inside a cluster moves to
// the cluster's end.
[[nodiscard]] std::size_t next_word_end(std::string_view text, std::size_t offset);

// Just after the last line feed before `offset`, or 0; the first line feed at or after it, or the end.
[[nodiscard]] std::size_t line_start(std::string_view text, std::size_t offset);
[[nodiscard]] std::size_t line_end(std::string_view text, std::size_t offset);

}  // namespace tavrine::app
