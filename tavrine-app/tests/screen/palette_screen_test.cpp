// The command palette on a real X server: once open and left alone it draws nothing more, and typing
// repaints its rows and its field alone: not its box, the field's frame and ring, nor the window behind.
#include "screen_support.h"

#include <QApplication>
#include <QEvent>

#include <map>
#include <set>

#include "pickers/palette.h"
#include "ui/focus_ring.h"
#include "ui/popup_list.h"
#include "ui/text_input.h"

namespace tavrine::app::screen {
namespace {

// Counts the paints of a widget and everything inside it.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* root) {
        root->installEventFilter(this);
        for (QWidget* child : root->findChildren<QWidget*>()) child->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints[watched->objectName().isEmpty() ? QString(watched->metaObject()->className())
                                                     : watched->objectName()];
            painted.insert(static_cast<QWidget*>(watched));
        }
        return false;
    }
    [[nodiscard]] int total() const {
        int n = 0;
        for (const auto& [name, count] : paints) n += count;
        return n;
    }
    [[nodiscard]] std::string text() const {
        std::string out;
        for (const auto& [name, count] : paints)
            out += name.toStdString() + "=" + std::to_string(count) + " ";
        return out;
    }
    std::map<QString, int> paints;
    std::set<QWidget*> painted;
};

class PaletteScreen : public ScreenTest {
protected:
    // Clicks into the diff and opens the palette with its key: the palette once it shows, else null.
    CommandPalette* open_palette() {
        QWidget* diff = wait_for("diff-element");
        if (!diff) return nullptr;
        click(center_of(diff));
        key(Qt::Key_K, Qt::ControlModifier);
        auto* palette = dynamic_cast<CommandPalette*>(wait_for("command-palette"));
        if (!palette || !wait_until([&] { return palette->isVisible(); })) return nullptr;
        return palette;
    }
};

TEST_F(PaletteScreen, AnOpenPaletteLeftAlonePaintsNothing) {
    TempRepo repo;
    repo.commit_file("a.txt", "one\ntwo\n", "first");
    for (int i = 0; i < 40; ++i)
        repo.commit_file("a.txt", "v" + std::to_string(i) + "\n", "c" + std::to_string(i));
    launch(repo);
    CommandPalette* palette = open_palette();
    ASSERT_NE(palette, nullptr);
    // Past the scrollbar's hold and fade and the caret's first blinks' worth of settling.
    settle(1500);
    PaintCounter counter(palette);
    settle(1000);
    save_grab("palette-idle");
    // The query's caret may blink: a couple of paints, never a stream of frames.
    EXPECT_LE(counter.total(), 4) << counter.text();
}

// A keystroke that leaves the list as high as it was repaints the rows and the field, never the box with
// its shadows, which are costly to draw.
TEST_F(PaletteScreen, TypingRepaintsTheRowsButNotTheBox) {
    TempRepo repo;
    repo.commit_file("a.txt", "one\ntwo\n", "first");
    launch(repo);
    CommandPalette* palette = open_palette();
    ASSERT_NE(palette, nullptr);
    settle(500);
    const size_t before = palette->matches().size();
    ASSERT_GE(before, PALETTE_VISIBLE_ROWS);
    PaintCounter counter(palette);
    type("e");
    ASSERT_TRUE(wait_until([&] { return palette->query()->text() == "e"; }));
    settle(300);
    // Still a full list, so the box kept its height.
    ASSERT_GE(palette->matches().size(), PALETTE_VISIBLE_ROWS);
    EXPECT_GE(counter.paints["palette-rows"], 1) << counter.text();
    EXPECT_EQ(counter.paints["command-palette"], 0) << counter.text();
}

// The field is typed into inside its frame and its focus ring, over the diff: each keystroke repaints
// the field and the rows, and nothing else of the whole window.
TEST_F(PaletteScreen, TypingRepaintsNothingBehindThePalette) {
    TempRepo repo;
    repo.commit_file("a.txt", "one\ntwo\n", "first");
    // Commits enough that both keystrokes still fill the list.
    for (int i = 0; i < 20; ++i)
        repo.commit_file("f" + std::to_string(i) + ".txt", "x\n", "change " + std::to_string(i));
    launch(repo);
    CommandPalette* palette = open_palette();
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(wait_until([&] { return ui::focus_ring_rect(window_widget()).has_value(); }))
        << "the query shows no ring";
    settle(1500);
    PaintCounter counter(window_widget());
    type("ch");
    ASSERT_TRUE(wait_until([&] { return palette->query()->text() == "ch"; }));
    settle(300);
    ASSERT_GE(palette->matches().size(), PALETTE_VISIBLE_ROWS);
    EXPECT_GE(counter.paints["palette-query"], 1) << counter.text();
    EXPECT_GE(counter.paints["palette-rows"], 1) << counter.text();
    for (QWidget* widget : counter.painted) {
        const bool own =
            widget == palette->query() || widget == palette->list() || palette->list()->isAncestorOf(widget);
        EXPECT_TRUE(own) << widget->metaObject()->className() << " \"" << widget->objectName().toStdString()
                         << "\" painted: " << counter.text();
    }
}

}  // namespace
}  // namespace tavrine::app::screen
