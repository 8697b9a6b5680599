// The staging jobs of a tab on real repositories: what reaches the index and the work tree, what the
// flash says, the busy text after 150 ms, the Undo offer, the reloads afterwards, and the gate that
// keeps two writing jobs on one repository apart.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "diff_view/diff_view.h"
#include "git/mutation_gate.h"
#include "operations/staging_jobs.h"
#include "process/cmd.h"
#include "repo_view_test_support.h"
#include "staging/discard.h"
#include "ui/actions.h"
#include "ui/dispatch.h"

namespace tavrine::app::test {
namespace {

using tavrine::testing::ScriptGitScope;

stage::PickedLine added(uint32_t line, std::string text) { return {std::move(text), line, LineKind::Added}; }
stage::PickedLine removed(uint32_t line, std::string text) {
    return {std::move(text), line, LineKind::Removed};
}

std::string numbered(int from, int to, const std::string& tag = "") {
    std::string out;
    for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + tag + "\n";
    return out;
}

class RepoViewStaging : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        set_view_clock(&clock);
        // Two hunks far apart: lines 2 and 19 change.
        repo.commit_file("two.txt", numbered(1, 20), "root");
        repo.commit_file("a.txt", "a\n", "a");
        repo.commit_file("b.txt", "b\n", "b");
        repo.commit_file("c.txt", "c\n", "c");
        view = std::make_unique<RepoView>(repo.repo());
        ASSERT_TRUE(pump_until([&] { return view->meta.meta_loaded && !view->loading; }));
    }
    void TearDown() override {
        view.reset();
        set_view_clock(nullptr);
    }
    // Runs `op` and waits for the job to end.
    void run(StagingOp op) {
        view->run_staging(std::move(op));
        ASSERT_TRUE(pump_until([&] { return !view->staging_task.is_live(); }));
    }
    std::string flash() const { return view->flash ? view->flash->text : ""; }
    std::string cached() const { return repo.git({"diff", "--cached", "--no-color", "-U0"}); }

    ManualClock clock;
    TempRepo repo;
    std::unique_ptr<RepoView> view;
};

// The changed lines of a `git diff -U0`, without headers.
std::vector<std::string> changed_lines(const std::string& diff) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < diff.size()) {
        size_t end = diff.find('\n', at);
        std::string line = diff.substr(at, end - at);
        at = end == std::string::npos ? diff.size() : end + 1;
        if ((line.starts_with("+") && !line.starts_with("+++")) ||
            (line.starts_with("-") && !line.starts_with("---")))
            out.push_back(line);
    }
    return out;
}

TEST_F(RepoViewStaging, OneHunksLinesAreExactlyWhatGetsStagedAndAStaleReplayIsRefused) {
    std::string text = numbered(1, 20);
    text.replace(text.find("line 2\n"), 7, "line 2 new\n");
    text.replace(text.find("line 19\n"), 8, "line 19 new\n");
    repo.write("two.txt", text);
    StagingOp first_hunk =
        staging_op::Lines{false, {{"two.txt", {removed(2, "line 2"), added(2, "line 2 new")}, false}}};
    run(first_hunk);
    EXPECT_EQ(changed_lines(cached()), (std::vector<std::string>{"-line 2", "+line 2 new"}));
    EXPECT_FALSE(view->flash) << "staging says nothing when it works";

    // The second hunk's request, shown before the file was edited again.
    StagingOp second_hunk =
        staging_op::Lines{false, {{"two.txt", {removed(19, "line 19"), added(19, "line 19 new")}, false}}};
    text.replace(text.find("line 19 new\n"), 12, "line 19 edited\n");
    repo.write("two.txt", text);
    run(second_hunk);
    EXPECT_EQ(flash(), "two.txt: The file changed since it was shown; try again");
    EXPECT_EQ(changed_lines(cached()), (std::vector<std::string>{"-line 2", "+line 2 new"}));
}

TEST_F(RepoViewStaging, LinesOfThreeFilesStopAtTheFailingSecondAndNameIt) {
    repo.write("a.txt", "a\nmore a\n");
    repo.write("b.txt", "b\nmore b\n");
    repo.write("c.txt", "c\nmore c\n");
    run(staging_op::Lines{false,
                          {{"a.txt", {added(2, "more a")}, false},
                           {"b.txt", {added(2, "not what b holds")}, false},
                           {"c.txt", {added(2, "more c")}, false}}});
    EXPECT_EQ(flash(), "b.txt: The file changed since it was shown; try again");
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\n");
    EXPECT_EQ(repo.git({"diff", "--name-only"}), "b.txt\nc.txt\n");
}

// A file shown through a textconv driver whose converted lines are not the file's (here shifted by one):
// picked lines are refused with the reason, which its hunk buttons then give; staging it whole still works.
TEST_F(RepoViewStaging, ConvertedLinesThatAreNotTheFilesStageWholeOnly) {
    repo.write(".gitattributes", "conv.txt diff=conv\n");
    repo.git({"config", "diff.conv.textconv", R"(f() { echo converted; tr a-z A-Z < "$1"; }; f)"});
    repo.commit_file("conv.txt", "alpha\nbeta\n", "conv");
    repo.write("conv.txt", "alpha\n");
    run(staging_op::Lines{false, {{"conv.txt", {removed(3, "BETA")}, false}}});
    EXPECT_EQ(flash(),
              "conv.txt: This file is shown through its text conversion, whose lines aren't the file's; "
              "stage it whole");
    EXPECT_EQ(cached(), "");
    ASSERT_TRUE(view->diff_view->lines_refused.contains("conv.txt"));
    EXPECT_EQ(
        view->diff_view->lines_refused.at("conv.txt"),
        "This file is shown through its text conversion, whose lines aren't the file's; stage it whole");
    EXPECT_FALSE(view->diff_view->lines_refused.contains("two.txt"));

    run(staging_op::Paths{false, {"conv.txt"}});
    EXPECT_EQ(repo.git({"show", ":conv.txt"}), "alpha\n");
}

TEST_F(RepoViewStaging, DiscardedFilesComeBackByteForByte) {
    std::string tracked = "a\r\nbinary \x01\x02 tail without newline";
    repo.write("a.txt", tracked);
    repo.write("new/untracked.bin", std::string("\0\xff\n", 3));
    run(staging_op::DiscardPaths{{"a.txt", "new/untracked.bin"}});
    EXPECT_EQ(flash(), "Discarded 2 files");
    EXPECT_TRUE(view->flash_offers_undo_discard);
    EXPECT_EQ(repo.read("a.txt"), "a\n");
    EXPECT_FALSE(std::filesystem::exists(repo / "new/untracked.bin"));

    view->undo_discard();
    ASSERT_TRUE(pump_until([&] { return !view->staging_task.is_live(); }));
    EXPECT_EQ(flash(), "Brought back what was discarded");
    EXPECT_EQ(repo.read("a.txt"), tracked);
    EXPECT_EQ(repo.read("new/untracked.bin"), std::string("\0\xff\n", 3));
    EXPECT_FALSE(view->last_discard) << "a successful undo empties the record";
    view->undo_discard();
    EXPECT_EQ(flash(), "There's no discard to undo");
    EXPECT_FALSE(view->staging_task.is_live());
}

TEST_F(RepoViewStaging, AnUndoKeepsAFileEditedSinceTheDiscard) {
    repo.write("a.txt", "a changed\n");
    repo.write("b.txt", "b changed\n");
    run(staging_op::DiscardPaths{{"a.txt", "b.txt"}});
    repo.write("b.txt", "edited meanwhile\n");
    view->undo_discard();
    ASSERT_TRUE(pump_until([&] { return !view->staging_task.is_live(); }));
    EXPECT_EQ(flash(), "Brought back what was discarded, except b.txt, which changed since");
    EXPECT_EQ(repo.read("a.txt"), "a changed\n");
    EXPECT_EQ(repo.read("b.txt"), "edited meanwhile\n");
}

TEST_F(RepoViewStaging, DiscardFlashesNameTheFileTheFilesOrTheGroup) {
    struct Case {
        const char* name;
        staging_op::DiscardPaths op;
        std::string flash;
    } cases[] = {
        {"one file", {{"a.txt"}}, "Discarded a.txt"},
        {"a rename's two paths", {{"c.txt", "b.txt"}, DiscardWhat::Files, 1}, "Discarded c.txt"},
        {"several files", {{"a.txt", "b.txt", "c.txt"}}, "Discarded 3 files"},
        {"a group's Discard all",
         {{"a.txt", "b.txt"}, DiscardWhat::WholeGroup},
         "Discarded all unstaged changes"},
    };
    for (const auto& c : cases) {
        for (const auto& path : c.op.paths) repo.write(path, "changed " + path + "\n");
        auto texts = staging_texts(c.op);
        EXPECT_EQ(texts.success, c.flash) << c.name;
        run(c.op);
        EXPECT_EQ(flash(), c.flash) << c.name;
    }
    EXPECT_EQ(staging_texts(staging_op::DiscardPaths{{"a.txt", "b.txt", "c.txt"}}).busy,
              "Discarding 3 files…");
}

TEST_F(RepoViewStaging, AFileWrittenWhileTheDiscardSavesItIsLeftAloneAndNamed) {
    repo.write("a.txt", "a changed\n");
    repo.write("b.txt", "b changed\n");
    std::string b_path = repo / "b.txt";
    discard::set_step_hook([&, done = false](discard::Step step, std::string_view) mutable {
        if (step != discard::Step::Saved || done) return;
        done = true;
        repo.write("b.txt", "an agent wrote this\n");
    });
    run(staging_op::DiscardPaths{{"a.txt", "b.txt"}});
    discard::set_step_hook(nullptr);
    EXPECT_EQ(flash(), "Discarded a.txt; b.txt: The file changed since it was shown; try again");
    EXPECT_EQ(repo.read("a.txt"), "a\n");
    EXPECT_EQ(repo.read("b.txt"), "an agent wrote this\n");
    EXPECT_TRUE(view->flash_offers_undo_discard);
}

TEST_F(RepoViewStaging, APartlyStagedFileKeepsItsStagedHunkThroughADiscardOfItsUnstagedPart) {
    std::string staged = numbered(1, 20);
    staged.replace(staged.find("line 2\n"), 7, "line 2 staged\n");
    repo.write("two.txt", staged);
    repo.git({"add", "two.txt"});
    std::string both = staged;
    both.replace(both.find("line 19\n"), 8, "line 19 unstaged\n");
    repo.write("two.txt", both);
    run(staging_op::DiscardLines{
        {{"two.txt", {removed(19, "line 19"), added(19, "line 19 unstaged")}, false}}});
    EXPECT_EQ(flash(), "Discarded 2 lines");
    EXPECT_EQ(repo.read("two.txt"), staged);
    EXPECT_EQ(changed_lines(cached()), (std::vector<std::string>{"-line 2", "+line 2 staged"}));
}

TEST_F(RepoViewStaging, ALineDiscardFailingAfterAnEarlierFileKeepsItUndoableAndNamesTheFailure) {
    repo.write("a.txt", "a\nmore a\n");
    repo.write("b.txt", "b\nmore b\n");
    run(staging_op::DiscardLines{
        {{"a.txt", {added(2, "more a")}, false}, {"b.txt", {added(2, "not what b holds")}, false}}});
    EXPECT_EQ(flash(), "Discarded 1 line; b.txt: The file changed since it was shown; try again");
    EXPECT_TRUE(view->flash_offers_undo_discard);
    EXPECT_EQ(repo.read("a.txt"), "a\n");
    EXPECT_EQ(repo.read("b.txt"), "b\nmore b\n");
    view->undo_discard();
    ASSERT_TRUE(pump_until([&] { return !view->staging_task.is_live(); }));
    EXPECT_EQ(repo.read("a.txt"), "a\nmore a\n");
}

TEST_F(RepoViewStaging, TakingTheirSideResolvesAndTheUndoBringsTheConflictBack) {
    repo.branch("theirs");
    repo.checkout("theirs");
    repo.commit_file("c.txt", "their c\n", "theirs");
    repo.checkout("main");
    repo.commit_file("c.txt", "our c\n", "ours");
    ASSERT_FALSE(repo.merge("theirs"));
    ASSERT_NE(repo.git({"ls-files", "-u"}), "");

    run(staging_op::TakeSide{"c.txt", ConflictSide::Theirs});
    EXPECT_EQ(flash(), "Resolved c.txt");
    EXPECT_TRUE(view->flash_offers_undo_discard);
    EXPECT_EQ(repo.read("c.txt"), "their c\n");
    EXPECT_EQ(repo.git({"ls-files", "-u"}), "");

    view->undo_discard();
    ASSERT_TRUE(pump_until([&] { return !view->staging_task.is_live(); }));
    EXPECT_EQ(flash(), "c.txt is back as it was, in conflict");
    std::string stages = repo.git({"ls-files", "-u", "--", "c.txt"});
    for (const char* stage : {" 1\tc.txt", " 2\tc.txt", " 3\tc.txt"})
        EXPECT_NE(stages.find(stage), std::string::npos) << stages;

    repo.write("c.txt", "hand edited\n");
    run(staging_op::RedoConflict{"c.txt"});
    EXPECT_EQ(flash(), "Restored the conflict markers in c.txt");
    std::string markers = repo.read("c.txt");
    EXPECT_NE(markers.find("<<<<<<<"), std::string::npos) << markers;
    EXPECT_NE(markers.find("our c"), std::string::npos);
    EXPECT_NE(markers.find("their c"), std::string::npos);
}

TEST_F(RepoViewStaging, AfterAStashConflictTheUndoOfAResolutionIsAConflictGitLists) {
    repo.write("c.txt", "stashed c\n");
    repo.git({"stash", "-q"});
    repo.commit_file("c.txt", "upstream c\n", "upstream");
    ASSERT_FALSE(repo.git_raw({"stash", "apply", "-q"}).success());
    const std::string with_markers = repo.read("c.txt");

    run(staging_op::TakeSide{"c.txt", ConflictSide::Theirs});
    EXPECT_EQ(flash(), "Resolved c.txt");
    view->undo_discard();
    ASSERT_TRUE(pump_until([&] { return !view->staging_task.is_live(); }));
    EXPECT_EQ(repo.read("c.txt"), with_markers);
    EXPECT_NE(repo.git({"ls-files", "-u", "--", "c.txt"}), "");
    EXPECT_EQ(flash(), "c.txt is back as it was, in conflict");
}

TEST_F(RepoViewStaging, UndoFlashesTellWhatStayedBehind) {
    std::vector<std::string> none, one{"src/a.c"}, two{"a", "b"};
    EXPECT_EQ(undo_flash(none, 2, std::nullopt), "Brought back what was discarded");
    EXPECT_EQ(undo_flash(none, 0, "src/x.c"), "x.c is back as it was, in conflict");
    EXPECT_EQ(undo_flash(one, 1, std::nullopt),
              "Nothing was brought back: src/a.c changed since the discard");
    EXPECT_EQ(undo_flash(one, 3, std::nullopt),
              "Brought back what was discarded, except src/a.c, which changed since");
    EXPECT_EQ(undo_flash(two, 2, std::nullopt),
              "Nothing was brought back: every file changed since the discard");
    EXPECT_EQ(undo_flash(two, 5, std::nullopt),
              "Brought back what was discarded, except 2 files that changed since");
}

// A slow `git add` (2 s) of b.txt, everything else as usual. Put in place before anything runs: a script
// written while other threads start processes can be held open by one of them ("Text file busy").
const char* SLOW_ADD = "case \" $* \" in *\" add \"*b.txt*) sleep 2 ;; esac\nexec /usr/bin/git \"$@\"\n";

TEST_F(RepoViewStaging, OnlyAJobSlowerThan150MsShowsItsBusyText) {
    ScriptGitScope slow(SLOW_ADD);
    repo.write("a.txt", "fast\n");
    view->run_staging(staging_op::Paths{false, {"a.txt"}});
    ASSERT_TRUE(pump_until([&] { return !view->staging_task.is_live(); }));
    clock.advance(STAGING_BUSY_DELAY);
    EXPECT_FALSE(view->busy_label);
    EXPECT_FALSE(view->diff_view->staging_pending);

    repo.write("b.txt", "slow\n");
    view->run_staging(staging_op::Paths{false, {"b.txt"}});
    clock.advance(STAGING_BUSY_DELAY - std::chrono::milliseconds(1));
    EXPECT_FALSE(view->busy_label);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(view->busy_label, "Staging…");
    EXPECT_TRUE(view->diff_view->staging_pending);

    // A request meanwhile is refused aloud, and changes nothing.
    view->run_staging(staging_op::Paths{false, {"c.txt"}});
    EXPECT_EQ(flash(), "Another operation is running; try again soon");

    ASSERT_TRUE(pump_until([&] { return !view->staging_task.is_live(); }));
    EXPECT_FALSE(view->busy_label);
    EXPECT_FALSE(view->diff_view->staging_pending);
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\nb.txt\n") << flash();
}

TEST_F(RepoViewStaging, TheUndoOfferLasts12SecondsOrUntilANewerFlashAndTheUndoOutlivesIt) {
    repo.write("a.txt", "changed\n");
    run(staging_op::DiscardPaths{{"a.txt"}});
    clock.advance(std::chrono::seconds(11));
    EXPECT_TRUE(view->flash && view->flash_offers_undo_discard) << "not after the plain flash's 4 s";
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(view->flash);
    EXPECT_FALSE(view->flash_offers_undo_discard);

    repo.write("b.txt", "changed\n");
    run(staging_op::DiscardPaths{{"b.txt"}});
    view->flash_message("something else");
    EXPECT_FALSE(view->flash_offers_undo_discard);
    clock.advance(std::chrono::seconds(12));
    view->undo_discard();
    ASSERT_TRUE(pump_until([&] { return !view->staging_task.is_live(); }));
    EXPECT_EQ(repo.read("b.txt"), "changed\n");
}

TEST_F(RepoViewStaging, ACommitScopeRefreshesTheStatusOnlyAndUncommittedReloadsTheDiff) {
    view->scope = scope::Commits{repo.head(), repo.head()};
    repo.write("a.txt", "changed\n");
    size_t loads = view->scope_loads.size();
    uint64_t version = view->full_change_count;
    run(staging_op::Paths{false, {"a.txt"}});
    EXPECT_EQ(view->full_change_count, version + 1);
    ASSERT_TRUE(pump_until([&] { return view->meta.has_staged; })) << "the status was refreshed";
    EXPECT_EQ(view->scope_loads.size(), loads);

    view->scope = scope::Branch{Changes::Uncommitted};
    run(staging_op::Paths{true, {"a.txt"}});
    ASSERT_GT(view->scope_loads.size(), loads);
    EXPECT_EQ(view->scope_loads.back().in_place, InPlace::Yes);
}

TEST_F(RepoViewStaging, TheWindowsStageAllAndUndoDiscardActOnTheFocusedTab) {
    repo.write("a.txt", "changed\n");
    repo.write("new.txt", "new\n");
    ASSERT_TRUE(ui::dispatch_action(view->diff_view, ui::actions::tavrine::StageAll));
    ASSERT_TRUE(pump_until([&] { return !view->staging_task.is_live(); }));
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\nnew.txt\n");

    repo.write("a.txt", "changed again\n");
    run(staging_op::DiscardPaths{{"a.txt"}});
    EXPECT_EQ(repo.read("a.txt"), "changed\n") << "back to what is staged";
    ASSERT_TRUE(ui::dispatch_action(view->diff_view, ui::actions::tavrine::UndoDiscard));
    ASSERT_TRUE(pump_until([&] { return !view->staging_task.is_live(); }));
    EXPECT_EQ(repo.read("a.txt"), "changed again\n");
}

TEST_F(RepoViewStaging, AJobOfAnotherTabOnTheSameRepositoryHoldsTheGate) {
    auto held = mutation::try_hold(repo.repo().common_dir);
    ASSERT_TRUE(held);
    repo.write("a.txt", "changed\n");
    view->run_staging(staging_op::Paths{false, {"a.txt"}});
    EXPECT_FALSE(view->staging_task.is_live());
    EXPECT_EQ(flash(), "Another operation is running; try again soon");
    held->release();
    run(staging_op::Paths{false, {"a.txt"}});
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\n");
    EXPECT_TRUE(mutation::try_hold(repo.repo().common_dir)) << "the job let the gate go";
}

TEST(MutationGate, OneGatePerRepositoryWhicheverPathNamesIt) {
    TempRepo repo, other;
    TempDir links;
    std::filesystem::create_directory_symlink(repo.path(), links / "alias");
    auto held = mutation::try_hold(repo.git_dir());
    ASSERT_TRUE(held);
    EXPECT_FALSE(mutation::try_hold(links / "alias/.git"));
    EXPECT_FALSE(mutation::try_hold(repo.git_dir() + "/"));
    EXPECT_TRUE(mutation::try_hold(other.git_dir()));
    held.reset();
    EXPECT_TRUE(mutation::try_hold(links / "alias/.git"));
}

// -- a discard cut short by the end of its process

constexpr const char* DISCARD_CHILD_ENV = "TAVRINE_TEST_DISCARD_CHILD";

// The process the other test starts: it discards the files and is killed once the tracked ones are
// back, before the untracked ones go, as a crash or a kill -9 would end it.
TEST(LeftoverDiscardChild, DiscardsUntilKilled) {
    const char* given = std::getenv(DISCARD_CHILD_ENV);
    if (!given) GTEST_SKIP() << "only run by LeftoverDiscards";
    std::string work_tree = given;
    Repo repo(work_tree, work_tree + "/.git", work_tree + "/.git");
    discard::set_step_hook([](discard::Step step, std::string_view) {
        if (step == discard::Step::Removing) ::raise(SIGKILL);
    });
    std::vector<std::string> paths{"a/tracked1", "a/tracked2", "b/untracked1"};
    (void)discard::discard_paths(repo, paths);
    std::_Exit(3);  // never reached the step
}

TEST(LeftoverDiscards, ADiscardCutShortIsOfferedForUndoWhenTheTabOpens) {
    install_settings();
    ManualClock clock;
    set_view_clock(&clock);
    TempRepo repo;
    const std::vector<std::string> paths{"a/tracked1", "a/tracked2", "b/untracked1"};
    repo.write(paths[0], "committed 1\n");
    repo.write(paths[1], "committed 2\n");
    repo.commit("base");
    for (const std::string& path : paths) repo.write(path, "work in " + path + "\n");

    cmd::Command child(std::filesystem::read_symlink("/proc/self/exe").string());
    child.arg("--gtest_filter=LeftoverDiscardChild.*").env(DISCARD_CHILD_ENV, repo.path());
    child.stdout_mode(cmd::Stdio::Null).stderr_mode(cmd::Stdio::Null);
    auto started = child.spawn();
    ASSERT_TRUE(started) << started.error().full();
    auto status = started->wait();
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << *status;
    ASSERT_EQ(repo.read(paths[0]), "committed 1\n") << "the discard had begun";

    auto view = std::make_unique<RepoView>(repo.repo());
    ASSERT_TRUE(pump_until([&] { return view->flash && view->flash_offers_undo_discard; }));
    EXPECT_EQ(view->flash->text, "A discard of 2 files was cut short; Undo brings back what it took");
    clock.advance(UNDO_OFFER_TIME + std::chrono::seconds(1));
    EXPECT_TRUE(view->flash) << "nothing else tells of it: the offer stays";

    view->undo_discard();
    ASSERT_TRUE(pump_until([&] { return !view->staging_task.is_live(); }));
    for (const std::string& path : paths) EXPECT_EQ(repo.read(path), "work in " + path + "\n") << path;
    EXPECT_EQ(repo.git({"for-each-ref", "refs/tavrine"}), "") << "the record goes once it is undone";
    view.reset();

    // Opened again, there is nothing left to offer.
    view = std::make_unique<RepoView>(repo.repo());
    ASSERT_TRUE(pump_until([&] { return view->meta.meta_loaded && !view->loading; }));
    EXPECT_FALSE(view->flash_offers_undo_discard);
    view.reset();
    set_view_clock(nullptr);
}

}  // namespace
}  // namespace tavrine::app::test
