// One row of the history list: what it shows (subject, short id, at most two ref badges and a "+N",
// author, comment chip, not-pushed mark, age, the unfold toggle), how tall it is with its file list
// unfolded, and its painting, which also lays out the row's clickable parts.
#pragma once

#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sidebar/graph_paint.h"
#include "sidebar/history_state.h"
#include "ui/hits.h"
#include "ui/ref_badge.h"

class QPainter;

namespace tavrine::app {

inline constexpr double COMMIT_FILE_ROW_HEIGHT = 24;
inline constexpr double COMMIT_FILES_NOTE_HEIGHT = 20;

// The row's look, worked out from the pane's state alone.
struct CommitRowLook {
    std::string subject;  // the no-message text when the commit has none
    bool no_message = false;
    bool subject_primary = false;  // the branch's own commit, not a merge
    QString subject_tooltip;
    std::string short_id;
    std::vector<ui::RefBadge> badges;  // at most two
    std::string more_label;            // "+N" for the badges beyond two; empty when there are none
    std::string more_tooltip;          // their names, one a line
    bool show_author = false;
    std::string author;
    uint64_t comments = 0;
    bool unpushed = false;
    QString unpushed_tooltip;
    QString time;
    QString time_tooltip;
    bool selected = false;
    bool square_top = false;  // the band goes on above
    bool square_bottom = false;
    bool unfolded = false;
    graph_paint::Cell cell;
    double cell_width = graph_paint::LANE_PITCH;
    // What painting and the row's regions take, in UTF-8, made with the look so that a row kept on
    // screen converts and looks up nothing again.
    std::string time_text;
    std::string subject_tip, time_tip, unpushed_tip, toggle_tip;
};

struct RowContext {
    uint64_t lanes_in_view = 1;
    int64_t now = 0;  // Unix seconds
};

// The look of row `index`; none outside the list.
[[nodiscard]] std::optional<CommitRowLook> commit_row_look(const HistoryPaneState& state, size_t index,
                                                           const RowContext& context);

// The height of row `index` with its file list when unfolded: 44 px folded.
[[nodiscard]] double commit_row_height(const HistoryPaneState& state, size_t index);

// The element id of file `position` of row `row`'s file list.
[[nodiscard]] std::string commit_file_id(size_t row, size_t position);

// What a click on one of the row's parts asks for.
struct CommitRowActions {
    std::function<void()> select;
    std::function<void()> toggle;
    std::function<void(const std::string& path)> open_file;
};

// Paints row `index` into `rect` (its full height, files included) and adds its parts to `hits`.
void paint_commit_row(QPainter& painter, const QRectF& rect, const HistoryPaneState& state, size_t index,
                      const CommitRowLook& look, ui::Hits& hits, const CommitRowActions& actions);

}  // namespace tavrine::app
