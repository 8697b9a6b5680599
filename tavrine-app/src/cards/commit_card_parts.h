// The small builders the commit card is made of: the summary line with the commit's ref badges, the
// bordered monospaced chip commit ids stand in, one row per annotated tag, and the placing of parts
// that wrap (text broken into the card's width, rows of items that flow onto the next line).
#pragma once

#include <QPointF>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cards/card_elements.h"
#include "cards/commit_header.h"
#include "git/branch.h"

namespace tavrine::app::diff_view {

// A part laid out from its origin: its elements in paint order and the room it takes.
struct CardBlock {
    CardElements elements;
    float width = 0;
    float height = 0;
};

void translate(CardElements& elements, QPointF by);
// Appends `part`'s elements to `into`, moved by `by`.
void append(CardElements& into, CardElements part, QPointF by = {});

// One line of git's text as drawn on one line: control characters made visible.
[[nodiscard]] std::string short_commit_id(std::string_view id);

[[nodiscard]] ui::RefBadge ref_badge_of(const CommitLabel& label);

// `text` broken into rows no wider than `width`, between words where it can (anywhere within a word
// longer than a row). An empty text is one empty row.
[[nodiscard]] std::vector<std::string> wrap_label(const std::string& text, const TextLook& look, float width);

// The subject (wrapping, or "(no message)" in italics) with the ref badges at its right, which never take
// more than half the row.
[[nodiscard]] CardBlock commit_summary_line(const CommitHeader& commit, QPointF origin, float width);

// A commit id (its first 8 characters) in a bordered monospaced chip, hovered as one: the box carries
// `id`, its text follows the box's hover. The caller adds the tooltip and the click to the box.
[[nodiscard]] CardBlock mono_chip(std::string id, std::string_view text, QPointF origin);

// The name and date, then the subject and the body as stored, each after a blank line when present.
[[nodiscard]] std::string tag_tooltip(const TagAnnotation& tag);
// Icon, name, who tagged it and when, and the subject cut to what is left of `width`.
[[nodiscard]] CardBlock tag_row(const TagAnnotation& tag, std::size_t index, QPointF origin, float width,
                                int64_t now);

// Items of known sizes placed left to right with `gap` between them, onto a new line when one no
// longer fits; each line as tall as its tallest item, items centred in it.
struct FlowItem {
    float width = 0;
    float height = 0;
    float margin_left = 0;
    std::function<CardElements(QPointF)> build;  // the item's elements at its top left
};
[[nodiscard]] CardBlock flow_row(const std::vector<FlowItem>& items, QPointF origin, float width, float gap);

}  // namespace tavrine::app::diff_view
