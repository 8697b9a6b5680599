// The keyboard as a person uses it: Tab walks through the places that take focus and never stays
// caught in the last field, Escape leaves a text field for the diff, and the window's shortcuts work
// wherever the focus is.
#include "screen_support.h"

#include <QApplication>
#include <QFileDialog>

#include "sidebar/sidebar.h"
#include "ui/text_input.h"

namespace tavrine::app::screen {
namespace {

class KeyboardScreen : public StagedChangeScreenTest {
protected:
    // Whether the focus is in the diff: the diff's view or a part of it.
    bool diff_focused() const {
        QWidget* diff = find("diff-view");
        QWidget* focus = QApplication::focusWidget();
        return diff && focus && (focus == diff || diff->isAncestorOf(focus));
    }
    // The centre of region `id` of a custom-painted view, in window coordinates.
    std::optional<QPoint> region(const QString& view, const std::string& id) {
        for (auto* hits : window_widget()->findChildren<ui::HitsView*>(view)) {
            const ui::Hit* hit = hits->isVisible() ? hits->hits().find(id) : nullptr;
            if (hit) return hit->rect.toAlignedRect().center() + rect_of(hits).topLeft();
        }
        return std::nullopt;
    }
    static QFileDialog* open_file_dialog() {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible()) return d;
        return nullptr;
    }
};

TEST_F(KeyboardScreen, TabWalksFromTheDiffThroughTheFieldsAndOnOutOfTheCommitBox) {
    open_commit_box();
    click(center_of(find("diff-element")));
    ASSERT_TRUE(wait_until([&] { return diff_focused(); }, 2000)) << focused_name();
    std::vector<std::string> walked;
    for (int i = 0; i < 4; ++i) {
        key(Qt::Key_Tab);
        settle(60);
        walked.push_back(focused_name());
    }
    ASSERT_GE(walked.size(), 4u);
    EXPECT_EQ(walked[0], "files-filter");
    EXPECT_EQ(walked[1], "commit-summary");
    EXPECT_EQ(walked[2], "commit-description");
    // The last field hands the focus on instead of keeping it, and types no tab into itself.
    EXPECT_NE(walked[3], "commit-description") << "Tab is caught in the description";
    EXPECT_EQ(find_as<TextInput>("commit-description")->text(), "");
    save_grab("focus-left-commit-box-by-tab");
}

TEST_F(KeyboardScreen, EscapeLeavesTheSummaryForTheDiffAndTheNextKeyGoesThere) {
    open_commit_box();
    type("Fix");
    key(Qt::Key_Escape);
    EXPECT_TRUE(wait_until([&] { return diff_focused(); }, 2000)) << "focus stayed on " << focused_name();
    key(Qt::Key_BracketRight);
    settle(100);
    EXPECT_EQ(find_as<TextInput>("commit-summary")->text(), "Fix") << "the ] went into the summary";
    save_grab("focus-left-commit-box-by-escape");
}

TEST_F(KeyboardScreen, EscapeLeavesTheFilesFilterToo) {
    click(center_of(wait_for("files-filter")));
    ASSERT_TRUE(wait_until([&] { return focused_name() == "files-filter"; }, 2000));
    key(Qt::Key_Escape);
    EXPECT_TRUE(wait_until([&] { return diff_focused(); }, 2000)) << "focus stayed on " << focused_name();
}

TEST_F(KeyboardScreen, CtrlOOpensTheFolderPickerAfterAClickOnTheHistoryTab) {
    QWidget* sidebar = wait_for("sidebar");
    ASSERT_NE(sidebar, nullptr);
    // The pane tabs along the sidebar's top: Files, Comments, History.
    const QRect side = rect_of(sidebar);
    click(QPoint(side.left() + 200, side.top() + 18));
    ASSERT_TRUE(wait_until([&] { return find("history-pane") != nullptr; }, 3000)) << "History did not open";
    // The list of commits is loaded and shown.
    ASSERT_TRUE(wait_for("commit-list", 3000) != nullptr);
    settle(300);
    key(Qt::Key_O, Qt::ControlModifier);
    QFileDialog* dialog = nullptr;
    EXPECT_TRUE(wait_until(
        [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible()) dialog = d;
            return dialog != nullptr;
        },
        3000))
        << "Ctrl+O did nothing; focus on " << focused_name();
    if (dialog) dialog->reject();
}

// Each place that takes a click, then a window shortcut pressed through the X server: the folder
// picker (Ctrl+O) and the file-history finder (Ctrl+Shift+H) open whatever was clicked last.
TEST_F(KeyboardScreen, WindowShortcutsWorkAfterAClickOnEachPlace) {
    using Click = std::function<bool()>;
    auto at_region = [this](const char* view, const char* id) -> Click {
        return [this, view, id] {
            auto at = region(view, id);
            if (!at) return false;
            xdotool_click(*at);
            return true;
        };
    };
    auto at_widget = [this](const char* name, QPoint offset = {}) -> Click {
        return [this, name, offset] {
            QWidget* widget = wait_for(name, 3000);
            if (!widget) return false;
            xdotool_click(center_of(widget) + offset);
            return true;
        };
    };
    const std::vector<std::pair<std::string, Click>> places = {
        {"the History pane tab", at_region("sidebar-panes", "pane-history")},
        {"the commit list", at_widget("commit-list")},
        {"the Files pane tab", at_region("sidebar-panes", "pane-files")},
        {"a row of the Files pane",
         [this, files_tab = at_region("sidebar-panes", "pane-files"), row = at_region("files", "0")] {
             // The finder left the History pane showing.
             if (!files_tab()) return false;
             settle(150);
             return row();
         }},
        {"the scope bar",
         [this] {
             QWidget* bar = wait_for("scope-bar");
             if (!bar) return false;
             const QRect at = rect_of(bar);
             xdotool_click(QPoint(at.left() + at.width() * 3 / 5, at.center().y()));
             return true;
         }},
        {"the diff", at_widget("diff-element")},
        {"the Comments pane tab", at_region("sidebar-panes", "pane-comments")},
        {"the Comments pane",
         [comments_tab = at_region("sidebar-panes", "pane-comments"),
          pane = at_widget("comments-pane", QPoint(0, 60))] {
             if (!comments_tab()) return false;
             settle(150);
             return pane();
         }},
        {"the commit summary",
         [this, files_tab = at_region("sidebar-panes", "pane-files")] {
             if (!files_tab()) return false;
             settle(150);
             if (!find("commit-summary"))
                 click(QPoint(rect_of(wait_for("sidebar")).center().x(),
                              rect_of(wait_for("sidebar")).bottom() - 24));
             QWidget* summary = wait_for("commit-summary", 3000);
             if (!summary) return false;
             xdotool_click(center_of(summary));
             return true;
         }},
        {"the files filter",
         [this, files_tab = at_region("sidebar-panes", "pane-files"), filter = at_widget("files-filter")] {
             if (!files_tab()) return false;
             settle(150);
             return filter();
         }},
    };
    for (const auto& [name, click_on] : places) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(click_on()) << "nothing to click";
        settle(200);
        const std::string focus = focused_name();
        xdotool_key("ctrl+o");
        QFileDialog* dialog = nullptr;
        EXPECT_TRUE(wait_until([&] { return (dialog = open_file_dialog()) != nullptr; }, 3000))
            << "Ctrl+O did nothing; focus on " << focus;
        if (dialog) {
            dialog->reject();
            ASSERT_TRUE(wait_until([&] { return open_file_dialog() == nullptr; }, 2000));
        }
        // The dialog hands the focus back where it was, once the window manager has made the window
        // active again.
        EXPECT_TRUE(wait_until([&] { return focused_name() == focus; }, 3000))
            << "focus on " << focused_name() << " after the dialog, not on " << focus;
        ASSERT_TRUE(click_on());
        settle(200);
        xdotool_key("ctrl+shift+h");
        EXPECT_TRUE(wait_for("history-find", 3000) != nullptr)
            << "Ctrl+Shift+H did nothing; focus on " << focused_name();
        xdotool_key("Escape");
        ASSERT_TRUE(wait_until([&] { return find("history-find") == nullptr; }, 2000));
        settle(100);
    }
}

}  // namespace
}  // namespace tavrine::app::screen
