/*
 * Shows preview files as a scrolled stack of equal rows, each with a before and an after pane. A
 * paint runs layout, which fills panes_ from the files and the store, and then draws what panes_
 * holds. When the store reports an arrival the widget repaints, and that new pass picks up the
 * picture.
 */
#include "preview/host.h"

#include <QPainter>

#include <cmath>

#include "services/theme.h"

namespace tavrine::app::preview {

PreviewHost::PreviewHost(Previews& store, QWidget* parent) : QWidget(parent), store_(&store) {
    connect(store_, &Previews::arrived, this, qOverload<>(&QWidget::update));
}

void PreviewHost::set_files(std::shared_ptr<const Repo> repo, std::vector<PreviewFile> files) {
    repo_ = std::move(repo);
    files_ = std::move(files);
    update();
}

void PreviewHost::set_scroll(double offset) {
    // With content shorter than the view the upper bound would be negative, and std::clamp needs
    // it not below the lower one; max makes it 0.
    scroll_ = std::clamp(offset, 0.0, std::max(0.0, content_height() - height()));
    update();
}

double PreviewHost::content_height() const { return double(files_.size()) * PREVIEW_ROW_HEIGHT; }

// The returned reference is to panes_, which the next pass clears and refills.
const std::vector<PreviewHost::LaidOutPane>& PreviewHost::layout() {
    store_->next_frame();
    panes_.clear();
    // An odd width leaves one pixel free on the right: 801 gives two panes of 400.
    float pane_width = std::floor(float(width()) / 2);
    if (!files_.empty()) {
        auto first = static_cast<std::size_t>(std::max(0.0, std::floor(scroll_ / PREVIEW_ROW_HEIGHT)));
        for (std::size_t i = first; i < files_.size(); ++i) {
            double top = double(i) * PREVIEW_ROW_HEIGHT - scroll_;
            // Rows only go downwards, so the rest are below the view too.
            if (top >= height()) break;
            const PreviewFile& file = files_[i];
            auto sides = preview_sides(file, repo_.get());
            for (Side side : {Side::Before, Side::After}) {
                auto index = static_cast<std::size_t>(side);
                PaneInputs in{pane_width,
                              repo_,
                              file.kind == PreviewKind::Svg,
                              sides[index],
                              pane_label(file, side),
                              pane_size_text(file, side)};
                QPointF origin(index * pane_width, top);
                panes_.push_back({i, pane_geometry(origin, pane_width), render_preview(in, *store_)});
            }
        }
    }
    store_->maintain();
    return panes_;
}

void PreviewHost::paintEvent(QPaintEvent*) {
    layout();
    QPainter painter(this);
    painter.fillRect(rect(), app::palette().background);
    for (const LaidOutPane& pane : panes_) paint_pane(painter, pane.geometry, pane.content);
}

}  // namespace tavrine::app::preview
