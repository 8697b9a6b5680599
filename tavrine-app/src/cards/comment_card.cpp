/*
 * Lays out a review comment as a list of elements plus its height, in one of three shapes: the
 * draft, a one-line row for a closed comment, or the whole thread. comment_card picks the shape.
 * The draft and thread builders collect their parts while moving down, since the height is known
 * only at the end, and then put shadow and box before them in paint order. The helpers for items,
 * buttons and paragraphs append to the list they are given. Wrapped texts go through one shared
 * cache, so laying out the same text at the same width again reuses the shaped line.
 */
#include "cards/comment_card.h"

#include <cmath>
#include <unordered_map>

#include "cards/comment_body.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "ui/format.h"
#include "ui/pack_row.h"

namespace tavrine::app::diff_view {

namespace {

using review::CommentStatus;

// The text layout breaks a row only at a line separator: every line feed becomes one (three bytes
// in place of one, so the run holding it grows by two).
StyledText with_line_breaks(const StyledText& text) {
    // The walk goes run by run, so the runs must cover the whole text: bytes past the last run
    // would not be copied. An a, a line feed and a b in one run of 3 come out as 5 bytes with a
    // run of 5.
    if (text.text.find('\n') == std::string::npos) return text;
    StyledText out;
    out.runs = text.runs;
    size_t at = 0;
    for (ui::TextRun& run : out.runs) {
        // Taken from the old length, before the loop below lengthens the run, so `at` keeps
        // counting in the source text.
        const size_t end = std::min(at + run.length, text.text.size());
        for (size_t i = at; i < end; ++i) {
            if (text.text[i] == '\n') {
                out.text += "\u2028";
                run.length += 2;
            } else {
                out.text += text.text[i];
            }
        }
        at = end;
    }
    return out;
}

// Paragraphs shaped once per text, look and width: cards are built every frame and at every
// measurement, and shaping is the costly part of them. Two generations, as the label cache keeps.
class ParagraphCache {
public:
    std::shared_ptr<const ui::ShapedLine> get(const StyledText& text, float width) {
        // The key joins text, width and each run's length, font and colours; a palette with other
        // colours therefore misses the old entries instead of getting lines in the former ones.
        std::string key = text.text;
        key += '\0';
        key += std::to_string(width);
        for (const ui::TextRun& run : text.runs) {
            key += '\0';
            key += std::to_string(run.length) + ' ' + run.font.key().toStdString() + ' ' +
                   std::to_string(run.color.rgba()) + ' ' +
                   std::to_string(run.background ? run.background->rgba() : 0u);
        }
        if (auto it = current_.find(key); it != current_.end()) return it->second;
        std::shared_ptr<const ui::ShapedLine> line;
        if (auto it = previous_.find(key); it != previous_.end()) {
            // A line found in the older generation is stored in the current one again, so what is
            // still in use survives the next turnover.
            line = it->second;
        } else {
            StyledText shown = with_line_breaks(text);
            line = std::make_shared<const ui::ShapedLine>(
                ui::font_shaper().shape(shown.text, shown.runs, width));
        }
        // At 2048 entries the current map becomes the previous one and the former previous one is
        // dropped, so at most 4096 lines are kept. A dropped line lives on while an element still
        // holds its pointer.
        if (current_.size() >= CAPACITY) previous_ = std::exchange(current_, {});
        current_.emplace(std::move(key), line);
        return line;
    }

private:
    static constexpr size_t CAPACITY = 2048;
    std::unordered_map<std::string, std::shared_ptr<const ui::ShapedLine>> current_, previous_;
};

// One cache for all cards, built on the first call. Nothing locks its maps, so calls must stay on
// one thread.
ParagraphCache& paragraphs() {
    static ParagraphCache cache;
    return cache;
}

// A wrapped text at `x, y` in `width`; returns its height.
float paragraph(CardElements& out, const StyledText& text, float x, float y, float width, float row_height) {
    // Shaping gets at least 1 px of width even when the card has none left; the element keeps the
    // width it was given.
    auto shaped = paragraphs().get(text, std::max(width, 1.f));
    // An empty text still takes one row; three rows at 19 px give 57.
    const float height = float(std::max<size_t>(shaped->rows(), 1)) * row_height;
    CardElement e;
    e.kind = ElementKind::Paragraph;
    e.rect = QRectF(x, y, width, height);
    e.paragraph = std::move(shaped);
    e.row_height = row_height;
    out.push_back(std::move(e));
    return height;
}

// One item of a header or meta row: a text, maybe framed as a badge.
struct Item {
    Item(std::string text, TextLook look, QColor color, float shrink = 0, float grow = 0)
        : text(std::move(text)), look(look), color(color), shrink(shrink), grow(grow) {}
    std::string text;
    TextLook look;
    QColor color;
    float shrink = 0;  // 0: keeps its width
    float grow = 0;
    std::string id;
    std::string tooltip;
    QColor border;  // valid: a badge with 5 px on each side
    // A framed item is 12 px wider than its text; put_item gives 6 of them to each side.
    float natural() const { return text_width(text, look) + (border.isValid() ? 12 : 0); }
};

// `width` is the whole slot, frame included. The text is centred in the line by its own height and
// carries the id and tooltip, so a framed item answers the pointer over its text, not over its
// frame.
void put_item(CardElements& out, const Item& item, float x, float top, float width, float line_h) {
    const float h = text_height(item.look);
    if (item.border.isValid()) {
        CardElement badge;
        badge.rect = QRectF(x, top + (line_h - h) / 2, width, h);
        badge.radius = 4;
        badge.border = item.border;
        out.push_back(std::move(badge));
        x += 6;
        width = std::max(width - 12, 0.f);
    }
    CardElement e =
        text_element(item.text, QRectF(x, top + (line_h - h) / 2, width, h), item.color, item.look);
    e.id = item.id;
    e.tooltip = item.tooltip;
    out.push_back(std::move(e));
}

float line_height_of(const std::vector<Item>& items) {
    float h = 0;
    for (const Item& item : items) h = std::max(h, text_height(item.look));
    return h;
}

// The items on one line from `x` in `width` (shrinking ones give up room first); parts beyond the right
// edge are cut there.
void pack_items(CardElements& out, const std::vector<Item>& items, float x, float width, float top, float gap,
                float line_h) {
    std::vector<ui::PackItem> packs;
    for (const Item& item : items) packs.push_back({item.natural(), item.grow, item.shrink, 0});
    auto placed = ui::pack_row(packs, x, width, gap);
    const float right = x + width;
    for (size_t i = 0; i < items.size(); ++i) {
        // With the right edge at 114, an item placed at 100 and 30 wide is cut to 14. The first
        // one without room ends the loop, as those after it lie further right.
        float w = std::min(placed[i].width, right - placed[i].x);
        if (w <= 0) break;
        put_item(out, items[i], placed[i].x, top, w, line_h);
    }
}

// The items wrapped onto lines of `width`; returns the height taken.
float wrap_items(CardElements& out, const std::vector<Item>& items, float x, float width, float top,
                 float gap, float row_gap) {
    const float line_h = line_height_of(items);
    float cx = x, y = top;
    bool first = true;
    for (const Item& item : items) {
        float w = std::min(item.natural(), width);
        if (!first && cx + w > x + width) {
            cx = x;
            y += line_h + row_gap;
        }
        put_item(out, item, cx, y, w, line_h);
        cx += w + gap;
        first = false;
    }
    return items.empty() ? 0 : y + line_h - top;
}

struct Button {
    std::string id;
    std::string label;
    card_action::Comment action;
    bool primary = false;
    // 8 px of padding on each side, plus 1 px of border on each side unless primary: a 40 px label
    // gives 56 or 58. The insets of 8 and 9 in put_button must match.
    float width() const { return text_width(label, TextLook{11.5f}) + 16 + (primary ? 0 : 2); }
};

float button_height() { return text_height(TextLook{11.5f}) + 4 + 2; }

// Makes two elements: the frame has the id and the action, the label has neither and so adds no
// region that would cover the frame's. The label of a plain button follows the frame's hover
// through hover_group.
void put_button(CardElements& out, const Button& b, float x, float y) {
    const Palette& p = palette();
    CardElement frame;
    frame.id = b.id;
    frame.rect = QRectF(x, y, b.width(), button_height());
    frame.radius = 5;
    frame.pointer = true;
    frame.action = b.action;
    if (b.primary) {
        frame.background = p.accent;
        frame.hover_background = with_alpha(p.accent, 0.85f);
    } else {
        frame.border = p.border_strong;
        frame.hover_background = p.hover;
    }
    const QRectF r = frame.rect;
    out.push_back(std::move(frame));
    const float inset = b.primary ? 8 : 9;
    CardElement label = text_element(b.label, r.adjusted(inset, 0, -inset, 0),
                                     b.primary ? p.on_accent : p.text_muted, TextLook{11.5f});
    if (!b.primary) {
        label.hover_color = p.text;
        label.hover_group = b.id;
    }
    out.push_back(std::move(label));
}

// The buttons packed to the right of `right`, wrapping onto more lines when `width` is short; returns
// the height taken.
float put_buttons(CardElements& out, const std::vector<Button>& buttons, float right, float width,
                  float top) {
    const float gap = 4, h = button_height();
    // The lines hold pointers into `buttons`, which must not change during the call. In a width of
    // 120, buttons of 60, 50 and 50 break after the second: 60 + 4 + 50 is 114, and a third would
    // make 168.
    std::vector<std::vector<const Button*>> lines(1);
    float used = 0;
    for (const Button& b : buttons) {
        float w = b.width();
        // The first button on a line is taken whatever its width, so one that is too wide sits
        // alone and reaches left past the room given.
        if (!lines.back().empty() && used + gap + w > width) {
            lines.emplace_back();
            used = 0;
        }
        used += (lines.back().empty() ? 0 : gap) + w;
        lines.back().push_back(&b);
    }
    float y = top;
    for (const auto& line : lines) {
        float total = 0;
        for (const Button* b : line) total += b->width() + (total > 0 ? gap : 0);
        float x = right - total;
        for (const Button* b : line) {
            put_button(out, *b, x, y);
            x += b->width() + gap;
        }
        y += h + gap;
    }
    // The loop adds a gap after the last line too, which is taken off here: two lines of 20 give
    // 44.
    return buttons.empty() ? 0 : y - gap - top;
}

// The width of all buttons on one line, with the same 4 px gap as put_buttons. text_width yields
// whole pixels, so both sums come out equal and a row given exactly this width does not wrap.
float buttons_width(const std::vector<Button>& buttons) {
    float total = 0;
    for (const Button& b : buttons) total += b.width() + (total > 0 ? 4 : 0);
    return total;
}

CardElement card_box(const QRectF& rect, const std::string& id) {
    const Palette& p = palette();
    CardElement box;
    box.id = id;
    box.rect = rect;
    box.radius = 8;
    box.background = p.popover;
    box.border = p.border_strong;
    return box;
}

// The medium drop shadow, as two soft bands under the card.
void shadow(CardElements& out, const QRectF& rect) {
    // Both bands must be in the list before the card's box, which is painted over them. They reach
    // 4 and 2 px below the card and overlap, so the nearer 2 px are darker; each has an alpha of
    // 26 out of 255.
    for (auto [dy, alpha] : {std::pair{4.f, 0.1f}, std::pair{2.f, 0.1f}}) {
        CardElement e;
        e.rect = rect.translated(0, dy).adjusted(1, 0, -1, 0);
        e.radius = 8;
        e.background = QColor(0, 0, 0, int(std::lround(255 * alpha)));
        out.push_back(std::move(e));
    }
}

std::string line_label(const model::LocatedComment& c) {
    if (c.located_line < c.located_end_line)
        return "L" + std::to_string(c.located_line) + "\u2013" + std::to_string(c.located_end_line);
    return "L" + std::to_string(c.located_line);
}

// A comment located at a line of the diff shows neither file nor line. The file is named only when
// it has no file index; the line label also when the anchor was not found or has no line index.
// "Outdated" and "not in diff" exclude each other.
std::vector<Item> meta_items(const model::LocatedComment& c, int64_t now) {
    const Palette& p = palette();
    const review::Comment& comment = c.comment;
    const bool outdated = c.anchor_state == model::AnchorState::NotFound;
    const TextLook meta{12}, mono{11.5f, 400, true};
    std::vector<Item> items;
    // Only the author and the file path may shrink, with factors of 1 and 4; the rest keep their
    // natural width.
    items.push_back({ui::sanitized(comment.author), TextLook{12, 600}, p.text, 1});
    Item time{to_utf8(ui::relative_time(comment.ts, now, ui::TimeForm::Ago)), meta, p.text_faint};
    // The id is what gets the time a hit region, and with it the tooltip.
    time.id = "comment-time-" + comment.id;
    time.tooltip = to_utf8(ui::format_date(comment.ts, ui::DateForm::DateTime));
    items.push_back(std::move(time));
    if (!c.file_index) items.push_back({ui::sanitized(comment.file), mono, p.text_muted, 4});
    if (!c.file_index || outdated || !c.line_index) items.push_back({line_label(c), mono, p.text_faint});
    if (!outdated && !c.line_index)
        items.push_back({"\u00B7 " + t("comment-not-in-diff"), meta, p.text_faint});
    if (outdated) {
        Item badge{t("comment-outdated"), meta, p.warning};
        badge.border = with_alpha(p.warning, 0.5f);
        items.push_back(std::move(badge));
    }
    if (comment.status == CommentStatus::Resolved)
        items.push_back({"\u00B7 " + t("comment-status-resolved"), meta, p.text_faint});
    if (comment.status == CommentStatus::Dismissed)
        items.push_back({"\u00B7 " + t("comment-status-dismissed"), meta, p.text_faint});
    return items;
}

// Major and Critical stand out in semibold and a stronger colour; a comment without a severity
// gets no badge.
std::optional<Item> severity_badge(const review::Comment& comment) {
    if (!comment.severity) return std::nullopt;
    const Palette& p = palette();
    switch (*comment.severity) {
    case review::Severity::Info: return Item{t("severity-info"), TextLook{12}, p.text_muted};
    case review::Severity::Minor: return Item{t("severity-minor"), TextLook{12}, p.text_muted};
    case review::Severity::Major: return Item{t("severity-major"), TextLook{12, 600}, p.warning};
    case review::Severity::Critical: return Item{t("severity-critical"), TextLook{12, 600}, p.danger};
    }
    return std::nullopt;
}

// A closed comment can only be reopened. Apply needs an open comment with a suggestion, an anchor
// that was found and the new side; it then comes first and is the only primary button.
std::vector<Button> actions(const model::LocatedComment& c) {
    const review::Comment& comment = c.comment;
    using card_action::CommentClick;
    auto act = [&](const char* prefix, const char* label, CommentActionKind kind, bool primary = false) {
        return Button{std::string(prefix) + "-" + comment.id, t(label),
                      card_action::Comment{CommentClick::Action, comment.id, uint8_t(kind)}, primary};
    };
    std::vector<Button> out;
    if (comment.status != CommentStatus::Open) {
        out.push_back(act("Reopen", "comment-reopen", CommentActionKind::Reopen));
        return out;
    }
    const bool outdated = c.anchor_state == model::AnchorState::NotFound;
    if (comment.suggestion && !outdated && comment.side == review::Side::New)
        out.push_back(act("Apply", "comment-apply", CommentActionKind::Apply, true));
    // Reply is its own kind of click, so it does not go through `act`; the 0 is a filler, as the
    // action code counts only with CommentClick::Action.
    out.push_back({"Reply-" + comment.id, t("comment-reply"),
                   card_action::Comment{CommentClick::Reply, comment.id, 0}, false});
    out.push_back(act("Resolve", "comment-resolve", CommentActionKind::Resolve));
    out.push_back(act("Dismiss", "comment-dismiss", CommentActionKind::Dismiss));
    return out;
}

CommentCardLayout draft_card(const CommentCardInputs& in) {
    const Palette& p = palette();
    const model::LocatedComment& c = *in.comment;
    CommentCardLayout out;
    const float x = float(in.origin.x()), top = float(in.origin.y()), width = in.width;
    const std::string file = ui::sanitized(c.comment.file);
    const bool old_side = c.comment.side == review::Side::Old;
    const int64_t first = c.comment.line, last = c.comment.end_line;
    std::string title = first < last ? t(old_side ? "draft-title-lines-old" : "draft-title-lines",
                                         {{"file", file}, {"line", first}, {"end", last}})
                                     : t(old_side ? "draft-title-line-old" : "draft-title-line",
                                         {{"file", file}, {"line", first}});
    const TextLook look{12};
    // The title starts 6 px down and has 6 px below it; without a draft the card is this bar
    // alone.
    const float title_h = text_height(look) + 12;
    CardElements parts;
    parts.push_back(text_element(std::move(title),
                                 QRectF(x + 14, top + 6, std::max(width - 22, 0.f), title_h - 12),
                                 p.text_muted, look));
    float height = title_h;
    if (in.draft) {
        QRectF input;
        height += comment_composer(parts, *in.draft, t("composer-comment"), x, top + height, width, input);
        out.input = input;
    }
    const QRectF rect(x, top, width, height);
    // Shadow, box, parts: the list is painted in this order, and the box had to wait for the
    // height.
    shadow(out.elements, rect);
    out.elements.push_back(card_box(rect, "comment-draft"));
    for (auto& e : parts) out.elements.push_back(std::move(e));
    out.height = height;
    return out;
}

CommentCardLayout collapsed_row(const CommentCardInputs& in) {
    const Palette& p = palette();
    const review::Comment& comment = in.comment->comment;
    CommentCardLayout out;
    const TextLook look{12};
    const float h = text_height(look) + 6;
    CardElement row;
    // The box is the one element of the row with an id, so the whole row is a single click target
    // that expands the thread. The full card's box uses the same id.
    row.id = "comment-" + comment.id;
    row.rect = QRectF(in.origin.x(), in.origin.y(), in.width, h);
    row.radius = 6;
    row.background = p.raised;
    row.hover_background = p.popover;
    row.pointer = true;
    row.action = card_action::Comment{card_action::CommentClick::Expand, comment.id, 0};
    out.elements.push_back(std::move(row));
    const bool resolved = comment.status == CommentStatus::Resolved;
    std::vector<Item> items;
    items.push_back({std::string(resolved ? "\u2713 " : "\u2715 ") +
                         t(resolved ? "comment-resolved" : "comment-dismissed"),
                     look, p.text_faint});
    items.push_back({ui::sanitized(comment.author), look, p.text_muted, 0.3f});
    Item preview{ui::sanitized(first_line(comment.body)), look, p.text_faint, 1, 1};
    items.push_back(std::move(preview));
    // The preview takes what is left from a basis of nothing.
    std::vector<ui::PackItem> packs{
        ui::fixed_item(items[0].natural()), {items[1].natural(), 0, 0.3f, 0}, {0, 1, 1, 0}};
    // The packs follow the order of `items`. A row 400 wide has 380 to share: with 70 for the
    // label, 60 for the author and two gaps of 8, the preview gets 234.
    auto placed = ui::pack_row(packs, float(in.origin.x()) + 10, std::max(in.width - 20, 0.f), 8);
    const float right = float(in.origin.x()) + in.width - 10;
    for (size_t i = 0; i < items.size(); ++i) {
        float w = std::min(placed[i].width, right - placed[i].x);
        if (w > 0) put_item(out.elements, items[i], placed[i].x, float(in.origin.y()) + 3, w, h - 6);
    }
    out.height = h;
    return out;
}

CommentCardLayout full_card(const CommentCardInputs& in) {
    const Palette& p = palette();
    const model::LocatedComment& c = *in.comment;
    const review::Comment& comment = c.comment;
    const float x = float(in.origin.x()), top = float(in.origin.y()), width = in.width;
    CommentCardLayout out;
    CardElements parts;
    float y = top;

    // Header: the left group takes what the id label and the actions leave.
    std::vector<Item> left;
    if (auto badge = severity_badge(comment)) left.push_back(std::move(*badge));
    if (comment.kind != review::Kind::Comment)
        left.push_back(
            {t(comment.kind == review::Kind::Question ? "comment-kind-question" : "comment-kind-suggestion"),
             TextLook{12}, p.text_muted});
    const std::vector<Item> meta = meta_items(c, in.now);
    const bool meta_in_header = width >= META_IN_HEADER;
    if (meta_in_header) left.insert(left.end(), meta.begin(), meta.end());
    std::optional<Item> id_label;
    if (width > ID_LABEL_OVER) id_label = Item{"#" + comment.id, TextLook{10.5f, 400, true}, p.text_faint};
    const std::vector<Button> buttons = actions(c);

    // In a card 600 wide the inner width is 578. With an id label of 40 and buttons of 180,
    // `fixed` is 48 and left_w is 578 - 48 - 180 - 8 = 342; the label then ends at 390 and the
    // buttons begin at 398, 8 px later.
    const float inner_left = x + 14, inner_right = x + width - 8;
    const float inner = std::max(inner_right - inner_left, 0.f);
    const float id_w = id_label ? id_label->natural() : 0;
    const float fixed = id_w + (id_label ? 8 : 0);
    // The buttons get their one-line width as far as the room allows; with less they wrap in
    // put_buttons and the header grows, while the left group may shrink to nothing.
    const float actions_room = std::max(inner - fixed - 8, 0.f);
    const float actions_w = std::min(buttons_width(buttons), actions_room);
    const float left_w = std::max(inner - fixed - actions_w - (buttons.empty() ? 0 : 8), 0.f);
    const float group_h = std::max({line_height_of(left), id_label ? text_height(id_label->look) : 0.f,
                                    buttons.empty() ? 0.f : button_height()});
    const float actions_h = put_buttons(parts, buttons, inner_right, std::max(actions_w, 1.f), y + 6);
    const float header_h = std::max(group_h, actions_h) + 12;
    pack_items(parts, left, inner_left, left_w, y + 6, 8, group_h);
    if (id_label) put_item(parts, *id_label, inner_left + left_w + 8, y + 6, id_w, group_h);
    y += header_h;

    if (!meta_in_header) y += wrap_items(parts, meta, x + 14, std::max(width - 28, 0.f), y, 8, 2) + 4;

    // Body.
    y += 2;
    bool first = true;
    // There is at least one paragraph, so an empty body still takes a 19 px row; two paragraphs of
    // one row each take 19 + 4 + 19 = 42.
    for (const StyledText& piece : comment_body(comment.body, p)) {
        if (!first) y += BODY_GAP;
        y += paragraph(parts, piece, x + 14, y, std::max(width - 28, 0.f), BODY_LINE_HEIGHT);
        first = false;
    }
    y += 10;

    // Suggested change.
    if (comment.suggestion) {
        const float bx = x + 12, bw = std::max(width - 24, 0.f);
        const float block_top = y;
        // Collected apart because the frame must be painted first but gets its height only after
        // the last row.
        CardElements block;
        float by = y + 4;
        const TextLook header_look{10.5f};
        const float header_text_h = text_height(header_look);
        block.push_back(text_element(t("comment-suggested-change"),
                                     QRectF(bx + 10, by, std::max(bw - 20, 0.f), header_text_h), p.text_faint,
                                     header_look));
        by += header_text_h + 2;
        for (const CodeRow& row : suggested_change(c.comment.code, *comment.suggestion, in.tab_width, p)) {
            // 10 px of padding on each side and 14 for the sign: a block 500 wide leaves 466, from
            // 24 to 490.
            const float text_w = std::max(bw - 20 - 14, 1.f);
            auto shaped = paragraphs().get(code_line_text(row, p), text_w);
            const float h = float(std::max<size_t>(shaped->rows(), 1)) * CODE_LINE_HEIGHT;
            CardElement back;
            back.rect = QRectF(bx + 1, by, std::max(bw - 2, 0.f), h);
            back.background = row.background;
            block.push_back(std::move(back));
            // The sign's box is one line high, so it stands beside the first line of a wrapped
            // row.
            block.push_back(text_element(row.sign, QRectF(bx + 10, by, 14, CODE_LINE_HEIGHT), row.sign_color,
                                         TextLook{CODE_TEXT_SIZE, 400, true, ui::Truncation::End}));
            CardElement text;
            text.kind = ElementKind::Paragraph;
            text.rect = QRectF(bx + 24, by, text_w, h);
            text.paragraph = std::move(shaped);
            text.row_height = CODE_LINE_HEIGHT;
            block.push_back(std::move(text));
            by += h;
        }
        by += 4;
        CardElement frame;
        frame.rect = QRectF(bx, block_top, bw, by - block_top);
        frame.radius = 6;
        frame.background = p.background;
        parts.push_back(std::move(frame));
        for (auto& e : block) parts.push_back(std::move(e));
        // Added after the rows, so that their backgrounds do not cover the border.
        CardElement outline;
        outline.rect = QRectF(bx, block_top, bw, by - block_top);
        outline.radius = 6;
        outline.border = p.border;
        parts.push_back(std::move(outline));
        y = by + 10;
    }

    // Replies, in stored order.
    for (const review::Reply& reply : comment.replies) {
        CardElement rule;
        rule.rect = QRectF(x + 1, y, std::max(width - 2, 0.f), 1);
        rule.background = p.border;
        parts.push_back(std::move(rule));
        float ry = y + 1 + 8;
        const TextLook author_look{11.5f, 600}, time_look{11.5f};
        const std::string author = ui::sanitized(reply.author);
        const std::string when = to_utf8(ui::relative_time(reply.ts, in.now, ui::TimeForm::Ago));
        const float line_h = text_height(author_look);
        const float author_w = std::min(text_width(author, author_look), std::max(width - 28, 0.f));
        parts.push_back(text_element(author, QRectF(x + 14, ry, author_w, line_h), p.text, author_look));
        const float time_x = x + 14 + author_w + 6;
        // An author name that fills width - 28 leaves -6 px here, clamped to 0, and the time is
        // then left out.
        const float time_w = std::max(std::min(text_width(when, time_look), x + width - 14 - time_x), 0.f);
        if (time_w > 0)
            parts.push_back(text_element(when, QRectF(time_x, ry, time_w, line_h), p.text_faint, time_look));
        ry += line_h + 2;
        ry += paragraph(parts, reply_body(reply.body, p), x + 14, ry, std::max(width - 28, 0.f),
                        REPLY_LINE_HEIGHT);
        y = ry + 10;
    }

    // The reply composer, when the draft answers this comment.
    if (in.draft) {
        // A draft with another kind of target, or one that answers another comment, adds no
        // composer to this card.
        if (const auto* reply = std::get_if<ReplyTarget>(&in.draft->target);
            reply && reply->comment_id == comment.id) {
            CardElement rule;
            rule.rect = QRectF(x + 1, y, std::max(width - 2, 0.f), 1);
            rule.background = p.border;
            parts.push_back(std::move(rule));
            QRectF input;
            y += 1 + 10;
            y += comment_composer(parts, *in.draft, t("comment-reply"), x, y, width, input);
            out.input = input;
        }
    }

    const bool closed = comment.status != CommentStatus::Open;
    if (closed && in.expanded) {
        const TextLook look{11.5f};
        const float h = text_height(look);
        const std::string label = t("comment-collapse");
        CardElement link =
            text_element(label, QRectF(x + 14, y, text_width(label, look), h), p.text_faint, look);
        link.id = "collapse-" + comment.id;
        link.pointer = true;
        link.hover_color = p.text;
        // paint_elements applies hover_color only through a hovered group, so the link names
        // itself as its group.
        link.hover_group = link.id;
        link.action = card_action::Comment{card_action::CommentClick::Collapse, comment.id, 0};
        parts.push_back(std::move(link));
        y += h + 8;
    }

    const QRectF rect(x, top, width, y - top);
    shadow(out.elements, rect);
    out.elements.push_back(card_box(rect, "comment-" + comment.id));
    for (auto& e : parts) out.elements.push_back(std::move(e));
    // Each element fades by itself, shadow and box included; multiplying keeps an opacity that a
    // part already had.
    if (closed)
        for (CardElement& e : out.elements) e.opacity *= CLOSED_OPACITY;
    out.height = y - top;
    return out;
}

}  // namespace

CommentCardLayout comment_card(const CommentCardInputs& in) {
    if (!in.comment) return {};
    const review::Comment& comment = in.comment->comment;
    // The draft is told by its id, so it is picked before the status is looked at. A closed
    // comment then gets the short row unless it is expanded; an open one is shown in full whatever
    // `expanded` says.
    if (comment.id == DRAFT_ID) return draft_card(in);
    if (comment.status != CommentStatus::Open && !in.expanded) return collapsed_row(in);
    return full_card(in);
}

}  // namespace tavrine::app::diff_view
