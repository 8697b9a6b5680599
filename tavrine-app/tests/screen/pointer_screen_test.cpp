// Multiple clicks on the diff as the window system delivers them: the second press of a quick pair
// arrives as a double click, and it still counts as a press of its own.
#include <QClipboard>
#include <QGuiApplication>

#include "diff_screen.h"

namespace tavrine::app::screen {
namespace {

class PointerScreen : public DiffScreenTest {
protected:
    void SetUp() override {
        repo.commit_file("a.txt", "one\ntwo\n", "first");
        repo.write("a.txt", "one\nalpha foo_bar beta\n");
        launch(repo);
        ASSERT_NE(wait_for("diff-element"), nullptr);
        auto index = line_of(0, "alpha foo_bar beta");
        ASSERT_TRUE(index);
        line = *index;
        auto s = slot(0, line);
        ASSERT_TRUE(s);
        where = *s;
    }
    // The selected bytes of the line, as [from, to), and whether whole lines are selected.
    std::optional<std::tuple<uint32_t, uint32_t, bool>> selected() const {
        const auto& sel = diff_view()->selection;
        if (!sel || sel->anchor_line != line || sel->head_line != line) return std::nullopt;
        return std::tuple(std::min(sel->anchor_byte, sel->head_byte),
                          std::max(sel->anchor_byte, sel->head_byte), bool(sel->line_mode));
    }
    // The columns of the line's row whose pixels changed between two grabs, as [left, right].
    std::pair<int, int> changed_columns(const QImage& before, const QImage& after) const {
        // The text's cells only: the gutter has marks of its own (the hunk a press makes current).
        QRect row = in_window(where.rect).adjusted(0, 2, 0, -2);
        row.setLeft(at_column(where, 0).x() - int(diff_widget()->last_frame().metrics.char_width));
        int left = INT_MAX, right = INT_MIN;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x)
                if (before.pixel(x, y) != after.pixel(x, y))
                    left = std::min(left, x), right = std::max(right, x);
        return {left, right};
    }

    TempRepo repo;
    uint32_t line = 0;
    diff_view::LineSlot where;
};

TEST_F(PointerScreen, TwoClicksSelectAWordAndThreeTheLine) {
    const QPoint on_bar = at_column(where, 9);  // the b of foo_bar
    const double cell = diff_widget()->last_frame().metrics.char_width;
    const QImage before = grab();

    clicks(on_bar, 2);
    ASSERT_TRUE(wait_until([&] { return selected().has_value(); }, 2000)) << "two clicks selected nothing";
    EXPECT_EQ(selected(), std::tuple(6u, 13u, false));
    auto [word_left, word_right] = changed_columns(before, grab());
    // The highlight covers the word's seven cells and not the line.
    EXPECT_NEAR(word_right - word_left + 1, 7 * cell, cell);

    settle(700);  // past the double-click interval: a fresh series
    clicks(on_bar, 3);
    ASSERT_TRUE(wait_until([&] { return selected() && std::get<2>(*selected()); }, 2000))
        << "three clicks did not select the line";
    EXPECT_EQ(selected(), std::tuple(0u, 18u, true));
    auto [line_left, line_right] = changed_columns(before, grab());
    EXPECT_GE(line_right - line_left + 1, 18 * cell - cell);
    save_grab("pointer-triple-click");
}

TEST_F(PointerScreen, ADoubleClickInTheGutterSelectsTheLine) {
    const double cell = diff_widget()->last_frame().metrics.char_width;
    const QImage before = grab();
    clicks(in_gutter(where), 2);
    ASSERT_TRUE(wait_until([&] { return selected().has_value(); }, 2000))
        << "the gutter's double click selected nothing";
    EXPECT_EQ(selected(), std::tuple(0u, 18u, true));
    auto [left, right] = changed_columns(before, grab());
    EXPECT_GE(right - left + 1, 18 * cell - cell);
}

TEST_F(PointerScreen, ASingleClickInTheGutterCopiesTheLocation) {
    click(in_gutter(where));
    EXPECT_TRUE(wait_until([&] { return QGuiApplication::clipboard()->text() == "a.txt:2"; }, 2000))
        << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_FALSE(diff_view()->selection.has_value());
}

}  // namespace
}  // namespace tavrine::app::screen
