// The texts of a review comment as the thread card shows them: plain text in which backticks mark code,
// split into paragraphs for a comment's body, kept whole for a reply, cut to one line for a collapsed
// row, and the suggested change as removed and added code rows. Pure builders: they read the palette
// and keep nothing.
#pragma once

#include <QColor>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/text_runs.h"

namespace tavrine::app {
struct Palette;
}

namespace tavrine::app::diff_view {

// One stretch between backticks: plain and code take turns, plain first; the backticks are gone.
struct TextPiece {
    std::string text;
    bool code = false;
    bool operator==(const TextPiece&) const = default;
};
// The non-empty pieces of `text` in order; an unpaired backtick makes the rest code.
[[nodiscard]] std::vector<TextPiece> code_pieces(std::string_view text);

// Text ready to shape: the pieces joined, one run per piece. Plain runs are the interface font in
// `color`; code runs the code font in the palette's `string` colour on the text colour at α 0.07.
struct StyledText {
    std::string text;
    std::vector<ui::TextRun> runs;
    bool operator==(const StyledText&) const = default;
};
[[nodiscard]] StyledText comment_text(std::string_view text, const QColor& color, float size,
                                      const Palette& palette);

// Sizes of the body and reply blocks.
inline constexpr float BODY_TEXT_SIZE = 13, BODY_LINE_HEIGHT = 19, BODY_GAP = 4;
inline constexpr float REPLY_TEXT_SIZE = 12.5f, REPLY_LINE_HEIGHT = 18;

// A comment's body: a paragraph per piece between two line feeds, an empty piece included.
[[nodiscard]] std::vector<StyledText> comment_body(std::string_view body, const Palette& palette);
// A reply's body: one block, never split.
[[nodiscard]] StyledText reply_body(std::string_view body, const Palette& palette);
// The collapsed row's preview: up to the first line feed (a carriage return before it dropped), without
// backticks.
[[nodiscard]] std::string first_line(std::string_view body);

// One row of the suggested-change block.
struct CodeRow {
    std::string sign;  // "−" removed, "+" added
    std::string text;  // TABs expanded; an empty line is one space, so the row keeps a line's height
    QColor background;
    QColor sign_color;
    bool operator==(const CodeRow&) const = default;
};
inline constexpr float CODE_TEXT_SIZE = 12, CODE_LINE_HEIGHT = 18;
// A removed row per recorded line, then an added row per line of the suggestion (a final line feed
// gives one more, empty, row).
[[nodiscard]] std::vector<CodeRow> suggested_change(const std::vector<std::string>& recorded,
                                                    std::string_view suggestion, uint64_t tab_width,
                                                    const Palette& palette);
// The code line's text in the code font, in the text colour.
[[nodiscard]] StyledText code_line_text(const CodeRow& row, const Palette& palette);

}  // namespace tavrine::app::diff_view
