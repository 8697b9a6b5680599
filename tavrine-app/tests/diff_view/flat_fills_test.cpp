#include <QImage>
#include <QPainter>

#include <filesystem>

#include "diff_rows/line_builder.h"
#include "diff_view/diff_widget.h"
#include "diff_view_test_support.h"
#include "services/theme.h"

#include "diff_widget_screen.h"

namespace tavrine::app::test {
namespace {

// What filling a row of `width` pixels of `format` with `background` and then each of `layers` leaves.
QImage layered(QImage::Format format, int width, const QColor& background, std::span<const QColor> layers) {
    QImage image(width, 3, format);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.fillRect(QRectF(0, 1, width, 1), background);
    for (const QColor& layer : layers) painter.fillRect(QRectF(0, 1, width, 1), layer);
    return image;
}

QImage filled(QImage::Format format, int width, const QColor& colour) {
    QImage image(width, 3, format);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.fillRect(QRectF(0, 1, width, 1), colour);
    return image;
}

// For the formats a window or an image may have, every palette's line layers flattened into one colour
// leave, filled opaque over a row of any length, the pixels of the layers blended over the background.
TEST(FlatFills, AFlattenedColourLeavesThePixelsOfItsLayers) {
    const QImage::Format formats[] = {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32,
                                      QImage::Format_ARGB32, QImage::Format_RGB16, QImage::Format_RGB888};
    for (QImage::Format format : formats) {
        for (std::size_t palette = 0; palette < palettes().size(); ++palette) {
            const diff_view::LineColors colors = diff_view::line_colors(palettes()[palette]);
            const std::vector<std::vector<QColor>> stacks = {
                {},
                {colors.line_background[1]},
                {colors.line_background[2], colors.conflict, colors.gutter[2], colors.comment_mark},
                {colors.shade},
                {palettes()[palette].diff_highlight_faint},
            };
            for (const auto& stack : stacks) {
                auto flat = diff_view::flattened(format, colors.background, stack);
                ASSERT_TRUE(flat) << int(format) << " palette " << palette;
                EXPECT_EQ(flat->alpha(), 255);
                for (int width : {1, 7, 64, 1589})
                    EXPECT_EQ(filled(format, width, *flat), layered(format, width, colors.background, stack))
                        << int(format) << " palette " << palette << " width " << width;
            }
            EXPECT_TRUE(diff_view::flat_fills(colors, format)) << int(format);
        }
    }
    // Over a background that lets what is under it show, no single colour stands for the layers.
    const QColor layer[] = {QColor(255, 0, 0, 128)};
    EXPECT_FALSE(diff_view::flattened(QImage::Format_ARGB32_Premultiplied, QColor(0, 0, 0, 200), layer));
}

// Only an image painted plainly by the raster engine takes flat fills.
TEST(FlatFills, OnlyPlainImagePaintersTakeThem) {
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    EXPECT_EQ(diff_view::flat_fill_format(painter), QImage::Format_ARGB32_Premultiplied);
    painter.translate(3, 4);
    painter.scale(2, 2);
    EXPECT_TRUE(diff_view::flat_fill_format(painter));
    painter.setOpacity(0.5);
    EXPECT_FALSE(diff_view::flat_fill_format(painter));
    painter.setOpacity(1);
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    EXPECT_FALSE(diff_view::flat_fill_format(painter));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    EXPECT_FALSE(diff_view::flat_fill_format(painter));
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.rotate(10);
    EXPECT_FALSE(diff_view::flat_fill_format(painter));
}

// Unstaged changes with every kind of row: a conflicted file with context, removed and added lines in
// several hunks, more removed than added lines (split rows with an absent side), conflict markers, tabs,
// a line wider than the view and a last line without a newline; and a second file, deleted whole.
struct EveryRow : ::testing::Test {
    TempRepo repo;
    EveryRow() {
        std::string before, after;
        for (int i = 1; i <= 120; ++i) {
            std::string line = "\tvalue_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");";
            before += line + "\n";
            if (i % 25 == 5) continue;  // removed
            if (i % 25 == 10) line.replace(1, 5, "VALUE");
            if (i % 25 == 15) line += std::string(3000, 'w');
            after += line + "\n";
            if (i == 40) after += "<<<<<<< ours\nmine\n=======\ntheirs\n>>>>>>> theirs\n";
            if (i % 25 == 20) after += "  added " + std::to_string(i) + "\n";
        }
        repo.write("gone.txt", "one\ntwo\n\tthree\n");
        repo.git({"add", "gone.txt"});
        repo.commit_file("src/app.c", before + "end", "base");
        repo.write("src/app.c", after + "end!");
        std::filesystem::remove(repo.path() + "/gone.txt");
    }
    ~EveryRow() override { ACTIVE_PALETTE = DARK_PALETTE; }
};

// The same frames on two screens, one filling its rows flat and one filling the background and blending
// each row's layers over it: with selections, comments, conflict tints, whitespace marks, painted strips
// of wide lines, the pinned header and the scrollbar's markers, at whole and fractional offsets, in both
// layouts and in every theme, every frame is exactly the layered one, and the flat one was taken.
TEST_F(EveryRow, FlatFramesAreExactlyTheLayeredFrames) {
    struct Place {
        float x, y;
    };
    const Place places[] = {{0, 0},      {0, 37.5f},   {0, 120.25f}, {33, 400}, {0, 830.7f},
                            {1200, 900}, {0, 1333.3f}, {0, 1700},    {5, 2500}, {0, 100000}};
    for (Layout layout : {Layout::Unified, Layout::Split}) {
        use_settings(layout);
        Settings settings = Global<Settings>::get();
        settings.show_whitespace = ShowWhitespace::All;
        Global<Settings>::set(settings);
        DiffScreen flat, layers;
        layers.widget->set_flat_fills(false);
        auto model = load(repo, Target(Target::Unstaged{}));
        ASSERT_EQ(model->shared->files.size(), 2u);
        const uint32_t app = file_of(*model, 0).path == "src/app.c" ? 0 : 1;
        ASSERT_EQ(file_of(*model, app).path, "src/app.c");
        const auto comments =
            place(*model, {{"a", app, 12}, {"b", app, 30, review::Side::Old}, {"c", app, 42}});
        for (DiffScreen* s : {&flat, &layers}) {
            s->view->set_diff(model, comments, false);
            s->view->set_conflicted(std::make_shared<const PathSet>(PathSet{"src/app.c"}));
        }
        for (Theme theme : {Theme::Dark, Theme::Light, Theme::HighContrast}) {
            apply_theme(&flat.window, theme, SystemAppearance::Dark);
            for (bool selected : {false, true}) {
                const uint8_t side = layout == Layout::Split ? 0 : 2;
                std::optional<DiffSelection> selection;
                if (selected) selection = DiffSelection::between({app, 3, 4}, {app, 60, 2}, side, false);
                for (const Place& at : places) {
                    for (DiffScreen* s : {&flat, &layers}) {
                        s->view->selection = selection;
                        s->view->jump_to(std::min(at.y, s->view->max_offset()));
                        s->view->set_scroll_x(at.x);
                    }
                    SCOPED_TRACE(::testing::Message()
                                 << "layout " << int(layout) << " theme " << int(theme) << " selected "
                                 << selected << " at " << at.x << ", " << at.y);
                    const QImage want = layers.frame();
                    const uint64_t before = flat.widget->flat_frames();
                    ASSERT_EQ(flat.frame(), want);
                    EXPECT_EQ(flat.widget->flat_frames(), before + 1);
                }
            }
        }
        EXPECT_EQ(layers.widget->flat_frames(), 0u);
        EXPECT_GT(flat.widget->strip_cache()->painted(), 0u);
        // The scrollbar strip was copied and the rows beneath the pinned header left out, not only drawn.
        EXPECT_GT(flat.widget->copied_bar_frames(), 0u);
        EXPECT_GT(flat.widget->covered_frames(), 0u);
        EXPECT_EQ(layers.widget->copied_bar_frames() + layers.widget->covered_frames(), 0u);
    }
}

}  // namespace
}  // namespace tavrine::app::test
