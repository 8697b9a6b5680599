// Committing, amending and undoing the last commit from a tab, on real repositories with real hooks:
// what lands in the repository, what the flash, the notice and the box say afterwards, the questions
// asked first, and the one-job-at-a-time rule between a commit, an undo and the other writing jobs.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diff_view/diff_view.h"
#include "git/mutation_gate.h"
#include "operations/commit_drafts.h"
#include "operations/commit_jobs.h"
#include "operations/job_groups.h"
#include "operations/staging_jobs.h"
#include "repo_view/status_bar.h"
#include "repo_view_test_support.h"
#include "ui/text_input.h"

namespace tavrine::app::test {
namespace {

using tavrine::testing::ScriptGitScope;

// Shared ground for the commit tests: a real repository with one commit, a hand-driven clock, and
// a tab whose questions are answered by the test. Files, hooks and staging that the tab should
// find are prepared before open(); what a test changes in the repository afterwards reaches the
// tab through refresh(). settle() stands between starting a job and checking its result.
class RepoViewCommit : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        // CommitDrafts is a process-wide global that holds both the drafts and the "commit all"
        // confirmation. Without this reset, an earlier test's answer would suppress the question a
        // later test expects.
        Global<CommitDrafts>::set({});
        set_view_clock(&clock);
        root = repo.commit_file("a.txt", "a\n", "root");
    }
    // The view goes while the manual clock is still installed. The clock is a member of this
    // fixture, so the global pointer to it has to be cleared before the fixture itself is
    // destroyed.
    void TearDown() override {
        view.reset();
        set_view_clock(nullptr);
    }
    void open() {
        view = std::make_unique<RepoView>(repo.repo());
        // Answers in the same call instead of showing a dialog, so a test can check the outcome of
        // a question right after commit_all() returns. The questions add up in `asked`, while
        // `answers_offered` keeps just those of the latest one.
        view->prompt = [this](QWidget*, PromptRequest request, PromptAnswer answer) {
            asked.push_back(request.message.toStdString());
            answers_offered = {};
            for (const auto& a : request.answers) answers_offered.push_back(a.toStdString());
            answer(next_answer);
        };
        settle();
    }
    // Waits for the job, the metadata refresh after it and the diff load.
    void settle() {
        // Equal generations mean that the newest metadata refresh has been applied. Waiting for
        // the job alone could stop between its end and the refresh that follows, and the checks
        // would then read the old head. Undo runs in commit_task as well, so this wait serves both
        // jobs.
        ASSERT_TRUE(pump_until([&] {
            return view->meta.meta_loaded && !view->commit_task.is_live() &&
                   view->meta_applied_generation == view->meta_generation && !view->loading;
        }));
    }
    void refresh() {
        view->refresh_meta(false);
        settle();
    }
    void write_message(const std::string& summary, const std::string& description = "") {
        view->commit_summary->set_text(summary);
        view->commit_description->set_text(description);
    }
    // No flash and an empty flash both read as "", which keeps the comparisons free of a null
    // check.
    std::string flash() const { return view->flash ? view->flash->text : ""; }
    std::string head() const { return repo.head(); }
    // One path per line, each with its newline, or "" when the index matches HEAD. On a branch
    // without commits git compares with an empty tree, so every staged file is listed.
    std::string staged() const { return repo.git({"diff", "--cached", "--name-only"}); }
    // The exit status of the body decides: git gives up the commit when a pre-commit hook ends
    // with anything but 0.
    void hook(const std::string& name, const std::string& body) {
        repo.write_executable(".git/hooks/" + name, "#!/bin/sh\n" + body);
    }

    ManualClock clock;
    TempRepo repo;
    // Id of the commit made in SetUp. A head() equal to it shows that no commit landed, or that an
    // undo came back to it.
    std::string root;
    std::unique_ptr<RepoView> view;
    std::vector<std::string> asked;
    std::vector<std::string> answers_offered;
    // Index into the offered answers. In the questions asked here 1 is "Cancel", so a test that
    // doesn't set it declines, and a commit that goes through under the default shows that no
    // question stood in its way.
    std::optional<int> next_answer = 1;
};

TEST_F(RepoViewCommit, CommitAllAsksOnceCommitsEverythingAndOffersUndoFor12Seconds) {
    repo.write("a.txt", "a changed\n");
    repo.write("new.txt", "untracked\n");
    open();
    write_message("Both files");
    // The modified file and the untracked one both count. Nothing is staged, so the button speaks
    // of committing all.
    EXPECT_EQ(view->commit_box_state().facts.uncommitted_count, 2u);
    EXPECT_EQ(commit_button_label(view->commit_box_facts()), "Commit all");

    next_answer = 1;  // Cancel
    view->commit_all(false);
    ASSERT_EQ(asked, (std::vector<std::string>{"Commit all changes?"}));
    EXPECT_EQ(answers_offered, (std::vector<std::string>{"Commit All", "Cancel"}));
    // No settle() is needed here: the answer came inside commit_all(), and Cancel starts no job.
    EXPECT_FALSE(view->commit_task.is_live());
    EXPECT_EQ(head(), root);
    EXPECT_EQ(staged(), "") << "Cancel changes nothing";
    EXPECT_FALSE(Global<CommitDrafts>::get().commit_all_confirmed);

    next_answer = 0;  // Commit All
    view->commit_all(false);
    // The busy state is set before commit_all() returns, so it is checked before settle() lets the
    // job finish.
    EXPECT_TRUE(view->committing);
    EXPECT_EQ(view->activity, "Committing…");
    EXPECT_EQ(commit_button_label(view->commit_box_facts()), "Committing…");
    settle();
    EXPECT_FALSE(view->committing);
    EXPECT_FALSE(view->activity);
    ASSERT_NE(head(), root);
    std::string stat = repo.git({"show", "--stat", "--format=%s", "HEAD"});
    EXPECT_NE(stat.find("a.txt"), std::string::npos) << stat;
    EXPECT_NE(stat.find("new.txt"), std::string::npos) << stat;
    EXPECT_EQ(flash(), "Committed " + head().substr(0, 7));
    EXPECT_TRUE(view->flash_offers_undo_commit);
    EXPECT_TRUE(Global<CommitDrafts>::get().commit_all_confirmed);
    EXPECT_EQ(view->commit_summary->text(), "");
    EXPECT_FALSE(view->commit_box_open);
    // An empty string, not an empty optional: the cleared box counts as untouched, so a message
    // prepared by git may still fill it.
    EXPECT_EQ(view->untouched_text, "");

    // Both sides of the limit: at 11 s the offer stands, and one more second makes exactly 12,
    // when the flash and its offer go together.
    clock.advance(std::chrono::seconds(11));
    EXPECT_TRUE(view->flash_offers_undo_commit);
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(view->flash);
    EXPECT_FALSE(view->flash_offers_undo_commit);

    // Later requests commit without asking, also after a restart through the state file.
    TempDir config;
    // The global is emptied between saving and loading, so the confirmation found afterwards can
    // come just from the state file.
    ASSERT_TRUE(save_state_to(config.path(), with_globals({})));
    Global<CommitDrafts>::set({});
    install_state_globals(load_state_from(config.path()));
    EXPECT_NE(tavrine::testing::read_file(config / "state.json").find("\"commit_all_confirmed\": true"),
              std::string::npos);
    view.reset();
    repo.write("b.txt", "b\n");
    open();
    write_message("Another");
    std::string before = head();
    view->commit_all(false);
    settle();
    // The two are the cancelled request and the confirmed one from the first half of the test.
    EXPECT_EQ(asked.size(), 2u) << "no second question";
    EXPECT_NE(head(), before);

    // A newer flash takes the Undo offer away, and the commit's timer leaves it alone.
    clock.advance(std::chrono::seconds(10));
    // The new flash comes 10 s after the commit and the clock then moves 2 s, to the 12 s mark
    // where the commit's own flash would have ended. An expiry that didn't check whose flash is
    // showing would wipe "newer" here.
    view->flash_message("newer");
    EXPECT_FALSE(view->flash_offers_undo_commit);
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(flash(), "newer");
}

// Three rounds on one repository: a hook failure retried once without hooks, a commit with the
// skip switch on, and a failure that has nothing to do with hooks. The failing hook stays
// installed through the first two, so a moved head proves that it was bypassed.
TEST_F(RepoViewCommit, AFailingHookKeepsTheBoxAndCommitWithoutHooksLeavesTheSwitchOff) {
    hook("pre-commit", "echo 'lint failed'\nexit 1\n");
    repo.write("a.txt", "a changed\n");
    // With something staged, commit_all() commits the index and asks nothing, although the
    // confirmation was never given and the default answer is Cancel.
    repo.git({"add", "a.txt"});
    open();
    write_message("Needs lint", "body");
    view->commit_all(false);
    settle();
    EXPECT_EQ(head(), root);
    ASSERT_TRUE(view->commit_failure);
    EXPECT_TRUE(view->commit_failure->hooks);
    EXPECT_NE(view->commit_failure->message.find("lint failed"), std::string::npos)
        << view->commit_failure->message;
    EXPECT_EQ(commit_failure_title(*view->commit_failure), "A commit hook stopped the commit");
    auto notice = commit_failure_text(view->commit_failure);
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->starts_with("A commit hook stopped the commit\n\n")) << *notice;
    EXPECT_EQ(view->commit_message(), "Needs lint\n\nbody") << "the fields stay";
    EXPECT_EQ(staged(), "a.txt\n");

    view->commit_without_hooks();
    EXPECT_FALSE(view->commit_failure) << "the notice goes when the retry starts";
    EXPECT_FALSE(view->skip_hooks);
    settle();
    EXPECT_NE(head(), root);
    // %B gives the message with its own final newline and git log adds another, hence the two at
    // the end.
    EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Needs lint\n\nbody\n\n");
    EXPECT_FALSE(view->skip_hooks);
    EXPECT_FALSE(view->commit_failure);

    // The skip switch skips the hook too, and goes off after the commit.
    repo.write("a.txt", "again\n");
    repo.git({"add", "a.txt"});
    refresh();
    write_message("Skipped");
    // Unlike commit_without_hooks(), which leaves skip_hooks off throughout, this sets the switch
    // itself, and the finished commit has to turn it off again.
    view->toggle_skip_hooks();
    view->commit_all(false);
    settle();
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Skipped\n");
    EXPECT_FALSE(view->skip_hooks);

    // A failure with no hook to blame offers no retry without hooks.
    std::filesystem::remove(repo / ".git/hooks/pre-commit");
    repo.write("a.txt", "locked\n");
    repo.git({"add", "a.txt"});
    refresh();
    // git refuses to write the index while this file exists, even an empty one. It is put there
    // after `git add` and the refresh, since the add would fail on it too, and the hook is removed
    // earlier so that it can't be the cause.
    repo.write(".git/index.lock", "");
    write_message("Locked out");
    view->commit_all(false);
    settle();
    std::filesystem::remove(repo / ".git/index.lock");
    ASSERT_TRUE(view->commit_failure);
    EXPECT_FALSE(view->commit_failure->hooks);
    EXPECT_EQ(commit_failure_title(*view->commit_failure), "The commit failed");
}

TEST_F(RepoViewCommit, AFailedCommitOfEverythingPutsTheIndexBack) {
    hook("pre-commit", "echo 'lint failed'\nexit 1\n");
    // No drafts, but the confirmation already given. Otherwise the question would come up, the
    // default answer would cancel it, and the hook would not be reached.
    Global<CommitDrafts>::set(CommitDrafts{{}, true});
    repo.write("a.txt", "a changed\n");
    repo.write("new.txt", "untracked\n");
    open();
    write_message("Everything");
    view->commit_all(false);
    settle();
    ASSERT_TRUE(view->commit_failure);
    EXPECT_EQ(head(), root);
    EXPECT_EQ(staged(), "") << "nothing was staged before, nothing is now";
    EXPECT_EQ(repo.git({"status", "--porcelain"}), " M a.txt\n?? new.txt\n")
        << "the new file is untracked again";
    EXPECT_EQ(view->commit_failure->message.find("still staged"), std::string::npos);
}

TEST_F(RepoViewCommit, AnIndexThatCantBePutBackIsNamedInTheNotice) {
    // git that refuses to unstage; everything else as usual. In place before anything runs.
    ScriptGitScope git(
        "case \" $* \" in *\" reset \"*) echo 'fatal: index is locked' >&2; exit 128 ;; esac\n"
        "exec /usr/bin/git \"$@\"\n");
    // The hook makes the commit fail after everything was staged for it, so the tab has to unstage
    // with `git reset`, which is the one command the script above refuses.
    hook("pre-commit", "exit 1\n");
    Global<CommitDrafts>::set(CommitDrafts{{}, true});
    repo.write("a.txt", "a changed\n");
    open();
    write_message("Everything");
    view->commit_all(false);
    settle();
    ASSERT_TRUE(view->commit_failure);
    EXPECT_NE(view->commit_failure->message.find("The changes staged for this commit are still staged: "),
              std::string::npos)
        << view->commit_failure->message;
    // The notice tells the truth: the failed reset left the file in the index. This check runs
    // `git diff`, which the script passes on to the real git.
    EXPECT_EQ(staged(), "a.txt\n");
}

// Each case builds its own repository and tab, so a stopped merge or rebase can't leak into the
// next. A blocked request must show its reason and start no job; a case without a blocker has to
// end in a new commit.
TEST_F(RepoViewCommit, BlockersOnRealRepositories) {
    struct Case {
        const char* name;
        std::function<void(TempRepo&)> make;
        bool amend;
        // Empty when the commit is expected to go through.
        std::optional<std::string> blocker;
    };
    // Both branches add c.txt with different content after the same root, so combining them
    // conflicts either way. The rebase goes through git_raw because it is meant to fail and its
    // result is not needed.
    auto conflict = [](TempRepo& r, bool rebase) {
        r.branch("other");
        r.checkout("other");
        r.commit_file("c.txt", "theirs\n", "theirs");
        r.checkout("main");
        r.commit_file("c.txt", "ours\n", "ours");
        if (rebase)
            (void)r.git_raw({"rebase", "other"});
        else
            EXPECT_FALSE(r.merge("other"));
    };
    const std::vector<Case> cases = {
        {"a rebase stopped on a conflict", [&](TempRepo& r) { conflict(r, true); }, false,
         "A rebase is in progress; finish it in a terminal"},
        {"unmerged paths", [&](TempRepo& r) { conflict(r, false); }, false,
         "Resolve and stage the conflicted files first"},
        {"unmerged paths, amend on", [&](TempRepo& r) { conflict(r, false); }, true,
         "Resolve and stage the conflicted files first"},
        {"a cherry-pick with something staged",
         [](TempRepo& r) {
             r.branch("other");
             r.checkout("other");
             r.commit_file("c.txt", "picked\n", "to pick");
             r.checkout("main");
             r.commit_file("c.txt", "ours\n", "ours");
             (void)r.git_raw({"cherry-pick", "other"});
             // Writing and adding the file settles the conflict while the cherry-pick is still
             // open. The commit that follows is the one that concludes it, so nothing may block
             // it.
             r.write("c.txt", "resolved\n");
             r.git({"add", "c.txt"});
         },
         false, std::nullopt},
    };
    for (const auto& c : cases) {
        TempRepo r;
        r.commit_file("a.txt", "a\n", "root");
        c.make(r);
        RepoView v(r.repo());
        ASSERT_TRUE(pump_until([&] { return v.meta.meta_loaded && !v.loading; })) << c.name;
        v.amend = c.amend;
        v.commit_summary->set_text("Summary");
        EXPECT_EQ(v.commit_blocker(), c.blocker) << c.name;
        if (c.blocker) {
            v.commit_all(false);
            EXPECT_EQ(v.flash ? v.flash->text : "", *c.blocker) << c.name << ": a blocked request says why";
            EXPECT_FALSE(v.commit_task.is_live());
            continue;
        }
        std::string before = r.head();
        v.commit_all(false);
        ASSERT_TRUE(pump_until([&] { return !v.commit_task.is_live(); }));
        // The message is read only when the check fails, which is exactly when commit_failure
        // holds a value.
        EXPECT_FALSE(v.commit_failure) << c.name << ": " << v.commit_failure->message;
        EXPECT_NE(r.head(), before) << c.name;
    }
}

TEST_F(RepoViewCommit, AmendingAPushedCommitAsksFirst) {
    TempRepo origin = repo.add_bare_remote("origin");
    // The upstream can be set because origin/main exists by now. With HEAD at the upstream's tip,
    // the metadata counts the commit as pushed.
    repo.git({"branch", "-u", "origin/main"});
    open();
    ASSERT_TRUE(view->meta.head_pushed);
    view->toggle_amend();
    ASSERT_TRUE(view->amend);
    EXPECT_EQ(view->commit_summary->text(), "root");
    write_message("root, reworded");
    view->commit_all(false);
    ASSERT_EQ(asked, (std::vector<std::string>{"Amend a commit that is already pushed?"}));
    EXPECT_EQ(answers_offered, (std::vector<std::string>{"Amend", "Cancel"}));
    EXPECT_EQ(head(), root) << "Cancel amends nothing";
    // Declining leaves amend on and the reworded text in place, so the same request can be
    // repeated below with the other answer.
    EXPECT_TRUE(view->amend);

    next_answer = 0;
    view->commit_all(false);
    EXPECT_EQ(view->activity, "Amending the last commit…");
    EXPECT_EQ(commit_button_label(view->commit_box_facts()), "Amending…");
    settle();
    EXPECT_NE(head(), root);
    // The root commit was amended: a new id, but still a history of one commit.
    EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}), "1\n") << "replaced, not added";
    EXPECT_EQ(flash(), "Amended " + head().substr(0, 7));
    EXPECT_FALSE(view->amend);
}

TEST_F(RepoViewCommit, UndoPutsTheCommitBackStagedAndItsMessageIntoAnEmptyBox) {
    repo.write("a.txt", "a changed\n");
    repo.write("b.txt", "b\n");
    repo.git({"add", "-A"});
    std::string last = repo.commit("Second\n\nWith a body");
    // Taken before the undo as the reference. Afterwards the index against HEAD must give this
    // same text, which shows that the whole commit came back staged, the changed file as well as
    // the new one.
    std::string undone_diff = repo.git({"diff", root, last});
    open();
    // The tab is showing the very commit that is about to go, so the undo also has to move it to
    // the uncommitted changes, where that content now is.
    view->scope = scope::Commits{last, last};
    view->undo_last_commit();
    settle();
    EXPECT_EQ(head(), root);
    EXPECT_EQ(repo.git({"diff", "--cached"}), undone_diff);
    EXPECT_EQ(flash(), "Undid " + last.substr(0, 7) + "; its changes are staged again");
    EXPECT_EQ(view->commit_message(), "Second\n\nWith a body");
    // The clock has not moved since the undo, so this draft didn't wait for the pause that typed
    // text waits for.
    EXPECT_EQ(Global<CommitDrafts>::get().drafts.at(view->current_draft_key()), "Second\n\nWith a body")
        << "saved as the draft at once";
    EXPECT_TRUE(is_branch(view->scope, Changes::Uncommitted));
    EXPECT_EQ(view->last_changes, Changes::Uncommitted);

    // The root commit: an unborn branch with the files staged.
    view->commit_summary->set_text("");
    view->commit_description->set_text("");
    view->undo_last_commit();
    settle();
    EXPECT_FALSE(repo.git_raw({"rev-parse", "--verify", "-q", "HEAD"}).success());
    EXPECT_FALSE(view->meta.head_id);
    // a.txt comes from the undone root commit; b.txt is still staged from undoing "Second".
    EXPECT_EQ(staged(), "a.txt\nb.txt\n");
    EXPECT_EQ(view->commit_message(), "root");
    view->set_changes(Changes::All);
    EXPECT_EQ(view->diff_view->empty_message(), std::optional<std::string>("No commits yet"));
}

TEST_F(RepoViewCommit, UndoKeepsTheUsersTextAndRefusesAPushedCommit) {
    repo.write("a.txt", "two\n");
    std::string last = repo.commit("Second");
    open();
    write_message("my own words");
    // Marks the words as the user's own rather than text the tab put there, which is what keeps
    // the undo from replacing them.
    view->untouched_text.reset();
    view->undo_last_commit();
    settle();
    EXPECT_EQ(head(), root);
    EXPECT_EQ(view->commit_message(), "my own words") << "never replaced";

    // The undo left the change to a.txt staged, so a plain commit has something to record.
    repo.git({"commit", "-q", "-m", "Again"});
    TempRepo origin = repo.add_bare_remote("origin");
    repo.git({"branch", "-u", "origin/main"});
    refresh();
    ASSERT_EQ(view->meta.undo_blocker, "It's already pushed");
    std::string pushed = head();
    view->undo_last_commit();
    EXPECT_EQ(flash(), "Can't undo the last commit: It's already pushed");
    EXPECT_FALSE(view->commit_task.is_live());
    EXPECT_EQ(head(), pushed);
}

// A pre-commit hook that waits for the test to let it go (a file "go" in the git folder): the commit job
// is held running meanwhile.
std::string waiting_hook(const TempRepo& repo) {
    // Looks for the file every 0.05 s and then lets the commit pass. The file stays behind, so a
    // test that wants a later commit held as well must remove it first.
    return "while [ ! -e '" + repo.git_dir() + "/go' ]; do sleep 0.05; done\nexit 0\n";
}

TEST_F(RepoViewCommit, ACommitAndAnUndoNeverOverlapInEitherOrder) {
    repo.write("a.txt", "two\n");
    repo.commit("Second");
    // Installed after "Second" is committed: that commit would otherwise wait for a file nobody
    // has written yet.
    hook("pre-commit", waiting_hook(repo));
    repo.write("a.txt", "three\n");
    repo.git({"add", "a.txt"});
    open();

    // A commit runs; an undo and a second commit are refused without dropping it.
    write_message("Third");
    view->commit_all(false);
    ASSERT_TRUE(view->commit_task.is_live());
    view->undo_last_commit();
    view->commit_all(false);
    // Calls commit() directly, past the checks of commit_all(), to show that it refuses too while
    // a job is running.
    view->commit("Other", false, true, false);
    EXPECT_TRUE(view->committing) << "the running commit is kept";
    repo.write(".git/go", "");
    settle();
    EXPECT_EQ(repo.git({"log", "--format=%s"}), "Third\nSecond\nroot\n") << "one commit, nothing undone";
    std::filesystem::remove(repo / ".git/go");

    // An undo runs; a commit request meanwhile is refused.
    repo.write("a.txt", "four\n");
    repo.git({"add", "a.txt"});
    refresh();
    write_message("Fourth");
    // Undoing runs no pre-commit hook, so this job ends without the "go" file. "Third" disappears
    // from the log and "Fourth" must not show up in it.
    view->undo_last_commit();
    ASSERT_TRUE(view->commit_task.is_live());
    view->commit_all(false);
    EXPECT_FALSE(view->committing);
    settle();
    EXPECT_EQ(repo.git({"log", "--format=%s"}), "Second\nroot\n") << "only the undo ran";
}

TEST_F(RepoViewCommit, AWritingJobIsRefusedWhileACommitRunsAndTheCommitDropsItsOwnBranchsDraft) {
    hook("pre-commit", waiting_hook(repo));
    repo.write("a.txt", "two\n");
    repo.git({"add", "a.txt"});
    open();
    std::string main_key = view->current_draft_key();
    std::string other_key = draft_key_for(repo.git_dir(), std::string("b"));
    // One draft for each branch, so the end of the commit can be seen to remove the right one and
    // leave the other.
    Global<CommitDrafts>::set(CommitDrafts{{{main_key, "On main"}, {other_key, "On b"}}, false});
    write_message("On main");
    view->commit_all(false);
    ASSERT_TRUE(view->committing);
    EXPECT_FALSE(mutation::try_hold(repo.git_dir())) << "a branch switch would be refused by the gate";
    view->run_staging(staging_op::All{false});
    EXPECT_EQ(flash(), "Another operation is running; try again soon");
    // Whatever the tab learns meanwhile, the commit lands where it started.
    view->meta.current_branch = "b";
    repo.write(".git/go", "");
    settle();
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s", "main"}), "On main\n");
    const auto& drafts = Global<CommitDrafts>::get().drafts;
    EXPECT_FALSE(drafts.contains(main_key));
    EXPECT_EQ(drafts.at(other_key), "On b");
    EXPECT_TRUE(mutation::try_hold(repo.git_dir())) << "the gate opens when the commit ends";
}

TEST_F(RepoViewCommit, AJobOfAnotherTabOnTheRepositoryRefusesTheCommit) {
    repo.write("a.txt", "two\n");
    repo.git({"add", "a.txt"});
    open();
    write_message("Blocked");
    // Stands in for the other tab: the gate goes by the git folder, so a hold taken here refuses
    // this tab's commit and undo alike.
    auto held = mutation::try_hold(repo.git_dir());
    ASSERT_TRUE(held);
    view->commit_all(false);
    EXPECT_FALSE(view->committing);
    EXPECT_EQ(flash(), "Another operation is running; try again soon");
    view->undo_last_commit();
    EXPECT_FALSE(view->commit_task.is_live());
    held->release();
    EXPECT_EQ(head(), root);
}

// -- a hook that never ends

// Whether the process runs: a zombie nobody reaps (the hook's parent git is gone) has ended.
bool process_runs(pid_t pid) {
    // The line reads "42 (sleep) S 1 ...". The name may itself contain spaces or brackets, so the
    // last ')' is taken: here it is at index 9 and the state letter two further, at 11. For a
    // process that is gone the file can't be opened, the text stays empty and the answer is false.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    size_t close = all.rfind(')');
    return close != std::string::npos && close + 2 < all.size() && all[close + 2] != 'Z';
}

// Gives 0 when the file is missing or still empty; the shell creates it before the number is
// written. Callers must check for more than 0, because kill() with 0 would signal the test's own
// process group.
pid_t read_pid(const std::string& path) {
    std::ifstream in(path);
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
}

// Adds a pre-commit hook that doesn't end by itself and has a child of its own, so the tests can
// tell whether stopping a commit reaches the whole process tree and not just git. The hook writes
// sleep.pid last: once that holds a number, hook.pid is complete as well.
class RepoViewStuckHook : public RepoViewCommit {
protected:
    void SetUp() override {
        RepoViewCommit::SetUp();
        // As an agent would set it up: its hooks folder, a pre-commit that waits for ever.
        tavrine::testing::write_executable_file(
            hooks / "pre-commit", "#!/bin/sh\necho $$ > '" + hooks / "hook.pid" +
                                      "'\nsleep 600 &\necho $! > '" + hooks / "sleep.pid" + "'\nwait\n");
        // git now takes its hooks from this folder instead of .git/hooks. Set after the base
        // SetUp, whose root commit must not meet the hook.
        repo.git({"config", "core.hooksPath", hooks.path()});
        repo.write("a.txt", "changed\n");
        repo.git({"add", "a.txt"});
    }
    void TearDown() override {
        // Whatever the outcome, nothing of the hook outlives the test.
        for (const char* name : {"sleep.pid", "hook.pid"})
            if (pid_t pid = read_pid(hooks / name); pid > 0) ::kill(pid, SIGKILL);
        // With the hook killed, git can end; the commit is seen through before the base class
        // destroys the view. There is no view if the test stopped before open().
        if (view) {
            ASSERT_TRUE(pump_until([&] { return !view->committing; }));
        }
        RepoViewCommit::TearDown();
    }
    // Starts the commit and waits until its hook runs.
    void start_stuck_commit() {
        open();
        write_message("never lands");
        view->commit_all(false);
        ASSERT_TRUE(view->committing);
        ASSERT_TRUE(pump_until([&] { return read_pid(hooks / "sleep.pid") > 0; }));
        hook_pid = read_pid(hooks / "hook.pid");
        sleep_pid = read_pid(hooks / "sleep.pid");
        ASSERT_TRUE(process_runs(hook_pid) && process_runs(sleep_pid));
    }
    // A signalled process closes its files a moment before it is seen to have ended, and git's end is
    // seen by its pipes closing: so the hook is given that moment, far below the 600 s it would wait.
    [[nodiscard]] bool hook_ends() const {
        return pump_until([&] { return !process_runs(hook_pid) && !process_runs(sleep_pid); }, 5000);
    }

    TempDir hooks;
    pid_t hook_pid = 0, sleep_pid = 0;
};

TEST_F(RepoViewStuckHook, CommittingOffersCancelWhichEndsGitAndItsHook) {
    start_stuck_commit();
    EXPECT_EQ(view->activity, "Committing…");
    auto bar = status_bar(*view);
    auto cancel = std::find_if(bar.elements.begin(), bar.elements.end(),
                               [](const FrameElement& e) { return e.id == "status-cancel-commit"; });
    // An ASSERT, because the iterator is dereferenced next.
    ASSERT_NE(cancel, bar.elements.end()) << "\"Committing…\" offers no way out";
    EXPECT_EQ(cancel->text, "Cancel");
    click_status_item(*view, "status-cancel-commit", StatusClick{});
    ASSERT_TRUE(pump_until([&] { return !view->committing; }));
    EXPECT_TRUE(hook_ends());
    EXPECT_EQ(flash(), "Commit cancelled");
    EXPECT_FALSE(view->commit_failure) << "a cancel is no failure to report";
    EXPECT_EQ(head(), root);
    EXPECT_EQ(view->commit_message(), "never lands");
    // git removes its lock file when it is ended by a signal it can handle, but has no chance to
    // on SIGKILL. A leftover lock would make the next commit fail.
    EXPECT_FALSE(std::filesystem::exists(repo.git_dir() + "/index.lock")) << "git was let clean up";
}

// Quit, and a SIGTERM through it, end the running jobs' git and hooks before the program goes.
TEST_F(RepoViewStuckHook, TheEndOfTheProgramEndsARunningCommitsHook) {
    start_stuck_commit();
    // Nothing is cancelled through the tab here. The view still has to notice that its job ended
    // and leave the committing state.
    end_all_job_groups();
    EXPECT_TRUE(hook_ends());
    ASSERT_TRUE(pump_until([&] { return !view->committing; }));
    EXPECT_EQ(head(), root);
}

}  // namespace
}  // namespace tavrine::app::test
