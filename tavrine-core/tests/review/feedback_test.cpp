/*
 * Checks how a review log is read as feedback and how a store hands it off: which events a person
 * has yet to send, what a hand-off leaves in the log and in git, and which agents count as
 * waiting. The first test works on a plain list of events, the others in temporary git
 * repositories. The hand-off tests call `handoff`, then read the outcome back through `events`,
 * `last_sent` and git itself. The waiting tests write files with chosen dates and process ids,
 * then read them against a fixed clock.
 */
#include "review/feedback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "review/comments.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

using testing::TempRepo;

// `via` stays unset, which makes this a person's event: in these tests the agents' events are the
// ones that carry a `via`.
review::AddEvent person_add(std::string id) {
    review::AddEvent add;
    add.id = std::move(id);
    add.author = "me";
    add.file = "a.txt";
    add.line = add.end_line = 1;
    add.anchor.lines = {"a"};
    return add;
}

TEST(Unsent, PersonsEventsAfterTheLastHandoff) {
    using namespace review;
    // The hand-off divides the list: the add before it was sent with it, while the two replies and
    // the status at 2, 3 and 4 are still unsent. The reply at 5 carries a `via` and so is not the
    // person's to send.
    std::vector<Event> events = {
        person_add("aaaaaa"),
        HandoffEvent{"h000001", 1, "me", {}, {}},
        ReplyEvent{"aaaaaa", 2, "me", "one", {}},
        ReplyEvent{"aaaaaa", 3, "me", "two", {}},
        StatusEvent{"aaaaaa", 4, "me", review::CommentStatus::Resolved, {}},
        ReplyEvent{"aaaaaa", 5, "bot", "agent reply", Via{"claude", {}}},
        AckEvent{"h000001", 6, "bot", Via{"claude", {}}},
        AckEvent{"h000001", 7, "bot", Via{"claude", {}}},
        AckEvent{"hffffff", 8, "bot", Via{"claude", {}}},
    };
    EXPECT_EQ(feedback::unsent(events).size(), 3u);
    // Threads are counted by comment id, so three unsent events on `aaaaaa` make one.
    EXPECT_EQ(feedback::unsent_threads(events), 1u);
    auto handoffs = feedback::handoffs(events);
    ASSERT_EQ(handoffs.size(), 1u);
    EXPECT_EQ(handoffs[0].events.size(), 1u);
    // Both acks of `h000001` are kept although they are alike; the ack of `hffffff` matches no
    // hand-off in the log and shows up nowhere.
    EXPECT_EQ(handoffs[0].acks, (std::vector<std::string>{"bot", "bot"}));
    // With no hand-off in the log, the person's events count from the start: the add is unsent,
    // the bot's reply is not counted.
    std::vector<Event> none = {person_add("bbbbbb"), ReplyEvent{"bbbbbb", 2, "bot", "x", Via{"c", {}}}};
    EXPECT_EQ(feedback::unsent(none).size(), 1u);
}

TEST(Handoffs, SnapshotOnTheCheckedOutBranchOnly) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    // One tracked file is changed and one is left untracked, so a snapshot taken from the last
    // commit or from the index alone would lack `new.txt`.
    repo.write("a.txt", "edited\n");
    repo.write("new.txt", "untracked\n");
    auto r = repo.repo();
    auto store = Store::for_branch(r, "main");
    EXPECT_EQ(store.last_sent().kind, review::LastSent::Kind::Never);
    // The index is compared byte for byte later: taking the snapshot must not disturb what the
    // user has staged.
    std::string index_before = testing::read_file(repo.git_dir() + "/index");

    // A note of blanks only is recorded as no note at all, which the last check on this hand-off's
    // event confirms.
    auto sent_off = store.handoff(r, std::string("  "), std::nullopt);
    ASSERT_TRUE(sent_off) << sent_off.error().full();
    EXPECT_FALSE(sent_off->problem);
    auto id = &sent_off->id;
    EXPECT_EQ(id->size(), 7u);
    EXPECT_EQ((*id)[0], 'h');
    EXPECT_EQ(testing::read_file(repo.git_dir() + "/index"), index_before);
    auto sent = store.last_sent();
    ASSERT_EQ(sent.kind, review::LastSent::Kind::Tree);
    // The ref points straight at the tree, not at a commit; git ends its output with a line break,
    // hence the one added here.
    EXPECT_EQ(repo.git({"rev-parse", "refs/tavrine/handoffs/" + *id}), sent.tree + "\n");
    EXPECT_EQ(repo.git({"show", sent.tree + ":new.txt"}), "untracked\n");
    auto events = store.events();
    ASSERT_TRUE(events);
    EXPECT_FALSE(std::get<review::HandoffEvent>(events->back()).note);

    // Another branch's store gets no snapshot, and its last send then has none.
    auto other = Store::for_branch(r, "feature");
    ASSERT_TRUE(other.handoff(r, std::string("look"), std::nullopt));
    EXPECT_EQ(other.last_sent().kind, review::LastSent::Kind::NoSnapshot);

    // A pruned snapshot is no snapshot.
    repo.git({"update-ref", "-d", "refs/tavrine/handoffs/" + *id});
    // Deleting the ref is not enough, since the tree stays readable until git prunes it. Expiring
    // the reflogs and pruning at once removes the object, while the log still names it.
    repo.git({"reflog", "expire", "--expire=now", "--all"});
    repo.git({"gc", "-q", "--prune=now"});
    EXPECT_EQ(store.last_sent().kind, review::LastSent::Kind::NoSnapshot);

    // A tree id from the log reaches git only as a full object id.
    ASSERT_TRUE(store.append(review::HandoffEvent{"h123456", 9, "x", {}, std::string("--output=/tmp/x")}));
    EXPECT_EQ(store.last_sent().kind, review::LastSent::Kind::NoSnapshot);
}

TEST(Handoffs, IdsNeverPrefixEachOther) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    auto store = Store::for_branch(repo.repo(), "other");
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
        auto sent = store.handoff(repo.repo(), std::nullopt, std::nullopt);
        ASSERT_TRUE(sent);
        auto& id = sent->id;
        // Looking both ways matters because either id may be the shorter one; it also rules out
        // equal ids, as a string is a prefix of itself.
        for (auto& seen : ids) EXPECT_FALSE(seen.starts_with(id) || id.starts_with(seen));
        ids.push_back(id);
    }
}

TEST(Handoffs, AHandoffIdOfJustTheLetterInTheLogDoesNotStopTheNext) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    auto store = Store::for_branch(repo.repo(), "other");
    // Hand-off ids begin with `h`, so this logged id is a prefix of any new one. Held strictly to
    // the no-prefix rule, the search for a free id could never succeed.
    ASSERT_TRUE(store.append(review::HandoffEvent{"h", 1, "agent", {}, {}}));
    auto sent = store.handoff(repo.repo(), std::nullopt, std::nullopt);
    ASSERT_TRUE(sent) << sent.error().full();
    EXPECT_EQ(sent->id.size(), 7u);
}

TEST(Handoffs, ARefThatCantBeWrittenLeavesTheHandoffSentAndSaysSo) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    // A file where the folder of hand-off refs belongs: git can't create a ref below it.
    testing::write_file(repo.git_dir() + "/refs/tavrine/handoffs", "in the way\n");
    auto store = Store::for_branch(repo.repo(), "main");
    auto sent = store.handoff(repo.repo(), std::string("look"), std::nullopt);
    // The hand-off itself succeeds; the failed ref is reported beside it in `problem`, not as an
    // error.
    ASSERT_TRUE(sent) << sent.error().full();
    ASSERT_TRUE(sent->problem);
    EXPECT_TRUE(sent->problem->full().starts_with("the hand-off " + sent->id +
                                                  " was sent, but the files it sent may not be kept: "))
        << sent->problem->full();
    auto events = store.events();
    ASSERT_TRUE(events);
    ASSERT_FALSE(events->empty());
    EXPECT_EQ(events->back().id(), sent->id) << "the hand-off is recorded for the agents";
    // The tree was still written and logged. Only the ref that would keep it from being pruned is
    // absent.
    EXPECT_EQ(store.last_sent().kind, review::LastSent::Kind::Tree);
}

// Writes a waiting file dated `mtime` seconds since the epoch.
void write_waiting(const std::string& path, const std::string& branch, uint64_t pid, time_t mtime) {
    // The `extra` key stands for one the reader doesn't know: it must not make the file
    // unreadable.
    testing::write_file(path, R"({"since": 5, "pid": )" + std::to_string(pid) + R"(, "branch": ")" + branch +
                                  R"(", "author": "bot", "via": {"client": "claude"}, "extra": 1})");
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

TEST(WaitingAgents, LiveFilesOfTheBranch) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    std::string dir = repo.git_dir() + "/tavrine/waiting";
    const time_t t = 1'700'000'000;
    // The child exits at once and is reaped, leaving a pid that no longer names a process. Without
    // the wait it would remain a zombie, which still answers as existing.
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    // The age limit is tested at its edge: 89 seconds still counts as waiting, 90 no longer does.
    write_waiting(dir + "/fresh", "main", getpid(), t - 89);
    write_waiting(dir + "/stale", "main", getpid(), t - 90);
    write_waiting(dir + "/future", "main", getpid(), t + 5);
    write_waiting(dir + "/dead", "main", dead, t);
    write_waiting(dir + "/root-owned", "main", 1, t);  // EPERM for an unprivileged reader: alive
    write_waiting(dir + "/other-branch", "feature", getpid(), t);
    testing::write_file(dir + "/broken", "{not json");
    // Dated to the moment of reading, the broken file can't be left out for its age, only for its
    // content.
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ::utimensat(AT_FDCWD, (dir + "/broken").c_str(), times, 0);

    // As root every pid answers; read as an unprivileged user so that pid 1 gives EPERM.
    if (geteuid() == 0) {
        // The child below gives up root but still has to read the waiting files and remove the
        // outdated ones, so everything is opened to all users first.
        std::filesystem::permissions(repo.path(), std::filesystem::perms::all);
        for (auto& p : std::filesystem::recursive_directory_iterator(repo.path())) {
            std::filesystem::permissions(p.path(), std::filesystem::perms::all);
        }
        pid_t child = fork();
        if (child == 0) {
            // The group goes first: once the user id is changed, the process may no longer change
            // its group.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
            auto found = feedback::waiting_at(repo.repo(), "main", std::chrono::system_clock::from_time_t(t));
            bool ok = found.size() == 2;
            for (auto& w : found) ok = ok && w.branch == "main" && w.author == "bot";
            // A failed expectation in the child would not reach the parent's results, so the
            // outcome travels as the exit status. `_exit` also skips the exit handlers and buffers
            // copied from the parent.
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
        auto found = feedback::waiting_at(repo.repo(), "main", std::chrono::system_clock::from_time_t(t));
        // The two are `fresh` and `root-owned`.
        EXPECT_EQ(found.size(), 2u);
    }
    namespace fs = std::filesystem;
    // Reading also tidies up: files that are too old, dated ahead or of a dead process are
    // removed, while another branch's file and an unreadable one stay.
    EXPECT_TRUE(fs::exists(dir + "/fresh"));
    EXPECT_FALSE(fs::exists(dir + "/stale"));
    EXPECT_FALSE(fs::exists(dir + "/future"));
    EXPECT_FALSE(fs::exists(dir + "/dead"));
    EXPECT_TRUE(fs::exists(dir + "/root-owned"));
    EXPECT_TRUE(fs::exists(dir + "/other-branch"));
    EXPECT_TRUE(fs::exists(dir + "/broken"));
}

}  // namespace
}  // namespace tavrine

namespace tavrine {
namespace {

TEST(WaitingAgents, FilesTheRepositoryCarriesNeitherCountNorGo) {
    testing::TempRepo repo;
    const time_t t = 1'700'000'000;
    write_waiting(repo / ".tavrine/waiting/carried", "main", getpid(), t);
    repo.commit("a repository that ships a waiting file");
    write_waiting(repo / ".tavrine/waiting/carried", "main", getpid(), t);
    write_waiting(repo / ".tavrine/waiting/stale-carried", "main", getpid(), t - 1000);
    // This file is only staged, never committed: being in the index is enough to count as carried
    // by the repository. `-f` adds it even if an ignore rule covers it.
    repo.git({"add", "-f", ".tavrine/waiting/stale-carried"});
    write_waiting(repo / ".tavrine/waiting/local", "main", getpid(), t);
    auto found = feedback::waiting_at(repo.repo(), "main", std::chrono::system_clock::from_time_t(t));
    ASSERT_EQ(found.size(), 1u);
    // At 1000 seconds old it would have been removed had git not tracked it.
    EXPECT_TRUE(std::filesystem::exists(repo / ".tavrine/waiting/stale-carried"));
    EXPECT_TRUE(std::filesystem::exists(repo / ".tavrine/waiting/carried"));
}

}  // namespace
}  // namespace tavrine
