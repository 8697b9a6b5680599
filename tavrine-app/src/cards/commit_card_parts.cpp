/*
 * Turns pieces of a commit into flat lists of `CardElement`, positioned in the coordinates of the
 * `origin` passed in, with the room they take. `commit_summary_line`, `mono_chip` and `tag_row`
 * measure their texts first and then place elements from those widths. Elements go into the list
 * in paint order, so a box or row that carries the id comes before the text over it. `flow_row`
 * places parts it knows only by size and asks each to build itself once its position is settled.
 */
#include "cards/commit_card_parts.h"

#include <algorithm>
#include <cmath>

#include "cards/card_paint.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "ui/format.h"
#include "ui/pack_row.h"
#include "ui/shaped_line.h"

namespace tavrine::app::diff_view {

namespace {

// `BADGE_MIN` is the narrowest a shortened badge is still drawn; a badge that is naturally
// narrower needs only its own width.
constexpr float SUMMARY_GAP = 10, BADGE_GAP = 4, BADGE_TOP = 2, BADGE_MIN = 28;
constexpr float CHIP_PAD = 6, TAG_GAP = 6, TAG_ICON = 12;

const TextLook SUMMARY_LOOK{15, 600};
const TextLook CHIP_LOOK{11.5f, 400, true};
const TextLook TAG_LOOK{12.5f};

}  // namespace

void translate(CardElements& elements, QPointF by) {
    if (by.isNull()) return;
    for (CardElement& e : elements) e.rect.translate(by);
}

// `part` is a copy of its own, so it can be shifted in place and its elements moved out without
// touching the caller's list.
void append(CardElements& into, CardElements part, QPointF by) {
    translate(part, by);
    into.insert(into.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
}

std::string short_commit_id(std::string_view id) { return std::string(id.substr(0, 8)); }

// Any kind other than head, tag or local becomes `Remote`. The name is sanitized here, so the
// badge's size, id and tooltip are all taken from the cleaned name.
ui::RefBadge ref_badge_of(const CommitLabel& label) {
    ui::RefKind kind = label.kind == LabelKind::Head    ? ui::RefKind::Current
                       : label.kind == LabelKind::Tag   ? ui::RefKind::Tag
                       : label.kind == LabelKind::Local ? ui::RefKind::Local
                                                        : ui::RefKind::Remote;
    return ui::RefBadge{ui::sanitized(label.name), label.upstream, kind};
}

// Shapes the whole text as one run and reads back only where each row starts; the black colour
// therefore has no effect on the result. The offsets are bytes into `text`, which is why the run's
// length is `text.size()`. A width below 1 is raised to 1 for the shaper, as the summary line can
// pass 0.
std::vector<std::string> wrap_label(const std::string& text, const TextLook& look, float width) {
    if (text.empty() || text_width(text, look) <= width) return {text};
    ui::LabelStyle style = label_style(look, QColor(Qt::black));
    ui::TextRun run{text.size(), style.font, style.color, {}, {}, false};
    ui::ShapedLine shaped = ui::font_shaper().shape(text, std::span(&run, 1), std::max(width, 1.f));
    std::vector<std::string> rows;
    auto list = shaped.row_list();
    for (size_t i = 0; i < list.size(); ++i) {
        // A row ends where the next one starts, so the space at a break belongs to the row before
        // it and is dropped below. "fix the parser" broken before "parser" gives starts 0 and 8,
        // and the rows "fix the" and "parser".
        size_t start = list[i].start, end = i + 1 < list.size() ? list[i + 1].start : text.size();
        std::string piece = text.substr(start, end - start);
        while (!piece.empty() && piece.back() == ' ') piece.pop_back();
        rows.push_back(std::move(piece));
    }
    if (rows.empty()) rows.push_back(text);
    return rows;
}

CardBlock commit_summary_line(const CommitHeader& commit, QPointF origin, float width) {
    const Palette& p = palette();
    CardBlock out;
    out.width = width;

    // The badges first: what they take decides the subject's room.
    std::vector<std::pair<ui::RefBadge, QSizeF>> badges;
    float natural = 0;
    for (const CommitLabel& label : commit.labels) {
        ui::RefBadge badge = ref_badge_of(label);
        QSizeF size = ui::ref_badge_size(badge, p.accent, ui::BadgeForm::Full, 1.0);
        // The gap counts before each badge but the first, matching the step of `x` when they are
        // placed.
        natural += (badges.empty() ? 0 : BADGE_GAP) + float(size.width());
        badges.emplace_back(std::move(badge), size);
    }
    // At width 400, badges of 90 and 60 need 154 with their gap, leaving the subject 400 - 154 -
    // 10 = 236. Badges needing 300 are held to 200 and the subject gets 190. Without badges the
    // subject has the full width and no gap is taken off.
    const float block = badges.empty() ? 0 : std::min(natural, std::floor(width / 2));
    const float subject_width = std::max(width - (badges.empty() ? 0 : block + SUMMARY_GAP), 0.f);

    const bool empty = commit.details.subject.empty();
    TextLook look = SUMMARY_LOOK;
    look.italic = empty;
    const std::string subject = empty ? t("commit-no-message") : ui::sanitized(commit.details.subject);
    const float row_height = text_height(look);
    float y = float(origin.y());
    for (std::string& row : wrap_label(subject, look, subject_width)) {
        out.elements.push_back(text_element(std::move(row), QRectF(origin.x(), y, subject_width, row_height),
                                            empty ? p.text_faint : p.text, look));
        y += row_height;
    }
    out.height = y - float(origin.y());

    // The block starts right after the subject's column, however short the subject's text is, so
    // the badges stay at the right edge.
    float x = float(origin.x()) + subject_width + SUMMARY_GAP;
    const float right = x + block;
    float badges_height = 0;
    for (auto& [badge, size] : badges) {
        // A badge the block cannot hold whole shortens its name; one with no room left is not drawn.
        float w = std::min(float(size.width()), right - x);
        // With a block of 200 and badges of 150 and 146, the first is drawn whole and the second
        // gets the remaining 46. A third would have less than nothing left and ends the loop;
        // stopping here instead of skipping keeps the labels in order with no gaps among them.
        if (w < std::min(BADGE_MIN, float(size.width()))) break;
        CardElement e;
        e.kind = ElementKind::Badge;
        e.id = to_utf8(ui::ref_badge_id(badge));
        e.tooltip = to_utf8(ui::ref_badge_tooltip(badge));
        e.rect = QRectF(x, origin.y() + BADGE_TOP, w, size.height());
        e.color = p.accent;
        // Moved last, since the id and the tooltip above are still read from `badge`.
        e.badge = std::move(badge);
        out.elements.push_back(std::move(e));
        badges_height = BADGE_TOP + float(size.height());
        x += w + BADGE_GAP;
    }
    // A subject of one row can be lower than the badges beside it, so the taller side decides.
    out.height = std::max(out.height, badges_height);
    return out;
}

// The box is the first element and the label the second. The label has no id of its own: it names
// the box's id as its hover group, so both change together. A text 52 wide gives a box of 52 + 2 *
// 6 = 64.
CardBlock mono_chip(std::string id, std::string_view text, QPointF origin) {
    const Palette& p = palette();
    std::string shown = short_commit_id(text);
    const float text_w = text_width(shown, CHIP_LOOK);
    CardBlock out;
    out.width = text_w + 2 * CHIP_PAD;
    out.height = text_height(CHIP_LOOK) + 2;  // and its border
    CardElement box;
    box.id = id;
    box.rect = QRectF(origin.x(), origin.y(), out.width, out.height);
    box.radius = 4;
    box.background = p.popover;
    box.border = p.border;
    box.hover_background = p.hover;
    box.pointer = true;
    out.elements.push_back(std::move(box));
    CardElement label =
        text_element(std::move(shown), QRectF(origin.x() + CHIP_PAD, origin.y() + 1, text_w, out.height - 2),
                     p.text_muted, CHIP_LOOK);
    label.hover_group = std::move(id);
    label.hover_color = p.text;
    out.elements.push_back(std::move(label));
    return out;
}

std::string tag_tooltip(const TagAnnotation& tag) {
    std::string out = tag.name + "\n" + to_utf8(ui::date_time_label(tag.tagger_date));
    if (!tag.subject.empty()) out += "\n\n" + tag.subject;
    if (!tag.body.empty()) out += "\n\n" + tag.body;
    return out;
}

CardBlock tag_row(const TagAnnotation& tag, std::size_t index, QPointF origin, float width, int64_t now) {
    const Palette& p = palette();
    const std::string when = to_utf8(ui::relative_time(tag.tagger_time, now, ui::TimeForm::Ago));
    const std::string tagged = tag.tagger.empty()
                                   ? t("tag-tagged", {{"when", when}})
                                   : t("tag-tagged-by", {{"who", ui::sanitized(tag.tagger)}, {"when", when}});
    // A subject that merely repeats the tag's name would say the same thing twice, so it is left
    // out along with its dot. The stored texts are compared, before sanitizing.
    const bool subject = !tag.subject.empty() && tag.subject != tag.name;
    const TextLook name_look{12.5f, 600};
    const std::string name = ui::sanitized(tag.name);

    // The order here fixes the indices used below: 0 icon, 1 name, 2 tagger and time, 3 dot, 4
    // subject. The last two exist only when `subject` is true, so `placed[3]` and `placed[4]` must
    // stay behind the same check.
    std::vector<ui::PackItem> items{ui::fixed_item(TAG_ICON), ui::fixed_item(text_width(name, name_look)),
                                    ui::fixed_item(text_width(tagged, TAG_LOOK))};
    if (subject) {
        items.push_back(ui::fixed_item(text_width("·", TAG_LOOK)));
        items.push_back(ui::PackItem{0, 1, 1, 0});
    }
    const auto placed = ui::pack_row(items, float(origin.x()), width, TAG_GAP);

    CardBlock out;
    out.width = width;
    // Never lower than the icon, which keeps its centring offset from going negative.
    out.height = std::max(text_height(TAG_LOOK), TAG_ICON);
    const float top = float(origin.y()), h = out.height;
    // An element over the whole row carries the id and the tooltip, so the tooltip also covers the
    // gaps between the parts. `index` keeps the ids of several rows apart.
    CardElement row;
    row.id = "commit-tag-" + std::to_string(index);
    row.rect = QRectF(origin.x(), top, width, h);
    row.tooltip = tag_tooltip(tag);
    out.elements.push_back(std::move(row));
    CardElement icon;
    icon.kind = ElementKind::Icon;
    icon.icon = Icon::Tag;
    icon.rect = QRectF(placed[0].x, top + (h - TAG_ICON) / 2, TAG_ICON, TAG_ICON);
    icon.color = p.text_muted;
    out.elements.push_back(std::move(icon));
    out.elements.push_back(
        text_element(name, QRectF(placed[1].x, top, placed[1].width, h), p.text, name_look));
    out.elements.push_back(
        text_element(tagged, QRectF(placed[2].x, top, placed[2].width, h), p.text_faint, TAG_LOOK));
    if (subject) {
        out.elements.push_back(
            text_element("·", QRectF(placed[3].x, top, placed[3].width, h), p.text_faint, TAG_LOOK));
        out.elements.push_back(text_element(ui::sanitized(tag.subject),
                                            QRectF(placed[4].x, top, placed[4].width, h), p.text_muted,
                                            TAG_LOOK));
    }
    return out;
}

// Works line by line: the first loop finds which items fit and the tallest of them, the second
// builds them, because centring needs the line's final height. With no items the block has height
// 0.
CardBlock flow_row(const std::vector<FlowItem>& items, QPointF origin, float width, float gap) {
    CardBlock out;
    out.width = width;
    float y = float(origin.y());
    size_t first = 0;
    while (first < items.size()) {
        // One line: as many items as fit, at least one.
        size_t end = first;
        float used = 0, line_height = 0;
        while (end < items.size()) {
            const FlowItem& item = items[end];
            float need = (end == first ? 0 : gap) + item.margin_left + item.width;
            // At width 100 and gap 8, items of 40 and 50 use 98; one of 30 would need 38 more and
            // starts the next line. The `end > first` test lets an item wider than the row through
            // on a line of its own; without it `first` would never advance and the loop would not
            // end.
            if (end > first && used + need > width) break;
            used += need;
            line_height = std::max(line_height, item.height);
            ++end;
        }
        float x = float(origin.x());
        for (size_t i = first; i < end; ++i) {
            const FlowItem& item = items[i];
            // `margin_left` applies at the start of a line too, just as it was counted in `need`.
            x += (i == first ? 0 : gap) + item.margin_left;
            append(out.elements, item.build(QPointF(x, y + (line_height - item.height) / 2)));
            x += item.width;
        }
        y += line_height;
        first = end;
        // The gap goes between lines only, so the height ends at the last line's bottom.
        if (first < items.size()) y += gap;
    }
    out.height = y - float(origin.y());
    return out;
}

}  // namespace tavrine::app::diff_view
