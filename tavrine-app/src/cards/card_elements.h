// Folder cards/: the cards inside the diff: commit card, file header card with its chips, hunk headers and
// stage buttons, comment card and body, the composer, their measuring and painting, stage and discard
// requests.
// It may include the core, services/, ui/, fuzzy/, model/, highlight/, preview/, diff_rows/.
//
// The small painted parts of the diff's non-line rows (headings, notes, hunk headers, file headers and
// their buttons) as plain lists: each builder lays its row out into boxes, texts and icons with their
// colours, opacity, tooltip and what a click does, so the list can be checked without pixels and paint
// only draws what it says.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "diff_rows/state.h"
#include "services/icons.h"
#include "ui/ref_badge.h"
#include "ui/shaped_line.h"
#include "ui/truncation.h"

namespace tavrine::app::diff_view {

// What a stage or discard button acts on.
struct OneFile {
    uint64_t file = 0;
    bool operator==(const OneFile&) const = default;
};
struct OneHunk {
    uint32_t gap = 0;
    bool operator==(const OneHunk&) const = default;
};
struct AllFiles {
    uint32_t group = 0;  // the group's tag
    bool operator==(const AllFiles&) const = default;
};
using StageTarget = std::variant<OneFile, OneHunk, AllFiles>;

namespace card_action {
struct ToggleCollapse {
    uint64_t file = 0;
    bool operator==(const ToggleCollapse&) const = default;
};
struct ToggleWholeFile {
    uint64_t file = 0;
    bool operator==(const ToggleWholeFile&) const = default;
};
struct FileMenu {  // on the press, not the click
    uint64_t file = 0;
    bool operator==(const FileMenu&) const = default;
};
struct Swallow {  // takes the click so that the card beneath does not collapse
    bool operator==(const Swallow&) const = default;
};
struct OpenResolve {
    uint64_t file = 0;
    bool operator==(const OpenResolve&) const = default;
};
struct Stage {
    StageTarget target;
    bool operator==(const Stage&) const = default;
};
struct Discard {
    StageTarget target;
    bool operator==(const Discard&) const = default;
};
struct Expand {
    uint32_t gap = 0;
    ExpandKind kind = ExpandKind::All;
    bool operator==(const Expand&) const = default;
};
struct OpenComments {
    bool operator==(const OpenComments&) const = default;
};
struct OpenCommit {
    std::string id;
    bool operator==(const OpenCommit&) const = default;
};
// The commit card's id chip and its show more / show less control.
struct CopyCommitId {
    std::string id;
    bool operator==(const CopyCommitId&) const = default;
};
struct ToggleShowMore {
    bool operator==(const ToggleShowMore&) const = default;
};
// The parts of a comment thread card and of the composer.
enum class CommentClick : uint8_t { Action, Expand, Collapse, Reply, Cancel, Submit };
struct Comment {
    CommentClick click = CommentClick::Action;
    std::string id;      // the comment's
    uint8_t action = 0;  // with Action: the code of CommentAction (0 resolve, 1 dismiss, 2 reopen, 3 apply)
    bool operator==(const Comment&) const = default;
};
}  // namespace card_action

using CardAction =
    std::variant<card_action::ToggleCollapse, card_action::ToggleWholeFile, card_action::FileMenu,
                 card_action::Swallow, card_action::OpenResolve, card_action::Stage, card_action::Discard,
                 card_action::Expand, card_action::OpenComments, card_action::OpenCommit,
                 card_action::CopyCommitId, card_action::ToggleShowMore, card_action::Comment>;

// A badge is a ref badge drawn in its rectangle, in the element's colour; a paragraph is text shaped
// beforehand and wrapped at its box's width.
enum class ElementKind : uint8_t { Box, Text, Icon, Badge, Paragraph };

struct TextLook {
    float size = 13;
    int weight = 400;  // 400 regular, 600 semibold, 700 bold
    bool mono = false;
    ui::Truncation truncation = ui::Truncation::End;
    bool italic = false;
};

// One part of a row, in paint order (a box before what stands on it). Parts with an id are regions the
// pointer can hover; those with an action also take clicks while enabled.
struct CardElement {
    ElementKind kind = ElementKind::Box;
    std::string id;
    QRectF rect;
    std::string text;
    TextLook look;
    std::optional<Icon> icon;
    std::optional<ui::RefBadge> badge;
    QColor color;       // of the text or the icon
    QColor background;  // invalid: none
    QColor border;      // invalid: none
    bool border_top_bottom_only = false;
    float radius = 0;
    float opacity = 1;
    bool enabled = true;
    std::string tooltip;
    std::string key_hint;
    std::optional<CardAction> action;        // on a click
    std::optional<CardAction> press_action;  // on the left press (the file menu)
    bool right_press_menu = false;           // a right press anywhere on it opens the file menu
    std::optional<uint64_t> menu_file;
    bool pointer = false;          // a pointing hand
    QColor hover_background;       // invalid: no hover look
    QColor hover_color;            // the text's colour on hover; invalid: unchanged
    std::string hover_group;       // the element whose hover this part follows (its button)
    bool hover_inside = false;     // hovered while the pointer is anywhere inside, over its parts too
    bool hover_underline = false;  // a text underlined while the pointer is over it (or its group)
    std::shared_ptr<const ui::ShapedLine> paragraph;  // a Paragraph's text
    float row_height = 0;                             // a Paragraph's rows, top to top
    bool opaque = false;  // takes every press over it: nothing beneath, not even the lines, sees it
};
using CardElements = std::vector<CardElement>;

// The first element with `id`, or null.
[[nodiscard]] const CardElement* find_element(const CardElements& elements, std::string_view id);
// The texts of the list in order, for checks ("Discard all|Stage all").
[[nodiscard]] std::string element_texts(const CardElements& elements, char separator = '|');

// The natural width of `text` in `look`, in logical pixels (rounded up to whole pixels).
[[nodiscard]] float text_width(std::string_view text, const TextLook& look);
// A text element at `rect` in `color`.
[[nodiscard]] CardElement text_element(std::string text, const QRectF& rect, const QColor& color,
                                       TextLook look);
[[nodiscard]] float text_height(const TextLook& look);

}  // namespace tavrine::app::diff_view
