// Where things of the diff are on screen, for the tests that point at them: a line's text or gutter
// and a card's element, read from the frame the diff last painted and put in window coordinates.
#pragma once

#include "screen_support.h"

#include <QRectF>

#include <optional>
#include <string>
#include <string_view>

#include "cards/card_elements.h"
#include "diff_view/diff_view.h"
#include "diff_view/diff_widget.h"
#include "model/diff_model.h"
#include "repo_view/repo_view.h"

namespace tavrine::app::screen {

class DiffScreenTest : public ScreenTest {
protected:
    DiffView* diff_view() const { return active_tab() ? active_tab()->diff_view : nullptr; }
    DiffWidget* diff_widget() const { return find_as<DiffWidget>("diff-element"); }

    // A point of the diff's viewport in window coordinates.
    QPoint in_window(QPointF at) const { return rect_of(diff_widget()->viewport()).topLeft() + at.toPoint(); }
    QRect in_window(QRectF rect) const {
        return rect.toAlignedRect().translated(rect_of(diff_widget()->viewport()).topLeft());
    }

    const model::FileModel& file(uint32_t index) const {
        return *diff_view()->shown_model()->shared->files.at(index);
    }
    // The first line of file `index` whose text is `text`.
    std::optional<uint32_t> line_of(uint32_t index, std::string_view text) const {
        const auto& f = file(index);
        for (uint32_t i = 0; i < f.lines.size(); ++i)
            if (f.line_text(i) == text) return i;
        return std::nullopt;
    }
    // The first (file, line) of the shown diff whose text is `text`, in any file.
    std::optional<std::pair<uint32_t, uint32_t>> find_line(std::string_view text) const {
        const auto& files = diff_view()->shown_model()->shared->files;
        for (uint32_t f = 0; f < files.size(); ++f)
            if (auto l = line_of(f, text)) return std::pair(f, *l);
        return std::nullopt;
    }
    // Waits for the diff to show a line `text` (after a reload), and where it is painted.
    std::optional<diff_view::LineSlot> wait_for_line(std::string_view text, int ms = 5000) const {
        std::optional<std::pair<uint32_t, uint32_t>> at;
        if (!wait_until([&] { return diff_view()->shown_model() && (at = find_line(text)); }, ms))
            return std::nullopt;
        return slot(at->first, at->second);
    }
    // Where line `line` of file `index` is painted, once it is.
    std::optional<diff_view::LineSlot> slot(uint32_t index, uint32_t line) const {
        std::optional<diff_view::LineSlot> found;
        wait_until([&] {
            for (const auto& s : diff_widget()->last_frame().lines)
                if (s.file == index && s.line == line) return found = s, true;
            return false;
        });
        return found;
    }
    // A point over column `column` of a line of ASCII text.
    QPoint at_column(const diff_view::LineSlot& s, double column) const {
        const double x = s.text_x + (column + 0.5) * double(diff_widget()->last_frame().metrics.char_width);
        return in_window(QPointF(x, s.rect.center().y()));
    }
    QPoint in_gutter(const diff_view::LineSlot& s) const {
        return in_window(QPointF(s.rect.left() + 6, s.rect.center().y()));
    }
    // The painted rectangle of the card element `id` (a header's button, say), once it is painted.
    std::optional<QRect> element(const std::string& id) const {
        std::optional<QRect> found;
        wait_until([&] {
            const auto& frame = diff_widget()->last_frame();
            for (const auto& block : frame.blocks)
                if (const auto* e = diff_view::find_element(block.elements, id))
                    return found = in_window(e->rect), true;
            if (const auto* e = diff_view::find_element(frame.sticky_elements, id))
                return found = in_window(e->rect), true;
            return false;
        });
        return found;
    }
};

// The window open on a repository whose a.txt has one line changed, its diff drawn.
class OneChangeScreenTest : public DiffScreenTest {
protected:
    void SetUp() override {
        repo.commit_file("a.txt", "one\ntwo\n", "first");
        repo.write("a.txt", "one\nthree\n");
        launch(repo);
        ASSERT_NE(wait_for("diff-element"), nullptr);
    }

    TempRepo repo;
};

}  // namespace tavrine::app::screen
