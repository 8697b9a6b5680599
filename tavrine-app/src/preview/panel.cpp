/*
 * Turns what the diff knows of a file into two panes and draws them. preview_sides(), pane_label()
 * and pane_size_text() work out each side's source and texts; render_preview() asks the store for
 * the picture's state and joins it with those texts into a PaneContent; paint_pane() draws that
 * content into the rectangles from pane_geometry(). Only render_preview() touches the store, so
 * painting works from a finished value and requests nothing.
 */
#include "preview/panel.h"

#include <QPainter>
#include <QPainterPath>

#include <fmt/format.h>

#include <cmath>

#include "git/paths.h"
#include "git/repo.h"
#include "services/fonts.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "ui/truncated_label.h"

namespace tavrine::app::preview {

namespace {

constexpr float PAD_TOP = 12, PAD_SIDE = 16, GAP = 8, CAPTION_PIXELS = 11.5f, MESSAGE_PIXELS = 12;

// Shared by pane_geometry() and paint_pane(), so the height reserved for the caption is measured
// with the same font that draws it.
ui::LabelStyle caption_style() {
    ui::LabelStyle style;
    style.font = interface_font(CAPTION_PIXELS);
    style.color = palette().text_muted;
    return style;
}

}  // namespace

std::array<std::optional<PreviewSide>, 2> preview_sides(const PreviewFile& file, const Repo* repo) {
    std::array<std::optional<PreviewSide>, 2> sides;
    if (!repo) return sides;
    if (file.status != FileStatus::Added && file.old_oid)
        sides[0] = PreviewSide{BlobSource{*file.old_oid}, file.old_size, BlobKey{*file.old_oid}};
    if (file.status != FileStatus::Deleted) {
        // A Staged or Commit file is read as a blob even when to_worktree is set. If its new_oid
        // is unknown, the after side stays empty.
        if (!file.to_worktree || file.group == FileGroup::Staged || file.group == FileGroup::Commit) {
            if (file.new_oid)
                sides[1] = PreviewSide{BlobSource{*file.new_oid}, file.new_size, BlobKey{*file.new_oid}};
        } else {
            std::string path = worktree_path(repo->workdir, file.path);
            // The bytes come from disk either way, but a known blob id is preferred as the key, so
            // a blob and a work-tree file with the same id share one store entry. Otherwise path
            // and content_key together tell versions apart.
            PreviewKey key = file.new_oid ? PreviewKey{BlobKey{*file.new_oid}}
                                          : PreviewKey{FileKey{path, file.content_key}};
            sides[1] = PreviewSide{FileSource{path}, file.new_size, std::move(key)};
        }
    }
    return sides;
}

std::string pane_label(const PreviewFile& file, Side side) {
    if (side == Side::Before) return t("preview-before");
    return t(file.status == FileStatus::Added ? "preview-added" : "preview-after");
}

std::optional<std::string> pane_size_text(const PreviewFile& file, Side side) {
    if (side == Side::Before) {
        if (!file.old_size) return std::nullopt;
        return binary::format_size(*file.old_size);
    }
    // When the sizes differ, the text describing both is cut after its arrow: "A → B" gives "B".
    // Equal sizes, or a missing old size, fall through to the plain size below.
    if (file.old_size && file.new_size && *file.old_size != *file.new_size) {
        auto both = binary::describe_sizes(file.old_size, file.new_size);
        static constexpr std::string_view ARROW = " \u2192 ";
        std::size_t at = both ? both->find(ARROW) : std::string::npos;
        if (at == std::string::npos) return std::nullopt;
        return both->substr(at + ARROW.size());
    }
    if (!file.new_size) return std::nullopt;
    return binary::format_size(*file.new_size);
}

PaneContent render_preview(const PaneInputs& in, Previews& store) {
    PaneContent out;
    out.width = in.width;
    // Returns before the store is asked and leaves the caption blank, since paint_pane() draws
    // nothing at all for an empty pane.
    if (!in.side) {
        out.empty = true;
        return out;
    }
    // Set only once the picture is ready, so the caption gains its dimensions when the decode has
    // arrived.
    std::optional<std::string> natural;
    if (!in.repo) {
        out.message = t("preview-none");
        out.failed = true;
    } else {
        PreviewState state = store.get_or_request(*in.side, in.repo, in.is_svg);
        if (auto* ready = std::get_if<PreviewReady>(&state)) {
            out.image = ready->image;
            natural = fmt::format("{}\u00d7{}", ready->width, ready->height);
        } else if (auto* failed = std::get_if<PreviewFailed>(&state)) {
            out.message = *failed->message;
            out.failed = true;
        } else {
            out.message = t("loading");
        }
    }
    // Absent or empty parts are skipped before the separator is added, so none is doubled or left
    // dangling: "After", no natural size and "12 KB" give "After · 12 KB".
    for (const std::optional<std::string>& part : {std::optional(in.label), natural, in.size_text}) {
        if (!part || part->empty()) continue;
        if (!out.caption.empty()) out.caption += " \u00b7 ";
        out.caption += *part;
    }
    return out;
}

PaneGeometry pane_geometry(QPointF origin, float width) {
    PaneGeometry g;
    g.pane = QRectF(origin, QSizeF(width, PREVIEW_ROW_HEIGHT));
    // Clamped so that a pane narrower than its padding gets an empty box, not a negative one: a
    // width of 400 leaves 368, a width of 20 leaves 0.
    g.picture_box = QRectF(origin.x() + PAD_SIDE, origin.y() + PAD_TOP, std::max(0.0f, width - 2 * PAD_SIDE),
                           PICTURE_BOX_HEIGHT);
    // Starts 260 below the origin (12 + 240 + 8), which leaves 30 of the 290 row height for the
    // caption.
    g.caption = QRectF(g.picture_box.left(), g.picture_box.bottom() + GAP, g.picture_box.width(),
                       ui::label_height(caption_style()));
    return g;
}

QRectF fit_picture(const QRectF& box, QSizeF picture) {
    // Also keeps the divisions below from meeting a zero width or height.
    if (picture.isEmpty()) return QRectF(box.center(), QSizeF(0, 0));
    // The 1.0 is what forbids enlarging. A 736×480 picture in a 368×240 box gets min(1, 0.5, 0.5)
    // and is drawn at 368×240; a 16×16 one keeps its size.
    double scale = std::min({1.0, box.width() / picture.width(), box.height() / picture.height()});
    QSizeF size = picture * scale;
    return QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                  size.height());
}

void paint_pane(QPainter& painter, const PaneGeometry& g, const PaneContent& content) {
    if (content.empty) return;
    const Palette& colors = palette();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    // Moved in by half a pixel so that the 1-wide border, centred on its path, covers whole pixels
    // at unit scale instead of straddling two.
    QRectF box = g.picture_box.adjusted(0.5, 0.5, -0.5, -0.5);
    frame.addRoundedRect(box, 4, 4);
    painter.fillPath(frame, colors.preview_bg);
    // The inner save limits the clip to the picture or message; the matching restore lifts it
    // before the border is stroked, which would otherwise lose its outer half.
    painter.save();
    painter.setClipPath(frame);
    if (content.image) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(fit_picture(g.picture_box, content.image->size()), *content.image);
    } else {
        QFont font = interface_font(MESSAGE_PIXELS);
        painter.setFont(font);
        painter.setPen(colors.text_faint);
        QRectF text_box = content.failed ? g.picture_box.adjusted(12, 0, -12, 0) : g.picture_box;
        painter.drawText(text_box, Qt::AlignCenter | Qt::TextWordWrap, to_qstring(content.message));
    }
    painter.restore();
    painter.setPen(QPen(colors.border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(frame);
    painter.restore();
    // Drawn after the outer restore, so the caption is painted with the caller's painter state.
    ui::paint_label(painter, g.caption, ui::TruncatedLabel{content.caption, {}, ui::Truncation::End},
                    caption_style());
}

}  // namespace tavrine::app::preview
