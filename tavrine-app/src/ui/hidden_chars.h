// Characters that change how a line reads without showing themselves: bidirectional controls that
// reorder the text around them, and invisible characters that split or hide text. A review has to show
// code as it is, so the diff draws each of them as a visible picture and flags the file that holds them.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavrine::app::ui {

// A character drawn as a picture in the diff's lines:
// - Bidirectional embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069) and the directional
//   marks (U+200E, U+200F, U+061C): they move text across each other, so a string can read as a
//   comment or a condition can read as another.
// - Invisible separators and joiners that have no business between code's characters: U+200B zero
//   width space, U+2060 word joiner, U+FEFF (zero width no-break space, the byte order mark),
//   U+180E Mongolian vowel separator, U+2061-U+2064 invisible operators, U+00AD soft hyphen: two
//   names that look the same are not.
// - U+2028 and U+2029 line and paragraph separators: text layout breaks the line there and some
//   languages end a line there, so one line would look like two.
// - U+FFF9-U+FFFB interlinear annotation controls and the tag characters (U+E0001, U+E0020-U+E007F):
//   they hide whole stretches of text, which a person does not see and an agent still reads.
// Left out on purpose: U+200C and U+200D (zero width non-joiner and joiner) and the variation
// selectors, which emoji sequences and several scripts need to render at all and which reorder nothing.
[[nodiscard]] bool is_hidden_char(char32_t c);

// The byte length of the hidden character that starts at `at` in UTF-8 `text`, else 0.
[[nodiscard]] std::size_t hidden_char_length(std::string_view text, std::size_t at);

// Whether `text` holds any hidden character.
[[nodiscard]] bool holds_hidden_chars(std::string_view text);

// What the diff draws in a hidden character's place: one cell, as a replacement character, like the
// other controls that have no picture of their own.
inline constexpr std::string_view HIDDEN_CHAR_PICTURE = "\uFFFD";

}  // namespace tavrine::app::ui
