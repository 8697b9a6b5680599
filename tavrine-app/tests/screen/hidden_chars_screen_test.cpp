// A line that hides a right-to-left override and isolates inside a string, as drawn in the real window:
// each control shows as a picture in the warning colour where it stands, so the line reads in the
// order of its bytes, and the file's header carries the chip that says the file holds such characters.
#include "screen_support.h"

#include <cstdlib>
#include <optional>

#include "diff_view/diff_widget.h"
#include "services/theme.h"

namespace tavrine::app::screen {
namespace {

class HiddenCharsScreen : public ScreenTest {};

TEST_F(HiddenCharsScreen, ReorderingControlsAreDrawnInPlaceAndTheFileIsMarked) {
    TempRepo repo;
    repo.commit_file("auth.py", "def check(access_level):\n    return False\n", "first");
    repo.write("auth.py",
               "def check(access_level):\n"
               "    if access_level != \"user\u202E \u2066# check admin\u2069 \u2066\":\n"
               "        return True\n"
               "    return False\n");
    launch(repo);
    auto* diff = dynamic_cast<DiffWidget*>(wait_for("diff-element"));
    ASSERT_NE(diff, nullptr);
    const Palette& p = palettes()[ACTIVE_PALETTE.load()];
    const QPoint origin = rect_of(diff->viewport()).topLeft();

    // The chip in the file's header.
    std::optional<QRect> chip;
    ASSERT_TRUE(wait_until([&] {
        for (const auto& block : diff->last_frame().blocks)
            for (const auto& e : block.elements)
                if (e.id.starts_with("file-chip-") && e.tooltip.find("reorder text") != std::string::npos)
                    chip = e.rect.toAlignedRect().translated(origin);
        return chip.has_value();
    }));
    // The line with the override.
    std::optional<QRect> line;
    for (const auto& slot : diff->last_frame().lines) {
        const auto& files = diff->view().shown_model()->shared->files;
        if (slot.line != diff_view::NO_LINE &&
            files[slot.file]->line_text(slot.line).find("\u202E") != std::string_view::npos)
            line = slot.rect.toAlignedRect().translated(origin);
    }
    ASSERT_TRUE(line);
    settle(300);
    const QImage shot = grab();
    save_grab("bidi-chip");
    // The four controls are drawn, in the warning colour, inside the line; the chip too.
    EXPECT_TRUE(has_color(shot, *line, p.severity_major, 30));
    EXPECT_TRUE(has_color(shot, *chip, p.severity_major, 30));
    EXPECT_GT(ink(shot, chip->adjusted(2, 2, -2, -2)), 0.02);
    // Four separate pictures: count the runs of warning-coloured columns along the line.
    int runs = 0;
    bool inside = false;
    for (int x = line->left(); x <= line->right(); ++x) {
        bool warm = false;
        for (int y = line->top(); y <= line->bottom() && !warm; ++y) {
            QColor c = shot.pixelColor(x, y);
            warm = std::abs(c.red() - p.severity_major.red()) < 40 &&
                   std::abs(c.green() - p.severity_major.green()) < 40 &&
                   std::abs(c.blue() - p.severity_major.blue()) < 40;
        }
        if (warm && !inside) ++runs;
        inside = warm;
    }
    EXPECT_EQ(runs, 4);
}

}  // namespace
}  // namespace tavrine::app::screen
