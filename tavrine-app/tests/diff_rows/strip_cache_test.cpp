#include "diff_rows/strip_cache.h"

#include <QImage>
#include <QPainter>

#include "diff_rows/line_builder.h"
#include "diff_view/diff_widget.h"
#include "diff_view_test_support.h"
#include "services/fonts.h"
#include "services/theme.h"

#include "diff_widget_screen.h"

namespace tavrine::app::test {
namespace {

// Code-like text of `length` characters, different on every line.
std::string long_text(int line, std::size_t length) {
    std::string text;
    for (int i = 0; text.size() < length; ++i)
        text += "value_" + std::to_string(line) + "_" + std::to_string(i) + " = compute(" +
                std::to_string(i) + ", \"text\"); ";
    text.resize(length);
    return text;
}

// A file of long lines: changed ones (their changed words at the start and in the middle), some behind
// tabs and spaces, short ones between them, and a last long line without a newline.
struct LongLines : ::testing::Test {
    TempRepo repo;
    LongLines() {
        std::string before, after;
        for (int i = 0; i < 40; ++i) {
            std::string line = i % 5 == 4 ? "short " + std::to_string(i) : long_text(i, 2600);
            if (i % 7 == 3) line = "\t  " + line;
            before += line + "\n";
            if (i % 6 == 1 && line.size() > 2000) {
                line.replace(10, 4, "CHANGED");
                line.replace(1500, 3, "MIDDLE");
            }
            after += line + "\n";
            if (i == 20) after += long_text(99, 3000) + "\n";
        }
        before += long_text(100, 2000);
        after += long_text(100, 2000) + "x";
        repo.commit_file("wide.txt", before, "base");
        repo.write("wide.txt", after);
        repo.git({"commit", "-qam", "change"});
    }
    ~LongLines() override { ACTIVE_PALETTE = DARK_PALETTE; }
};

void show_whitespace(Layout layout) {
    use_settings(layout);
    Settings settings = Global<Settings>::get();
    settings.show_whitespace = ShowWhitespace::All;
    Global<Settings>::set(settings);
}

// The same diff on two screens, one drawing wide lines from painted strips and one drawing them
// directly, shown frame after frame at the same places.
struct Pair {
    DiffScreen cached, direct;
    explicit Pair(const std::shared_ptr<const model::DiffModel>& model) {
        direct.widget->set_strip_cache(false);
        cached.view->set_diff(model, {}, false);
        direct.view->set_diff(model, {}, false);
    }
    void scroll(float x, float y) {
        for (DiffScreen* s : {&cached, &direct}) {
            s->view->jump_to(y);
            s->view->set_scroll_x(x);
        }
    }
    void select(const std::optional<DiffSelection>& selection) {
        cached.view->selection = selection;
        direct.view->selection = selection;
    }
};

// Whether two frames hold the same pixels; where they don't, how many differ and the first of them.
::testing::AssertionResult same_pixels(const QImage& got, const QImage& want) {
    if (got == want) return ::testing::AssertionSuccess();
    if (got.size() != want.size() || got.format() != want.format())
        return ::testing::AssertionFailure()
               << "sizes " << got.width() << "x" << got.height() << " and " << want.width() << "x"
               << want.height() << ", formats " << int(got.format()) << " and " << int(want.format());
    std::size_t differ = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if (got.pixel(x, y) != want.pixel(x, y) && differ++ == 0) first = QPoint(x, y);
    auto failure = ::testing::AssertionFailure() << differ << " pixels differ";
    if (differ > 0)
        failure << ", the first at " << first.x() << ", " << first.y() << ": " << std::hex << got.pixel(first)
                << " instead of " << want.pixel(first);
    return failure;
}

// The screen's frame painted on an image of two pixels a point, as on a dense screen.
QImage dense(DiffScreen& s) {
    QImage image(s.widget->viewport()->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::black);
    QPainter painter(&image);
    s.widget->viewport()->render(&painter);
    return image;
}

// The pair's frames alike, on its screens and painted on a dense screen's image.
::testing::AssertionResult frames_alike(Pair& pair) {
    const QImage want = pair.direct.frame();
    return same_pixels(pair.cached.frame(), want);
}
::testing::AssertionResult dense_alike(Pair& pair) {
    const QImage want = dense(pair.direct);
    return same_pixels(dense(pair.cached), want);
}

// Scrolled sideways back and forth, by whole and by fractions of pixels, down by a fraction of a row, past
// the ends of the lines, with changed words in view, whitespace marks, a selection over long lines, both
// layouts and both palettes (switched on the same screens): every frame drawn from strips, many of them
// made in earlier frames, is exactly the frame drawn directly.
TEST_F(LongLines, FramesFromPaintedStripsAreExactlyTheDirectlyDrawnFrames) {
    struct Place {
        float x, y;
    };
    const Place places[] = {{0, 0},       {40, 0},      {80, 0},      {120, 0},     {7.25f, 0},
                            {47.25f, 0},  {1400, 0},    {1440, 0},    {11500, 0},   {11540, 0},
                            {11580, 0},   {1440, 0},    {40, 0},      {40, 10.5},   {40, 100},
                            {11560, 100}, {19000, 100}, {25000, 100}, {1000.5, 60}, {1040.5, 60}};
    for (Layout layout : {Layout::Unified, Layout::Split}) {
        show_whitespace(layout);
        Pair pair(load_head(repo));
        for (Theme theme : {Theme::Dark, Theme::Light, Theme::Dark}) {
            apply_theme(&pair.cached.window, theme, SystemAppearance::Dark);
            for (bool selected : {false, true}) {
                const auto& file = file_of(*pair.cached.view->shown_model(), 0);
                const uint8_t side = layout == Layout::Split ? 0 : 2;
                if (selected)
                    pair.select(DiffSelection::between({0, 2, 700}, {0, uint32_t(file.lines.size() / 3), 50},
                                                       side, false));
                else
                    pair.select(std::nullopt);
                for (const Place& at : places) {
                    pair.scroll(at.x, at.y);
                    SCOPED_TRACE(::testing::Message()
                                 << "layout " << int(layout) << " theme " << int(theme) << " selected "
                                 << selected << " at " << at.x << ", " << at.y);
                    ASSERT_TRUE(frames_alike(pair));
                }
            }
        }
        // Painted on a dense screen's image, from tiles of its own density.
        pair.select(std::nullopt);
        const uint64_t painted = pair.cached.widget->strip_cache()->painted();
        for (const Place& at : places) {
            pair.scroll(at.x, at.y);
            SCOPED_TRACE(::testing::Message()
                         << "dense, layout " << int(layout) << " at " << at.x << ", " << at.y);
            ASSERT_TRUE(dense_alike(pair));
        }
        const diff_view::StripCache& strips = *pair.cached.widget->strip_cache();
        EXPECT_GT(strips.painted(), painted) << int(layout);
        // Both kinds of frame were compared: tiles made in earlier frames and tiles made for this one.
        EXPECT_GT(strips.found(), 0u) << int(layout);
        EXPECT_GT(strips.painted(), 0u) << int(layout);
        EXPECT_EQ(pair.direct.widget->strip_cache(), nullptr);
    }
}

// A file whose short lines come again and again: braces, blank lines, a statement behind a tab and the
// same text behind spaces (alike but for their whitespace marks), a hidden character, a changed line
// repeated with its changed word, conflict markers added between them, removed lines, and a last brace
// without a newline.
struct RepeatedLines : ::testing::Test {
    TempRepo repo;
    RepeatedLines() {
        const char* common[] = {"}", "\treturn 0;",       "    return 0;", "x = 1;\x01 // hidden",
                                "",  "  if (done) break;"};
        std::string before, after;
        for (int i = 0; i < 90; ++i) {
            const std::string line = common[i % std::size(common)];
            before += line + "\n";
            after += line + "\n";
            if (i % 10 == 3) {
                before += "value = 1;\n";
                after += "value = 2;\n";
            }
            if (i % 10 == 7) after += "=======\n";
            if (i % 15 == 9) before += "gone();\n";
        }
        repo.commit_file("src/repeat.c", before + "}", "base");
        repo.write("src/repeat.c", after + "}");
        repo.git({"commit", "-qam", "change"});
    }
    ~RepeatedLines() override { ACTIVE_PALETTE = DARK_PALETTE; }
};

// Scrolled over and back by whole rows, fractions of a row and sideways, with whitespace marks, conflict
// tints and a selection, in both layouts and every theme: every frame whose short lines are copied from
// tiles shared by lines of the same content is exactly the frame drawn directly.
TEST_F(RepeatedLines, FramesFromSharedTilesAreExactlyTheDirectlyDrawnFrames) {
    struct Place {
        float x, y;
    };
    const Place places[] = {{0, 0},   {0, 0},      {0, 60},  {0, 400}, {0, 60},   {0, 60.5f},
                            {3, 400}, {2.5f, 400}, {0, 900}, {0, 400}, {0, 1700}, {0, 2600}};
    for (Layout layout : {Layout::Unified, Layout::Split}) {
        show_whitespace(layout);
        Pair pair(load_head(repo));
        for (DiffScreen* s : {&pair.cached, &pair.direct})
            s->view->set_conflicted(std::make_shared<const PathSet>(PathSet{"src/repeat.c"}));
        for (Theme theme : {Theme::Dark, Theme::Light, Theme::HighContrast}) {
            apply_theme(&pair.cached.window, theme, SystemAppearance::Dark);
            for (bool selected : {false, true}) {
                const uint8_t side = layout == Layout::Split ? 0 : 2;
                if (selected)
                    pair.select(DiffSelection::between({0, 20, 1}, {0, 24, 3}, side, false));
                else
                    pair.select(std::nullopt);
                for (const Place& at : places) {
                    pair.scroll(at.x, std::min(at.y, pair.cached.view->max_offset()));
                    SCOPED_TRACE(::testing::Message()
                                 << "layout " << int(layout) << " theme " << int(theme) << " selected "
                                 << selected << " at " << at.x << ", " << at.y);
                    ASSERT_TRUE(frames_alike(pair));
                }
            }
        }
        // Painted on an image of two pixels a point, as on a dense screen, from tiles of that density.
        const uint64_t painted = pair.cached.widget->strip_cache()->painted();
        for (const Place& at : places) {
            pair.scroll(at.x, std::min(at.y, pair.cached.view->max_offset()));
            SCOPED_TRACE(::testing::Message()
                         << "dense, layout " << int(layout) << " at " << at.x << ", " << at.y);
            ASSERT_TRUE(dense_alike(pair));
        }
        const diff_view::StripCache& strips = *pair.cached.widget->strip_cache();
        EXPECT_GT(strips.painted(), painted) << int(layout);
        EXPECT_GT(strips.found(), 0u) << int(layout);
    }
}

// A line of 3,000 characters placed on the font's grid, 700 px of it seen, as the layout makes it.
struct WideLine {
    diff_view::TextMetrics metrics = diff_view::text_metrics(13, ui::font_shaper());
    std::shared_ptr<const diff_view::GutterGlyphs> glyphs =
        diff_view::build_gutter_glyphs(palettes()[0], 0, 13, ui::font_shaper());
    diff_view::LineColors colors = diff_view::line_colors(palettes()[0]);
    diff_view::LinePaint line;
    QImage image{800, 40, QImage::Format_ARGB32_Premultiplied};
    WideLine() {
        ui::TextRun run;
        run.length = 3000;
        run.font = diff_view::mono_font_at(13);
        run.color = Qt::white;
        line.text = std::make_shared<const ui::ShapedLine>(
            ui::font_shaper().shape(std::string(3000, 'a'), std::span(&run, 1), std::nullopt));
        line.text_key.line = 7;
        line.width = 800;
        line.text_left = 100;
        line.text_x = 100;
    }
    std::optional<diff_view::StripCache::Plan> plan(diff_view::StripCache& cache) {
        QPainter painter(&image);
        return cache.plan(painter, line, *glyphs, metrics, colors);
    }
};

TEST(StripCache, StaysWithinItsBytesShowsWhatItKeptAndLetsAllGoOnAnotherContext) {
    ASSERT_TRUE(register_fonts().contains(MONO_FAMILY));
    WideLine w;
    const std::size_t tile_bytes = std::size_t(diff_view::StripCache::TILE_WIDTH) * 20 * 4;
    diff_view::StripCache cache(10 * tile_bytes);
    for (int i = 0; i < 20; ++i) {  // a frame at each place
        cache.begin_frame({.palette_index = 0});
        w.line.text_x = 100 - 600.f * float(i);
        ASSERT_TRUE(w.plan(cache)) << i;
        EXPECT_LE(cache.bytes(), 10 * tile_bytes) << i;
    }
    EXPECT_LE(cache.size(), 10u);
    // Within one frame, lines beyond half of what the cache holds are drawn directly.
    bool direct = false;
    for (int i = 0; i < 10 && !direct; ++i) {
        w.line.text_x = -30'000 - 600.f * float(i);
        direct = !w.plan(cache);
    }
    EXPECT_TRUE(direct);
    // The last place again, in a frame of its own: every tile it needs is kept.
    cache.begin_frame({.palette_index = 0});
    w.line.text_x = 100 - 600.f * 19;
    const uint64_t painted = cache.painted();
    auto again = w.plan(cache);
    ASSERT_TRUE(again);
    EXPECT_EQ(cache.painted(), painted);
    EXPECT_GE(again->tiles.size(), 2u);
    // Tiles meet edge to edge and cover the text area; the covered part lies inside it, in whole points.
    for (std::size_t i = 1; i < again->tiles.size(); ++i)
        EXPECT_EQ(again->tiles[i].first.x() - again->tiles[i - 1].first.x(),
                  diff_view::StripCache::TILE_WIDTH);
    EXPECT_LE(again->tiles.front().first.x(), 100);
    EXPECT_GE(again->tiles.back().first.x() + diff_view::StripCache::TILE_WIDTH, 800);
    EXPECT_EQ(again->covered, QRectF(101, 0, 699, 20));

    cache.begin_frame({.palette_index = 0});
    EXPECT_GT(cache.size(), 0u);
    cache.begin_frame({.palette_index = 1});
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
}

// A short line is drawn directly until its content comes again in a later frame; then one tile serves
// every line of that content, at any height, and lines of other contents or other whitespace marks get
// tiles of their own.
TEST(StripCache, AShortLinesTileIsMadeWhenItsContentComesBackAndSharedByItsLines) {
    ASSERT_TRUE(register_fonts().contains(MONO_FAMILY));
    WideLine w;
    auto short_line = [&](const std::string& content, float y) {
        ui::TextRun run;
        run.length = 8;
        run.font = diff_view::mono_font_at(13);
        run.color = Qt::white;
        w.line.text = std::make_shared<const ui::ShapedLine>(
            ui::font_shaper().shape("return 0", std::span(&run, 1), std::nullopt));
        w.line.content = content;
        w.line.y = y;
        w.line.ws_marks.clear();
    };
    diff_view::StripCache cache;
    cache.begin_frame({.palette_index = 0});
    short_line("a", 0);
    EXPECT_FALSE(w.plan(cache));
    short_line("a", 20);  // again, but in the same frame
    EXPECT_FALSE(w.plan(cache));
    cache.begin_frame({.palette_index = 0});
    short_line("a", 40);
    auto plan = w.plan(cache);
    ASSERT_TRUE(plan);
    EXPECT_EQ(cache.painted(), 1u);
    ASSERT_EQ(plan->tiles.size(), 1u);
    // The tile holds the text and a little more; the row's fill takes the rest, up to its right edge.
    EXPECT_LT(plan->tiles.front().first.x(), 100);
    EXPECT_LT(plan->covered.right(), 300);
    EXPECT_EQ(plan->trailing.left(), plan->covered.right());
    EXPECT_EQ(plan->trailing.right(), 800);
    short_line("a", 60);
    ASSERT_TRUE(w.plan(cache));
    EXPECT_EQ(cache.painted(), 1u);
    EXPECT_EQ(cache.found(), 1u);
    // Another content, and the same one with a whitespace mark, are new to the cache.
    for (bool mark : {false, true}) {
        short_line(mark ? "a" : "b", 0);
        if (mark) w.line.ws_marks.push_back({w.line.text_x, true});
        EXPECT_FALSE(w.plan(cache)) << mark;
    }
    // A line without content (shaped from a window of a longer line) never gets one.
    cache.begin_frame({.palette_index = 0});
    short_line("", 0);
    EXPECT_FALSE(w.plan(cache));
    cache.begin_frame({.palette_index = 0});
    EXPECT_FALSE(w.plan(cache));
}

// Lines whose tiles could differ from direct drawing, or that gain nothing from them, are drawn directly.
TEST(StripCache, DrawsDirectlyWhatTilesCouldNotShowExactly) {
    ASSERT_TRUE(register_fonts().contains(MONO_FAMILY));
    const struct {
        const char* name;
        void (*change)(diff_view::LinePaint&);
    } cases[] = {
        {"selected",
         [](diff_view::LinePaint& l) {
             l.selection = diff_view::Extent{120, 300};
         }},
        {"between device pixels", [](diff_view::LinePaint& l) { l.y = 0.5f; }},
        {"right edge between device pixels", [](diff_view::LinePaint& l) { l.width = 799.5f; }},
        {"fits its text area", [](diff_view::LinePaint& l) { l.width = 100 + 3000 * 9.f; }},
        {"an absent side", [](diff_view::LinePaint& l) { l.empty_side = true; }},
        {"no text", [](diff_view::LinePaint& l) { l.text.reset(); }},
    };
    for (const auto& c : cases) {
        WideLine w;
        diff_view::StripCache cache;
        ASSERT_TRUE(w.plan(cache)) << c.name;
        c.change(w.line);
        EXPECT_FALSE(w.plan(cache)) << c.name;
    }
    // A painter turned or scaled.
    WideLine w;
    diff_view::StripCache cache;
    QPainter painter(&w.image);
    painter.scale(1.5, 1.5);
    EXPECT_FALSE(cache.plan(painter, w.line, *w.glyphs, w.metrics, w.colors));
    painter.resetTransform();
    painter.translate(3, 0);  // moved by whole pixels it still can
    EXPECT_TRUE(cache.plan(painter, w.line, *w.glyphs, w.metrics, w.colors));
}

}  // namespace
}  // namespace tavrine::app::test
