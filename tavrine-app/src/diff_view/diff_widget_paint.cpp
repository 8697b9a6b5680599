// A frame's drawing, in a fixed order: background, hunk strips, lines, the split divider, the row blocks
// and the sticky header over them, then the bars on top.
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <span>

#include "cards/card_paint.h"
#include "diff_view/diff_widget.h"
#include "diff_view/diff_widget_bench.h"
#include "diff_view/resolve_menu.h"
#include "preview/store.h"
#include "services/i18n.h"
#include "services/theme.h"
#include "ui/truncated_label.h"

namespace tavrine::app {

using namespace diff_view;

namespace {

// Draws one frame that prepaint has laid out, or the empty message when there is nothing to lay
// out. paintEvent runs prepaint, then hands the frame to paint_frame, which first works out which
// pixels later steps will cover opaquely: line strips, flat fills, the copied scrollbar strip and
// header cards. The background goes only around those, and the layers then follow from back to
// front. The shortcuts hang together: the scrollbar copy and the card cover are tried only in a
// frame that fills its lines flat. Events collected in raised_ are queued to the view after the
// painting.
ui::LabelStyle ui_style(const QColor& color, float size, bool bold = false) {
    ui::LabelStyle style;
    style.font.setPixelSize(int(std::lround(size)));
    style.font.setBold(bold);
    style.color = color;
    return style;
}

// A translucent fill taller than about a hundred scanlines goes to the raster engine's thread pool, whose
// wake-ups cost far more than blending a narrow strip here: such fills are made in bands below that.
void fill_in_bands(QPainter& painter, const QRectF& rect, const QColor& color) {
    // Each band starts where the one before it ended, so no scanline is blended twice; the last is
    // cut to what remains. A strip 150 px high is filled as 64, 64 and 22.
    constexpr qreal BAND = 64;
    for (qreal y = rect.top(); y < rect.bottom(); y += BAND)
        painter.fillRect(QRectF(rect.left(), y, rect.width(), std::min(BAND, rect.bottom() - y)), color);
}

void label(QPainter& painter, const QRectF& rect, std::string text, const ui::LabelStyle& style,
           ui::Truncation truncation = ui::Truncation::End) {
    // A rect without width is a normal input: paint_block clamps a file path's width to 0 when the
    // change counts take all the room.
    if (rect.width() <= 0 || text.empty()) return;
    ui::paint_label(painter, rect, ui::TruncatedLabel{std::move(text), {}, truncation}, style);
}

// Flat fills leave what the layered ones do only where each pixel of a line's row is filled once over the
// background: no two rows, no row and hunk strip and no two neighbouring strips overlap (they could, by a
// fraction of a pixel, when the float tops of neighbouring rows of a smooth scroll round apart).
bool rows_apart(const DiffFrame& frame) {
    // Every line is taken to have the frame's line height, whatever the height of its row.
    const float height = frame.metrics.line_height;
    auto rect = [&](const LinePaint& line) { return QRectF(line.x, line.y, line.width, height); };
    for (std::size_t i = 0; i < frame.pieces.size(); ++i) {
        const QRectF a = rect(frame.pieces[i]);
        for (std::size_t j = i + 1; j < frame.pieces.size() && frame.pieces[j].y < a.bottom() + 1; ++j)
            if (a.intersects(rect(frame.pieces[j]))) return false;
        for (const QRectF& strip : frame.hunk_strips)
            if (a.intersects(strip)) return false;
    }
    // Strips are stored top to bottom too, so comparing neighbours is enough.
    for (std::size_t i = 0; i + 1 < frame.hunk_strips.size(); ++i)
        if (frame.hunk_strips[i].intersects(frame.hunk_strips[i + 1])) return false;
    return true;
}

// A device transform that moves by whole, non-negative device pixels and nothing else: what is painted
// through it lands on the very pixels it would land on painted anywhere else and copied there.
bool whole_pixel_move(const QPainter& painter) {
    // Scaling, rotation and shear have higher transform types and fail the first test. An offset
    // of (12, 0) passes; (0.5, 0) fails, since a copied image would no longer match what direct
    // painting gives.
    const QTransform t = painter.deviceTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() >= 0 && t.dy() >= 0 &&
           t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
}

// Lets bar_strip size its image by plain int conversion without losing a fraction of the track.
bool whole(const QRectF& r) {
    return r.x() == std::floor(r.x()) && r.y() == std::floor(r.y()) && r.width() == std::floor(r.width()) &&
           r.height() == std::floor(r.height());
}

// Exactly the same rectangle (QRectF's own comparison lets a rounding difference pass).
bool same_rect(const QRectF& a, const QRectF& b) {
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

// The comparison takes both ends of each list, so lists of different length are unequal, and an
// added or dropped marker makes bar_strip paint its image again.
bool same_markers(std::span<const ChangeMarker> a, std::span<const ChangeMarker> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ChangeMarker& x, const ChangeMarker& y) {
                          return same_rect(x.rect, y.rect) && x.color == y.color;
                      });
}

// Nothing of the frame but its bars reaches into the scrollbar strip left of `edge`'s column: not the
// lines, strips, blocks, cards, panes, the selection's bars or the divider. Fills keep to their
// rectangles; strokes, pictures and text of a card may reach a pixel past theirs.
bool strip_alone(const DiffFrame& frame, qreal edge) {
    // An empty rect reaches nowhere and passes. The margin is the extra reach allowed for: 0 for
    // plain fills, 1 for whatever may bleed over its edge.
    auto clear = [&](const QRectF& r, qreal margin = 0) { return r.isEmpty() || r.right() + margin <= edge; };
    auto elements_clear = [&](const CardElements& elements) {
        return std::all_of(elements.begin(), elements.end(), [&](const CardElement& e) {
            // A box without a border, or with one only along its top and bottom, cannot spill
            // sideways, so it may end exactly at the edge.
            const bool fill = e.kind == ElementKind::Box && (!e.border.isValid() || e.border_top_bottom_only);
            return clear(e.rect, fill ? 0 : 1);
        });
    };
    for (const LinePaint& line : frame.pieces)
        if (qreal(line.x) + qreal(line.width) > edge) return false;
    for (const QRectF& strip : frame.hunk_strips)
        if (!clear(strip)) return false;
    // A block with card elements is judged by them and not by its own rect, because paint_block
    // then draws the elements alone.
    for (const RowBlock& block : frame.blocks)
        if (block.elements.empty() ? !clear(block.rect) : !elements_clear(block.elements)) return false;
    if (!elements_clear(frame.sticky_elements)) return false;
    if (frame.current_hunk && !clear(*frame.current_hunk)) return false;
    if (frame.horizontal && !clear(frame.horizontal->thumb, 1)) return false;
    if (frame.split && frame.divider_x + 1 > edge) return false;
    // Preview panes and the selection's bar are not measured at all: having any of them rules the
    // copy out.
    return frame.panes.empty() && frame.action_bar.covered().empty() && frame.action_bar.buttons.empty();
}

// The whole pixels that a card (a file header's) fills first with an opaque colour, over whatever lay
// there: nothing painted beneath them before the card is seen.
std::optional<QRect> card_cover(const CardElements& elements) {
    if (elements.empty()) return std::nullopt;
    // Only the first element is looked at, as it is painted before the others and so lies beneath
    // them. Rounded corners, partial opacity or a translucent colour would let what is below show
    // through, so each of them means no cover.
    const CardElement& card = elements.front();
    if (card.kind != ElementKind::Box || card.radius > 0 || card.opacity != 1 || !card.background.isValid() ||
        card.background.alpha() != 255)
        return std::nullopt;
    // Edges round inwards, so that only pixels wholly inside the card count. A card from 0.4 to
    // 100.6 covers columns 1 to 99, a width of 99; rounding outwards would claim pixels the fill
    // may leave bare.
    const auto left = int(std::ceil(card.rect.left())), top = int(std::ceil(card.rect.top()));
    const auto right = int(std::floor(card.rect.right())), bottom = int(std::floor(card.rect.bottom()));
    if (right <= left || bottom <= top) return std::nullopt;
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace

void DiffWidget::paint_empty(QPainter& painter, const QRectF& bounds) {
    const Palette& p = app::palette();
    painter.fillRect(bounds, p.background);
    // value_or returns a temporary; binding it to a const reference keeps it alive to the end of
    // the method. A missing message and an empty one both leave just the background.
    const std::string& text = view_->empty_message().value_or(std::string());
    if (text.empty()) return;
    ui::LabelStyle style = ui_style(p.text_faint, 14);
    ui::TruncatedLabel shown{text, {}, ui::Truncation::End};
    QSizeF size = ui::line_cache().natural_size(shown, style, devicePixelRatioF());
    // A message wider than the view is held to the view's width, where the label truncates it at
    // its end; a shorter one keeps its natural width and is centred.
    float width = std::min(float(size.width()), float(bounds.width()));
    QRectF rect(bounds.center().x() - width / 2, bounds.center().y() - size.height() / 2, width,
                size.height());
    ui::paint_label(painter, rect, shown, style);
}

// Paints one row block, either from its prepared card elements or, when it has none, in the plain
// form of its row kind. The block's row must index the view's current layout, which holds because
// the frame is built and painted within the same paintEvent. The meaning of row.a depends on the
// kind: a file, a gap or a comment, hence the separate bounds check in each case.
void DiffWidget::paint_block(QPainter& painter, const DiffFrame& frame, const RowBlock& block) {
    const Palette& p = app::palette();
    const DiffView& v = *view_;
    const RowLayout& layout = *v.rows();
    const Row& row = layout.rows[block.row];
    const auto& model = v.shown_model();
    const auto* files = model && model->shared ? &model->shared->files : nullptr;
    const QRectF& r = block.rect;
    if (!block.elements.empty()) {
        paint_elements(painter, block.elements, hits_);
        return;
    }
    switch (block.kind) {
    case RowKind::FileHeader: {
        painter.fillRect(r.adjusted(0, 0, 0, -1), p.file_header_background);
        painter.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), p.border);
        // Without a model, or with an index outside it, the header keeps its background and border
        // and just loses its text.
        if (!files || row.a >= files->size()) break;
        const model::FileModel& file = *(*files)[row.a];
        // The counts are measured as one string, such as "+12 -3", to align them to the right, but
        // drawn as two labels because their colours differ. The width of "+12 " with its trailing
        // space then places the second one.
        std::string counts = "+" + std::to_string(file.added) + " -" + std::to_string(file.removed);
        ui::LabelStyle count_style = ui_style(p.text_muted, 12);
        QSizeF count_size = ui::line_cache().natural_size({counts, {}, ui::Truncation::End}, count_style,
                                                          devicePixelRatioF());
        // In a header from 0 to 600 with counts 50 wide, they start at 538. The path gets 538 - 8
        // - 12 = 518 px from x 12, so it ends at 530, 8 px short of them.
        float count_x = float(r.right() - 12 - count_size.width());
        label(painter,
              QRectF(r.left() + 12, r.top(), std::max(count_x - 8 - float(r.left()) - 12, 0.f), r.height()),
              file.path, ui_style(p.text, 12.5f, true), ui::Truncation::Middle);
        label(painter, QRectF(count_x, r.top(), count_size.width(), r.height()),
              "+" + std::to_string(file.added), ui_style(p.added_text, 12));
        QSizeF plus = ui::line_cache().natural_size({"+" + std::to_string(file.added) + " ", {}, {}},
                                                    count_style, devicePixelRatioF());
        label(painter, QRectF(count_x + plus.width(), r.top(), count_size.width(), r.height()),
              "-" + std::to_string(file.removed), ui_style(p.removed_text, 12));
        break;
    }
    case RowKind::GroupHeading:
        painter.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), p.border);
        break;
    case RowKind::NoFiles:
        label(painter, r.adjusted(12, 0, -12, 0), v.empty_message().value_or(""), ui_style(p.text_faint, 13));
        break;
    case RowKind::HunkHeader:
    case RowKind::TrailingExpander: {
        if (row.a >= layout.gaps.size()) break;
        const HunkGap& gap = layout.gaps[row.a];
        // Only a hunk header can have text; a trailing expander gets an empty view and draws
        // nothing here. The view is copied into a string for the label.
        const std::string_view header =
            block.kind == RowKind::HunkHeader && files ? gap_header(gap, *files) : std::string_view();
        if (!header.empty()) {
            ui::LabelStyle style = ui_style(p.text_muted, frame.metrics.font_size);
            style.font = mono_font_at(frame.metrics.font_size);
            // Starts at the text column, so the header lines up with the code below it and not
            // with the gutter.
            label(painter, QRectF(frame.gutter.text_x, r.top(), r.right() - frame.gutter.text_x, r.height()),
                  std::string(header), style);
        }
        break;
    }
    case RowKind::CommentCard: {
        QPainterPath path;
        // The pen is centred on the path, so moving the path in by half a pixel puts the 1 px
        // border on whole pixels inside the rect.
        path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(path, p.raised);
        painter.setPen(QPen(p.border, 1));
        painter.drawPath(path);
        // paint_frame sets no pen for the whole frame, and the blocks after this one count on
        // that.
        painter.setPen(Qt::NoPen);
        const auto& comments = v.comments();
        if (row.a < comments.size()) {
            const review::Comment& c = comments[row.a].comment;
            label(painter, QRectF(r.left() + 12, r.top() + 8, r.width() - 24, 20), c.author,
                  ui_style(p.text, 12.5f, true));
            // Only the body's first line is shown. "Fix this\nand that" gives "Fix this"; without
            // a line break find returns npos and substr keeps the whole body.
            std::string body = c.body.substr(0, c.body.find('\n'));
            label(painter, QRectF(r.left() + 12, r.top() + 30, r.width() - 24, 20), body,
                  ui_style(p.text_muted, 12.5f));
        }
        break;
    }
    case RowKind::Preview: painter.fillRect(r, p.preview_bg); break;
    default: break;
    }
}

void DiffWidget::set_strip_cache(bool on) {
    // Switching off drops the strips held so far; switching on when already on keeps them. Without
    // a cache plan_strips returns no plans and the lines are drawn directly.
    if (!on) {
        strips_.reset();
    } else if (!strips_) {
        strips_ = std::make_unique<StripCache>();
    }
}

// Returns either an empty list or exactly one entry per piece, in the order of the pieces. Callers
// look plans up by a piece's index, so they must check the list's size first and then whether the
// entry is set.
std::vector<std::optional<StripCache::Plan>> DiffWidget::plan_strips(QPainter& painter,
                                                                     const DiffFrame& frame) {
    std::vector<std::optional<StripCache::Plan>> plans;
    if (!strips_ || !frame.glyphs) return plans;
    const Palette& p = app::palette();
    const auto& model = view_->shown_model();
    // The cache is told the values shared by the whole frame before any line is planned. A new
    // setting that changes how a line looks belongs in this list as well.
    strips_->begin_frame({.model = model ? model->shared.get() : nullptr,
                          .palette_index = uint32_t(ACTIVE_PALETTE.load()),
                          .font_size = frame.metrics.font_size,
                          .device_ratio = float(painter.device()->devicePixelRatioF()),
                          .show_whitespace = uint8_t(view_->show_whitespace()),
                          .background = p.background.rgba()});
    const LineColors colors = line_colors(p);
    plans.reserve(frame.pieces.size());
    // A line with a selection gets no plan and is drawn afresh, but still takes its place in the
    // list so that the indexes keep matching.
    for (const LinePaint& piece : frame.pieces)
        plans.push_back(piece.selection
                            ? std::nullopt
                            : strips_->plan(painter, piece, *frame.glyphs, frame.metrics, colors));
    return plans;
}

void DiffWidget::paint_lines(QPainter& painter, const DiffFrame& frame,
                             const std::vector<std::optional<StripCache::Plan>>& plans,
                             const FlatFills* flat) {
    if (!frame.glyphs) return;
    const LineColors colors = line_colors(app::palette());
    for (std::size_t i = 0; i < frame.pieces.size(); ++i) {
        // The pointer leads into the caller's list, which must not change while the lines are
        // drawn; null means the line has no strip.
        const StripCache::Plan* plan = i < plans.size() && plans[i] ? &*plans[i] : nullptr;
        draw_line(painter, frame.pieces[i], *frame.glyphs, frame.metrics, colors, plan, flat);
    }
}

// Returns the colours for flat fills, or null when they are switched off or the painter has no
// usable format. The result lives in flat_ and is made again only when the format, the line
// colours or the hunk wash differ. The pointer is good until the next remake, and its fills may
// still be unset, which paint_frame checks.
const DiffWidget::FlatColors* DiffWidget::flat_colors(const QPainter& painter) {
    if (!flat_fills_on_) return nullptr;
    const std::optional<QImage::Format> format = flat_fill_format(painter);
    if (!format) return nullptr;
    const Palette& p = app::palette();
    const LineColors colors = line_colors(p);
    if (!flat_ || flat_->format != *format || !(flat_->colors == colors) ||
        flat_->wash != p.diff_highlight_faint) {
        flat_ = FlatColors{*format, colors, p.diff_highlight_faint, flat_fills(colors, *format),
                           flattened(*format, colors.background, std::span(&p.diff_highlight_faint, 1))};
    }
    return &*flat_;
}

// Gives the track, its left border and the markers as one ready image, or null, in which case
// paint_bars makes the same fills one by one. The thumb is left out because it moves and fades
// while the rest stays the same.
const QImage* DiffWidget::bar_strip(const QPainter& painter, const DiffFrame& frame) {
    if (!flat_fills_on_ || !frame.bar) return nullptr;
    const std::optional<QImage::Format> format = flat_fill_format(painter);
    const QRectF& track = frame.bar->track;
    // Whole coordinates make the image fit the track pixel for pixel. strip_alone is needed
    // because the copy replaces whatever was painted under it instead of blending with it.
    if (!format || !whole_pixel_move(painter) || !whole(track) || track.isEmpty() ||
        !strip_alone(frame, track.left()))
        return nullptr;
    const Palette& p = app::palette();
    // The image starts from this colour. If it were translucent, copying the image would not equal
    // filling over what the painter already holds.
    if (p.background.alpha() != 255) return nullptr;
    const QColor wash = with_alpha(p.raised, 0.6f);
    if (!bar_strip_ || bar_strip_->format != *format || !same_rect(bar_strip_->track, track) ||
        bar_strip_->background != p.background || bar_strip_->wash != wash ||
        bar_strip_->border != p.border || !same_markers(bar_strip_->markers, frame.markers)) {
        // A QImage made this way has undefined contents; the opaque background fill below must
        // therefore come first and cover all of it.
        BarStrip strip{*format,
                       track,
                       frame.markers,
                       p.background,
                       wash,
                       p.border,
                       QImage(int(track.width()), int(track.height()), *format)};
        if (strip.image.isNull()) return nullptr;
        // The very fills that the frame would make there, one after the other.
        QPainter into(&strip.image);
        // Moves the track's corner to the image's origin, so the fills can use frame coordinates:
        // with a track at x 788, column 788 lands in column 0.
        into.translate(-track.x(), -track.y());
        into.fillRect(track, p.background);
        fill_in_bands(into, track, wash);
        into.fillRect(QRectF(track.x(), track.y(), 1, track.height()), p.border);
        for (const ChangeMarker& marker : frame.markers) fill_in_bands(into, marker.rect, marker.color);
        // The painter has to let go of the image before the strip is moved into the member.
        into.end();
        bar_strip_ = std::move(strip);
    }
    return &bar_strip_->image;
}

void DiffWidget::paint_bars(QPainter& painter, const DiffFrame& frame, const QImage* strip) {
    const Palette& p = app::palette();
    const DiffView& v = *view_;
    bool hot = bar_grab_.has_value() || scrollbar_hovered();
    // Both fades are asked before any early return, so they see the scroll position of each
    // painted frame, with or without a bar. A grabbed bar stays hot even when the pointer has left
    // it.
    float vertical = vertical_fade_.opacity(hot && frame.bar.has_value(), v.scroll_offset(), frames_);
    float horizontal = horizontal_fade_.opacity(false, v.scroll_x(), frames_);
    if (horizontal > 0 && frame.horizontal) {
        QPainterPath path;
        path.addRoundedRect(frame.horizontal->thumb, 2, 2);
        painter.fillPath(path, with_alpha(p.text, 0.2f * horizontal));
    }
    if (!frame.bar) return;
    const VerticalBar& bar = *frame.bar;
    if (strip) {
        // Source mode writes the image's pixels as they are. The old mode must come back before
        // the thumb, which has to blend over the strip.
        const QPainter::CompositionMode mode = painter.compositionMode();
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(bar.track.topLeft(), *strip);
        painter.setCompositionMode(mode);
    } else {
        fill_in_bands(painter, bar.track, with_alpha(p.raised, 0.6f));
        painter.fillRect(QRectF(bar.track.x(), bar.track.y(), 1, bar.track.height()), p.border);
        for (const ChangeMarker& marker : frame.markers) fill_in_bands(painter, marker.rect, marker.color);
    }
    if (vertical > 0) {
        QPainterPath path;
        // Draws a bar 4 px wide set 4 px into the thumb's rect. At full opacity its alpha is 0.35
        // when hot and 0.2 otherwise; half faded and not hot it is 0.1.
        path.addRoundedRect(QRectF(bar.thumb.x() + 4, bar.thumb.y(), 4, bar.thumb.height()), 2, 2);
        painter.fillPath(path, with_alpha(p.text, vertical * (hot ? 0.35f : 0.2f)));
    }
}

// Paints the frame in two stages: it gathers what will be covered, then fills the rest and draws
// the layers. The rule to keep is that any rect counted as covered must really be painted opaquely
// further down, for the background is skipped there and the painter's old pixels would stay.
void DiffWidget::paint_frame(QPainter& painter, const DiffFrame& frame) {
    const Palette& p = app::palette();
    painter.save();
    painter.setClipRect(frame.bounds, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    // Lines drawn from painted strips cover their text areas whole, and lines filled flat their rows: the
    // background goes only around them.
    const auto plans = plan_strips(painter, frame);
    const FlatColors* flat = flat_colors(painter);
    const FlatFills* fills = flat && flat->fills && rows_apart(frame) ? &*flat->fills : nullptr;
    flat_frames_ += fills != nullptr;
    // The scrollbar strip copied in whole, and what the file headers' cards will cover, need no
    // background; nor does anything beneath the pinned header's card, which the lines and strips are kept
    // out of (a band across the top, when the card spans every line).
    const QImage* bar = fills ? bar_strip(painter, frame) : nullptr;
    const bool whole_pixels = fills && whole_pixel_move(painter);
    std::optional<QRect> cover = whole_pixels ? card_cover(frame.sticky_elements) : std::nullopt;
    if (cover) {
        // Leaving lines out beneath the card is right only if it starts at the view's top left
        // corner and reaches past every line and strip; otherwise the clip below would also cut
        // what shows beside it. QRect::right() is the last column inside, so a card 788 wide from
        // 0 has right() 787 and a line ending at 788 still passes.
        const bool band =
            cover->top() <= frame.bounds.top() && cover->left() <= frame.bounds.left() &&
            std::all_of(frame.pieces.begin(), frame.pieces.end(),
                        [&](const LinePaint& line) {
                            return qreal(line.x) + qreal(line.width) <= cover->right() + 1;
                        }) &&
            std::all_of(frame.hunk_strips.begin(), frame.hunk_strips.end(),
                        [&](const QRectF& strip) { return strip.right() <= cover->right() + 1; });
        if (!band) cover.reset();
    }
    copied_bar_frames_ += bar != nullptr;
    covered_frames_ += cover.has_value();
    // The bar's track, the pinned header and the cards, and apart from them the lines' rows: gathered and
    // added top to bottom, so that the region of the rows grows by appending, then joined in one union.
    QRegion others;
    if (bar) others += frame.bar->track.toAlignedRect();
    if (cover) others += *cover;
    if (whole_pixels) {
        for (const RowBlock& block : frame.blocks)
            if (auto card = card_cover(block.elements)) others += *card;
    }
    std::vector<QRect> rects;
    for (const auto& plan : plans)
        if (plan) rects.push_back(plan->covered.toAlignedRect());
    if (fills) {
        for (std::size_t i = 0; i < frame.pieces.size(); ++i)
            line_fill_inside(frame.pieces[i], frame.metrics,
                             i < plans.size() && plans[i] ? &*plans[i] : nullptr, rects);
    }
    std::erase_if(rects, [](const QRect& r) { return r.isEmpty(); });
    // Order by top, then left, is what lets the region grow at its end; the two halves of a split
    // row come out left before right.
    std::sort(rects.begin(), rects.end(), [](const QRect& a, const QRect& b) {
        return std::pair(a.top(), a.left()) < std::pair(b.top(), b.left());
    });
    QRegion covered;
    for (const QRect& rect : rects) covered += rect;
    covered += others;
    if (covered.isEmpty()) {
        painter.fillRect(frame.bounds, p.background);
    } else {
        // The rectangles of a QRegion do not overlap, so no pixel gets the background twice.
        for (const QRect& rect : QRegion(frame.bounds.toAlignedRect()).subtracted(covered))
            painter.fillRect(rect, p.background);
    }
    if (cover) {
        painter.save();
        // For a card 38 high at the top bottom() is 37, so drawing starts at 38. The height is
        // held at 0 when the card reaches past the view's end.
        const qreal below = cover->bottom() + 1;
        painter.setClipRect(QRectF(frame.bounds.left(), below, frame.bounds.width(),
                                   std::max<qreal>(frame.bounds.bottom() - below, 0)),
                            Qt::IntersectClip);
    }
    // The flattened wash goes with the flat fills; without it the translucent colour is blended
    // over the background, so that must already be there.
    const QColor& wash = fills && flat->flat_wash ? *flat->flat_wash : p.diff_highlight_faint;
    for (const QRectF& strip : frame.hunk_strips) painter.fillRect(strip, wash);
    paint_lines(painter, frame, plans, fills);
    // Lifts the clip before the divider, the blocks and the header itself, which are drawn over
    // the full view.
    if (cover) painter.restore();
    if (frame.split)
        painter.fillRect(QRectF(frame.divider_x, frame.bounds.top(), 1, frame.bounds.height()), p.border);
    for (const RowBlock& block : frame.blocks) paint_block(painter, frame, block);
    if (frame.current_hunk) painter.fillRect(*frame.current_hunk, p.accent);
    for (const auto& [geometry, content] : frame.panes) preview::paint_pane(painter, geometry, content);
    if (!frame.sticky_elements.empty()) {
        paint_elements(painter, frame.sticky_elements, hits_);
    } else if (frame.sticky) {
        // Without prepared elements the pinned header is drawn as an ordinary file header block:
        // the file's own header row, but at the pinned position and ending before the marker
        // strip.
        RowBlock header{
            view_->rows()->file_rows[frame.sticky->file],
            RowKind::FileHeader,
            QRectF(frame.bounds.left(), frame.sticky->y, frame.bounds.width() - STRIP_WIDTH, STICKY_HEIGHT),
            {}};
        paint_block(painter, frame, header);
    }
    paint_selection_bar(painter, frame.action_bar, hits_);
    paint_bars(painter, frame, bar);
    painter.restore();
}

// The name must match the region that prepaint adds for the track; in a frame without a bar that
// region does not exist.
bool DiffWidget::scrollbar_hovered() const { return hits_.hovered() == "diff-scrollbar"; }

void DiffWidget::paintEvent(QPaintEvent*) {
    if (!view_) return;
    ++paints_;
    QPainter painter(viewport());
    // Kept as a member because the cursor choice below, and whatever runs between paints, reads
    // the geometry of the frame last shown.
    frame_ = prepaint();
    if (frame_.empty) {
        paint_empty(painter, frame_.bounds);
    } else {
        paint_frame(painter, frame_);
    }
    // The pointer's look follows this frame's regions.
    if (pointer_) {
        // prepaint cleared and rebuilt the regions, so what the pointer is over has to be found
        // again even if it did not move.
        hits_.rehover();
        Qt::CursorShape cursor = Qt::ArrowCursor;
        if (bar_grab_) {
            cursor = Qt::ArrowCursor;
        } else if (auto shape = hits_.cursor_at(*pointer_)) {
            cursor = *shape;
        } else {
            // The text cursor shows only over real text: neither in the gutter, left of text_x,
            // nor on the blank half of a split row, which has NO_LINE.
            for (const LineSlot& line : frame_.lines)
                if (line.rect.contains(*pointer_) && line.line != NO_LINE && pointer_->x() >= line.text_x)
                    cursor = Qt::IBeamCursor;
        }
        viewport()->setCursor(cursor);
    }
    // What the frame learnt reaches the owner after the paint, never from inside it.
    for (DiffViewEvent& event : raised_) {
        // The view is the call's context object, so Qt drops the queued call if the view is
        // destroyed first.
        QMetaObject::invokeMethod(
            view_,
            [view = view_, e = std::move(event)] {
                if (view) view->emit_event(e);
            },
            Qt::QueuedConnection);
    }
    // The events were moved out above; clearing the list keeps the next paint from sending the
    // emptied ones again.
    raised_.clear();
    sync_menu();
    if (bench::scroll_step())
        bench::record_frame(frame_.started, frame_.lines.size(),
                            bench::preview_counts(preview::previews_if_made()));
}

}  // namespace tavrine::app
