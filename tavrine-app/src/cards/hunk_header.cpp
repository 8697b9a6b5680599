/*
 * Lays out the row between two stretches of shown lines: expand buttons in the gutter, stage and
 * discard buttons at the right, and the hunk's heading in the space between. expanders decides
 * which expand buttons a gap offers, and hunk_header turns them into elements. The right-hand
 * buttons are placed before the heading because their left edge limits its width.
 */
#include "cards/hunk_header.h"

#include <cmath>

#include "cards/stage_buttons.h"
#include "services/i18n.h"
#include "services/theme.h"

namespace tavrine::app::diff_view {

std::vector<Expander> expanders(const HunkGap& gap, RowKind kind) {
    if (!gap.gap_above) return {};
    // Without a known end the hidden lines cannot be counted, so the single "expand all" button is
    // ruled out and the hint leaves out the number.
    const bool unknown_end = gap.hidden_to == NO_LINE;
    // The comparison guards the unsigned subtraction: an end at or before the start gives 0 rather
    // than a huge count.
    const uint32_t n = gap.hidden_to > gap.hidden_from ? gap.hidden_to - gap.hidden_from : 0;
    if (!unknown_end && n <= EXPAND_STEP)
        return {{ExpandKind::All, Icon::Unfold, t("expand-hidden", {{"count", int64_t(n)}})}};
    const std::string hint =
        unknown_end ? t("expand-shift-rest") : t("expand-shift-all", {{"count", int64_t(n)}});
    auto step = [&](std::string_view id) { return t(id, {{"count", int64_t(EXPAND_STEP)}}) + " · " + hint; };
    // A gap between two hunks can grow from either side. The first hunk has nothing shown above
    // its gap, so only the lines next to it are offered; other row kinds extend downwards only.
    if (kind == RowKind::HunkHeader && !gap.is_first)
        return {{ExpandKind::Below, Icon::UnfoldDown, step("expand-below")},
                {ExpandKind::Above, Icon::UnfoldUp, step("expand-above")}};
    if (kind == RowKind::HunkHeader) return {{ExpandKind::Above, Icon::UnfoldUp, step("expand-more")}};
    return {{ExpandKind::Below, Icon::UnfoldDown, step("expand-more")}};
}

CardElements hunk_header(const HunkHeaderInputs& in) {
    const Palette& p = palette();
    const HunkGap& gap = *in.gap;
    const QRectF& row = in.rect;
    const std::string g = std::to_string(in.gap_index);
    CardElements out;

    // The gutter block: its buttons centred, 2 px apart.
    const auto list = expanders(gap, in.kind);
    const float bw = 26, bh = in.line_height;
    // Two buttons take 26 + 2 + 26 = 54, so in a gutter of 80 the first starts 13 from the left.
    float total = list.empty() ? 0 : float(list.size()) * bw + float(list.size() - 1) * 2;
    float x = float(row.left()) + (in.gutter - total) / 2;
    for (const Expander& e : list) {
        CardElement button;
        button.id = "expand-" + g + "-" + std::to_string(int(e.kind));
        button.rect = QRectF(x, row.top() + (row.height() - bh) / 2, bw, bh);
        button.radius = 4;
        // While an expansion is under way the buttons stay in place, faded and without an action,
        // so a second request cannot start from them.
        if (gap.expansion_pending) {
            button.opacity = PENDING_OPACITY;
            button.enabled = false;
        } else {
            button.pointer = true;
            button.hover_background = p.hover;
            button.tooltip = e.tooltip;
            button.action = card_action::Expand{in.gap_index, e.kind};
        }
        QRectF r = button.rect;
        const float opacity = button.opacity;
        out.push_back(std::move(button));
        CardElement icon;
        icon.kind = ElementKind::Icon;
        icon.icon = e.icon;
        icon.rect = QRectF(r.center().x() - 8, r.center().y() - 8, 16, 16);
        icon.color = p.text_muted;
        icon.opacity = opacity;
        icon.enabled = !gap.expansion_pending;
        out.push_back(std::move(icon));
        x += bw + 2;
    }

    std::vector<ButtonSpec> buttons;
    // in.file must be set for a stageable hunk header, as its group picks the buttons; only the
    // heading below allows for null.
    if (in.kind == RowKind::HunkHeader && gap.stageable && !in.conflicted) {
        const uint32_t group = uint32_t(in.file->group.tag);
        if (group == uint32_t(model::DiffSource::Tag::Unstaged))
            buttons.push_back(discard_buttons("discard-hunk-" + g, "hunk", in.busy, OneHunk{in.gap_index}));
        buttons.push_back(stage_buttons("stage-hunk-" + g, group, "hunk", in.busy, OneHunk{in.gap_index}));
        // The file stages whole only: its hunk buttons stay in place and say why they do nothing.
        if (in.lines_refused)
            for (ButtonSpec& b : buttons) b.disabled = true, b.tooltip = *in.lines_refused;
    }
    float right = float(row.right());
    if (!buttons.empty()) {
        right -= 12;
        float bx = right;
        // Walks back from the right edge to find where the first button starts: widths of 60 and
        // 50 with a gap of 8 put it 118 to the left. The loop after it places them left to right.
        for (auto it = buttons.rbegin(); it != buttons.rend(); ++it)
            bx -= it->width() + (it == buttons.rbegin() ? 0 : 8);
        right = bx;
        for (const ButtonSpec& b : buttons) {
            place_button(
                out, b, QRectF(bx, row.top() + (row.height() - BUTTON_HEIGHT) / 2, b.width(), BUTTON_HEIGHT));
            bx += b.width() + 8;
        }
    }
    if (const std::string_view header = in.file ? gap_header(gap, *in.file) : std::string_view();
        !header.empty()) {
        CardElement text;
        text.kind = ElementKind::Text;
        text.text = std::string(header);
        // Slightly smaller than the code and rounded to a whole size: 13 gives 11.96, so 12.
        text.look = TextLook{std::round(in.font_size * 0.92f), 400, true};
        text.color = p.text_muted;
        float left = float(row.left()) + in.gutter;
        // Never below zero, even when the buttons reach into the gutter of a narrow row.
        text.rect = QRectF(left, row.top(), std::max(right - left, 0.f), row.height());
        out.push_back(std::move(text));
    }
    return out;
}

}  // namespace tavrine::app::diff_view
