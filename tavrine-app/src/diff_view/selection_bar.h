// The small floating buttons under a line selection, at the right edge of the diff: a stage bar that
// stages or unstages the selected lines (with a discard button for unstaged ones) and a comment bar that
// opens the composer on them. Rebuilt every frame from the selection, the scroll position and the busy
// flag; what the buttons send is worked out once per selection and layout, not per frame.
#pragma once

#include <QRectF>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diff_rows/diff_event.h"
#include "diff_rows/rows.h"
#include "diff_rows/state.h"
#include "model/diff_model.h"
#include "ui/hits.h"

class QPainter;

namespace tavrine::app::diff_view {

inline constexpr float BAR_HEIGHT = 28;
inline constexpr float STAGE_BAR_WIDTH = 250, STAGE_BAR_NARROW = 150, COMMENT_BAR_WIDTH = 110;
inline constexpr float BAR_BUSY_OPACITY = 0.6f;

enum class BarButtonKind : uint8_t { Discard, Stage, Comment };

struct BarButton {
    std::string id;
    BarButtonKind kind = BarButtonKind::Stage;
    QRectF rect;
    std::string label;
    std::string key_hint;  // empty: none
    bool disabled = false;
};

// What the selection asks of the stage and comment bars: the picked lines of the files that take line
// requests, when they all lie in one group, and the lines a new comment would be on.
struct BarRequests {
    std::vector<FileLines> files;  // empty: no stage bar
    bool unstage = false;
    bool discard = false;  // the lines are unstaged: they can be discarded too
    size_t count = 0;
    std::optional<NewTarget> comment;  // none: no comment bar
};

struct SelectionBar {
    std::optional<QRectF> stage_bar;    // "stage-lines"
    std::optional<QRectF> comment_bar;  // "comment-lines"
    std::vector<BarButton> buttons;     // in paint order
    std::shared_ptr<const BarRequests> requests;
    [[nodiscard]] std::vector<QRectF> covered() const;
    [[nodiscard]] const BarButton* find(std::string_view id) const;
};

// The requests of one selection over one layout, kept while neither changes (a select-all over a long
// file would otherwise walk every line on every frame).
class BarCache {
public:
    std::shared_ptr<const BarRequests> get(const DiffSelection& selection,
                                           const std::shared_ptr<const model::DiffModel>& model,
                                           const LayoutHandle& rows,
                                           const std::shared_ptr<const std::set<std::string>>& conflicted);
    void clear() { *this = {}; }
    [[nodiscard]] uint64_t computed() const { return computed_; }

private:
    DiffSelection selection_;
    std::shared_ptr<const model::DiffModel> model_;
    LayoutHandle rows_;
    std::shared_ptr<const std::set<std::string>> conflicted_;
    std::shared_ptr<const BarRequests> requests_;
    uint64_t computed_ = 0;
};

[[nodiscard]] BarRequests bar_requests(const model::DiffModel& model, const RowLayout& rows,
                                       const DiffSelection& selection,
                                       const std::set<std::string>* conflicted);

struct BarInputs {
    const std::optional<DiffSelection>* selection = nullptr;
    std::shared_ptr<const model::DiffModel> model;
    LayoutHandle rows;
    std::shared_ptr<const std::set<std::string>> conflicted;
    float scroll_offset = 0;
    float viewport_height = 0;
    QRectF bounds;  // the element's
    float content_width = 0;
    float line_height = 20;
    bool busy = false;
    std::string stage_key, unstage_key, discard_key;  // the keys' hints
};

// The bars of this frame; none while nothing is selected or the selection is off screen.
[[nodiscard]] SelectionBar selection_action_bar(const BarInputs& in, BarCache& cache);

void paint_selection_bar(QPainter& painter, const SelectionBar& bar, const ui::Hits& hits);

}  // namespace tavrine::app::diff_view
