// Commit drafts on real repositories: saved half a second after the last keystroke under the common git
// folder and the branch, brought back on a switch and after a restart, never lost to a switch or a
// closing tab inside the half second, git's prepared message in a box nobody wrote in, and nothing
// saved while amend shows the last commit's message.
#include <gtest/gtest.h>

#include <QInputMethodEvent>

#include <string>

#include "operations/commit_drafts.h"
#include "repo_view_test_support.h"
#include "ui/text_input.h"

namespace tavrine::app::test {
namespace {

using namespace std::chrono_literals;

// Types `text` at the field's cursor, as an input method commits it.
void type(TextInput& field, const std::string& text) {
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromStdString(text));
    QCoreApplication::sendEvent(&field, &commit);
}

class CommitDraftsTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        Global<CommitDrafts>::set({});
        set_view_clock(&clock);
        repo.commit_file("a.txt", "a\n", "root");
        repo.branch("b");
        writes = QObject::connect(&Global<CommitDrafts>::notifier(), &GlobalNotifier::replaced,
                                  [this] { ++installs; });
    }
    void TearDown() override {
        QObject::disconnect(writes);
        view.reset();
        set_view_clock(nullptr);
    }
    void open() {
        view = std::make_unique<RepoView>(repo.repo());
        settle();
    }
    void settle() {
        ASSERT_TRUE(pump_until([&] {
            return view->meta.meta_loaded && view->meta_applied_generation == view->meta_generation &&
                   !view->loading;
        }));
    }
    void checkout(const std::string& branch) {
        repo.checkout(branch);
        view->refresh_meta(false);
        settle();
    }
    [[nodiscard]] std::string key(const std::string& branch) const { return repo.git_dir() + "#" + branch; }
    [[nodiscard]] std::optional<std::string> draft(const std::string& branch) const {
        const auto& drafts = Global<CommitDrafts>::get().drafts;
        auto it = drafts.find(key(branch));
        if (it == drafts.end()) return std::nullopt;
        return it->second;
    }

    ManualClock clock;
    TempRepo repo;
    std::unique_ptr<RepoView> view;
    QMetaObject::Connection writes;
    int installs = 0;
};

TEST_F(CommitDraftsTest, ATypedWordIsSavedOncePerPauseKeptAcrossASwitchAndARestart) {
    open();
    EXPECT_EQ(view->draft_key, key("main"));
    EXPECT_FALSE(view->commit_box_open) << "no draft, no prepared message: empty and closed";
    installs = 0;
    for (char c : std::string("twenty quick strokes")) {
        type(*view->commit_summary, std::string(1, c));
        clock.advance(100ms);
    }
    EXPECT_EQ(installs, 0);
    clock.advance(400ms);
    EXPECT_EQ(installs, 1) << "one write for the whole burst";
    EXPECT_EQ(draft("main"), "twenty quick strokes");

    view->commit_summary->set_text("");
    type(*view->commit_summary, "wip");
    clock.advance(600ms);
    EXPECT_EQ(draft("main"), "wip");

    checkout("b");
    EXPECT_EQ(view->draft_key, key("b"));
    EXPECT_EQ(view->commit_message(), "") << "b has no draft";
    checkout("main");
    EXPECT_EQ(view->commit_message(), "wip");
    EXPECT_TRUE(view->commit_box_open) << "a saved draft opens the box";
    EXPECT_FALSE(view->untouched_text);

    // Deleting the word and waiting removes the draft.
    view->commit_summary->model().select_all();
    view->commit_summary->model().replace_text(std::nullopt, "");
    clock.advance(600ms);
    EXPECT_EQ(draft("main"), std::nullopt);

    type(*view->commit_summary, "again");
    clock.advance(600ms);
    TempDir config;
    ASSERT_TRUE(save_state_to(config.path(), with_globals({})));
    view.reset();
    Global<CommitDrafts>::set({});
    install_state_globals(load_state_from(config.path()));
    open();
    EXPECT_EQ(view->commit_message(), "again");
    EXPECT_TRUE(view->commit_box_open);
}

// A message past the draft limit (pasted agent output, say) stays whole in the box but is not kept as a
// draft, and the user is told; the shorter draft saved before it does not come back in its place.
TEST_F(CommitDraftsTest, AMessageOverTheLimitStaysInTheBoxButIsNotKept) {
    open();
    type(*view->commit_summary, "short");
    clock.advance(600ms);
    ASSERT_EQ(draft("main"), "short");
    const std::string pasted(70'000, 'p');
    view->commit_description->set_text(pasted);
    type(*view->commit_description, "!");
    clock.advance(600ms);
    EXPECT_EQ(draft("main"), std::nullopt);
    EXPECT_EQ(view->commit_message().size(), std::string("short\n\n").size() + pasted.size() + 1)
        << "nothing of it is cut";
    ASSERT_TRUE(view->flash);
    EXPECT_NE(view->flash->text.find("too long to keep as a draft"), std::string::npos) << view->flash->text;

    // Back under the limit, it is kept again.
    view->commit_description->set_text("");
    type(*view->commit_description, "body");
    clock.advance(600ms);
    EXPECT_EQ(draft("main"), "short\n\nbody");
}

TEST_F(CommitDraftsTest, TextTypedJustBeforeASwitchOrACloseIsSavedUnderItsOwnBranch) {
    open();
    type(*view->commit_summary, "typed on main");
    clock.advance(200ms);
    checkout("b");
    EXPECT_EQ(draft("main"), "typed on main");
    EXPECT_EQ(draft("b"), std::nullopt);
    clock.advance(600ms);
    EXPECT_EQ(draft("b"), std::nullopt) << "the pending save went with the old key";

    type(*view->commit_summary, "typed on b");
    clock.advance(200ms);
    view.reset();  // the tab closes
    EXPECT_EQ(draft("b"), "typed on b");
    EXPECT_EQ(draft("main"), "typed on main");
}

TEST_F(CommitDraftsTest, ADetachedHeadHasItsOwnKey) {
    repo.git({"checkout", "-q", "--detach"});
    open();
    EXPECT_TRUE(view->draft_key->ends_with("#HEAD"));
    type(*view->commit_summary, "detached words");
    clock.advance(600ms);
    EXPECT_EQ(draft("HEAD"), "detached words");
    checkout("main");
    EXPECT_EQ(view->commit_message(), "");
}

TEST_F(CommitDraftsTest, AStoppedMergeFillsAnUntouchedBoxAndAmendSavesNothing) {
    repo.checkout("b");
    repo.commit_file("c.txt", "theirs\n", "theirs");
    repo.checkout("main");
    repo.commit_file("c.txt", "ours\n", "ours");
    open();
    EXPECT_EQ(view->commit_message(), "");
    ASSERT_FALSE(repo.merge("b"));
    view->refresh_meta(false);
    settle();
    std::string merge_msg = view->commit_message();
    EXPECT_TRUE(merge_msg.starts_with("Merge branch 'b'")) << merge_msg;
    EXPECT_EQ(view->untouched_text, merge_msg);
    EXPECT_FALSE(view->commit_box_open) << "opens by itself only under a new key";
    clock.advance(600ms);
    EXPECT_EQ(draft("main"), std::nullopt) << "nothing stored while the text is git's";

    // A tab opened during the merge opens its box on the message.
    view.reset();
    open();
    EXPECT_EQ(view->commit_message(), merge_msg);
    EXPECT_TRUE(view->commit_box_open);
    repo.git({"merge", "--abort"});
    view->refresh_meta(false);
    settle();
    EXPECT_EQ(view->commit_message(), "") << "the untouched box follows the prepared message away";

    type(*view->commit_summary, "mine");
    clock.advance(600ms);
    ASSERT_EQ(draft("main"), "mine");
    view->toggle_amend();
    ASSERT_TRUE(view->amend);
    type(*view->commit_summary, " edited while amending");
    clock.advance(600ms);
    EXPECT_EQ(draft("main"), "mine") << "the last commit's message is never saved";
    view->toggle_amend();
    EXPECT_EQ(view->commit_message(), "mine");
}

}  // namespace
}  // namespace tavrine::app::test
