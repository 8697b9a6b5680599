// The file-history finder in the History pane over a real repository: the query narrowing the tree to
// matching files with their folders open, case, accents and escaped spaces, folders left alone while
// filtering, the messages, the keys wrapping around, the rows' looks, and dismissing it at any time.
#include <gtest/gtest.h>

#include <QDir>
#include <QInputMethodEvent>
#include <QPointer>

#include "diff_view/diff_view.h"
#include "loading/load_cache.h"
#include "repo_view_test_support.h"
#include "sidebar/file_tree_view.h"
#include "sidebar/history_pane.h"
#include "sidebar/sidebar.h"
#include "ui/actions.h"
#include "ui/dispatch.h"
#include "ui/text_input.h"

namespace tavrine::app::test {
namespace {

using tavrine::testing::ScriptGitScope;
namespace ft = ui::actions::file_tree;

// Sends the text as an input-method commit, so it takes the field's own input path. sendEvent
// delivers at once, and the tests read the filtered rows right after it without pumping the event
// loop.
void type(TextInput& field, const char* text) {
    field.set_text("");
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8(text));
    QCoreApplication::sendEvent(&field, &commit);
}

// Empties the field through an input event too: with "x" in place, the commit replaces the one
// character before the cursor with nothing. The final check would catch a cursor left anywhere but
// after the "x".
void clear(TextInput& field) {
    field.set_text("x");
    QInputMethodEvent erase;
    erase.setCommitString(QString(), -1, 1);
    QCoreApplication::sendEvent(&field, &erase);
    ASSERT_EQ(field.text(), "");
}

// Runs the finder as the application does, with a view, an attached sidebar and the tree they
// share. Tests change the tree through its query field, clicks and dispatched actions, then
// compare its rows and the looks the widget gives them.
class Finder : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        // The cache is shared by the whole process, so it is emptied before and after each test;
        // otherwise a load kept from one repository could reach the next test.
        LoadCache::global().clear();
        // At the top level this makes three folders (a, café, y) and two files (Config.txt, x
        // y.txt), the five rows seen while everything is closed.
        for (const char* path : {"a/b.txt", "a/c/d.txt", "Config.txt", "café/menu", "x y.txt", "y/x.md"})
            repo.write(path, std::string(path) + "\n");
        repo.commit("root");
        view = std::make_unique<RepoView>(repo.repo());
        ASSERT_TRUE(pump_until([&] { return view->meta.meta_loaded && !view->loading; }));
        // The view is passed as the parent, so the fixture keeps a plain pointer and does not
        // delete the sidebar itself.
        sidebar = new Sidebar(view->files_filter, view.get());
        view->attach_sidebar(sidebar);
        sidebar->resize(330, 600);
    }
    void TearDown() override {
        view.reset();
        LoadCache::global().clear();
    }
    // Looked up on every call instead of being kept, because confirming a file or cancelling drops
    // history_find and the tree with it.
    FileTree* tree() const { return view->history_find ? view->history_find->file_tree.get() : nullptr; }
    FileTreeView* shown() const { return sidebar->history_pane()->finder_view(); }
    // Opens the finder and waits for its entries, which load in the background. A failed ASSERT in
    // here leaves only this helper, not the calling test.
    void open() {
        view->open_history_find();
        ASSERT_TRUE(tree());
        ASSERT_TRUE(pump_until([&] { return tree()->entries || tree()->error; }));
        ASSERT_TRUE(shown());
        ASSERT_EQ(shown()->tree(), tree());
    }
    // The visible rows as paths, a folder's ending in "/" when open and ">" when closed.
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (const auto& r : tree()->rows) {
            const auto& e = (*tree()->entries)[r.entry];
            out.push_back(e.path + (e.is_folder ? (r.open ? "/" : ">") : ""));
        }
        return out;
    }
    // Needs loaded entries and at least one visible row, since nothing here checks the indexes.
    std::string selected() const { return (*tree()->entries)[tree()->rows[tree()->selected].entry].path; }
    // Searches the visible rows only: a path inside a closed folder, or one filtered out, gives
    // SIZE_MAX.
    size_t row_of(const std::string& path) const {
        for (size_t i = 0; i < tree()->rows.size(); ++i)
            if ((*tree()->entries)[tree()->rows[i].entry].path == path) return i;
        return SIZE_MAX;
    }
    // Dispatches from the query field, where the focus is while typing, and returns whether
    // something handled the action.
    bool act(ui::ActionId action) { return ui::dispatch_action(tree()->query_input, action); }

    TempRepo repo;
    std::unique_ptr<RepoView> view;
    Sidebar* sidebar = nullptr;
};

TEST_F(Finder, APathQueryOpensItsFoldersSelectsTheFileAndEnterShowsItsHistory) {
    open();
    // The query spans a slash, so it is matched against the whole path and not just the file name.
    // The selection skips the two folder rows and lands on the file.
    type(*tree()->query_input, "c/d");
    EXPECT_EQ(rows(), (std::vector<std::string>{"a/", "a/c/", "a/c/d.txt"}));
    EXPECT_EQ(selected(), "a/c/d.txt");
    ASSERT_TRUE(act(ft::Confirm)) << "the keys reach the tree from its field";
    EXPECT_FALSE(view->history_find);
    EXPECT_EQ(view->scope, Scope(scope::FileHistory{"a/c/d.txt", std::nullopt}));
}

TEST_F(Finder, WordsMatchAnywhereWithSmartCaseAccentsAndEscapedSpaces) {
    open();
    // A capital makes a word case-sensitive, so "C" leaves just Config.txt while "c" also finds
    // a/c/d.txt and café/menu. A plain space separates words that may match in any order, so "x y"
    // finds y/x.md; the escaped space is part of one word, which drops that file.
    struct Case {
        const char* query;
        std::vector<std::string> files;
    } cases[] = {
        {"C", {"Config.txt"}},   {"c", {"a/c/d.txt", "café/menu", "Config.txt"}},
        {"cafe", {"café/menu"}}, {"x y", {"y/x.md", "x y.txt"}},
        {"x\\ y", {"x y.txt"}},  {"  txt  b  ", {"a/b.txt"}},
    };
    for (const auto& c : cases) {
        type(*tree()->query_input, c.query);
        // Only open folders are left out below: a closed one ends in ">" and would stay in the
        // list and fail the comparison.
        std::vector<std::string> files;
        for (const auto& r : rows())
            if (!r.ends_with("/")) files.push_back(r);
        EXPECT_EQ(files, c.files) << c.query;
        for (const auto& r : tree()->rows)
            if ((*tree()->entries)[r.entry].is_folder) {
                EXPECT_TRUE(r.open) << c.query;
            }
    }
}

TEST_F(Finder, FoldersStayAsTheyWereWhileAQueryIsTyped) {
    open();
    EXPECT_EQ(rows(), (std::vector<std::string>{"a>", "café>", "y>", "Config.txt", "x y.txt"}));
    shown()->click_row(row_of("a"));
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"a/", "a/c>", "a/b.txt", "café>", "y>", "Config.txt", "x y.txt"}));
    EXPECT_EQ(selected(), "a") << "a clicked folder is selected";
    // The chevron is turned for a closed folder and straight for an open one.
    EXPECT_TRUE(shown()->row_look(row_of("a/c")).chevron_turned);
    EXPECT_FALSE(shown()->row_look(row_of("a")).chevron_turned);

    type(*tree()->query_input, "menu");
    auto filtered = rows();
    EXPECT_EQ(filtered, (std::vector<std::string>{"café/", "café/menu"}));
    // The query is still "menu" here; closing café hides its match without changing the filter,
    // and the folder stays selected, so the Confirm that follows toggles it again.
    tree()->activate(row_of("café"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"café>"})) << "Enter on a folder closes it while filtering";
    ASSERT_TRUE(act(ft::Confirm));
    EXPECT_EQ(rows(), filtered) << "and opens it again";
    EXPECT_EQ(selected(), "café");

    // Before the search a was open and café closed. Both come back that way although the search
    // had opened café, so folders opened by a filter are kept apart from those opened by hand.
    clear(*tree()->query_input);
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"a/", "a/c>", "a/b.txt", "café>", "y>", "Config.txt", "x y.txt"}))
        << "the folders open before the search, not those the search opened";
}

// Uses its own repository and attaches no sidebar, so the order and the selection come from the
// tree alone.
TEST(FinderOrder, AFileNamedAsTypedComesFirstAndIsSelected) {
    install_settings();
    TempRepo repo;
    for (const char* path : {"strbuf.c", "t/unit-tests/u-strbuf.c", "compat/strbuf.c", "strbuf.h"})
        repo.write(path, std::string(path) + "\n");
    repo.commit("root");
    RepoView view(repo.repo());
    ASSERT_TRUE(pump_until([&] { return view.meta.meta_loaded && !view.loading; }));
    view.open_history_find();
    // The pointer can be kept for the whole test because nothing here confirms or cancels, which
    // would drop the tree.
    FileTree* tree = view.history_find->file_tree.get();
    ASSERT_TRUE(pump_until([&] { return tree->entries.has_value(); }));
    auto rows = [&] {
        std::vector<std::string> out;
        for (const auto& r : tree->rows) out.push_back((*tree->entries)[r.entry].path);
        return out;
    };
    // A nested match brings its folder rows with it, and a folder moves with its file: for
    // "strbuf.c", compat comes ahead of t because it holds a file of exactly that name, while
    // u-strbuf.c merely contains the query.
    struct Case {
        const char* query;
        std::vector<std::string> rows;
    } cases[] = {
        // The whole path typed, then the same name elsewhere, then the rest in the tree's order.
        {"strbuf.c",
         {"strbuf.c", "compat", "compat/strbuf.c", "t", "t/unit-tests", "t/unit-tests/u-strbuf.c"}},
        {"u-strbuf.c", {"t", "t/unit-tests", "t/unit-tests/u-strbuf.c"}},
        {"unit-tests/u-strbuf.c", {"t", "t/unit-tests", "t/unit-tests/u-strbuf.c"}},
        // Nothing named so: the tree's order, folders first.
        {"strbuf",
         {"compat", "compat/strbuf.c", "t", "t/unit-tests", "t/unit-tests/u-strbuf.c", "strbuf.c",
          "strbuf.h"}},
    };
    for (const auto& c : cases) {
        type(*tree->query_input, c.query);
        EXPECT_EQ(rows(), c.rows) << c.query;
    }
    // Typed again because the loop ended on "strbuf", whose first file in the list is
    // compat/strbuf.c.
    type(*tree->query_input, "strbuf.c");
    EXPECT_EQ(rows()[tree->selected], "strbuf.c") << "Enter takes the file named as typed";
}

TEST_F(Finder, NoMatchSaysSoAndClearingBringsTheRowsBackFromTheFirst) {
    open();
    // Moves to the third row first, so that a selection of 0 at the end shows a reset and not a
    // cursor that stayed where it began.
    act(ft::SelectNext);
    act(ft::SelectNext);
    type(*tree()->query_input, "zzz");
    EXPECT_TRUE(tree()->rows.empty());
    EXPECT_EQ(shown()->message(), "No file matches");
    // The actions still count as handled with no rows to act on, so the keys do not pass on to
    // something else.
    EXPECT_TRUE(act(ft::SelectNext));
    EXPECT_TRUE(act(ft::Confirm));
    EXPECT_TRUE(view->history_find) << "Enter with no rows does nothing";
    clear(*tree()->query_input);
    EXPECT_EQ(shown()->message(), "");
    EXPECT_EQ(tree()->rows.size(), 5u);
    EXPECT_EQ(tree()->selected, 0u);
}

TEST_F(Finder, TheSelectionWrapsBothWays) {
    open();
    size_t last = tree()->rows.size() - 1;
    act(ft::SelectPrev);
    EXPECT_EQ(tree()->selected, last);
    act(ft::SelectNext);
    EXPECT_EQ(tree()->selected, 0u);
    EXPECT_TRUE(shown()->row_look(0).selected);
}

TEST_F(Finder, RowsIndentByDepthAndTheShownFileIsMarkedInEveryList) {
    // The file's history is opened before the finder, because the finder picks its first selection
    // and open folders from the file shown when it opens.
    view->open_file_history("a/c/d.txt", std::nullopt);
    open();
    EXPECT_EQ(rows(), (std::vector<std::string>{"a/", "a/c/", "a/c/d.txt", "a/b.txt", "café>", "y>",
                                                "Config.txt", "x y.txt"}));
    EXPECT_EQ(selected(), "a/c/d.txt") << "the shown file, its folders open";
    // Each level adds 14 to a base of 6: depth 0 gives 6, depth 1 gives 20, depth 2 gives 34, and
    // the depth of 3 checked at the end gives 6 + 3 * 14 = 48.
    struct Case {
        const char* path;
        double indent;
        bool current;
    } cases[] = {{"a", 6, false}, {"a/c", 20, false}, {"a/c/d.txt", 34, true}, {"Config.txt", 6, false}};
    for (const auto& c : cases) {
        auto look = shown()->row_look(row_of(c.path));
        EXPECT_EQ(look.indent, c.indent) << c.path;
        EXPECT_EQ(look.current, c.current) << c.path;
    }
    type(*tree()->query_input, "d.t");
    EXPECT_TRUE(shown()->row_look(row_of("a/c/d.txt")).current) << "filtered too";
    EXPECT_EQ(file_tree_indent(3), 48);
}

TEST_F(Finder, EscapeDismissesEvenWhileLoadingAndAFailureShowsUnderTheField) {
    Scope before = view->scope;
    // Not the open() helper, which would wait for the entries and so miss the loading state.
    view->open_history_find();
    ASSERT_TRUE(tree());
    // Hands the pane its state directly, so the finder appears without running the event loop,
    // which could finish the load.
    sidebar->history_pane()->set_state(view->history_pane_state());
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->message(), "Loading…");
    ASSERT_TRUE(act(ft::Cancel));
    EXPECT_FALSE(view->history_find);
    EXPECT_EQ(view->scope, before);
    // Delivers just the pending deferred deletions, so a widget released with deleteLater is gone
    // before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shown()) << "the pane is back to browsing";

    // A script takes the place of git from here on: it writes to standard error and exits with
    // 128, so the next listing fails.
    ScriptGitScope git("echo 'fatal: index file corrupt' >&2; exit 128\n");
    view->open_history_find();
    ASSERT_TRUE(pump_until([&] { return tree()->error.has_value(); }));
    EXPECT_NE(shown()->message().find("fatal: index file corrupt"), std::string::npos);
    EXPECT_GT(shown()->list_top(), 0);
}

TEST_F(Finder, APictureOfTheFinder) {
    view->open_file_history("a/c/d.txt", std::nullopt);
    open();
    type(*tree()->query_input, "c");
    // Saving does not create directories, so the folder has to exist first. The test checks that
    // the picture was written and compares no pixels.
    QDir().mkpath(TAVRINE_APP_TEST_OUTPUT);
    EXPECT_TRUE(
        sidebar->grab().toImage().save(QStringLiteral(TAVRINE_APP_TEST_OUTPUT) + "/history-finder.png"));
}

}  // namespace
}  // namespace tavrine::app::test
