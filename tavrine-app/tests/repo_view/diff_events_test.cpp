/*
 * Hands a RepoView the events that its diff raises and checks what they leave in the view's state.
 * The fixture commits a short history in a temporary repository, builds the view on it and pumps
 * the event loop until the metadata and the diff have landed, so a test starts from a loaded
 * branch diff. Tests call on_diff_event directly, and the last one also emits through the diff
 * view to cover the signal between the two. An event that starts a load returns before the load is
 * done, so such a test pumps again before it reads the result.
 */
#include <gtest/gtest.h>

#include "diff_view/diff_view.h"
#include "loading/load_cache.h"
#include "model_test_support.h"
#include "repo_view_test_support.h"
#include "ui/text_input.h"

namespace tavrine::app::test {
namespace {

// main: a.txt and code.txt; feature changes both over two commits, and HEAD is on feature.
class DiffEvents : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        // The cache is shared by the whole process, so it is emptied here and in TearDown to keep
        // one test's loads from serving another's.
        LoadCache::global().clear();
        repo.write("a.txt", "a\n");
        repo.write("code.txt", "one\ntwo\nthree\n");
        root = repo.commit("root");
        repo.branch("feature");
        // The checkout comes before the two commits, so main stays at the root commit and the
        // branch diff has both files in it.
        repo.checkout("feature");
        first = repo.commit_file("a.txt", "A\n", "big a");
        second = repo.commit_file("code.txt", "one\nTWO\nthree\n", "shout");
        view = std::make_unique<RepoView>(repo.repo());
        // A failed wait in SetUp makes gtest skip the test body, so no test runs against a
        // half-loaded view.
        ASSERT_TRUE(pump_until([&] { return view->meta.meta_loaded && settled(); }));
        // Connected after the first load, so show_sidebar counts what the test itself causes.
        connect_events();
    }
    void TearDown() override {
        view.reset();
        LoadCache::global().clear();
    }
    // A pending prefetch counts as unsettled too, since tests go on to count loads and git calls.
    bool settled() const { return !view->loading && !view->prefetch_key; }
    void show(Scope scope) {
        view->scope = std::move(scope);
        view->load_scope(InPlace::No);
        ASSERT_TRUE(pump_until([&] { return settled(); }));
    }
    void connect_events() {
        QObject::connect(view.get(), &RepoView::raised, [this](const RepoViewEvent& e) {
            if (std::holds_alternative<repo_event::ShowSidebar>(e)) ++show_sidebar;
        });
    }
    // Scans the model on show now, so an index is good until the next load. SIZE_MAX means that
    // the path isn't in the diff.
    size_t index_of(const std::string& path) const {
        const auto& files = view->diff_view->shown_model()->shared->files;
        for (size_t i = 0; i < files.size(); ++i)
            if (files[i]->path == path) return i;
        return SIZE_MAX;
    }

    TempRepo repo;
    std::string root, first, second;
    std::unique_ptr<RepoView> view;
    int show_sidebar = 0;
};

TEST_F(DiffEvents, OpenCommitSelectsAListedCommitAndFlashesAnUnlistedOne) {
    view->on_diff_event(diff_event::OpenCommit{first});
    EXPECT_EQ(view->scope, Scope(scope::Commits{first, first}));
    EXPECT_EQ(view->selected_commit, first);

    Scope before = view->scope;
    // The flash cuts a long id to its first seven characters, "abcdef1" here, and shows an id
    // shorter than that whole.
    for (auto [id, sha] :
         {std::pair{"abcdef1234567890abcdef1234567890abcdef12", "abcdef1"}, {"abc", "abc"}}) {
        view->on_diff_event(diff_event::OpenCommit{id});
        ASSERT_TRUE(view->flash);
        EXPECT_EQ(view->flash->text, std::string(sha) + " isn't in the commit list");
        EXPECT_EQ(view->scope, before);
    }
}

TEST_F(DiffEvents, ExpandingAFileTwiceReloadsOnce) {
    // Created after the fixture's loads have settled, so the log starts with the expansion.
    model::test::LoggingGit git;
    size_t loads = view->scope_loads.size();
    view->on_diff_event(diff_event::ExpandFile{"code.txt"});
    ASSERT_TRUE(pump_until([&] { return settled(); }));
    EXPECT_TRUE(view->load_options.expanded.contains("code.txt"));
    ASSERT_EQ(view->scope_loads.size(), loads + 1);
    EXPECT_EQ(view->scope_loads.back().in_place, InPlace::Yes);
    // One reload, which asks for the whole of the expanded file.
    auto diffs = git.calls_of("diff");
    ASSERT_FALSE(diffs.empty());
    // Counts a call if it ends in the file's path, taken literally, and asks for 2^24 lines of
    // context, far more than the three lines the file has.
    auto whole = std::count_if(diffs.begin(), diffs.end(), [](const std::vector<std::string>& call) {
        return call.back() == ":(literal)code.txt" &&
               std::find(call.begin(), call.end(), "-U16777216") != call.end();
    });
    EXPECT_EQ(whole, 1);

    view->on_diff_event(diff_event::ExpandFile{"code.txt"});
    // The condition never holds, so the loop runs for the whole timeout and gives an unwanted
    // reload the time to show up.
    pump_until([&] { return false; }, 200);
    EXPECT_EQ(view->scope_loads.size(), loads + 1);
    EXPECT_EQ(git.calls_of("diff").size(), diffs.size()) << "the same file again: no diff";
}

TEST_F(DiffEvents, ShowCommentsShowsThePaneAndAsksForAHiddenSidebar) {
    struct Case {
        const char* name;
        bool hidden;
        SidebarPane pane;
        int show_sidebar;
        bool redraw;
    };
    // The two effects are independent: a hidden sidebar raises one ShowSidebar, and a change of
    // pane causes a redraw. The third case has the first without the second.
    const Case cases[] = {
        {"already shown", false, SidebarPane::Comments, 0, false},
        {"another pane", false, SidebarPane::History, 0, true},
        {"sidebar hidden", true, SidebarPane::Comments, 1, false},
        {"hidden, another pane", true, SidebarPane::Files, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show_sidebar = 0;
        view->sidebar_hidden = c.hidden;
        view->sidebar_pane = c.pane;
        auto redraws = view->redraws();
        view->on_diff_event(diff_event::ShowComments{});
        EXPECT_EQ(view->sidebar_pane, SidebarPane::Comments);
        EXPECT_EQ(show_sidebar, c.show_sidebar);
        EXPECT_EQ(view->redraws() > redraws, c.redraw);
    }
}

TEST_F(DiffEvents, TheCurrentFileMovesTheFilesListOnlyWhenTheFilterShowsIt) {
    size_t a = index_of("a.txt"), code = index_of("code.txt");
    ASSERT_NE(a, SIZE_MAX);
    ASSERT_NE(code, SIZE_MAX);
    view->files_filter->set_text("CODE");
    view->on_diff_event(diff_event::CurrentFileChanged{a});
    EXPECT_EQ(view->current_file, a);
    EXPECT_FALSE(view->files_scroll_row) << "hidden by the filter: the list stays";
    view->on_diff_event(diff_event::CurrentFileChanged{code});
    EXPECT_EQ(view->current_file, code);
    // The row counts what the filter leaves: code.txt is at row 0 although the diff lists a.txt as
    // well.
    EXPECT_EQ(view->files_scroll_row, 0u) << "the first row the filter keeps";
    // Cleared by hand, so that the last check shows whether an event without a file sets a row.
    view->files_scroll_row.reset();
    view->on_diff_event(diff_event::CurrentFileChanged{std::nullopt});
    EXPECT_FALSE(view->current_file);
    EXPECT_FALSE(view->files_scroll_row);
}

TEST_F(DiffEvents, TheFileMenuTakesTheRevisionTheFileBelongsTo) {
    auto open_menu = [&](uint64_t index) {
        // Dropped first, so a menu found afterwards comes from this event and not from the one
        // before.
        view->file_menu.reset();
        view->on_diff_event(diff_event::FileMenu{index, QPoint(5, 6)});
    };
    // The branch's changes reach the work tree.
    open_menu(index_of("code.txt"));
    ASSERT_TRUE(view->file_menu);
    EXPECT_EQ(view->file_menu->path, "code.txt");
    EXPECT_EQ(view->file_menu->position, QPoint(5, 6));
    EXPECT_FALSE(view->file_menu->revision);
    open_menu(99);
    EXPECT_FALSE(view->file_menu) << "an index past the files";

    show(scope::Commits{first, first});
    open_menu(0);
    ASSERT_TRUE(view->file_menu);
    EXPECT_EQ(view->file_menu->revision, first) << "an older commit";
    show(scope::Commits{second, second});
    open_menu(0);
    ASSERT_TRUE(view->file_menu);
    EXPECT_FALSE(view->file_menu->revision) << "HEAD's files act on the work tree";

    // Alters a copy of the loaded diff's resolution to target since-send and end at the older
    // commit. That commit gave a revision above, so the null one here comes from the target.
    auto since = *view->resolved;
    since.target = Target::SinceSend{};
    since.to = target::Endpoint::commit(first);
    view->resolved = since;
    open_menu(0);
    ASSERT_TRUE(view->file_menu);
    EXPECT_FALSE(view->file_menu->revision) << "never for since-send";

    show(scope::FileHistory{"code.txt", std::nullopt});
    const auto& shared = *view->diff_view->shown_model()->shared;
    ASSERT_TRUE(shared.revisions);
    // The root commit and the second one touch code.txt and the first doesn't, so the same path is
    // listed twice, in different groups.
    ASSERT_EQ(shared.files.size(), 2u);
    for (size_t i = 0; i < shared.files.size(); ++i) {
        open_menu(i);
        ASSERT_TRUE(view->file_menu);
        EXPECT_EQ(view->file_menu->revision, (*shared.revisions)[shared.files[i]->group.index].id);
    }
    EXPECT_EQ(view->file_menu->revision, root) << "the oldest revision last";
}

TEST_F(DiffEvents, StatusAndHeaderEventsReachTheView) {
    // A link left by an earlier flash must go when a plain status replaces it.
    view->flash_link = "https://example.com";
    // Through the diff view's own signal, as the diff raises it.
    view->diff_view->emit_event(diff_event::Status{"Copied"});
    ASSERT_TRUE(view->flash);
    EXPECT_EQ(view->flash->text, "Copied");
    EXPECT_FALSE(view->flash_link);
    view->on_diff_event(diff_event::HeaderInView{true});
    EXPECT_TRUE(view->header_in_view);
    auto redraws = view->redraws();
    view->on_diff_event(diff_event::ContentChanged{});
    // The count must stand still here, which lets the collapse check below compare with the same
    // starting value.
    EXPECT_EQ(view->redraws(), redraws);
    view->on_diff_event(diff_event::CollapseChanged{});
    EXPECT_GT(view->redraws(), redraws);
}

}  // namespace
}  // namespace tavrine::app::test
