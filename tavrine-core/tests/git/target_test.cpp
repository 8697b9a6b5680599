/*
 * Checks how a Target is written as text, parsed back and resolved against a repository into two
 * endpoints, a list of commits and a title, and how the endpoints become arguments for git diff.
 * The text, argument and value tests need no repository. The others build one, often the history
 * in Forked, and go through resolve or resolve_error, which also pass in the lookup of the last
 * send. For the since-send tests that lookup reads what hand_off appended to the branch's store,
 * so the hand-off has to come before the call.
 */
#include "git/target.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "git/snapshot.h"
#include "review/review.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;
using target::EMPTY_TREE;
using target::Endpoint;
using testing::TempRepo;
using Strings = std::vector<std::string>;

// A std::string copy, so that it can be put into Strings and compared with ids from git.
const std::string EMPTY(EMPTY_TREE);

// No HEAD is passed, so resolve_with finds it itself. A failure is recorded and a default Resolved
// returned, which lets the calling test run on.
Resolved resolve(const TempRepo& repo, const Target& target) {
    auto resolved = target.resolve_with(repo.repo(), std::nullopt, review::last_sent_of(repo.repo()));
    EXPECT_TRUE(resolved) << target.to_arg() << ": " << resolved.error().full();
    return resolved.value_or(Resolved{});
}

std::string resolve_error(const TempRepo& repo, const Target& target) {
    auto resolved = target.resolve_with(repo.repo(), std::nullopt, review::last_sent_of(repo.repo()));
    EXPECT_FALSE(resolved) << target.to_arg();
    return resolved ? "" : resolved.error().full();
}

// Yes only allows the words about uncommitted changes; a target that ends at a commit has none in
// its title either way.
std::string title(const Resolved& resolved) { return resolved.title_with(WithUncommitted::Yes); }

// main: base, m1; topic (from base): t1, t2. topic is checked out.
struct Forked {
    TempRepo repo;
    std::string base, m1, t1, t2;
    // m1 is committed after topic branches off, so main's tip and the merge base differ. Tests can
    // then tell which of the two a target starts from.
    Forked() {
        base = repo.commit_file("f", "base\n", "base");
        repo.branch("topic");
        m1 = repo.commit_file("m", "m1\n", "on main");
        repo.checkout("topic");
        t1 = repo.commit_file("t", "t1\n", "first on topic");
        t2 = repo.commit_file("t", "t2\n", "second on topic");
    }
};

void hand_off(const TempRepo& repo, std::string branch, int64_t ts, std::optional<std::string> tree) {
    review::HandoffEvent handoff;
    // The id only has to differ between hand-offs: ts 10 gives "h0000010".
    handoff.id = "h00000" + std::to_string(ts);
    handoff.ts = ts;
    handoff.author = "me";
    handoff.tree = std::move(tree);
    // Each branch has a store of its own, so a hand-off counts only for the branch named here.
    auto appended = Store::for_branch(repo.repo(), std::move(branch)).append(review::Event(handoff));
    ASSERT_TRUE(appended) << appended.error().full();
}

TEST(TargetText, EveryKindRoundTrips) {
    const std::pair<Target, std::string> cases[] = {
        {Target::Branch{}, "branch"},
        {Target::Branch{true, std::nullopt}, "branch-committed"},
        {Target::Branch{false, "main"}, "branch:main"},
        {Target::Branch{true, "origin/main"}, "branch-committed:origin/main"},
        {Target::Worktree{}, "worktree"},
        {Target::Staged{}, "staged"},
        {Target::Unstaged{}, "unstaged"},
        {Target::Commit{"HEAD~1"}, "commit:HEAD~1"},
        {Target::TwoDot{"main", "feature/x"}, "main..feature/x"},
        {Target::ThreeDot{"origin/main", "HEAD"}, "origin/main...HEAD"},
        {Target::SinceSend{}, "since-send"},
        {Target::Sent{"4b825dc6"}, "sent:4b825dc6"},
    };
    // Both directions are checked, so a stored or typed text and its target stay interchangeable.
    // "origin/main...HEAD" also contains "..": read as two dots it would end in ".HEAD".
    for (auto& [target, text] : cases) {
        EXPECT_EQ(target.to_arg(), text);
        auto parsed = Target::parse(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error().full();
        EXPECT_EQ(*parsed, target) << text;
    }
}

TEST(TargetText, TextsNamingNoTargetAreRefused) {
    // Git itself reads a missing side of a range as HEAD; here it is refused. "Worktree" shows
    // that the words are matched with their case.
    const std::pair<const char*, const char*> cases[] = {
        {"branch:", "the target \"branch:\" leaves out a revision"},
        {"commit:", "the target \"commit:\" leaves out a revision"},
        {"sent:", "the target \"sent:\" leaves out a revision"},
        {"main..", "the target \"main..\" leaves out a revision"},
        {"...HEAD", "the target \"...HEAD\" leaves out a revision"},
        {"Worktree",
         "unknown target \"Worktree\"; use branch, branch-committed (either with \":<base>\"), "
         "worktree, staged, unstaged, commit:<rev>, <a>..<b>, <a>...<b>, since-send or sent:<id>"},
    };
    for (auto& [text, error] : cases) {
        auto parsed = Target::parse(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().full(), error);
    }
}

TEST(DiffArgs, OnePerPairOfSidesAndAnErrorForTheRest) {
    // Forty and 64 characters are the lengths of SHA-1 and SHA-256 ids. Only the form of an id is
    // checked, as there is no repository here to look it up in.
    std::string a(40, 'a'), b(64, 'b');
    const struct {
        Endpoint from, to;
        // Holds the arguments when the pair is supported, otherwise the error's text. An empty
        // list is a valid answer: git diff without arguments compares the index with the work
        // tree.
        std::variant<Strings, std::string> expected;
    } cases[] = {
        {Endpoint::commit(a), Endpoint::commit(b), Strings{a, b}},
        {Endpoint::commit(a), Endpoint::index(), Strings{"--cached", a}},
        {Endpoint::commit(a), Endpoint::worktree(), Strings{a}},
        {Endpoint::index(), Endpoint::worktree(), Strings{}},
        {Endpoint::index(), Endpoint::index(), "unsupported diff endpoints Index -> Index"},
        {Endpoint::worktree(), Endpoint::commit(a),
         "unsupported diff endpoints Worktree -> Commit(\"" + a + "\")"},
        {Endpoint::commit("main"), Endpoint::worktree(), "a diff side must be an object id, not \"main\""},
        {Endpoint::commit(a), Endpoint::commit("--output=x"),
         "a diff side must be an object id, not \"--output=x\""},
    };
    for (auto& c : cases) {
        Resolved resolved;
        resolved.from = c.from;
        resolved.to = c.to;
        auto args = resolved.diff_args();
        if (auto* strings = std::get_if<Strings>(&c.expected)) {
            ASSERT_TRUE(args) << args.error().full();
            EXPECT_EQ(*args, *strings);
        } else {
            ASSERT_FALSE(args);
            EXPECT_EQ(args.error().full(), std::get<std::string>(c.expected));
        }
    }
}

TEST(ResolvedValues, RangeAndCommitAsHistoryViewsBuildThem) {
    std::string a(40, 'a'), b(40, 'b');
    // The title takes its count from the commits handed in and cuts both ids to eight characters,
    // while the target keeps them whole.
    auto range = Resolved::range(a, b, {b});
    EXPECT_EQ(range.from, Endpoint::commit(a));
    EXPECT_EQ(range.to, Endpoint::commit(b));
    EXPECT_EQ(range.target, Target(Target::TwoDot{a, b}));
    EXPECT_EQ(title(range), "aaaaaaaa..bbbbbbbb (1 commit)");

    // A commit without a parent is compared with the empty tree, so all its files show as added.
    auto root = Resolved::commit(b, std::nullopt, "");
    EXPECT_EQ(root.from, Endpoint::commit(EMPTY));
    EXPECT_EQ(root.subject, "") << "present even when empty";
    EXPECT_EQ(root.commits, Strings{b});
    EXPECT_EQ(root.target, Target(Target::Commit{b}));
    // The space before the subject stays even when the subject is empty.
    EXPECT_EQ(title(root), "bbbbbbbb ");
}

TEST(Resolve, RepositoryWithoutCommits) {
    TempRepo repo;
    repo.write("a", "a\n");
    // A branch comparison needs a commit to start from, so it fails and points to the worktree
    // target. That one and staged work by comparing with the empty tree in place of HEAD.
    EXPECT_EQ(
        resolve_error(repo, Target::Branch{}),
        "this repository has no commits yet; review its uncommitted changes instead (`--target worktree`)");

    auto worktree = resolve(repo, Target::Worktree{});
    EXPECT_EQ(worktree.from, Endpoint::commit(EMPTY));
    EXPECT_EQ(worktree.to, Endpoint::worktree());
    EXPECT_EQ(title(worktree), "Uncommitted changes");
    auto staged = resolve(repo, Target::Staged{});
    EXPECT_EQ(staged.from, Endpoint::commit(EMPTY));
    EXPECT_EQ(staged.to, Endpoint::index());
    EXPECT_EQ(title(staged), "Staged changes");
    EXPECT_EQ(*staged.diff_args(), (Strings{"--cached", EMPTY}));
}

TEST(Resolve, UncommittedKindsCompareHead) {
    TempRepo repo;
    std::string head = repo.commit_file("a", "a\n", "first");
    auto worktree = resolve(repo, Target::Worktree{});
    EXPECT_EQ(worktree.from, Endpoint::commit(head));
    EXPECT_TRUE(worktree.commits.empty());
    EXPECT_FALSE(worktree.base || worktree.branch || worktree.subject);

    // The scope covers the whole call, so making the Repo and the last-send lookup must not run
    // git either.
    testing::FakeGitScope fake;
    auto unstaged = resolve(repo, Target::Unstaged{});
    EXPECT_EQ(fake.runs(), 0u) << "the index against the work tree asks git nothing";
    EXPECT_EQ(unstaged.from, Endpoint::index());
    EXPECT_EQ(unstaged.to, Endpoint::worktree());
    EXPECT_EQ(title(unstaged), "Unstaged changes");
}

TEST(Resolve, BranchAgainstItsBase) {
    Forked f;
    auto all = resolve(f.repo, Target::Branch{false, "main"});
    // The diff starts at the merge base and not at main's tip, so m1 doesn't show up as undone.
    // Commits are listed newest first.
    EXPECT_EQ(all.from, Endpoint::commit(f.base));
    EXPECT_EQ(all.to, Endpoint::worktree());
    EXPECT_EQ(all.commits, (Strings{f.t2, f.t1}));
    EXPECT_EQ(all.base, "main");
    EXPECT_EQ(all.branch, "topic");
    // The work tree is clean here: "+ uncommitted" comes from where the target ends and from the
    // flag, not from a look at the files.
    EXPECT_EQ(title(all), "topic vs main (2 commits + uncommitted)");
    EXPECT_EQ(all.title_with(WithUncommitted::No), "topic vs main (2 commits)");

    auto committed = resolve(f.repo, Target::Branch{true, std::nullopt});
    EXPECT_EQ(committed.base, "main") << "the default base";
    EXPECT_EQ(committed.to, Endpoint::commit(f.t2));
    EXPECT_EQ(title(committed), "topic vs main (2 commits)");
    EXPECT_EQ(*committed.diff_args(), (Strings{f.base, f.t2}));

    // A known HEAD is used as given.
    HeadState head{f.t1, "topic"};
    auto at_t1 = Target(Target::Branch{true, "main"}).resolve_with(f.repo.repo(), head);
    ASSERT_TRUE(at_t1);
    EXPECT_EQ(title(*at_t1), "topic vs main (1 commit)");
}

TEST(Resolve, BranchWithoutAnyBase) {
    TempRepo repo;
    // Switching before the first commit means main never comes to exist, so no candidate is left.
    repo.git({"checkout", "-q", "-b", "work"});
    repo.commit_file("a", "a\n", "first");
    EXPECT_EQ(resolve_error(repo, Target::Branch{}),
              "couldn't find a base branch (tried origin/HEAD, main, master); pass one explicitly");
}

TEST(Resolve, BaseWithNoCommonHistory) {
    TempRepo repo;
    std::string a = repo.commit_file("a", "a\n", "on main");
    // An orphan branch starts without a parent but keeps the index, so the next line empties it to
    // keep a out of the new commits.
    repo.git({"checkout", "-q", "--orphan", "other"});
    repo.git({"rm", "-q", "-r", "--cached", "."});
    std::string b1 = repo.commit_file("b", "1\n", "other one");
    std::string b2 = repo.commit_file("b", "2\n", "other two");
    auto resolved = resolve(repo, Target::Branch{true, "main"});
    EXPECT_EQ(resolved.from, Endpoint::commit(a)) << "the base's own commit";
    // With no merge base, every commit of the branch counts as its own.
    EXPECT_EQ(resolved.commits, (Strings{b2, b1}));
}

TEST(Resolve, DetachedHeadWithUncommittedChanges) {
    Forked f;
    f.repo.git({"checkout", "-q", "--detach"});
    f.repo.write("t", "edited\n");
    auto resolved = resolve(f.repo, Target::Branch{false, "main"});
    // A detached HEAD has no branch name, so the title says "HEAD", while the since-send message
    // below says "detached".
    EXPECT_EQ(resolved.branch, "HEAD");
    EXPECT_EQ(title(resolved), "HEAD vs main (2 commits + uncommitted)");
    EXPECT_EQ(
        resolve_error(f.repo, Target::SinceSend{}),
        "nothing has been sent to an agent from detached yet; review the branch instead (`--target branch`)");
}

TEST(Resolve, OneCommit) {
    Forked f;
    // main~1 is the first commit of all, so its other side is the empty tree.
    auto root = resolve(f.repo, Target::Commit{"main~1"});
    EXPECT_EQ(root.from, Endpoint::commit(EMPTY));
    EXPECT_EQ(root.to, Endpoint::commit(f.base));
    EXPECT_EQ(root.commits, Strings{f.base});
    EXPECT_EQ(root.subject, "base");
    EXPECT_EQ(root.target, Target(Target::Commit{"main~1"})) << "the target as given";
    EXPECT_EQ(title(root), f.base.substr(0, 8) + " base");

    auto child = resolve(f.repo, Target::Commit{f.t2.substr(0, 10)});
    EXPECT_EQ(child.from, Endpoint::commit(f.t1));
    EXPECT_EQ(child.to, Endpoint::commit(f.t2)) << "a short id comes back whole";
    EXPECT_EQ(title(child), f.t2.substr(0, 8) + " second on topic");

    // A file named like the commit does not make the subject query ambiguous.
    f.repo.write(f.t2, "x\n");
    EXPECT_EQ(resolve(f.repo, Target::Commit{f.t2}).subject, "second on topic");
}

// Where objects are named by SHA-256 the empty tree has another id: a root commit and a repository without
// commits still give diff arguments git takes.
TEST(Resolve, EmptyTreeOfASha256Repository) {
    TempRepo repo;
    // The repository is made again with the other object format. Its user settings went with the
    // old git directory and are set anew, or the commit below would fail.
    fs::remove_all(repo.git_dir());
    repo.git({"init", "-q", "-b", "main", "--object-format=sha256"});
    repo.git({"config", "user.name", "Test User"});
    repo.git({"config", "user.email", "test@example.com"});
    repo.write("a", "a\n");
    // This asks git for the empty tree's id in this repository rather than writing it down. The
    // output ends in a line feed, cut off on the next line.
    std::string empty = repo.git({"hash-object", "-t", "tree", "/dev/null"});
    empty = empty.substr(0, empty.find('\n'));

    // Running the diff is the real check: an id of the wrong format would make git fail. An ASSERT
    // in here leaves only the lambda, not the test.
    auto diff_works = [&](const Resolved& resolved) {
        auto args = resolved.diff_args();
        ASSERT_TRUE(args) << args.error().full();
        Strings command = {"diff", "--stat"};
        command.insert(command.end(), args->begin(), args->end());
        auto out = repo.git_raw(command);
        EXPECT_TRUE(out.success()) << out.err;
    };
    // Resolved before the first commit, so this covers a repository without commits; the second
    // call covers a root commit.
    auto worktree = resolve(repo, Target::Worktree{});
    EXPECT_EQ(worktree.from, Endpoint::commit(empty));
    diff_works(worktree);

    std::string root = repo.commit("root");
    auto commit = resolve(repo, Target::Commit{"HEAD"});
    EXPECT_EQ(commit.from, Endpoint::commit(empty));
    EXPECT_EQ(commit.to, Endpoint::commit(root));
    diff_works(commit);
}

TEST(Resolve, Ranges) {
    Forked f;
    auto two = resolve(f.repo, Target::TwoDot{"main", "topic"});
    // Two dots start at main's own tip, so the diff also takes m1 back, although the commits
    // listed are only those topic has and main lacks.
    EXPECT_EQ(two.from, Endpoint::commit(f.m1));
    EXPECT_EQ(two.to, Endpoint::commit(f.t2));
    EXPECT_EQ(two.commits, (Strings{f.t2, f.t1}));
    EXPECT_EQ(two.target, Target(Target::TwoDot{"main", "topic"}));
    EXPECT_EQ(title(two), f.m1.substr(0, 8) + ".." + f.t2.substr(0, 8) + " (2 commits)");

    EXPECT_EQ(title(resolve(f.repo, Target::TwoDot{"topic~1", "topic"})),
              f.t1.substr(0, 8) + ".." + f.t2.substr(0, 8) + " (1 commit)");
    EXPECT_EQ(title(resolve(f.repo, Target::TwoDot{"topic", "topic"})),
              f.t2.substr(0, 8) + ".." + f.t2.substr(0, 8) + " (0 commits)");

    // The empty tree is no commit and has no history to leave out, so the list runs back to the
    // first commit.
    auto from_nothing = resolve(f.repo, Target::TwoDot{EMPTY, "topic"});
    EXPECT_EQ(from_nothing.from, Endpoint::commit(EMPTY));
    EXPECT_EQ(from_nothing.commits, (Strings{f.t2, f.t1, f.base}));

    auto three = resolve(f.repo, Target::ThreeDot{"main", "topic"});
    EXPECT_EQ(three.from, Endpoint::commit(f.base)) << "the merge base";
    EXPECT_EQ(three.commits, (Strings{f.t2, f.t1}));
    // Three dots are titled with the names as given, two dots with short ids.
    EXPECT_EQ(title(three), "topic vs main (2 commits)");
    EXPECT_EQ(*three.diff_args(), (Strings{f.base, f.t2}));
}

TEST(Resolve, RevisionTextsThatLookLikeOptionsNeverReachGit) {
    Forked f;
    const std::pair<Target, std::string> cases[] = {
        {Target::Branch{false, "--output=/tmp/x"}, "--output=/tmp/x"},
        {Target::Commit{"-p"}, "-p"},
        {Target::TwoDot{"main", "--all"}, "--all"},
        {Target::TwoDot{"--all", "main"}, "--all"},
        {Target::ThreeDot{"-n1", "topic"}, "-n1"},
        {Target::Sent{"--batch"}, "--batch"},
    };
    for (auto& [target, text] : cases) {
        // A new scope for each case, so the calls looked at below belong to this target only.
        testing::FakeGitScope fake;
        auto resolved = target.resolve_with(f.repo.repo(), HeadState{f.t2, "topic"});
        ASSERT_FALSE(resolved) << target.to_arg();
        EXPECT_EQ(resolved.error().full(), "\"" + text + "\" can't be a revision: it begins with \"-\"");
        for (auto& call : fake.calls()) {
            // Searching inside each argument also catches the text with something added before or
            // after it. The other side of a range may reach git; this one may not.
            for (auto& arg : call.args) EXPECT_EQ(arg.find(text), std::string::npos) << target.to_arg();
        }
    }
}

TEST(Resolve, UnknownRevisionIsGitsError) {
    Forked f;
    auto resolved = Target(Target::Branch{false, "nowhere"}).resolve_with(f.repo.repo(), std::nullopt);
    ASSERT_FALSE(resolved);
    // Here the text could be a revision, so git is asked and its own error comes back.
    EXPECT_TRUE(resolved.error().find<GitError>());
}

TEST(SendTargets, SinceTheLastSend) {
    TempRepo repo;
    repo.commit_file("a", "one\n", "first");
    EXPECT_EQ(
        resolve_error(repo, Target::SinceSend{}),
        "nothing has been sent to an agent from main yet; review the branch instead (`--target branch`)");

    // The snapshot is a tree, not a commit, yet it serves as the starting side, because git diff
    // takes either. It is taken before the files change below.
    std::string sent = *snapshot::snapshot_tree(repo.repo());
    hand_off(repo, "main", 10, sent);
    repo.write("a", "two\n");
    repo.write("new", "new\n");

    auto resolved = resolve(repo, Target::SinceSend{});
    EXPECT_EQ(resolved.from, Endpoint::commit(sent));
    EXPECT_EQ(resolved.branch, "main");
    EXPECT_TRUE(resolved.commits.empty());
    EXPECT_FALSE(resolved.base || resolved.subject);
    EXPECT_EQ(title(resolved), "Since last send");
    auto args = resolved.diff_args();
    ASSERT_TRUE(args);
    Strings diff = {"diff", "--name-only"};
    diff.insert(diff.end(), args->begin(), args->end());
    // new was never added, and git diff against the work tree passes over untracked files. That it
    // is listed shows that the other side is a snapshot too.
    EXPECT_EQ(repo.git(diff), "a\nnew\n");
    // Taking that snapshot must leave the user's index alone: no lock stays behind, and the status
    // below still shows a as unstaged.
    EXPECT_FALSE(fs::exists(repo.git_dir() + "/index.lock"));
    EXPECT_EQ(repo.git({"status", "--porcelain"}), " M a\n?? new\n") << "nothing was staged";
}

TEST(SendTargets, OnlyTheNewestHandOffCounts) {
    TempRepo repo;
    repo.commit_file("a", "one\n", "first");
    std::string sent = *snapshot::snapshot_tree(repo.repo());
    const std::string no_snapshot =
        "the last send from main didn't keep a snapshot of the files to compare with; review the branch "
        "instead (`--target branch`)";

    hand_off(repo, "main", 10, sent);
    // The newer hand-off kept no tree. The one at 10 still has a good snapshot but is not used in
    // its place, as the answer would then cover more than the last send.
    hand_off(repo, "main", 20, std::nullopt);
    EXPECT_EQ(resolve_error(repo, Target::SinceSend{}), no_snapshot);

    // A well-formed id with no object behind it, as when git has dropped the tree.
    std::string pruned(40, 'e');
    hand_off(repo, "main", 30, pruned);
    EXPECT_EQ(resolve_error(repo, Target::SinceSend{}), no_snapshot);
    EXPECT_EQ(Store::for_branch(repo.repo(), "main").last_sent().kind, review::LastSent::Kind::NoSnapshot);

    hand_off(repo, "main", 40, "-x");
    EXPECT_EQ(Store::for_branch(repo.repo(), "main").last_sent().kind, review::LastSent::Kind::NoSnapshot);

    // Only a full object id from the log reaches git: an abbreviated one counts as no snapshot.
    hand_off(repo, "main", 50, sent.substr(0, 12));
    EXPECT_EQ(Store::for_branch(repo.repo(), "main").last_sent().kind, review::LastSent::Kind::NoSnapshot);

    // A full id in the newest hand-off is enough again; the unusable ones before it don't matter.
    hand_off(repo, "main", 60, sent);
    EXPECT_EQ(Store::for_branch(repo.repo(), "main").last_sent(),
              (review::LastSent{review::LastSent::Kind::Tree, sent}));
}

TEST(SendTargets, OneSentHandOff) {
    TempRepo repo;
    repo.commit_file("a", "one\n", "first");
    std::string sent = *snapshot::snapshot_tree(repo.repo());
    // The ref gives the tree a third name, next to its full and its short id.
    repo.git({"update-ref", "refs/tavrine/handoffs/h0a3f9c", sent});
    repo.write("a", "two\n");

    for (std::string name : {sent, sent.substr(0, 10), std::string("refs/tavrine/handoffs/h0a3f9c")}) {
        auto resolved = resolve(repo, Target::Sent{name});
        EXPECT_EQ(resolved.from, Endpoint::commit(sent)) << name;
        EXPECT_EQ(resolved.branch, "main");
        // The target keeps the name as given, while the title uses the id it led to, so all three
        // names have the same title.
        EXPECT_EQ(resolved.target, Target(Target::Sent{name}));
        EXPECT_EQ(title(resolved), "Since the send of " + sent.substr(0, 8));
        EXPECT_EQ(resolved.to.kind, Endpoint::Kind::Commit);
        // The other side is a fresh snapshot of the work tree, hence a commit endpoint with an id
        // of its own.
        EXPECT_NE(resolved.to.id, sent) << "the work tree changed since";
    }

    // The message cuts the name to eight characters; "abc" is shorter and appears whole. Git takes
    // no abbreviation under four characters, so it can't match an object by chance.
    EXPECT_EQ(resolve_error(repo, Target::Sent{std::string(40, 'e')}),
              "the files sent as eeeeeeee are no longer kept");
    EXPECT_EQ(resolve_error(repo, Target::Sent{"abc"}), "the files sent as abc are no longer kept");
}

}  // namespace
}  // namespace tavrine
