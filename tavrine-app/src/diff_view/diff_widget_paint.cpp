// A frame's drawing, in a fixed order: background, hunk strips, lines, the split divider, the row blocks
// and the sticky header over them, then the bars on top.
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>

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
    constexpr qreal BAND = 64;
    for (qreal y = rect.top(); y < rect.bottom(); y += BAND)
        painter.fillRect(QRectF(rect.left(), y, rect.width(), std::min(BAND, rect.bottom() - y)), color);
}

void label(QPainter& painter, const QRectF& rect, std::string text, const ui::LabelStyle& style,
           ui::Truncation truncation = ui::Truncation::End) {
    if (rect.width() <= 0 || text.empty()) return;
    ui::paint_label(painter, rect, ui::TruncatedLabel{std::move(text), {}, truncation}, style);
}

// Flat fills leave what the layered ones do only where each pixel of a line's row is filled once over the
// background: no two rows, no row and hunk strip and no two neighbouring strips overlap (they could, by a
// fraction of a pixel, when the float tops of neighbouring rows of a smooth scroll round apart).
bool rows_apart(const DiffFrame& frame) {
    const float height = frame.metrics.line_height;
    auto rect = [&](const LinePaint& line) { return QRectF(line.x, line.y, line.width, height); };
    for (std::size_t i = 0; i < frame.pieces.size(); ++i) {
        const QRectF a = rect(frame.pieces[i]);
        for (std::size_t j = i + 1; j < frame.pieces.size() && frame.pieces[j].y < a.bottom() + 1; ++j)
            if (a.intersects(rect(frame.pieces[j]))) return false;
        for (const QRectF& strip : frame.hunk_strips)
            if (a.intersects(strip)) return false;
    }
    for (std::size_t i = 0; i + 1 < frame.hunk_strips.size(); ++i)
        if (frame.hunk_strips[i].intersects(frame.hunk_strips[i + 1])) return false;
    return true;
}

}  // namespace

void DiffWidget::paint_empty(QPainter& painter, const QRectF& bounds) {
    const Palette& p = app::palette();
    painter.fillRect(bounds, p.background);
    const std::string& text = view_->empty_message().value_or(std::string());
    if (text.empty()) return;
    ui::LabelStyle style = ui_style(p.text_faint, 14);
    ui::TruncatedLabel shown{text, {}, ui::Truncation::End};
    QSizeF size = ui::line_cache().natural_size(shown, style, devicePixelRatioF());
    float width = std::min(float(size.width()), float(bounds.width()));
    QRectF rect(bounds.center().x() - width / 2, bounds.center().y() - size.height() / 2, width,
                size.height());
    ui::paint_label(painter, rect, shown, style);
}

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
        if (!files || row.a >= files->size()) break;
        const model::FileModel& file = *(*files)[row.a];
        std::string counts = "+" + std::to_string(file.added) + " -" + std::to_string(file.removed);
        ui::LabelStyle count_style = ui_style(p.text_muted, 12);
        QSizeF count_size = ui::line_cache().natural_size({counts, {}, ui::Truncation::End}, count_style,
                                                          devicePixelRatioF());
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
        if (block.kind == RowKind::HunkHeader && gap.header) {
            ui::LabelStyle style = ui_style(p.text_muted, frame.metrics.font_size);
            style.font = mono_font_at(frame.metrics.font_size);
            label(painter, QRectF(frame.gutter.text_x, r.top(), r.right() - frame.gutter.text_x, r.height()),
                  *gap.header, style);
        }
        break;
    }
    case RowKind::CommentCard: {
        QPainterPath path;
        path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(path, p.raised);
        painter.setPen(QPen(p.border, 1));
        painter.drawPath(path);
        painter.setPen(Qt::NoPen);
        const auto& comments = v.comments();
        if (row.a < comments.size()) {
            const review::Comment& c = comments[row.a].comment;
            label(painter, QRectF(r.left() + 12, r.top() + 8, r.width() - 24, 20), c.author,
                  ui_style(p.text, 12.5f, true));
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
    if (!on) {
        strips_.reset();
    } else if (!strips_) {
        strips_ = std::make_unique<StripCache>();
    }
}

std::vector<std::optional<StripCache::Plan>> DiffWidget::plan_strips(QPainter& painter,
                                                                     const DiffFrame& frame) {
    std::vector<std::optional<StripCache::Plan>> plans;
    if (!strips_ || !frame.glyphs) return plans;
    const Palette& p = app::palette();
    const auto& model = view_->shown_model();
    strips_->begin_frame({.model = model ? model->shared.get() : nullptr,
                          .palette_index = uint32_t(ACTIVE_PALETTE.load()),
                          .font_size = frame.metrics.font_size,
                          .device_ratio = float(painter.device()->devicePixelRatioF()),
                          .show_whitespace = uint8_t(view_->show_whitespace()),
                          .background = p.background.rgba()});
    const LineColors colors = line_colors(p);
    plans.reserve(frame.pieces.size());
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
        const StripCache::Plan* plan = i < plans.size() && plans[i] ? &*plans[i] : nullptr;
        draw_line(painter, frame.pieces[i], *frame.glyphs, frame.metrics, colors, plan, flat);
    }
}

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

void DiffWidget::paint_bars(QPainter& painter, const DiffFrame& frame) {
    const Palette& p = app::palette();
    const DiffView& v = *view_;
    bool hot = bar_grab_.has_value() || scrollbar_hovered();
    float vertical = vertical_fade_.opacity(hot && frame.bar.has_value(), v.scroll_offset(), frames_);
    float horizontal = horizontal_fade_.opacity(false, v.scroll_x(), frames_);
    if (horizontal > 0 && frame.horizontal) {
        QPainterPath path;
        path.addRoundedRect(frame.horizontal->thumb, 2, 2);
        painter.fillPath(path, with_alpha(p.text, 0.2f * horizontal));
    }
    if (!frame.bar) return;
    const VerticalBar& bar = *frame.bar;
    fill_in_bands(painter, bar.track, with_alpha(p.raised, 0.6f));
    painter.fillRect(QRectF(bar.track.x(), bar.track.y(), 1, bar.track.height()), p.border);
    for (const ChangeMarker& marker : frame.markers) fill_in_bands(painter, marker.rect, marker.color);
    if (vertical > 0) {
        QPainterPath path;
        path.addRoundedRect(QRectF(bar.thumb.x() + 4, bar.thumb.y(), 4, bar.thumb.height()), 2, 2);
        painter.fillPath(path, with_alpha(p.text, vertical * (hot ? 0.35f : 0.2f)));
    }
}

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
    QRegion covered;
    for (const auto& plan : plans)
        if (plan) covered += plan->covered.toAlignedRect();
    if (fills) {
        for (std::size_t i = 0; i < frame.pieces.size(); ++i)
            covered += line_fill_inside(frame.pieces[i], frame.metrics,
                                        i < plans.size() && plans[i] ? &*plans[i] : nullptr);
    }
    if (covered.isEmpty()) {
        painter.fillRect(frame.bounds, p.background);
    } else {
        for (const QRect& rect : QRegion(frame.bounds.toAlignedRect()).subtracted(covered))
            painter.fillRect(rect, p.background);
    }
    const QColor& wash = fills && flat->flat_wash ? *flat->flat_wash : p.diff_highlight_faint;
    for (const QRectF& strip : frame.hunk_strips) painter.fillRect(strip, wash);
    paint_lines(painter, frame, plans, fills);
    if (frame.split)
        painter.fillRect(QRectF(frame.divider_x, frame.bounds.top(), 1, frame.bounds.height()), p.border);
    for (const RowBlock& block : frame.blocks) paint_block(painter, frame, block);
    if (frame.current_hunk) painter.fillRect(*frame.current_hunk, p.accent);
    for (const auto& [geometry, content] : frame.panes) preview::paint_pane(painter, geometry, content);
    if (!frame.sticky_elements.empty()) {
        paint_elements(painter, frame.sticky_elements, hits_);
    } else if (frame.sticky) {
        RowBlock header{
            view_->rows()->file_rows[frame.sticky->file],
            RowKind::FileHeader,
            QRectF(frame.bounds.left(), frame.sticky->y, frame.bounds.width() - STRIP_WIDTH, STICKY_HEIGHT),
            {}};
        paint_block(painter, frame, header);
    }
    paint_selection_bar(painter, frame.action_bar, hits_);
    paint_bars(painter, frame);
    painter.restore();
}

bool DiffWidget::scrollbar_hovered() const { return hits_.hovered() == "diff-scrollbar"; }

void DiffWidget::paintEvent(QPaintEvent*) {
    if (!view_) return;
    ++paints_;
    QPainter painter(viewport());
    frame_ = prepaint();
    if (frame_.empty) {
        paint_empty(painter, frame_.bounds);
    } else {
        paint_frame(painter, frame_);
    }
    // The pointer's look follows this frame's regions.
    if (pointer_) {
        hits_.rehover();
        Qt::CursorShape cursor = Qt::ArrowCursor;
        if (bar_grab_) {
            cursor = Qt::ArrowCursor;
        } else if (auto shape = hits_.cursor_at(*pointer_)) {
            cursor = *shape;
        } else {
            for (const LineSlot& line : frame_.lines)
                if (line.rect.contains(*pointer_) && line.line != NO_LINE && pointer_->x() >= line.text_x)
                    cursor = Qt::IBeamCursor;
        }
        viewport()->setCursor(cursor);
    }
    // What the frame learnt reaches the owner after the paint, never from inside it.
    for (DiffViewEvent& event : raised_) {
        QMetaObject::invokeMethod(
            view_,
            [view = view_, e = std::move(event)] {
                if (view) view->emit_event(e);
            },
            Qt::QueuedConnection);
    }
    raised_.clear();
    sync_menu();
    if (bench::scroll_step())
        bench::record_frame(frame_.started, frame_.lines.size(),
                            bench::preview_counts(preview::previews_if_made()));
}

}  // namespace tavrine::app
