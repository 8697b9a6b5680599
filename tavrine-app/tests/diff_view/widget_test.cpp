/*
 * Drives a diff widget in a window of its own and checks its frames, pixels, scrolling, raised
 * events and conflict menu. The fixtures commit files to a temporary repository; a test loads the
 * head commit into a screen's view, then either steps frames by hand or lets real Qt events reach
 * the widget. Settings are chosen before a screen is built, and the theme is applied before the
 * frame it should colour. Events and menu closings are checked after the Qt event loop has run,
 * since a paint does not deliver them itself.
 */
#include "diff_view/diff_widget.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include "diff_view/resolve_menu.h"
#include "diff_view_test_support.h"
#include "services/theme.h"

#include "diff_widget_screen.h"

namespace tavrine::app::test {
namespace {

using namespace std::chrono_literals;
using diff_view::DiffFrame;
using diff_view::LineSlot;
using diff_view::NO_LINE;

// Source-over blending per channel, with the lower colour taken as opaque: a red of 46 at alpha
// 0.122 over 22 gives 46 * 0.122 + 22 * 0.878 = 24.9. The result carries no alpha, so it compares
// directly with a grabbed pixel.
QColor over(const QColor& top, const QColor& under) {
    const double a = top.alphaF();
    auto mix = [&](double t, double u) { return t * a + u * (1 - a); };
    return QColor::fromRgbF(float(mix(top.redF(), under.redF())), float(mix(top.greenF(), under.greenF())),
                            float(mix(top.blueF(), under.blueF())));
}

// Allows each channel to be off by 2, because blending in floating point here and in the painter
// may round differently. Alpha is not compared.
void expect_near(const QColor& got, const QColor& want, const char* what) {
    EXPECT_LE(std::abs(got.red() - want.red()), 2)
        << what << " got " << got.name().toStdString() << " want " << want.name().toStdString();
    EXPECT_LE(std::abs(got.green() - want.green()), 2) << what;
    EXPECT_LE(std::abs(got.blue() - want.blue()), 2) << what;
}

// The folder is made first because QImage::save does not create missing directories. A picture
// that cannot be written fails the test, and a second one of the same name replaces the first.
void save(const QImage& image, const std::string& name) {
    QDir().mkpath(TAVRINE_APP_TEST_OUTPUT);
    EXPECT_TRUE(
        image.save(QString::fromStdString(std::string(TAVRINE_APP_TEST_OUTPUT) + "/" + name + ".png")));
}

// A diff view with its widget filling it, in a window of its own, recording what it raises.
struct Screen : DiffScreen {
    // Time stands still until a test adds to it, which makes animation steps repeatable.
    ui::Instant now = ui::Instant{} + 1h;

    explicit Screen(QSize size = {800, 600}) : DiffScreen(size) {
        // The clock captures this, so a Screen has to stay at its address for as long as its
        // widget may ask for the time.
        widget->set_clock([this] { return now; });
    }
};

// One file with a changed line (a removed and an added row) and an added line below it.
struct ChangedFile : ::testing::Test {
    TempRepo repo;
    ChangedFile() {
        use_settings();
        repo.commit_file("src/app.c", numbered(40), "base");
        std::string text = numbered(40, 10);
        text.insert(text.find("line 20\n"), "inserted line\n");
        repo.write("src/app.c", text);
        // The -a flag picks up tracked files alone, which is enough because the base commit
        // already added this one.
        repo.git({"commit", "-qam", "change"});
    }
    // The palette is global and the screenshot test ends on the light theme, so it is put back for
    // the tests that run afterwards in the same process.
    ~ChangedFile() override { ACTIVE_PALETTE = DARK_PALETTE; }
};

// Returns the first slot of that kind in file 0, or null. Side 2 is a unified row; in the split
// layout 0 is the new half and 1 the old. NO_LINE has to be ruled out before the line is used as
// an index. The pointer leads into the frame's own list, so it should not be kept past the next
// frame.
const LineSlot* slot_of(const Screen& s, const DiffFrame& frame, LineKind kind, uint8_t side = 2) {
    const auto& file = file_of(*s.view->shown_model(), 0);
    for (const LineSlot& slot : frame.lines)
        if (slot.side == side && slot.line != NO_LINE && file.lines[slot.line].kind == kind) return &slot;
    return nullptr;
}

TEST_F(ChangedFile, ScreenshotsPaintRowsStripsAndTheDividerInThePalettesColours) {
    struct Case {
        const char* name;
        Layout layout;
        Theme theme;
    } cases[] = {
        {"diff_unified_dark", Layout::Unified, Theme::Dark},
        {"diff_split_dark", Layout::Split, Theme::Dark},
        {"diff_unified_light", Layout::Unified, Theme::Light},
        {"diff_split_light", Layout::Split, Theme::Light},
    };
    for (const Case& c : cases) {
        use_settings(c.layout);
        Screen s;
        apply_theme(&s.window, c.theme, SystemAppearance::Dark);
        const Palette& p = app::palette();
        s.view->set_diff(load_head(repo), {}, false);
        QImage image = s.frame();
        save(image, c.name);
        const DiffFrame& frame = s.widget->last_frame();
        const uint8_t new_side = c.layout == Layout::Split ? 0 : 2;
        const LineSlot* added = slot_of(s, frame, LineKind::Added, new_side);
        ASSERT_TRUE(added) << c.name;
        // Four pixels in from the right edge, where the short text of the row does not reach and
        // the plain background shows.
        const QPoint in_added(int(added->rect.right()) - 4, int(added->rect.center().y()));
        expect_near(image.pixelColor(in_added), over(p.added_background, p.background), c.name);
        // Fixed numbers check the palette itself, which the blend above could not: it would follow
        // a wrong palette colour. Green, for example, is 160 * 0.122 + 24 * 0.878 = 40.6, or 0x29.
        if (c.theme == Theme::Dark) {
            // #2EA043 at 0.122 over #16181D.
            expect_near(image.pixelColor(in_added), QColor(0x19, 0x29, 0x22), c.name);
        }
        ASSERT_FALSE(frame.hunk_strips.empty()) << c.name;
        const QRectF strip = frame.hunk_strips.front();
        expect_near(image.pixelColor(int(strip.right()) - 4, int(strip.center().y())),
                    over(p.diff_highlight_faint, p.background), c.name);
        // Line numbers are right-aligned: "9" and "11" end in the same column.
        auto number_right = [&](uint32_t old_no) {
            // Finds the rightmost painted pixel of an old line number by comparing each pixel with
            // the one at x = 1 in the same pixel row, which counts as background. The scan stops
            // after three digits: with 7 px characters, at 8 + 21 + 2 = 31. It gives -1 if nothing
            // was painted and -2 if the line is not in the frame.
            const auto& file = file_of(*s.view->shown_model(), 0);
            for (const LineSlot& slot : frame.lines) {
                // Side 0 is the new half of a split row, so the old number is looked for on the
                // other sides.
                if (slot.side == 0 || slot.line == NO_LINE || file.old_no(slot.line) != old_no) continue;
                const int y0 = int(slot.rect.top()), y1 = int(slot.rect.bottom());
                const int column_end = int(8 + 3 * frame.metrics.char_width) + 2;
                int right = -1;
                for (int y = y0; y < y1; ++y)
                    for (int x = 0; x < column_end; ++x)
                        if (image.pixelColor(x, y) != image.pixelColor(1, y)) right = std::max(right, x);
                return right;
            }
            return -2;
        };
        // Needed before the comparison below, which would also pass if both numbers were missing
        // and gave the same negative value.
        EXPECT_GT(number_right(9), 0) << c.name;
        EXPECT_NEAR(number_right(9), number_right(11), 1) << c.name;
        if (c.layout == Layout::Split) {
            // For this window the divider is at 394.
            EXPECT_EQ(frame.divider_x, std::floor((800 - 12) / 2.0f)) << c.name;
            const int mid = int(added->rect.center().y());
            expect_near(image.pixelColor(int(frame.divider_x), mid), p.border, c.name);
            EXPECT_NE(image.pixelColor(int(frame.divider_x) - 1, mid), p.border) << c.name;  // 1 px wide
            EXPECT_NE(image.pixelColor(int(frame.divider_x) + 1, mid), p.border) << c.name;
            // The inserted line has no old side: that half is shaded.
            auto empty = std::find_if(frame.lines.begin(), frame.lines.end(),
                                      [](const LineSlot& l) { return l.line == NO_LINE; });
            // The changed line fills both halves of its row, so the first slot without a line
            // belongs to the inserted one.
            ASSERT_NE(empty, frame.lines.end()) << c.name;
            EXPECT_EQ(empty->side, 1) << c.name;
            expect_near(image.pixelColor(int(empty->rect.center().x()), int(empty->rect.center().y())),
                        over(p.shadow, p.background), c.name);
        }
    }
}

TEST_F(ChangedFile, EventsOfAFrameArriveAfterItOnceEach) {
    Screen s;
    s.view->set_diff(load_head(repo), {}, false);
    // Delivers and drops whatever loading the diff raised, so that what follows comes from the
    // frame alone.
    QApplication::processEvents();
    s.events.clear();
    (void)s.step();
    EXPECT_TRUE(s.events.empty());  // never into the owner during the paint
    QApplication::processEvents();
    auto current = s.taken<diff_event::CurrentFileChanged>();
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0].index, 0u);
    s.events.clear();
    (void)s.step();
    QApplication::processEvents();
    EXPECT_TRUE(s.events.empty());  // nothing changed, nothing raised
}

TEST_F(ChangedFile, TheViewsRedrawsRepaintTheWidgetAndAnIdleViewPaintsNothing) {
    Screen s;
    s.view->set_diff(load_head(repo), {}, false);
    s.window.show();
    // A window that is not exposed gets no paint events, so the count would mean nothing before
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.window));
    QApplication::processEvents();
    const uint64_t settled = s.widget->paints();
    ASSERT_GT(settled, 0u);
    QTest::qWait(50);
    EXPECT_EQ(s.widget->paints(), settled);  // no frame without a reason
    s.view->request_redraw();
    QTRY_VERIFY(s.widget->paints() > settled);
}

TEST_F(ChangedFile, OnlyTheRowsThatMeetTheViewportAreLaidOut) {
    Screen s(QSize(800, 100));
    s.view->set_diff(load_head(repo), {}, false);
    const DiffFrame& frame = s.step();
    const auto& rows = *s.view->rows();
    for (const LineSlot& slot : frame.lines) {
        // The view is not scrolled, so row positions are also viewport positions. A row meets the
        // viewport if it starts above 100 and ends, where the next row starts, below 0.
        EXPECT_LT(rows.top(slot.row), 100);
        EXPECT_GT(rows.top(slot.row + 1), 0);
    }
    EXPECT_FALSE(frame.lines.empty());
    EXPECT_LT(frame.lines.size(), 6u);
    // A short diff in a tall window: no bar, no markers.
    Screen tall(QSize(800, 4000));
    tall.view->set_diff(load_head(repo), {}, false);
    EXPECT_FALSE(tall.step().bar);
    EXPECT_TRUE(tall.widget->last_frame().markers.empty());
    // A short window: the bar and one marker per bucket the diff has.
    const DiffFrame& small = s.step();
    ASSERT_TRUE(small.bar);
    EXPECT_FALSE(small.markers.empty());
}

// The first commit gives the head commit a parent, so that the head diff holds long.txt alone. Its
// 400 rows are far taller than the 600 px window, which leaves room to scroll.
struct LongFile : ::testing::Test {
    TempRepo repo;
    LongFile() {
        use_settings();
        repo.commit_file("README", "base\n", "base");
        repo.commit_file("long.txt", numbered(400), "add");  // 400 added rows
    }
    std::shared_ptr<const model::DiffModel> model() { return load_head(repo); }
};

TEST_F(LongFile, TheAnimationLandsOnItsTargetWithTheInjectedClock) {
    Screen s;
    s.view->set_diff(model(), {}, false);
    (void)s.step();
    // The target must lie within the scroll range, or the exact landing checked at the end could
    // not happen.
    ASSERT_GT(s.view->max_offset(), 1000);
    s.view->scroll_to(1000);
    (void)s.step();  // the first frame after a pause steps 1/120 s
    // The remaining distance decays exponentially: after 1/120 s a factor of exp(-0.386) = 0.68 is
    // left, so the offset is about 320.
    EXPECT_NEAR(s.view->scroll_offset(), 1000 * (1 - std::exp(-46.3 / 120)), 0.01);
    EXPECT_TRUE(s.widget->frames().pending());
    int frames = 1;
    // The cap turns an animation that never settles into a failure instead of a hang.
    while (s.view->animating() && frames < 100) {
        s.now += 16ms;
        (void)s.step();
        ++frames;
    }
    EXPECT_FALSE(s.view->animating());
    EXPECT_EQ(s.view->scroll_offset(), 1000);
    EXPECT_LT(frames, 20);
}

TEST_F(LongFile, DraggingASelectionPastTheEdgeScrollsByTheDistance) {
    Screen s;
    s.view->set_diff(model(), {}, false);
    (void)s.step();
    // Starting at 500 leaves room both ways: the cases take the offset to 580, 582, 502 and 502,
    // never near an end that would cut a move short. The clock does not advance, so each move
    // belongs to one frame.
    s.view->jump_to(500);
    s.view->selection = DiffSelection{};
    s.view->drag.state = SelectionDrag::State::Dragging;
    struct Case {
        float pointer_y, moved;
    } cases[] = {{600 + 300, 80}, {600 + 3, 2}, {-300, -80}, {300, 0}};
    for (const Case& c : cases) {
        const float before = s.view->scroll_offset();
        s.widget->set_pointer(QPointF(400, c.pointer_y));
        (void)s.step();
        EXPECT_EQ(s.view->scroll_offset() - before, c.moved) << c.pointer_y;
    }
}

TEST_F(LongFile, TheThumbFollowsTheOffsetAndEndsWithTheTrack) {
    Screen s;
    s.view->set_diff(model(), {}, false);
    (void)s.step();
    s.view->jump_to(s.view->max_offset());
    const DiffFrame& frame = s.step();
    ASSERT_TRUE(frame.bar);
    EXPECT_NEAR(frame.bar->thumb.bottom(), 600, 0.01);
    // Dragging the thumb back to the top scrolls there.
    QPoint grab = frame.bar->thumb.center().toPoint();
    QTest::mousePress(s.widget->viewport(), Qt::LeftButton, {}, grab);
    // The pointer goes far above the track, so the offset also has to stop at 0 instead of turning
    // negative.
    QTest::mouseMove(s.widget->viewport(), QPoint(grab.x(), grab.y() - 2000));
    QTest::mouseRelease(s.widget->viewport(), Qt::LeftButton, {}, QPoint(grab.x(), 0));
    EXPECT_EQ(s.view->scroll_offset(), 0);
}

TEST(DiffWidgetRoot, NothingLoadedShowsTheEmptyTextCentredAndFaint) {
    use_settings();
    Screen s;
    s.view->set_empty_message("No changes");
    QImage image = s.frame();
    save(image, "diff_empty");
    EXPECT_TRUE(s.widget->last_frame().empty);
    const Palette& p = app::palette();
    // Text in the faint colour around the centre, and nowhere near the corners.
    int faint = 0;
    // The area is 120 by 40 pixels around the centre (400, 300). Smoothed glyph edges have blended
    // colours, so one exact match is enough.
    for (int y = 280; y < 320; ++y)
        for (int x = 340; x < 460; ++x) faint += image.pixelColor(x, y) == p.text_faint;
    EXPECT_GT(faint, 0);
    EXPECT_EQ(image.pixelColor(5, 5), p.background);
    // Comments on files outside the diff: the element, not the empty text.
    model::LocatedComment orphan;
    orphan.comment.id = "c1";
    orphan.comment.file = "gone.c";
    s.view->set_diff(std::make_shared<model::DiffModel>(), {orphan}, false);
    s.view->show_unplaced_comments = true;
    (void)s.frame();
    EXPECT_FALSE(s.widget->last_frame().empty);
}

TEST_F(ChangedFile, APressFocusesTheView) {
    Screen s;
    s.view->set_diff(load_head(repo), {}, false);
    s.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.window));
    s.window.activateWindow();
    // hasFocus is true only in the active window, so the window is activated first. Focus is then
    // cleared, so that focus gained on showing cannot pass for the effect of the click.
    QApplication::setActiveWindow(&s.window);
    (void)s.step();
    s.view->clearFocus();
    QTest::mouseClick(s.widget->viewport(), Qt::LeftButton, {}, QPoint(300, 300));
    EXPECT_TRUE(s.view->hasFocus());
}

// -- the resolve menu

struct Conflict : ChangedFile {
    std::unique_ptr<Screen> s;
    std::vector<StagingOp> confirmed;
    QWidget* target = nullptr;
    int target_presses = 0;

    // Builds the screen and opens the menu on a file already marked as conflicted; the mark comes
    // first because the menu closes once its file is no longer conflicted. Discards are recorded
    // here in place of a question to the user, so a test can see that one was asked for.
    void open(QPoint at) {
        s = std::make_unique<Screen>(QSize(1000, 700));
        s->view->set_diff(load_head(repo), {}, false);
        s->view->set_conflicted(std::make_shared<const PathSet>(PathSet{"src/app.c"}));
        s->view->set_keep_labels("Keep our version", "Keep their version");
        s->widget->confirm_discard = [this](StagingOp op) {
            EXPECT_EQ(s->widget->resolve_menu(), nullptr);  // closed before the question is asked
            confirmed.push_back(std::move(op));
        };
        s->window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&s->window));
        s->widget->open_resolve_menu("src/app.c", at);
    }
    ResolveMenu* menu() { return s->widget->resolve_menu(); }
    // Needs an open menu, as the item's place is read from it. The event loop runs afterwards so
    // that the closing and the raised events have arrived when the caller checks them.
    void click(const char* id) {
        QTest::mouseClick(menu(), Qt::LeftButton, {}, menu()->item_rect(id).center().toPoint());
        QApplication::processEvents();
    }
};

TEST_F(Conflict, TheMenuOpensLeftOfAndBelowThePointer) {
    open(QPoint(400, 200));
    ASSERT_TRUE(menu());
    QImage picture = s->window.grab().toImage();
    save(picture, "resolve_menu");
    // QRect::right() is the last pixel inside, hence the + 1. The menu ends 24 px right of the
    // pointer and starts 16 px below it.
    EXPECT_EQ(menu()->geometry().right() + 1, 424);
    EXPECT_EQ(menu()->geometry().top(), 216);
    EXPECT_GE(menu()->width(), 220);
    s->widget->close_resolve_menu();
    s->widget->open_resolve_menu("src/app.c", QPoint(100, 200));
    // With the pointer at 100 the right edge would be at 124, and a menu at least 220 wide would
    // start at -96 or further left, so it is held at the window's edge.
    EXPECT_EQ(menu()->geometry().left(), 0);
}

TEST_F(Conflict, ChoosingASideRaisesTheRequestAndRestoringAsksFirst) {
    open(QPoint(400, 200));
    click("resolve-theirs");
    EXPECT_EQ(menu(), nullptr);
    auto staged = s->taken<diff_event::StagingRequested>();
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].op, StagingOp(staging_op::TakeSide{"src/app.c", ConflictSide::Theirs}));

    s->widget->open_resolve_menu("src/app.c", QPoint(400, 200));
    click("resolve-redo");
    EXPECT_EQ(menu(), nullptr);
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed[0], StagingOp(staging_op::RedoConflict{"src/app.c"}));
    // Still the one request from the first choice, as the events were not cleared in between.
    EXPECT_EQ(s->taken<diff_event::StagingRequested>().size(), 1u);  // nothing ran without the answer
}

TEST_F(Conflict, WhileBusyTheItemsIgnoreClicksAndTheMenuStays) {
    open(QPoint(400, 200));
    s->view->staging_pending = true;
    menu()->update();
    click("resolve-ours");
    ASSERT_NE(menu(), nullptr);
    EXPECT_TRUE(s->taken<diff_event::StagingRequested>().empty());
    EXPECT_FALSE(menu()->hits().shows_hover("resolve-ours"));
    // The same click now works on the same menu, which shows that the pending flag stopped it
    // before and not a missed position.
    s->view->staging_pending = false;
    click("resolve-ours");
    EXPECT_EQ(s->taken<diff_event::StagingRequested>().size(), 1u);
}

TEST_F(Conflict, APressOutsideClosesItAndStillReachesWhatItHit) {
    open(QPoint(400, 200));
    struct Counter : QWidget {
        int* presses;
        Counter(QWidget* parent, int* p) : QWidget(parent), presses(p) {}
        void mousePressEvent(QMouseEvent*) override { ++*presses; }
    };
    auto* counter = new Counter(&s->window, &target_presses);
    // Well clear of the menu, whose right edge is at 424, so the press counts as outside.
    counter->setGeometry(900, 600, 50, 50);
    counter->show();
    counter->raise();
    menu()->raise();
    QTest::mousePress(counter, Qt::LeftButton, {}, QPoint(10, 10));
    QApplication::processEvents();
    EXPECT_EQ(menu(), nullptr);
    EXPECT_EQ(target_presses, 1);
    // The view forgets the path together with the menu.
    EXPECT_EQ(s->view->resolve_path(), std::nullopt);
}

TEST_F(Conflict, TheMenuClosesWhenItsFileIsNoLongerConflicted) {
    open(QPoint(400, 200));
    s->view->set_conflicted(std::make_shared<const PathSet>(PathSet{"other.c"}));
    (void)s->step();
    QApplication::processEvents();
    EXPECT_EQ(menu(), nullptr);
}

}  // namespace
}  // namespace tavrine::app::test
