/*
 * Checks when an overlay scrollbar shows, how it fades, where its thumb lies and how the mouse
 * moves it. Time is faked: a host holds a clock that moves only when told to, and records the
 * frames and wake-ups asked for, so that exact counts can be compared. The fade and the thumb
 * arithmetic are called directly first; a small window then joins a scrollbar, a fake scroll
 * source and that host, and replays the requests as repaints. One test uses real timers instead,
 * and one a real scroll area.
 */
#include "ui/scrollbar.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <vector>

namespace tavrine::app::ui {
namespace {

using namespace std::chrono_literals;

// The window's side of the fade, by hand: a clock the test moves, and the frames and wake-ups asked for.
struct FakeFrames final : FrameHost {
    Instant start = Instant{} + 1h;
    Instant time = start;
    int frames = 0;
    std::vector<std::chrono::nanoseconds> wakes;
    bool frame_pending = false;
    std::optional<Instant> wake_pending;

    Instant now() const override { return time; }
    void request_frame() override {
        ++frames;
        frame_pending = true;
    }
    void wake_after(std::chrono::nanoseconds delay) override {
        wakes.push_back(delay);
        wake_pending = time + delay;
    }
    void at(double seconds) {
        time = start +
               std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
    }
    [[nodiscard]] double seconds() const { return std::chrono::duration<double>(time - start).count(); }
};

// A hold of 0.9 s is followed by a linear fall over 0.25 s: at 1.025 s half of it has passed,
// (1.025 - 0.9) / 0.25 = 0.5, and at 1.1 s four fifths, which leaves 0.2.
TEST(ScrollbarFade, FullUntilTheHoldThenFallsOverAQuarterSecond) {
    FakeFrames host;
    ScrollbarFade fade;
    EXPECT_EQ(fade.opacity(true, 0, host), 1);  // shown at 0 s
    ASSERT_EQ(host.wakes.size(), 1u);
    EXPECT_EQ(host.wakes[0], 900ms);

    struct Step {
        double at;
        float opacity;
        int frames;  // asked for so far
    } steps[] = {
        {0.5, 1, 0},  {0.899, 1, 0},                     // shown, the one wake-up still pending
        {0.9, 1, 1},  {1.025, 0.5f, 2}, {1.1, 0.2f, 3},  // fading: a frame each time
        {1.15, 0, 3}, {5.0, 0, 3},                       // gone, and nothing more asked for
    };
    // The rows share one fade and must run in time order, since the frame counts add up: the last
    // two stay at 3 because a fully faded thumb asks for nothing.
    for (const Step& step : steps) {
        host.at(step.at);
        EXPECT_NEAR(fade.opacity(false, 0, host), step.opacity, 1e-4) << step.at;
        EXPECT_EQ(host.frames, step.frames) << step.at;
    }
    EXPECT_EQ(host.wakes.size(), 1u);
    EXPECT_FALSE(fade.last_moved);
}

TEST(ScrollbarFade, MovesOfMoreThanHalfAPixelWakeIt) {
    struct Case {
        const char* name;
        float move;
        bool shown;
    } cases[] = {
        {"0.4 px", 0.4f, false},         {"0.5 px", 0.5f, false}, {"0.6 px", 0.6f, true},
        {"back up 0.6 px", -0.6f, true}, {"a page", 300, true},
    };
    // Each case gets a fresh fade, whose first call takes 100 as the reference and stays hidden,
    // so a view opened part-way down does not flash its thumb. The limit is strict: 0.5 px leaves
    // it hidden, while 0.6 px shows it in either direction.
    for (const Case& c : cases) {
        FakeFrames host;
        ScrollbarFade fade;
        EXPECT_EQ(fade.opacity(false, 100, host), 0) << c.name << ": the first offset only records";
        host.at(0.1);
        EXPECT_EQ(fade.opacity(false, 100 + c.move, host) > 0, c.shown) << c.name;
        EXPECT_EQ(host.wakes.size(), c.shown ? 1u : 0u) << c.name;
    }
}

TEST(ScrollbarFade, AMoveWhileShownRestartsTheHoldAtTheNextWake) {
    FakeFrames host;
    ScrollbarFade fade;
    (void)fade.opacity(true, 0, host);
    host.at(0.5);
    EXPECT_EQ(fade.opacity(false, -20, host), 1);  // moved; the pending wake-up is reused
    EXPECT_EQ(host.wakes.size(), 1u);
    host.at(0.9);  // the wake-up: 0.4 s since the move, so another one for the rest
    EXPECT_EQ(fade.opacity(false, -20, host), 1);
    ASSERT_EQ(host.wakes.size(), 2u);
    // The move at 0.5 s holds until 1.4 s, and at 0.9 s that is 500 ms away. Waiting out the
    // remainder with one wake-up costs no frames, as the next check shows.
    EXPECT_EQ(host.wakes[1], 500ms);
    EXPECT_EQ(host.frames, 0);
    // 1.525 s is 0.125 s past the new end of the hold, half of the 0.25 s fade.
    host.at(1.525);
    EXPECT_NEAR(fade.opacity(false, -20, host), 0.5, 1e-4);
}

// The length is the viewport's share of the whole content, viewport * viewport / (viewport +
// max_offset), with a floor of 24 px: 100 over 900 would give 10. The top is the offset's share of
// the room left, so 150 of 300 in a 100 px viewport gives 0.5 * (100 - 25) = 37.5.
TEST(ThumbGeometry, LengthPositionAndNoOverflow) {
    struct Case {
        const char* name;
        float viewport, max_offset, offset;
        std::optional<ThumbGeometry> thumb;
    } cases[] = {
        {"the viewport's share", 300, 300, 0, ThumbGeometry{150, 0}},
        {"never under 24 px", 100, 900, 0, ThumbGeometry{24, 0}},
        {"at the bottom it touches the bottom", 300, 300, 300, ThumbGeometry{150, 150}},
        {"half way", 100, 300, 150, ThumbGeometry{25, 37.5f}},
        {"past the bottom is clamped", 300, 300, 900, ThumbGeometry{150, 150}},
        {"above the top is clamped", 300, 300, -40, ThumbGeometry{150, 0}},
        {"overflow of half a pixel", 100, 0.5f, 0, std::nullopt},
        {"no overflow", 100, 0, 0, std::nullopt},
        {"no viewport", 0, 300, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<ThumbGeometry> thumb = thumb_geometry(c.viewport, c.max_offset, c.offset);
        ASSERT_EQ(thumb.has_value(), c.thumb.has_value()) << c.name;
        if (!thumb) continue;
        EXPECT_FLOAT_EQ(thumb->length, c.thumb->length) << c.name;
        EXPECT_FLOAT_EQ(thumb->top, c.thumb->top) << c.name;
    }
    EXPECT_TRUE(thumb_geometry(100, 0.6f, 0)) << "just over half a pixel overflows";
}

// A scrolled area of 100 px over `max` px of overflow.
struct FakeSource final : ScrollSource {
    float viewport = 100, max = 300, value = 0;
    float viewport_height() const override { return viewport; }
    float max_offset() const override { return max; }
    float offset() const override { return value; }
    // Stores the value as given, so the limit of 300 seen in the drag test comes from the
    // scrollbar and not from here.
    void set_offset(float offset) override { value = offset; }
};

struct PaintLog : QObject {
    FakeFrames* host = nullptr;
    std::vector<double> times;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) times.push_back(host->seconds());
        return false;
    }
};

// A window of 20 x 100 px with the scrollbar at its right edge, painted by hand through a fake host.
struct Fixture {
    QWidget window;
    // The scrollbar is handed ownership through the unique_ptr in the constructor; this raw
    // pointer stays so that tests can move the content without going through the scrollbar.
    FakeSource* source = new FakeSource;
    std::shared_ptr<ScrollbarState> state = std::make_shared<ScrollbarState>();
    OverlayScrollbar* bar = nullptr;
    FakeFrames host;
    PaintLog paints;

    Fixture() {
        window.resize(20, 100);
        bar = new OverlayScrollbar(std::unique_ptr<ScrollSource>(source), state, &window);
        // Host and filter are in place before the window shows, so the first paint is already on
        // the fake clock and in the log.
        bar->set_frame_host(&host);
        paints.host = &host;
        bar->installEventFilter(&paints);
        window.show();
        QApplication::processEvents();
    }

    // Plays the window until `until` seconds: redraws at every frame asked for and every wake-up due.
    void run_until(double until) {
        // Steps of 4 ms from the current time; the 1e-9 keeps the last step when repeated addition
        // drifts just above the limit. A wake-up is served at the first step at or after its due
        // time, so it can come up to 4 ms late.
        for (double t = host.seconds(); t <= until + 1e-9; t += 0.004) {
            host.at(t);
            bool wake_due = host.wake_pending && *host.wake_pending <= host.time;
            if (!host.frame_pending && !wake_due) continue;
            // Both requests are cleared before the repaint, because painting may ask for the next
            // frame or wake-up, and clearing afterwards would lose it.
            host.frame_pending = false;
            if (wake_due) host.wake_pending.reset();
            bar->repaint();
        }
    }

    void mouse(QEvent::Type type, float y, Qt::MouseButton button, Qt::MouseButtons buttons,
               bool* accepted = nullptr) {
        // x = 4 is the middle of the 8 px strip. The event is sent straight to the scrollbar, so
        // it does not depend on the window finding the widget under the pointer.
        QPointF pos(4, y);
        QMouseEvent event(type, pos, bar->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(bar, &event);
        if (accepted) *accepted = event.isAccepted();
    }
};

TEST(OverlayScrollbar, AnIdleHiddenScrollbarCausesNoRepaint) {
    Fixture f;
    EXPECT_EQ(f.bar->geometry(), QRect(12, 0, 8, 100));
    std::size_t painted = f.paints.times.size();
    EXPECT_GE(painted, 1u);
    EXPECT_EQ(f.bar->painted_opacity(), 0);
    f.run_until(5);
    EXPECT_EQ(f.paints.times.size(), painted);
    EXPECT_TRUE(f.host.wakes.empty());
    EXPECT_EQ(f.host.frames, 0);
}

TEST(OverlayScrollbar, AShownScrollbarWakesOnceThenAnimatesOnlyItsFade) {
    Fixture f;
    f.paints.times.clear();
    f.source->value = 50;  // the content moves: its view redraws the scrollbar
    f.bar->repaint();
    EXPECT_EQ(f.bar->painted_opacity(), 1);
    f.run_until(3);

    std::vector<double>& t = f.paints.times;
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[0], 0);
    EXPECT_NEAR(t[1], 0.9, 0.005) << "nothing between the move and the wake-up";
    for (double time : t) EXPECT_LE(time, 1.15 + 0.02) << "no frames once gone";
    EXPECT_GE(t.size(), 10u) << "frames through the fade";
    EXPECT_EQ(f.bar->painted_opacity(), 0);
    EXPECT_EQ(f.host.wakes.size(), 1u);
}

TEST(OverlayScrollbar, TheRealTimersRedrawOnceAndNeverBeforeTheWake) {
    QWidget widget;
    widget.resize(10, 10);
    widget.show();
    QApplication::processEvents();
    int paints = 0;
    struct Counter : QObject {
        int* count;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++*count;
            return false;
        }
    } counter;
    counter.count = &paints;
    widget.installEventFilter(&counter);

    // This clock stands still until the test adds to it, while the wait below runs in real time.
    // The 40 ms that really pass are not enough: the paint comes only after the 10 ms are added
    // here.
    Instant fake = std::chrono::steady_clock::now();
    WidgetFrames frames(&widget, [&fake] { return fake; });
    frames.wake_after(5ms);
    QTest::qWait(40);
    EXPECT_EQ(paints, 0) << "the clock says the wake-up is not due yet";
    EXPECT_TRUE(frames.pending());
    fake += 10ms;
    QTRY_COMPARE_WITH_TIMEOUT(paints, 1, 2000);
    EXPECT_FALSE(frames.pending());

    frames.request_frame();
    frames.request_frame();  // one frame, however often it is asked for
    QTRY_COMPARE_WITH_TIMEOUT(paints, 2, 2000);
    QTest::qWait(40);
    EXPECT_EQ(paints, 2);
}

TEST(OverlayScrollbar, TrackClickCentresTheThumbAndTheDragKeepsTheGrip) {
    Fixture f;
    // V 100, M 300: the thumb is 25 px, at the top; the track room is 75 px.
    ASSERT_TRUE(f.bar->thumb());
    EXPECT_FLOAT_EQ(f.bar->thumb()->length, 25);

    bool accepted = false;
    // The press lands outside the thumb, so the grip becomes half its length, 12.5. The top goes
    // to 75 - 12.5 = 62.5, and 62.5 / 75 of 300 is 250.
    f.mouse(QEvent::MouseButtonPress, 75, Qt::LeftButton, Qt::LeftButton,
            &accepted);  // 50 px below the thumb
    EXPECT_TRUE(accepted);
    EXPECT_EQ(f.state->grab, 12.5f);
    std::optional<ThumbGeometry> thumb = f.bar->thumb();
    EXPECT_FLOAT_EQ(thumb->top + thumb->length / 2, 75) << "the thumb's middle under the pointer";
    EXPECT_FLOAT_EQ(f.source->value, 250);

    f.mouse(QEvent::MouseMove, 60, Qt::NoButton, Qt::LeftButton);
    thumb = f.bar->thumb();
    EXPECT_FLOAT_EQ(thumb->top + thumb->length / 2, 60) << "the grip stays";
    f.mouse(QEvent::MouseMove, 500, Qt::NoButton, Qt::LeftButton);
    EXPECT_FLOAT_EQ(f.source->value, 300) << "dragging past the end stops at the bottom";

    f.mouse(QEvent::MouseButtonRelease, 500, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(f.state->grab);

    // Caught on the thumb: it keeps the point where it was caught.
    f.source->value = 0;
    // 5 lies within the thumb's 0 to 25, so the press stores that distance as the grip and does
    // not scroll.
    f.mouse(QEvent::MouseButtonPress, 5, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(f.state->grab, 5.0f);
    EXPECT_FLOAT_EQ(f.source->value, 0);
    f.mouse(QEvent::MouseMove, 35, Qt::NoButton, Qt::LeftButton);
    EXPECT_FLOAT_EQ(f.source->value, 120);  // (35 - 5) / 75 of 300
    EXPECT_FLOAT_EQ(f.bar->thumb()->top, 30);

    // The release happened outside the window: the next move without the button ends the drag.
    f.mouse(QEvent::MouseMove, 50, Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(f.state->grab);
    // Had the move still dragged, the offset would be (50 - 5) / 75 of 300, which is 180.
    EXPECT_FLOAT_EQ(f.source->value, 120);
}

TEST(OverlayScrollbar, WithoutOverflowThereIsNoHitArea) {
    Fixture f;
    f.source->max = 0.5f;
    EXPECT_FALSE(f.bar->has_hit_area());
    bool accepted = true;
    f.mouse(QEvent::MouseButtonPress, 50, Qt::LeftButton, Qt::LeftButton, &accepted);
    EXPECT_FALSE(accepted) << "the click belongs to the content";
    EXPECT_FALSE(f.state->grab);
    EXPECT_EQ(f.source->value, 0);
    // Mouse transparency is checked after a repaint, both when the overflow goes and when it
    // returns, since the fake source sends no notice of a change.
    f.bar->repaint();
    EXPECT_TRUE(f.bar->testAttribute(Qt::WA_TransparentForMouseEvents));

    f.source->max = 300;
    f.bar->repaint();
    EXPECT_FALSE(f.bar->testAttribute(Qt::WA_TransparentForMouseEvents));
    f.mouse(QEvent::MouseButtonPress, 50, Qt::RightButton, Qt::RightButton, &accepted);
    EXPECT_FALSE(accepted) << "only the left button drags";
}

TEST(OverlayScrollbar, HoverKeepsTheStrongerThumbWithoutFading) {
    Fixture f;
    f.mouse(QEvent::MouseMove, 50, Qt::NoButton, Qt::NoButton);  // the pointer comes onto the strip
    f.bar->repaint();
    EXPECT_TRUE(f.bar->painted_hot());
    EXPECT_EQ(f.bar->painted_opacity(), 1);
    f.run_until(5);
    EXPECT_TRUE(f.bar->painted_hot());
    EXPECT_EQ(f.bar->painted_opacity(), 1);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.bar, &leave);
    f.bar->repaint();  // the redraw the leave asked for
    EXPECT_FALSE(f.bar->painted_hot());
    // It fades from the last frame it was hovered in, at most a hold and a fade later.
    f.run_until(f.host.seconds() + 1.15);
    EXPECT_EQ(f.bar->painted_opacity(), 0);
}

TEST(OverlayScrollbar, OverAScrollArea) {
    QScrollArea area;
    auto* content = new QWidget;
    content->setFixedSize(100, 1000);
    area.setWidget(content);
    area.resize(120, 200);
    auto state = std::make_shared<ScrollbarState>();
    OverlayScrollbar* bar = scrollbar(&area, state);
    area.show();
    QApplication::processEvents();

    EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QRect viewport = area.viewport()->geometry();
    // QRect::right() is left + width - 1, so 1 is added before the 8 px strip is taken off.
    EXPECT_EQ(bar->geometry(), QRect(viewport.right() + 1 - 8, viewport.top(), 8, viewport.height()));
    ScrollSource& source = bar->source();
    EXPECT_FLOAT_EQ(source.viewport_height(), float(viewport.height()));
    EXPECT_FLOAT_EQ(source.max_offset(), float(1000 - viewport.height()));

    // A click at the bottom of the track scrolls the area to its end.
    QPointF pos(4, bar->height() - 1);
    // Centred under the pointer, the thumb would run past the track's end, so it is clamped and
    // the area lands exactly on its maximum.
    QMouseEvent press(QEvent::MouseButtonPress, pos, bar->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    EXPECT_EQ(area.verticalScrollBar()->value(), area.verticalScrollBar()->maximum());
    EXPECT_FLOAT_EQ(source.offset(), source.max_offset());

    area.resize(120, 300);
    QApplication::processEvents();
    EXPECT_EQ(bar->height(), area.viewport()->height()) << "it follows the viewport";
}

}  // namespace
}  // namespace tavrine::app::ui
