// The sidebar's Comments pane: the review comments of what the tab shows, under the file each is on,
// narrowed to the open ones, the resolved and dismissed ones, or all; a click takes the diff to one. The
// list is gathered, sorted and filtered once per change of the comments or the filter, never per frame.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/diff_model.h"
#include "ui/hits_view.h"

namespace tavrine::app {

namespace ui {
class OverlayScrollbar;
}

enum class CommentFilter : uint8_t { Open = 0, Done = 1, All = 2 };

namespace comment_entry {
struct Heading {
    std::string path;  // sanitised
};
struct Row {
    size_t comment = 0;  // index into the diff view's comments
    size_t number = 0;   // the row's place among rows, headings not counted
};
}  // namespace comment_entry
using CommentEntry = std::variant<comment_entry::Heading, comment_entry::Row>;

// What the pane lists: the counts over every comment of the scope, whatever the filter, and the headings
// and rows the filter keeps. The composer's placeholder is never counted or listed.
struct CommentsPaneModel {
    uint64_t open = 0, done = 0;
    std::vector<CommentEntry> entries;
    [[nodiscard]] bool empty() const { return entries.empty(); }
};
[[nodiscard]] CommentsPaneModel comments_pane_model(const std::vector<model::LocatedComment>& comments,
                                                    CommentFilter filter);
// The text shown instead of rows when the filter keeps none.
[[nodiscard]] std::string comments_empty_text(const CommentsPaneModel& model, CommentFilter filter);

// A body's first line without backticks (a carriage return before the line feed dropped).
[[nodiscard]] std::string comment_first_line(std::string_view body);
// The whole body without backticks: the row's tooltip.
[[nodiscard]] std::string without_backticks(std::string_view body);

// How one row's first line reads.
struct CommentRowLook {
    std::string tag;                     // the severity when there is one, else the kind
    std::optional<size_t> severity;      // its position, for the colour; none: the kind's muted text
    std::string line;                    // "L12"
    std::string author;                  // sanitised
    std::optional<std::string> replies;  // "↩ 2"
    std::optional<std::string> state;    // "resolved", "dismissed" or "outdated"
    std::string first_line;              // sanitised, backticks removed
    bool dimmed = false;                 // not open: drawn at 0.6
};
[[nodiscard]] CommentRowLook comment_row_look(const model::LocatedComment& comment);

// The filter tabs' labels: "Open 2", "Done 2", "All".
struct CommentFilterTab {
    std::string id, label;
    CommentFilter filter = CommentFilter::Open;
};
[[nodiscard]] std::vector<CommentFilterTab> comment_filter_tabs(const CommentsPaneModel& model);

// The pane as a painted widget: the segmented filter control and a list of only the visible entries.
class CommentsPane : public ui::HitsView {
    Q_OBJECT
public:
    explicit CommentsPane(QWidget* parent = nullptr);
    // Rebuilds the list when `comments_version` or the filter changed since the last call.
    void set_comments(const std::vector<model::LocatedComment>& comments, uint64_t comments_version,
                      CommentFilter filter);
    [[nodiscard]] const CommentsPaneModel& model() const { return model_; }
    [[nodiscard]] CommentFilter filter() const { return filter_; }
    [[nodiscard]] uint64_t rebuilds() const { return rebuilds_; }
    [[nodiscard]] size_t painted_entries() const { return painted_; }
    [[nodiscard]] double offset() const { return offset_; }
    [[nodiscard]] double max_offset() const;
    void scroll_to(double offset);
    // The rectangle an element id was last painted at (tests press it).
    [[nodiscard]] std::optional<QRectF> element(std::string_view id) const;
    // The last paint's tooltip of an element.
    [[nodiscard]] std::string tooltip_of(std::string_view id) const;

signals:
    void filter_clicked(tavrine::app::CommentFilter filter);
    void comment_clicked(const std::string& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void rebuild();
    [[nodiscard]] float list_top() const;
    [[nodiscard]] float list_height() const;

    std::vector<model::LocatedComment> comments_;
    uint64_t version_ = UINT64_MAX;
    CommentFilter filter_ = CommentFilter::Open;
    CommentsPaneModel model_;
    mutable std::vector<std::optional<CommentRowLook>> looks_;  // by entry, made when first painted
    std::vector<float> tops_;  // each entry's top in the list, then the list's height
    double offset_ = 0;
    uint64_t rebuilds_ = 0;
    size_t painted_ = 0;
    QWidget* list_area_ = nullptr;  // where the list lies, for the scrollbar to follow
    ui::OverlayScrollbar* scrollbar_ = nullptr;
};

}  // namespace tavrine::app
