// A list of preview rows, one per file, as the diff view will lay them out: each layout pass starts a
// store frame, draws only the rows in view (so only their pictures are asked for) and ends with the
// store's upkeep. It stands in for the diff view until that hosts the rows itself.
#pragma once

#include <QWidget>

#include <memory>
#include <vector>

#include "preview/panel.h"

namespace tavrine::app::preview {

class PreviewHost : public QWidget {
    Q_OBJECT
public:
    explicit PreviewHost(Previews& store = previews(), QWidget* parent = nullptr);

    void set_files(std::shared_ptr<const Repo> repo, std::vector<PreviewFile> files);
    // The offset of the list's top from the view's top, in pixels.
    void set_scroll(double offset);
    [[nodiscard]] double scroll() const { return scroll_; }
    [[nodiscard]] double content_height() const;

    // One layout pass: the panes of the rows in view, before pane first, as last drawn.
    struct LaidOutPane {
        std::size_t file = 0;
        PaneGeometry geometry;
        PaneContent content;
    };
    const std::vector<LaidOutPane>& layout();
    [[nodiscard]] const std::vector<LaidOutPane>& panes() const { return panes_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Previews* store_;
    std::shared_ptr<const Repo> repo_;
    std::vector<PreviewFile> files_;
    std::vector<LaidOutPane> panes_;
    double scroll_ = 0;
};

}  // namespace tavrine::app::preview
