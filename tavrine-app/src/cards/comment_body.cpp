/*
 * Turns the raw texts of a review comment into text with font and colour runs. code_pieces splits
 * at the backticks, comment_text styles the pieces, and the body and reply builders call it with
 * their own sizes; suggested_change makes the code rows that code_line_text then styles one at a
 * time. Run lengths count bytes and add up to the text's size, which the card's line-break step
 * relies on.
 */
#include "cards/comment_body.h"

#include <cmath>

#include "diff_rows/text_metrics.h"
#include "model/file_model.h"
#include "services/fonts.h"
#include "services/theme.h"

namespace tavrine::app::diff_view {

namespace {

QFont plain_font(float size) {
    QFont font = interface_font(size);
    font.setStyle(QFont::StyleNormal);
    return font;
}

}  // namespace

// Each backtick flips between plain and code: "a `b` c" gives "a ", then "b" as code, then " c".
// Two backticks in a row flip twice and leave no piece.
std::vector<TextPiece> code_pieces(std::string_view text) {
    std::vector<TextPiece> out;
    bool code = false;
    size_t start = 0;
    while (start <= text.size()) {
        size_t tick = text.find('`', start);
        size_t end = tick == std::string_view::npos ? text.size() : tick;
        if (end > start) out.push_back({std::string(text.substr(start, end - start)), code});
        if (tick == std::string_view::npos) break;
        code = !code;
        start = tick + 1;
    }
    return out;
}

StyledText comment_text(std::string_view text, const QColor& color, float size, const Palette& palette) {
    StyledText out;
    const QFont plain = plain_font(size);
    const QFont mono = mono_font_at(size);
    const QColor code_color = palette.syntax_color("string");
    const QColor code_background = with_alpha(palette.text, 0.07f);
    // An empty text has no pieces and so yields no runs either.
    for (const TextPiece& piece : code_pieces(text)) {
        ui::TextRun run;
        run.length = piece.text.size();
        if (piece.code) {
            run.font = mono;
            run.color = code_color;
            run.background = code_background;
        } else {
            run.font = plain;
            run.color = color;
        }
        out.text += piece.text;
        out.runs.push_back(std::move(run));
    }
    return out;
}

std::vector<StyledText> comment_body(std::string_view body, const Palette& palette) {
    std::vector<StyledText> out;
    size_t start = 0;
    for (;;) {
        // Three line feeds between a and b give "a" and a second paragraph that begins with a line
        // feed; an empty body gives one empty paragraph.
        size_t split = body.find("\n\n", start);
        size_t end = split == std::string_view::npos ? body.size() : split;
        // Each paragraph starts plain again, so an unpaired backtick reaches no further than the
        // end of its own paragraph.
        out.push_back(comment_text(body.substr(start, end - start), palette.text, BODY_TEXT_SIZE, palette));
        if (split == std::string_view::npos) break;
        start = split + 2;
    }
    return out;
}

StyledText reply_body(std::string_view body, const Palette& palette) {
    return comment_text(body, palette.text, REPLY_TEXT_SIZE, palette);
}

std::string first_line(std::string_view body) {
    size_t feed = body.find('\n');
    // Without a line feed the count is npos and substr takes the whole body.
    std::string_view line = body.substr(0, feed);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    std::string out;
    out.reserve(line.size());
    for (char c : line)
        if (c != '`') out += c;
    return out;
}

std::vector<CodeRow> suggested_change(const std::vector<std::string>& recorded, std::string_view suggestion,
                                      uint64_t tab_width, const Palette& palette) {
    std::vector<CodeRow> out;
    auto row = [&](const char* sign, std::string_view line, const QColor& background,
                   const QColor& sign_color) {
        std::string text = model::expand_tabs(line, tab_width);
        if (text.empty()) text.push_back(' ');
        out.push_back({sign, std::move(text), background, sign_color});
    };
    for (const std::string& line : recorded) row("-", line, palette.removed_background, palette.removed_text);
    size_t start = 0;
    // The row is added before the loop can end, so even an empty suggestion gives one added row,
    // holding a space.
    for (;;) {
        size_t feed = suggestion.find('\n', start);
        size_t end = feed == std::string_view::npos ? suggestion.size() : feed;
        row("+", suggestion.substr(start, end - start), palette.added_background, palette.added_text);
        if (feed == std::string_view::npos) break;
        start = feed + 1;
    }
    return out;
}

StyledText code_line_text(const CodeRow& row, const Palette& palette) {
    ui::TextRun run;
    run.length = row.text.size();
    run.font = mono_font_at(CODE_TEXT_SIZE);
    run.color = palette.text;
    return {row.text, {run}};
}

}  // namespace tavrine::app::diff_view
