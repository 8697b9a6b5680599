/*
 * Drives a real RepoView over a temporary git repository through the scope that shows one file's
 * history, and through the finder that picks the file. The fixture commits on two branches, waits
 * until the view has its metadata and first diff, and counts the events that ask for the sidebar.
 * Tests then call the view directly and read its fields. Loads and listings end later, so a test
 * that needs their outcome pumps events until a condition holds, while checks on the scope or on
 * the number of loads begun follow the call at once.
 */
#include <gtest/gtest.h>

#include <QPointer>

#include "diff_view/diff_view.h"
#include "loading/load_cache.h"
#include "repo_view/scope_bar.h"
#include "repo_view_test_support.h"
#include "ui/text_input.h"

namespace tavrine::app::test {
namespace {

using tavrine::testing::ScriptGitScope;

// A dropped tree goes once control is back in an event loop; the tests have none of their own.
bool gone(const QPointer<FileTree>& tree) {
    // A null receiver means every object of this thread, and the event type limits the flush to
    // deferred deletes, so nothing else that is posted gets delivered by asking.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return tree.isNull();
}

// Tracked on main: b.txt, a/z.txt, a/b/c.txt, a/file10, a/file2; feature changes b.txt.
class FileHistory : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        // The cache is shared by the whole process, so a result left by another test could answer
        // a load here without any work being done.
        LoadCache::global().clear();
        for (const char* path : {"b.txt", "a/z.txt", "a/b/c.txt", "a/file10", "a/file2"})
            repo.write(path, std::string(path) + "\n");
        // The id is kept because the tests use it as a revision to open a history at.
        root = repo.commit("root");
        repo.branch("feature");
        repo.checkout("feature");
        // This gives b.txt a second commit while a/z.txt stays at one, a difference the commit
        // counts in the labels are checked against.
        repo.commit_file("b.txt", "changed\n", "change b");
        view = std::make_unique<RepoView>(repo.repo());
        ASSERT_TRUE(pump_until([&] { return view->meta.meta_loaded && !view->loading; }));
        QObject::connect(view.get(), &RepoView::raised, [this](const RepoViewEvent& e) {
            if (std::holds_alternative<repo_event::ShowSidebar>(e)) ++show_sidebar;
        });
    }
    void TearDown() override {
        view.reset();
        LoadCache::global().clear();
    }
    // Null while no finder is open. The pointer is a plain one, so it must be fetched again after
    // the finder closes or is replaced.
    FileTree* tree() const { return view->history_find ? view->history_find->file_tree.get() : nullptr; }
    void open_finder() {
        view->open_history_find();
        ASSERT_TRUE(tree());
        // Either outcome ends the wait, so a test with a failing listing can use this helper too.
        // A failed ASSERT leaves only the helper, not the test that called it.
        ASSERT_TRUE(pump_until([&] { return tree()->entries || tree()->error; }));
    }
    // Finds the position among the rows, not among the entries: each row holds an index into the
    // entries. A path without a row gives SIZE_MAX. The listing must have arrived, since the
    // entries are dereferenced unchecked.
    size_t row_of(const std::string& path) const {
        for (size_t i = 0; i < tree()->rows.size(); ++i)
            if ((*tree()->entries)[tree()->rows[i].entry].path == path) return i;
        return SIZE_MAX;
    }
    // Opens the finder, opens the folders down to `path` and picks it.
    void choose(const std::string& path) {
        open_finder();
        // Folders are taken from the top down, because a/b has a row to activate only once a is
        // open. One that is open already is skipped, as happens when the finder opens on a file
        // below it.
        for (const auto& folder : folders_above(path)) {
            if (!tree()->expanded.contains(folder)) tree()->activate(row_of(folder));
        }
        // Looked up only after the folders are open, since each opened folder adds rows and moves
        // those below it.
        size_t row = row_of(path);
        ASSERT_NE(row, SIZE_MAX) << path;
        tree()->activate(row);
    }

    TempRepo repo;
    std::string root;
    std::unique_ptr<RepoView> view;
    int show_sidebar = 0;
};

TEST_F(FileHistory, AFileChosenInTheFinderComesBackToTheScopeBeforeIt) {
    view->set_changes(Changes::Committed);
    choose("a/z.txt");
    EXPECT_FALSE(view->history_find) << "the finder closes";
    EXPECT_EQ(view->scope, Scope(scope::FileHistory{"a/z.txt", std::nullopt}));
    EXPECT_EQ(view->saved_scope, Scope(scope::Branch{Changes::Committed}));
    EXPECT_EQ(view->scope_loads.back().in_place, InPlace::No);

    // A second file meanwhile: still back to where the first came from.
    view->last_changes = Changes::All;
    choose("a/b/c.txt");
    EXPECT_EQ(view->scope, Scope(scope::FileHistory{"a/b/c.txt", std::nullopt}));
    EXPECT_EQ(view->saved_scope, Scope(scope::Branch{Changes::Committed}));

    // last_changes was set to All above, so finding Committed afterwards shows that closing takes
    // it from the saved scope and not from what was there.
    view->close_file_history();
    EXPECT_EQ(view->scope, Scope(scope::Branch{Changes::Committed}));
    EXPECT_EQ(view->last_changes, Changes::Committed);
    EXPECT_FALSE(view->saved_scope);
}

TEST_F(FileHistory, ClosingWithoutASavedScopeGoesToAllChangesUnlessShownAlready) {
    size_t loads = view->scope_loads.size();
    auto redraws = view->redraws();
    view->close_file_history();
    EXPECT_EQ(view->scope_loads.size(), loads) << "Branch{All} shown: nothing";
    EXPECT_EQ(view->redraws(), redraws);

    // Setting the scope by hand bypasses open_file_history, so no scope is saved and closing has
    // to fall back to all changes, moving last_changes along with it.
    view->scope = scope::FileHistory{"b.txt", std::nullopt};
    view->last_changes = Changes::Uncommitted;
    view->close_file_history();
    EXPECT_EQ(view->scope, Scope(scope::Branch{Changes::All}));
    EXPECT_EQ(view->last_changes, Changes::All);
    EXPECT_EQ(view->scope_loads.size(), loads + 1);
}

TEST_F(FileHistory, TheSameFileAndRevisionAgainDoesNotReload) {
    view->file_menu = FileMenu{"b.txt", root, QPoint()};
    view->open_file_history("b.txt", root);
    EXPECT_FALSE(view->file_menu) << "the file menu closes";
    // Both counts are taken after the first open, so any difference comes from the repeated call
    // alone.
    size_t loads = view->scope_loads.size();
    auto redraws = view->redraws();
    view->open_file_history("b.txt", root);
    EXPECT_EQ(view->scope_loads.size(), loads);
    EXPECT_EQ(view->redraws(), redraws);
    view->open_file_history("b.txt", std::nullopt);
    EXPECT_EQ(view->scope_loads.size(), loads + 1) << "another revision is another history";
    // The second history was entered from the first, yet the saved scope is still the branch: a
    // history never becomes the place to go back to.
    EXPECT_EQ(view->saved_scope, Scope(scope::Branch{Changes::All}));
}

TEST_F(FileHistory, AnotherFilesHistoryShowsItIsLoadingNotThePreviousOne) {
    view->open_file_history("b.txt", std::nullopt);
    ASSERT_TRUE(pump_until([&] { return !view->loading; }));
    ASSERT_TRUE(view->scope_label);
    EXPECT_EQ(commit_range_label(*view->scope_label).second, "2 commits");
    // The diff has one file entry for each commit of the history, so the single path b.txt appears
    // twice.
    ASSERT_EQ(view->diff_view->shown_model()->shared->files.size(), 2u);

    view->open_file_history("a/z.txt", std::nullopt);
    // Until the new history is whole, neither b.txt's count nor its revisions stand for it.
    EXPECT_TRUE(view->loading);
    EXPECT_FALSE(view->scope_label);
    const auto& shown = view->diff_view->shown_model();
    // No model, a model without shared data and an empty file list all count as showing nothing.
    EXPECT_TRUE(!shown || !shown->shared || shown->shared->files.empty());
    EXPECT_EQ(view->diff_view->empty_message(), std::optional<std::string>("Loading…"));

    ASSERT_TRUE(pump_until([&] { return !view->loading; }));
    ASSERT_TRUE(view->scope_label);
    EXPECT_EQ(commit_range_label(*view->scope_label).second, "1 commit");
}

TEST_F(FileHistory, TheFinderOpensOnTheShownFileOrOnTheFirstRow) {
    open_finder();
    EXPECT_TRUE(tree()->expanded.empty()) << "a branch scope opens nothing";
    EXPECT_EQ(tree()->selected, 0u);
    const auto& entries = *tree()->entries;
    std::vector<std::string> top;
    // Entry 0 is the root of the tree, and its children are indexes into the same list.
    for (size_t child : entries[0].children) top.push_back(entries[child].path);
    EXPECT_EQ(top, (std::vector<std::string>{"a", "b.txt"}));
    EXPECT_EQ(tree()->query_input->text(), "");

    view->open_file_history("a/b/c.txt", std::nullopt);
    open_finder();
    EXPECT_EQ(tree()->current_path, "a/b/c.txt");
    EXPECT_EQ(tree()->expanded, (std::set<std::string>{"a", "a/b"}));
    size_t row = row_of("a/b/c.txt");
    // With a and a/b open the rows begin a, a/b, a/b/c.txt, so the file is at index 2.
    EXPECT_EQ(row, 2u);
    EXPECT_EQ(tree()->selected, row);
    EXPECT_EQ(tree()->pending_scroll, (TreeScroll{row, true}));

    // Dismissed: gone, and the focus back on the diff.
    QPointer<FileTree> weak(tree());
    tree()->dismiss();
    EXPECT_FALSE(view->history_find);
    // The condition does work as well as test: each round flushes the deferred deletes, and the
    // QPointer turns null once the tree is destroyed.
    ASSERT_TRUE(pump_until([&] { return gone(weak); }));
    EXPECT_EQ(view->scope, Scope(scope::FileHistory{"a/b/c.txt", std::nullopt}));
}

TEST_F(FileHistory, TheFinderShowsAHiddenSidebarAndItsHistoryPane) {
    view->sidebar_hidden = true;
    view->sidebar_pane = SidebarPane::Comments;
    view->open_history_find();
    // The view only asks for the sidebar, through an event the fixture counts, but it switches the
    // pane itself.
    EXPECT_EQ(show_sidebar, 1);
    EXPECT_EQ(view->sidebar_pane, SidebarPane::History);
}

TEST_F(FileHistory, AFailedListingShowsItsErrorInTheFinder) {
    // Takes the place of git only now, after the fixture's own loads have run, and fails every
    // call made while it is in scope.
    ScriptGitScope git("echo 'fatal: index file corrupt' >&2; exit 128\n");
    open_finder();
    ASSERT_TRUE(tree()->error);
    EXPECT_NE(tree()->error->find("fatal: index file corrupt"), std::string::npos) << *tree()->error;
    EXPECT_FALSE(tree()->entries);
    EXPECT_TRUE(tree()->rows.empty());
    EXPECT_EQ(view->scope, Scope(scope::Branch{Changes::All})) << "nothing else changes";
}

TEST_F(FileHistory, AReplacedFinderCancelsItsSearch) {
    // A listing slow enough to be replaced while it runs.
    ScriptGitScope git("case \"$*\" in *ls-files*) sleep 1;; esac\nexec /usr/bin/git \"$@\"\n");
    view->open_history_find();
    // Held by QPointer because the next call drops this tree, and a plain pointer could not tell
    // when it is gone.
    QPointer<FileTree> first(tree());
    view->open_history_find();
    FileTree* second = tree();
    EXPECT_NE(second, first.data());
    ASSERT_TRUE(pump_until([&] { return second->entries.has_value(); }));
    EXPECT_TRUE(gone(first)) << "the old tree went with its search";
}

}  // namespace
}  // namespace tavrine::app::test
