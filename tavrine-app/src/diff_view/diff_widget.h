// The diff on screen: a scroll area with Qt's own scrollbars off that, each frame, works out which rows
// meet the viewport, lays out and paints only those, steps the smooth scroll and the drag autoscroll,
// pins the current file's header to the top and draws its own bars (a 12 px strip of change markers
// with a fading thumb at the right edge, and a thin horizontal thumb under the text). The state it
// steps lives in the `DiffView`; what it learns during a frame reaches the owner as queued events.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QPointer>
#include <QRectF>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cards/card_elements.h"
#include "cards/card_measure.h"
#include "cards/commit_card.h"
#include "cards/file_header_card.h"
#include "diff_rows/line_builder.h"
#include "diff_rows/shape_cache.h"
#include "diff_rows/strip_cache.h"
#include "diff_rows/text_metrics.h"
#include "diff_view/comment_card_measure.h"
#include "diff_view/diff_view.h"
#include "diff_view/diff_widget_geometry.h"
#include "diff_view/selection_bar.h"
#include "preview/panel.h"
#include "ui/hits.h"
#include "ui/scrollbar.h"

namespace tavrine::app {

class ResolveMenu;
enum class ResolveChoice : uint8_t;

namespace diff_view {

// A visible diff line, placed: the row, which side of a split row (2 unified, 1 old, 0 new), its line
// index (NO_LINE for an empty split side) and its rectangle.
struct LineSlot {
    uint64_t row = 0;
    uint8_t side = 2;
    uint32_t file = 0;
    uint32_t line = NO_LINE;
    QRectF rect;
    float text_x = 0;
};

// A visible row drawn as a block (cards, headings, notes, previews, hunk headers), placed.
struct RowBlock {
    uint64_t row = 0;
    RowKind kind = RowKind::Gap;
    QRectF rect;
    CardElements elements;  // what it draws, when its builder made them
};

struct ChangeMarker {
    QRectF rect;
    QColor color;
};

struct HorizontalBar {
    QRectF thumb;
};

// What prepaint hands to paint.
struct DiffFrame {
    std::vector<LineSlot> lines;
    std::vector<LinePaint> pieces;  // one per slot, in the same order
    std::shared_ptr<const GutterGlyphs> glyphs;
    std::vector<RowBlock> blocks;
    std::vector<QRectF> hunk_strips;
    std::optional<QRectF> current_hunk;  // the mark of the hunk the hunk keys act on
    std::optional<VerticalBar> bar;      // with its markers; none when nothing scrolls
    std::vector<ChangeMarker> markers;
    bool split = false;
    float divider_x = 0;
    std::chrono::steady_clock::time_point started{};
    TextMetrics metrics;
    Gutter gutter;
    std::optional<StickyHeader> sticky;
    CardElements sticky_elements;
    std::vector<std::pair<preview::PaneGeometry, preview::PaneContent>> panes;  // of the preview rows
    std::vector<std::pair<QRectF, uint64_t>> menu_regions;  // a right press opens the file's menu
    std::optional<HorizontalBar> horizontal;
    float max_scroll_x = 0;
    float content_top = 0;
    QRectF bounds;
    bool empty = false;                    // nothing to show: the empty-state text instead of rows
    std::optional<QRectF> composer_input;  // where the composer's field stands, when its card is in view
    SelectionBar action_bar;               // over everything; presses inside it are the bar's
};

}  // namespace diff_view

class DiffWidget : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit DiffWidget(DiffView* view, QWidget* parent = nullptr);
    ~DiffWidget() override;

    [[nodiscard]] DiffView& view() const { return *view_; }
    // The frames of the smooth scroll and of the bars' fade; its clock is the one every step reads.
    [[nodiscard]] ui::WidgetFrames& frames() { return frames_; }
    void set_clock(ui::Clock clock) { frames_.set_clock(std::move(clock)); }

    // One frame's layout at the viewport's size, as the next paint would make it. Steps the scroll
    // state; the events it raises go out queued.
    diff_view::DiffFrame prepaint();
    [[nodiscard]] const diff_view::DiffFrame& last_frame() const { return frame_; }
    [[nodiscard]] ui::Hits& hits() { return hits_; }

    // The last pointer position over the viewport, which drag autoscroll follows.
    void set_pointer(std::optional<QPointF> pointer) { pointer_ = pointer; }

    // Opens the resolve menu of `path` for a request made at `position` (window coordinates); a second
    // request replaces the first.
    void open_resolve_menu(const std::string& path, QPoint position);
    [[nodiscard]] ResolveMenu* resolve_menu() const;
    void close_resolve_menu();
    // Asked before a discard or the restoring of a file's conflict markers; sends `op` only when the
    // user agrees. The view's own question unless replaced.
    std::function<void(StagingOp op)> confirm_discard;

    [[nodiscard]] uint64_t paints() const { return paints_; }
    // Lines too wide for the text area are drawn from painted strips kept across frames (on unless
    // turned off to compare with direct drawing).
    void set_strip_cache(bool on);
    [[nodiscard]] const diff_view::StripCache* strip_cache() const { return strips_.get(); }
    // Rows take their final colours in one opaque fill each where the painter allows it, nothing is
    // painted beneath the pinned header's opaque card, and the scrollbar strip under its thumb is copied
    // from an image painted once (on unless turned off to compare with the background and its layers
    // blended over it, everything painted in turn).
    void set_flat_fills(bool on) { flat_fills_on_ = on; }
    // How many frames were drawn with flat fills; of them, how many copied the scrollbar strip in whole
    // and how many left out what lay beneath the pinned header's card.
    [[nodiscard]] uint64_t flat_frames() const { return flat_frames_; }
    [[nodiscard]] uint64_t copied_bar_frames() const { return copied_bar_frames_; }
    [[nodiscard]] uint64_t covered_frames() const { return covered_frames_; }
    // How often the selection bar worked out what its buttons send.
    [[nodiscard]] uint64_t bar_computations() const { return bar_cache_.computed(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void scrollContentsBy(int, int) override {}
    // Tooltips of the row cards' parts (and their key hints).
    bool viewportEvent(QEvent* event) override;

private:
    void step_scroll(diff_view::DiffFrame& frame, std::chrono::steady_clock::time_point now);
    // True when it moved the view, so the drag follows once the frame is laid out.
    bool autoscroll(const diff_view::DiffFrame& frame);
    unsigned count_click(QPointF at, uint64_t time);
    void report_position(const diff_view::DiffFrame& frame);
    void place_rows(diff_view::DiffFrame& frame);
    void place_bars(diff_view::DiffFrame& frame);
    void measure();
    // The row cards' element lists and regions, after the rows are placed.
    void build_cards(diff_view::DiffFrame& frame);
    // The stage and comment bars under the selection, and their regions on top of all others.
    void build_selection_bar(diff_view::DiffFrame& frame);
    void run_card_action(const diff_view::CardAction& action, QPointF at);
    // Review comments: the draft card brought into view when asked, and the composer's field moved
    // over its card (or out of sight).
    void reveal_draft_card();
    void place_composer(const diff_view::DiffFrame& frame);
    bool right_press(QPointF at);
    void raise_later(DiffViewEvent event);
    void sync_menu();
    void apply_choice(ResolveChoice choice);
    void close_menu_widget();

    void paint_frame(QPainter& painter, const diff_view::DiffFrame& frame);
    void paint_block(QPainter& painter, const diff_view::DiffFrame& frame, const diff_view::RowBlock& block);
    // The painted strips each line is drawn from (none for a line drawn directly), made before the frame
    // is drawn.
    std::vector<std::optional<diff_view::StripCache::Plan>> plan_strips(QPainter& painter,
                                                                        const diff_view::DiffFrame& frame);
    void paint_lines(QPainter& painter, const diff_view::DiffFrame& frame,
                     const std::vector<std::optional<diff_view::StripCache::Plan>>& plans,
                     const diff_view::FlatFills* flat);
    // The flat fills for this painter and palette, when it allows them.
    struct FlatColors {
        QImage::Format format = QImage::Format_Invalid;
        diff_view::LineColors colors;
        QColor wash;
        std::optional<diff_view::FlatFills> fills;
        std::optional<QColor> flat_wash;  // the hunk strips'
    };
    const FlatColors* flat_colors(const QPainter& painter);
    // The scrollbar strip as the track, its border line and the change markers leave it over the
    // background, painted once per markers, colours and size and copied in whole each frame.
    struct BarStrip {
        QImage::Format format = QImage::Format_Invalid;
        QRectF track;
        std::vector<diff_view::ChangeMarker> markers;
        QColor background, wash, border;
        QImage image;
    };
    // The strip for this frame, when the painter copies it as it would paint it (whole device pixels
    // apart) and nothing else of the frame reaches into it; else none, and the bars are painted.
    const QImage* bar_strip(const QPainter& painter, const diff_view::DiffFrame& frame);
    void paint_bars(QPainter& painter, const diff_view::DiffFrame& frame, const QImage* strip);
    void paint_empty(QPainter& painter, const QRectF& bounds);
    [[nodiscard]] bool scrollbar_hovered() const;

    QPointer<DiffView> view_;
    ui::WidgetFrames frames_;
    ui::Hits hits_;
    diff_view::DiffFrame frame_;
    QPointer<ResolveMenu> menu_;  // a child of the window, which may go first

    // Frame to frame, what the view does not keep.
    std::optional<std::chrono::steady_clock::time_point> last_animation_frame_;
    std::optional<uint64_t> current_file_;  // the last values raised
    bool header_in_view_ = false;
    diff_view::CardMeasures measures_;
    diff_view::PlaceholderCards cards_;
    // The commit card, laid out once per content and width for the rows' measure and every frame.
    diff_view::CommitCardCache commit_cards_;
    [[nodiscard]] diff_view::CommitCardInputs commit_card_inputs(float width) const;
    [[nodiscard]] diff_view::CommitCardCache::Keep commit_card_keep() const;
    diff_view::CommentCards comment_cards_{cards_};
    diff_view::ShapeCache shapes_;
    std::unique_ptr<diff_view::StripCache> strips_ = std::make_unique<diff_view::StripCache>();
    bool flat_fills_on_ = true;
    uint64_t flat_frames_ = 0, copied_bar_frames_ = 0, covered_frames_ = 0;
    std::optional<FlatColors> flat_;
    std::optional<BarStrip> bar_strip_;
    std::shared_ptr<const diff_view::GutterGlyphs> glyphs_;
    ui::ScrollbarFade vertical_fade_, horizontal_fade_;
    std::optional<float> bar_grab_;  // while the thumb is dragged: the pointer's distance below its top
    std::optional<QPointF> pointer_;
    bool pointer_over_text_ = false;
    unsigned clicks_ = 0;  // presses counted into one multiple click
    uint64_t last_press_time_ = 0;
    QPointF last_press_at_;
    bool autoscrolled_ = false;
    diff_view::MarkerCache markers_;
    diff_view::MarkerScans marker_scans_;
    diff_view::BarCache bar_cache_;
    std::vector<DiffViewEvent> raised_;
    uint64_t paints_ = 0;
};

}  // namespace tavrine::app
