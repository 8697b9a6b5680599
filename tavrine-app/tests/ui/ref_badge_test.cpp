/*
 * Checks the badges that show branch and tag names, from their computed layout to painted pixels.
 * The geometry tests ask for a badge's size, lay it out in a rectangle of that size and compare
 * colours, icons and padding. The widget tests place real badge views in a window to check
 * tooltips and shortening. The last test paints sample rows of badges and highlighted labels
 * beside a scrollbar, a tooltip and a dragged tab, saves the picture and compares two of its
 * pixels.
 */
#include "ui/ref_badge.h"
#include "services/qstring_utf8.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>

#include "services/fonts.h"
#include "services/theme.h"
#include "ui/drag_views.h"
#include "ui/scrollbar.h"
#include "ui/tooltip.h"

namespace tavrine::app::ui {
namespace {

// Passed in as the branch colour. It is a fixed value unrelated to the palette, so a badge that
// takes its colour from somewhere else stands out.
const QColor BRANCH_COLOR = QColor::fromRgbF(0.3f, 0.6f, 1.0f, 1.0f);

TEST(RefBadge, LookByKind) {
    const Palette& colors = palette();
    struct Case {
        RefKind kind;
        QColor color;  // the badge's colour
        // Opacities applied to the badge's own colour. An empty value means that part is not drawn
        // at all: the remote badge has only a border, the others only a fill.
        std::optional<float> background, border;
        int weight;
        bool tag_icon;
    } cases[] = {
        {RefKind::Current, BRANCH_COLOR, 0.2f, std::nullopt, 600, false},
        {RefKind::Local, BRANCH_COLOR, 0.12f, std::nullopt, QFont::Normal, false},
        {RefKind::Tag, colors.text_muted, 0.14f, std::nullopt, QFont::Normal, true},
        {RefKind::Remote, BRANCH_COLOR, std::nullopt, 0.35f, QFont::Normal, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        RefBadge badge{"v1.2", std::nullopt, c.kind};
        QSizeF size = ref_badge_size(badge, BRANCH_COLOR, BadgeForm::Full, 1);
        // The rectangle starts at the origin and has exactly the computed size, so the positions
        // below are distances from the badge's left edge.
        BadgeLayout layout =
            ref_badge_layout(badge, BRANCH_COLOR, BadgeForm::Full, QRectF(QPointF(0, 0), size));
        EXPECT_EQ(layout.color, c.color);
        EXPECT_EQ(layout.style.color, c.color);
        EXPECT_EQ(layout.background.has_value(), c.background.has_value());
        if (c.background) {
            EXPECT_EQ(*layout.background, with_alpha(c.color, *c.background));
        }
        EXPECT_EQ(layout.border.has_value(), c.border.has_value());
        if (c.border) {
            EXPECT_EQ(*layout.border, with_alpha(c.color, *c.border));
        }
        EXPECT_EQ(layout.style.font.weight(), c.weight);
        // The font size is held in points. At 96 dpi the factor 96 / 72 turns it into pixels, so
        // 7.875 pt is the expected 10.5 px.
        EXPECT_NEAR(layout.style.font.pointSizeF() * 96 / 72, 10.5, 1e-6);
        EXPECT_EQ(layout.name.truncation, Truncation::Middle);
        EXPECT_TRUE(layout.name.highlights.empty());
        EXPECT_FALSE(layout.sync_icon);
        EXPECT_EQ(layout.tag_icon.has_value(), c.tag_icon);
        if (c.tag_icon) {
            EXPECT_EQ(layout.tag_icon->size(), QSizeF(10, 10));
            // The padding is 5, so the label starts at 5 + 10 + 3 = 18 with an icon, and directly
            // at 5 without one.
            EXPECT_DOUBLE_EQ(layout.tag_icon->left(), 5);
            EXPECT_DOUBLE_EQ(layout.label.left(), 18);  // after the icon and a 3 px gap
        } else {
            EXPECT_DOUBLE_EQ(layout.label.left(), 5);
        }
    }
}

TEST(RefBadge, UpstreamOnTheSameCommitShowsASyncIconAndTheTooltip) {
    RefBadge badge{"main", "origin/main", RefKind::Current};
    EXPECT_EQ(ref_badge_tooltip(badge), "main is at origin/main");
    // With no upstream on the same commit the tooltip is just the name.
    EXPECT_EQ(ref_badge_tooltip(RefBadge{"v1.2", std::nullopt, RefKind::Tag}), "v1.2");
    EXPECT_EQ(ref_badge_id(badge), "ref-main");

    QSizeF size = ref_badge_size(badge, BRANCH_COLOR, BadgeForm::Full, 1);
    BadgeLayout layout = ref_badge_layout(badge, BRANCH_COLOR, BadgeForm::Full, QRectF(QPointF(0, 0), size));
    ASSERT_TRUE(layout.sync_icon);
    EXPECT_EQ(layout.sync_icon->size(), QSizeF(9, 9));
    // The icon follows the label: text, a gap of 3, the 9 px icon, then the right padding.
    EXPECT_DOUBLE_EQ(layout.sync_icon->left() - layout.label.right(), 3);
    EXPECT_NEAR(size.width() - layout.sync_icon->right(), 5, 1.0);  // the padding, and rounding up
    EXPECT_EQ(layout.sync_color, with_alpha(BRANCH_COLOR, 0.8f));

    QWidget window;
    RefBadgeView* view = ref_badge(badge, BRANCH_COLOR, BadgeForm::Full, &window);
    EXPECT_EQ(view->objectName(), "ref-main");
    EXPECT_EQ(window.findChild<RefBadgeView*>("ref-main"), view);
    // The view is not in a layout, so nothing else would give it its preferred size.
    view->resize(view->sizeHint());
    window.show();
    QPoint local(3, 3);
    // A help event sent by hand stands in for resting the mouse on the badge, so the test needs
    // neither a real pointer nor the hover delay.
    QHelpEvent hover(QEvent::ToolTip, local, view->mapToGlobal(local));
    QApplication::sendEvent(view, &hover);
    ASSERT_TRUE(shown_tooltip());
    EXPECT_EQ(shown_tooltip()->text(), "main is at origin/main");
    EXPECT_FALSE(shown_tooltip()->shortcut());
    // The tooltip is reached through free functions and not through this window, so it is hidden
    // here before a later test can find it.
    hide_tooltip();
}

TEST(RefBadge, CompactBadgesShortenLongNamesInTheMiddle) {
    const std::string name = "origin/feature/a-really-long-branch-name-for-the-history-rows";
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // Created without a parent. Adding the views to the layout makes the window their parent and
    // owner.
    RefBadgeView* compact =
        ref_badge(RefBadge{name, std::nullopt, RefKind::Remote}, BRANCH_COLOR, BadgeForm::Compact);
    RefBadgeView* full =
        ref_badge(RefBadge{name, std::nullopt, RefKind::Local}, BRANCH_COLOR, BadgeForm::Full);
    RefBadgeView* tiny =
        ref_badge(RefBadge{"v1", std::nullopt, RefKind::Local}, BRANCH_COLOR, BadgeForm::Compact);
    row->addWidget(compact);
    row->addWidget(full);
    row->addWidget(tiny);
    // The stretch takes the spare width of the 1000 px row, so the badges are not widened beyond
    // what they ask for.
    row->addStretch();
    window.resize(1000, 30);
    window.show();
    // Applies the layout at once, so that the widths read below are final without running the
    // event loop.
    row->activate();

    EXPECT_EQ(compact->sizeHint().width(), 120);
    EXPECT_EQ(compact->width(), 120);
    std::string shown = compact->shown_name();
    // The position is a byte offset. The name is plain ASCII, so the bytes before the ellipsis can
    // be compared directly with the start of the name, and the bytes after it with the end.
    std::size_t cut = shown.find(ELLIPSIS);
    ASSERT_NE(cut, std::string::npos) << shown;
    EXPECT_GT(cut, 2u);
    EXPECT_EQ(name.substr(0, cut), shown.substr(0, cut)) << "the head is kept";
    std::string tail = shown.substr(cut + ELLIPSIS.size());
    EXPECT_GT(tail.size(), 2u);
    EXPECT_EQ(name.substr(name.size() - tail.size()), tail) << "and the tail";
    // The cap of 120 less the right padding of 5: the shortened text must not run into the
    // padding.
    EXPECT_LE(compact->badge_layout().label.right(), 115.0);

    EXPECT_GT(full->width(), 120);
    EXPECT_EQ(full->shown_name(), name) << "the commit card's badge has no cap";

    EXPECT_EQ(tiny->width(), 28) << "the minimum width";
    EXPECT_EQ(tiny->shown_name(), "v1");
}

// -- what a person sees

QString output_dir() {
    // The environment variable wins, then the directory set at build time if there is one, and the
    // temporary directory comes last. The directory is created when it does not exist.
    QString dir = qEnvironmentVariable("TEST_OUTPUT_DIR");
#ifdef TAVRINE_APP_TEST_OUTPUT
    if (dir.isEmpty()) dir = QStringLiteral(TAVRINE_APP_TEST_OUTPUT);
#endif
    if (dir.isEmpty()) dir = QDir::tempPath();
    QDir().mkpath(dir);
    return dir;
}

struct SampleRow {
    std::vector<RefBadge> badges;
    TruncatedLabel label;
};

// A list drawn the way the history and file lists draw theirs: badges, then a label that takes the rest.
class SampleList : public QWidget {
public:
    std::vector<SampleRow> rows;
    // The height of one row. The ten sample rows fill 240 px, which is the height of the list and
    // of the scrollbar's viewport.
    static constexpr int ROW = 24;

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette& colors = tavrine::app::palette();
        QPainter painter(this);
        painter.fillRect(rect(), colors.background);
        LabelStyle style;
        style.font = interface_font(13);
        style.color = colors.text;
        style.line_height = 18;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The left edge moves right with each badge, by its width and a gap of 4, and ends
            // where the label may begin.
            qreal top = qreal(i) * ROW, x = 8;
            if (i % 2 == 1) painter.fillRect(QRectF(0, top, width(), ROW), with_alpha(colors.hover, 0.5f));
            for (const RefBadge& badge : rows[i].badges) {
                QColor color = badge.kind == RefKind::Current ? colors.accent : colors.lane_2;
                QSizeF size = ref_badge_size(badge, color, BadgeForm::Compact, devicePixelRatioF());
                // Centres the badge in the row, since a badge is sized by its own text and not by
                // the row.
                QRectF bounds(QPointF(x, top + (ROW - size.height()) / 2), size);
                paint_ref_badge(painter, ref_badge_layout(badge, color, BadgeForm::Compact, bounds));
                x += size.width() + 4;
            }
            // The label gets what the badges leave. In a row without badges x stays 8, so the
            // label runs from 10 to 366 in a list 380 wide and keeps clear of the scrollbar at the
            // right edge.
            paint_label(painter, QRectF(x + 2, top, width() - x - 16, ROW), rows[i].label, style);
        }
    }
};

// Marks a half-open range of offsets in the full, unshortened text: 0 to 8 covers \"Debounce\" and
// 8 to 13 covers \"1.4.0\" in \"Release 1.4.0\".
HighlightRange match(std::size_t start, std::size_t end) {
    HighlightRange range{start, end, {}};
    range.style.color = palette().accent;
    range.style.weight = 700;
    return range;
}

// Four kinds of mark for one label, in ascending order without overlap. The offsets are counted in
// the sample text that starts with \"marks:\", where 7 to 19 is \"a background\", so changing that
// text means counting again.
std::vector<HighlightRange> marked() {
    HighlightRange background{7, 19, {}};
    background.style.background = with_alpha(palette().accent, 0.3f);
    HighlightRange wavy{21, 37, {}};
    wavy.style.underline = Underline{palette().removed_text, true};
    HighlightRange struck{39, 53, {}};
    struck.style.strikethrough = true;
    HighlightRange faded{58, 64, {}};
    faded.style.fade_out = 0.6f;
    return {background, wavy, struck, faded};
}

TEST(ViewHelpersScreenshot, ListWithTruncatedHighlightedLabelsBadgesAndAScrollbar) {
    // Fonts are registered before anything is painted, because the rows are drawn in the interface
    // font.
    register_fonts();
    QWidget window;
    window.resize(380, 320);
    window.setPalette(qt_palette(palette()));
    window.setAutoFillBackground(true);
    auto* list = new SampleList;
    list->setParent(&window);
    list->setGeometry(0, 0, 380, 240);
    const RefBadge head{"main", "origin/main", RefKind::Current};
    const RefBadge tag{"v1.4.0", std::nullopt, RefKind::Tag};
    const RefBadge remote{"origin/feature/watcher-debounce-rework", std::nullopt, RefKind::Remote};
    const RefBadge local{"fix/status", std::nullopt, RefKind::Local};
    // The samples combine the three ways of shortening with highlights at the start, in the middle
    // and near the end, plus a short label that fits whole.
    list->rows = {
        {{head}, {"Debounce watcher events before the status refresh", {match(0, 8)}, Truncation::End}},
        {{tag}, {"Release 1.4.0 with the new history graph", {match(8, 13)}, Truncation::End}},
        {{remote},
         {"Rework the debounce so that bursts of events coalesce", {match(7, 15)}, Truncation::End}},
        {{local, tag},
         {"Fix the status parser for renamed files in subfolders", {match(8, 14)}, Truncation::End}},
        {{},
         {"tavrine-app/src/repo_view/sidebar/panes/changed_files/file_list_rows.cpp",
          {match(57, 61)},
          Truncation::Start}},
        {{},
         {"tavrine-core/src/diff/inline/changed_ranges_inside_lines_and_words.cpp",
          {match(13, 17), match(51, 56)},
          Truncation::Start}},
        {{},
         {"feature/a-very-long-topic-branch-name-that-overflows",
          {match(0, 7), match(40, 52)},
          Truncation::Middle}},
        {{}, {"short label", {match(0, 5)}, Truncation::End}},
        {{}, {"marks: a background, a wavy underline, struck through and faded", marked(), Truncation::End}},
        {{},
         {"a highlight across the cut is kept on the ellipsis as well as on the head",
          {match(20, 60)},
          Truncation::End}},
    };

    struct Source final : ScrollSource {
        float value = 0;
        float viewport_height() const override { return 240; }
        float max_offset() const override { return 600; }
        float offset() const override { return value; }
        void set_offset(float offset) override { value = offset; }
    };
    // The scrollbar takes ownership of the source. The raw pointer is kept so the test can move
    // the content, and it stays valid as long as the scrollbar lives.
    auto* scroll = new Source;
    auto* bar =
        new OverlayScrollbar(std::unique_ptr<ScrollSource>(scroll), std::make_shared<ScrollbarState>(), list);

    auto* tip = new Tooltip("Find a file's history", QStringLiteral("Ctrl+Shift+H"), &window);
    tip->move(8, 246);
    auto* chip = new DraggedTabView(DraggedTab{"éclair", {}, palette().lane_3}, &window);
    chip->move(220, 250);

    window.show();
    // Show and paint events are handled while the offset is still 0, so the change that follows is
    // a real movement for the scrollbar.
    QApplication::processEvents();
    // The offset is negative when the content has moved up; 150 of 600 is a quarter of the range.
    scroll->value = -150;  // the content moved: the scrollbar shows
    QImage image = window.grab().toImage();
    // Read after the grab, since the opacity is the one used in the latest painting.
    EXPECT_EQ(bar->painted_opacity(), 1);

    QString path = output_dir() + "/view_helpers.png";
    ASSERT_TRUE(image.save(path)) << to_utf8(path);
    std::printf("screenshot: %s\n", qPrintable(path));

    // The thumb is there: at the right edge, a quarter of the way down, lighter than the background.
    std::optional<ThumbGeometry> thumb = bar->thumb();
    ASSERT_TRUE(thumb);
    // The list sits at the window's origin, so the thumb's position is used as a window position
    // without conversion.
    QPoint in_thumb(380 - 5, int(thumb->top + thumb->length / 2));
    // Taken in the same column just above the thumb, where the row behind is drawn but the thumb
    // is not.
    QPoint above_thumb(380 - 5, int(thumb->top) - 4);
    EXPECT_NE(image.pixelColor(in_thumb), image.pixelColor(above_thumb));
}

}  // namespace
}  // namespace tavrine::app::ui
