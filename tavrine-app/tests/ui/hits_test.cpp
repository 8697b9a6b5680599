/*
 * Exercises the list of clickable regions that a painted view rebuilds on each frame. Regions
 * added later lie on top, and pointer events, cursor and tooltip are looked up from the top down.
 * Hover and press are remembered by region name, not by position in the list, so they outlive a
 * rebuild between press and release. Handlers write to a log, which shows who was called and in
 * what order.
 */
#include "ui/hits.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tavrine::app::ui {
namespace {

// A card with a button on it, and a menu that lies over both: the shape every dense view builds.
struct Scene {
    // The click handlers capture this, so a scene must stay at its address once build has run.
    Hits hits;
    std::vector<std::string> log;

    void build(bool button_disabled = false, bool menu = false) {
        // Clearing first makes build repeatable: a second call stands for the next frame and
        // leaves no duplicate regions.
        hits.clear();
        Hit& card = hits.add("card-1", QRectF(0, 0, 200, 100));
        card.on_click = [this] { log.push_back("click card-1"); };
        card.tooltip = "the card";
        // The card is fully set up before this add, so nothing depends on its reference staying
        // valid afterwards.
        Hit& button = hits.add("stage-file-1", QRectF(150, 10, 40, 20));
        button.cursor = Qt::PointingHandCursor;
        button.tooltip = "Stage";
        button.key_hint = "S";
        button.disabled = button_disabled;
        button.on_click = [this] { log.push_back("click stage-file-1"); };
        if (menu) {
            // The menu spans x 100 to 200 and y 0 to 60, so it covers the whole button but leaves
            // the card's left half free.
            Hit& box = hits.add("resolve-menu", QRectF(100, 0, 100, 60));
            box.opaque = true;
        }
    }
};

TEST(Hits, TheTopmostRegionTakesThePressAndClicksOnReleaseOverIt) {
    Scene s;
    s.build();
    EXPECT_TRUE(s.hits.press({160, 20}));
    EXPECT_EQ(s.hits.pressed(), "stage-file-1");
    // The release point differs from the press point but is still inside the button, which is
    // enough for a click.
    EXPECT_TRUE(s.hits.release({165, 25}));
    EXPECT_EQ(s.log, (std::vector<std::string>{"click stage-file-1"}));

    // Pressed on the button, released off it: no click anywhere.
    s.log.clear();
    s.hits.press({160, 20});
    // The point (50, 50) is on the card, which has a click handler too. It stays silent because
    // the press began on another region.
    EXPECT_FALSE(s.hits.release({50, 50}));
    EXPECT_TRUE(s.log.empty());

    // Outside every region nothing takes it.
    EXPECT_FALSE(s.hits.press({300, 300}));
    EXPECT_FALSE(s.hits.release({300, 300}));
}

TEST(Hits, HoverAndPressSurviveARebuildOfTheRegions) {
    Scene s;
    s.build();
    // The result tells whether the hovered region changed, which is what a view needs to know to
    // decide on a repaint.
    EXPECT_TRUE(s.hits.hover(QPointF(160, 20)));
    EXPECT_FALSE(s.hits.hover(QPointF(161, 21)));  // same element: no change
    s.hits.press({160, 20});
    s.build();  // the next frame
    EXPECT_EQ(s.hits.hovered(), "stage-file-1");
    EXPECT_TRUE(s.hits.shows_hover("stage-file-1"));
    EXPECT_TRUE(s.hits.release({160, 20}));
    EXPECT_EQ(s.log, (std::vector<std::string>{"click stage-file-1"}));

    // The pointer leaves the view.
    EXPECT_TRUE(s.hits.hover(std::nullopt));
    EXPECT_EQ(s.hits.hovered(), "");
}

TEST(Hits, ADisabledRegionKeepsItsTooltipButTakesNoHoverLookCursorOrClick) {
    Scene s;
    s.build(/*button_disabled=*/true);
    s.hits.hover(QPointF(160, 20));
    EXPECT_EQ(s.hits.hovered(), "stage-file-1");
    EXPECT_FALSE(s.hits.shows_hover("stage-file-1"));
    // The answer is an explicit arrow, not an empty optional, so a disabled region settles the
    // cursor instead of leaving it open.
    EXPECT_EQ(s.hits.cursor_at({160, 20}), Qt::ArrowCursor);
    const Hit* tip = s.hits.tooltip_at({160, 20});
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->tooltip, "Stage");
    EXPECT_EQ(tip->key_hint, "S");
    // Nor does the press fall through to the card under it.
    EXPECT_TRUE(s.hits.press({160, 20}));
    // The press was taken, yet the release reports false because no click came of it.
    EXPECT_FALSE(s.hits.release({160, 20}));
    EXPECT_TRUE(s.log.empty());
}

TEST(Hits, CursorAndTooltipComeFromTheTopmostRegionThatNamesOne) {
    Scene s;
    s.build();
    struct Case {
        const char* name;
        QPointF at;
        std::optional<Qt::CursorShape> cursor;
        std::string tooltip;
    } cases[] = {
        {"over the button", {160, 20}, Qt::PointingHandCursor, "Stage"},
        {"over the card alone", {50, 50}, std::nullopt, "the card"},
        {"over nothing", {250, 50}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // The card sets no cursor, so over it alone the result is nullopt, the same as over no
        // region.
        EXPECT_EQ(s.hits.cursor_at(c.at), c.cursor) << c.name;
        const Hit* tip = s.hits.tooltip_at(c.at);
        EXPECT_EQ(tip ? tip->tooltip : "", c.tooltip) << c.name;
    }
}

TEST(Hits, AnOpaqueRegionHidesWhatLiesBeneath) {
    Scene s;
    s.build(false, /*menu=*/true);
    s.hits.hover(QPointF(160, 20));
    EXPECT_EQ(s.hits.hovered(), "resolve-menu");
    EXPECT_EQ(s.hits.tooltip_at({160, 20}), nullptr);
    // The menu names no cursor either, but being opaque it ends the search with an arrow before
    // the button's hand is reached.
    EXPECT_EQ(s.hits.cursor_at({160, 20}), Qt::ArrowCursor);
    EXPECT_TRUE(s.hits.press({160, 20}));
    EXPECT_FALSE(s.hits.release({160, 20}));
    EXPECT_TRUE(s.log.empty());
    // Beside the menu the card still answers.
    s.hits.press({50, 50});
    EXPECT_TRUE(s.hits.release({50, 50}));
    EXPECT_EQ(s.log, (std::vector<std::string>{"click card-1"}));
}

TEST(Hits, APressHandlerThatDeclinesLetsThePressThroughToTheRegionBeneath) {
    Hits hits;
    std::vector<std::string> log;
    // A std::function, captured by reference, lets the handler below call build again from inside.
    std::function<void()> build = [&] {
        hits.clear();
        hits.add("diff-view", QRectF(0, 0, 100, 100)).on_press = [&](QPointF) {
            log.push_back("focus");
            return true;
        };
        // Rebuilds the regions while it runs, as a view that redraws on a press would.
        hits.add("line", QRectF(0, 0, 100, 20)).on_press = [&](QPointF) {
            log.push_back("line");
            // This clears the regions while one of their handlers is still running, so after the
            // call press cannot count on the old region or its place in the list.
            build();
            return false;
        };
    };
    build();
    EXPECT_TRUE(hits.press({10, 10}));
    EXPECT_EQ(log, (std::vector<std::string>{"line", "focus"}));
    // The press belongs to the region whose handler returned true, not to the topmost one that
    // declined.
    EXPECT_EQ(hits.pressed(), "diff-view");
}

}  // namespace
}  // namespace tavrine::app::ui
