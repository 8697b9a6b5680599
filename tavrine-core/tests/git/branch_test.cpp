/*
 * Checks how branches, tags, tag annotations and recently used branches are read from git. The
 * Parse tests feed hand-written git output to the parsers, which allows broken records that a real
 * repository would hardly produce. The later tests build real repositories, some with a bare
 * remote, and go through the functions that run git themselves. Both halves cover the same rules,
 * such as which refs are left out and what counts as a commit id, so a change to a parser usually
 * shows in both.
 */
#include "git/branch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "git/repo.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

using testing::TempDir;
using testing::TempRepo;

// One for-each-ref line with the fields the parser reads, separated by 0x1F.
std::string ref_line(std::vector<std::string> fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        // The separator goes between fields only, so an empty last field still leaves its
        // separator in the line.
        if (i) line += '\x1f';
        line += fields[i];
    }
    return line + "\n";
}

// A complete line has eleven fields. The time is written to both the sixth and the eleventh; the
// tag lines further down leave the sixth empty and expect their date from the eleventh.
std::string branch_line(const std::string& ref, const std::string& tracking,
                        const std::string& time = "1700000000") {
    return ref_line({ref, "c0ffee", "", "origin/x", tracking, time, "", "commit", "", "", time});
}

TEST(ParseRefs, TrackingTexts) {
    struct Case {
        const char* name;
        std::string tracking;
        uint64_t ahead, behind;
        bool gone;
    };
    // A count has to be plain digits that fit 64 bits. A sign, a missing number or a value that is
    // too large gives 0, and the branch itself is still listed.
    const Case cases[] = {
        {"in_sync", "", 0, 0, false},
        {"ahead_only", "ahead 3", 3, 0, false},
        {"behind_only", "behind 12", 0, 12, false},
        {"both", "ahead 3, behind 12", 3, 12, false},
        {"gone", "gone", 0, 0, true},
        {"negative", "ahead -1", 0, 0, false},
        {"lone_sign", "ahead +", 0, 0, false},
        {"empty_count", "ahead ", 0, 0, false},
        {"overflow", "behind 99999999999999999999999", 0, 0, false},
    };
    for (const auto& c : cases) {
        auto refs = branch::parse_refs(branch_line("refs/heads/x", c.tracking));
        ASSERT_EQ(refs.branches.size(), 1u) << c.name;
        const auto& b = refs.branches[0];
        EXPECT_EQ(b.ahead, c.ahead) << c.name;
        EXPECT_EQ(b.behind, c.behind) << c.name;
        EXPECT_EQ(b.gone, c.gone) << c.name;
    }
}

TEST(ParseRefs, KindsOfRefs) {
    // Left out are the remote's HEAD, refs outside heads, remotes and tags, the line with only
    // three fields, and tags that point to a tree or a blob. Three branches and three tags remain.
    // A time that is not a number costs only the date, not the entry.
    std::string output =
        branch_line("refs/heads/main", "") + branch_line("refs/remotes/origin/HEAD", "") +
        branch_line("refs/remotes/origin/main", "", "") + branch_line("refs/notes/commits", "") +
        branch_line("refs/heads/bad-time", "", "soon") + ref_line({"refs/heads/short", "c0ffee", "*"}) +
        ref_line({"refs/tags/annotated", "7a9", "", "", "", "", "", "tag", "c0ffee", "commit", "42"}) +
        ref_line({"refs/tags/of-tree", "7a8", "", "", "", "", "", "tag", "ee7", "tree", "42"}) +
        ref_line({"refs/tags/blob", "b10b", "", "", "", "", "", "blob", "", "", "42"}) +
        ref_line({"refs/tags/light", "c0ffee", "", "", "", "", "", "commit", "", "", "x"});
    // Windows line breaks count as one break.
    output +=
        "refs/tags/crlf\x1f"
        "c0ffee\x1f\x1f\x1f\x1f\x1f\x1f"
        "commit\x1f\x1f\x1f"
        "7\r\n";
    auto refs = branch::parse_refs(output);

    ASSERT_EQ(refs.branches.size(), 3u);
    EXPECT_EQ(refs.branches[0].name, "main");
    EXPECT_FALSE(refs.branches[0].is_remote);
    EXPECT_EQ(refs.branches[0].upstream, "origin/x");
    EXPECT_EQ(refs.branches[0].date, 1700000000);
    EXPECT_EQ(refs.branches[1].name, "origin/main");
    EXPECT_TRUE(refs.branches[1].is_remote);
    EXPECT_EQ(refs.branches[1].date, 0) << "an empty time gives 0";
    EXPECT_EQ(refs.branches[2].name, "bad-time");
    EXPECT_EQ(refs.branches[2].date, 0);

    // An annotated tag's target is the commit it points to, and its own object id goes to tag_id.
    // A light tag has no object of its own, so its id is the target and tag_id stays empty.
    std::vector<TagInfo> want = {
        {"annotated", "c0ffee", "7a9", 42},
        {"light", "c0ffee", std::nullopt, 0},
        {"crlf", "c0ffee", std::nullopt, 7},
    };
    EXPECT_EQ(refs.tags, want);
}

TEST(ParseTagAnnotations, ExactNamesOnly) {
    // The body may contain line breaks, so a zero byte ends each record and the line break after
    // it belongs to no field. The date and the number agree: 03:04:05 at +0100 is 02:04:05 UTC,
    // which is 1704161045.
    auto record = [](std::string name, std::string type, std::string body) {
        return name + "\x1f" + type +
               "\x1fTagger\x1f"
               "2024-01-02 03:04:05 +0100\x1f"
               "1704161045\x1fSubject line\x1f" +
               body + '\0' + "\n";
    };
    // Asking git for t also matches t/rc, so names have to be compared exactly. light is a commit,
    // not a tag object, and carries no annotation. The blank lines before u must not become part
    // of its name, and t, asked for twice, is returned once.
    std::string output = record("t", "tag", "Body\n\nmore \x1f kept\n\n\n") + record("t/rc", "tag", "") +
                         record("light", "commit", "") + "\n\n" + record("u", "tag", "");
    std::vector<std::string> names = {"u", "t", "light", "t"};
    auto got = branch::parse_tag_annotations(output, names);
    ASSERT_EQ(got.size(), 2u);
    // Line breaks at the end of the body are removed, while the 0x1F inside it stays because the
    // body is the last field.
    EXPECT_EQ(got[0], (TagAnnotation{"t", "Tagger", "2024-01-02 03:04:05 +0100", 1704161045, "Subject line",
                                     "Body\n\nmore \x1f kept"}));
    EXPECT_EQ(got[1].name, "u") << "git's order, not the order asked for";
}

TEST(ParseRecentBranches, Cases) {
    // Forty hex digits, the form of a full commit id, as git writes it when a checkout leaves all
    // branches.
    const std::string detached(40, 'a');
    struct Case {
        const char* name;
        std::string reflog;
        size_t limit;
        std::vector<std::string> want;
    };
    // The newest entry comes first, and each gives the branch entered, then the branch left,
    // without repeats. Seven or more hex digits in either case count as a commit id: ABCDEF0 is
    // dropped, abcdef is kept. With limit 3, the entries a to b and c to d give b, a, d, and c no
    // longer fits.
    const std::vector<Case> cases = {
        {"entered_before_left",
         "checkout: moving from main to feature\ncheckout: moving from feature to main\n",
         5,
         {"feature", "main"}},
        {"detached_checkout", "checkout: moving from main to " + detached + "\n", 5, {"main"}},
        {"six_hex_digits_is_a_name", "checkout: moving from abcdef to ABCDEF0\n", 5, {"abcdef"}},
        {"other_entries_skipped",
         "commit: change\nreset: moving to HEAD~1\ncheckout: moving from a\ncheckout: moving from b to c\n",
         5,
         {"c", "b"}},
        {"last_to_splits", "checkout: moving from x to y to z\n", 5, {"z", "x to y"}},
        {"limit_cuts", "checkout: moving from a to b\ncheckout: moving from c to d\n", 3, {"b", "a", "d"}},
        {"crlf", "checkout: moving from a to b\r\n", 5, {"b", "a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(branch::parse_recent_branches(c.reflog, c.limit), c.want) << c.name;
}

TEST(LocalName, Cases) {
    // Only the part up to the first slash is removed, so slashes within the branch name survive.
    EXPECT_EQ(branch::local_name("origin/feature/x"), "feature/x");
    EXPECT_EQ(branch::local_name("main"), "main");
    EXPECT_EQ(branch::local_name("origin/"), "");
}

// The pointer leads into refs.branches and is valid only while that list lives unchanged; an
// unknown name gives null.
const BranchInfo* find_branch(const Refs& refs, const std::string& name) {
    for (const auto& b : refs.branches) {
        if (b.name == name) return &b;
    }
    return nullptr;
}

TEST(Refs, BranchesAndTagsOfARepositoryWithARemote) {
    TempRepo repo;
    repo.commit_file("file.txt", "one\n", "base");
    auto bare = repo.add_bare_remote();
    // This creates refs/remotes/origin/HEAD, which must be missing from the names checked below.
    repo.git({"remote", "set-head", "origin", "main"});

    // diverged: 12 commits pushed, then replaced locally by 3 others.
    repo.git({"checkout", "-q", "-b", "diverged"});
    for (int i = 0; i < 12; ++i) repo.commit("remote " + std::to_string(i));
    repo.git({"push", "-q", "-u", "origin", "diverged"});
    // Back on the base commit, the only one both sides share from here on: the three new commits
    // are ahead, the twelve pushed ones behind.
    repo.git({"reset", "-q", "--hard", "HEAD~12"});
    for (int i = 0; i < 3; ++i) repo.commit("local " + std::to_string(i));

    // pruned: its upstream deleted on the remote and pruned here.
    repo.git({"checkout", "-q", "-b", "pruned", "main"});
    repo.git({"push", "-q", "-u", "origin", "pruned"});
    bare.git({"branch", "-D", "pruned"});
    // Pruning deletes the local copy of the remote branch but leaves the upstream setting of
    // pruned in place. That combination is what git reports as gone.
    repo.git({"fetch", "-q", "--prune", "origin"});
    repo.checkout("main");

    // A worktree added through a symbolic link to its parent folder.
    TempDir elsewhere;
    std::filesystem::create_directory(elsewhere / "real");
    std::filesystem::create_directory_symlink(elsewhere / "real", elsewhere / "link");
    repo.git({"worktree", "add", "-q", "-b", "in-worktree", elsewhere / "link/wt", "main"});

    repo.git({"tag", "-a", "-m", "release", "v1"});
    repo.git({"tag", "light"});
    // Tags of a tree and of a blob are valid in git, but only the two tags that lead to a commit
    // may be listed.
    repo.git({"tag", "-a", "-m", "a tree", "of-tree", "HEAD^{tree}"});
    repo.git({"tag", "of-blob", "HEAD:file.txt"});

    auto refs = branch::refs(repo.repo());
    ASSERT_TRUE(refs) << refs.error().full();

    std::vector<std::string> names;
    for (const auto& b : refs->branches) names.push_back(b.name);
    // Local branches come first, then remote ones, each group sorted by name.
    EXPECT_EQ(names, (std::vector<std::string>{"diverged", "in-worktree", "main", "pruned", "origin/diverged",
                                               "origin/main"}));

    const auto* main = find_branch(*refs, "main");
    EXPECT_TRUE(main->is_head);
    EXPECT_EQ(main->tip, repo.head());
    EXPECT_EQ(main->upstream, "origin/main");
    EXPECT_EQ(main->worktree, repo.path());
    EXPECT_GT(main->date, 0);

    const auto* diverged = find_branch(*refs, "diverged");
    EXPECT_EQ(diverged->ahead, 3u);
    EXPECT_EQ(diverged->behind, 12u);
    EXPECT_FALSE(diverged->gone);
    EXPECT_EQ(diverged->worktree, std::nullopt);

    const auto* pruned = find_branch(*refs, "pruned");
    EXPECT_EQ(pruned->upstream, "origin/pruned");
    EXPECT_TRUE(pruned->gone);
    EXPECT_EQ(pruned->ahead, 0u);
    EXPECT_EQ(pruned->behind, 0u);

    // The worktree was added through the link, yet the path expected is the real one, with the
    // link resolved.
    EXPECT_EQ(find_branch(*refs, "in-worktree")->worktree, elsewhere / "real/wt");
    const auto* remote = find_branch(*refs, "origin/main");
    EXPECT_TRUE(remote->is_remote);
    EXPECT_EQ(remote->upstream, std::nullopt);

    ASSERT_EQ(refs->tags.size(), 2u);
    EXPECT_EQ(refs->tags[0].name, "light");
    EXPECT_EQ(refs->tags[0].target, repo.head());
    EXPECT_EQ(refs->tags[0].tag_id, std::nullopt);
    EXPECT_EQ(refs->tags[1].name, "v1");
    EXPECT_EQ(refs->tags[1].target, repo.head());
    // rev-parse on an annotated tag gives the tag object, not the commit. The first 40 characters
    // are the id without the line break.
    auto tag_object = repo.git({"rev-parse", "v1"});
    EXPECT_EQ(refs->tags[1].tag_id, tag_object.substr(0, 40));
    EXPECT_GT(refs->tags[1].date, 0);
}

TEST(Refs, FailureIsAnError) {
    TempDir not_a_repo;
    // The folder exists but holds no repository, so git itself fails, and its GitError must be
    // found in the returned error.
    Repo repo(not_a_repo.path(), not_a_repo / ".git", not_a_repo / ".git");
    auto refs = branch::refs(repo);
    ASSERT_FALSE(refs);
    EXPECT_NE(refs.error().find<GitError>(), nullptr);
}

TEST(TagAnnotations, OfARepository) {
    TempRepo repo;
    repo.commit_file("a", "a\n", "first");
    repo.git({"tag", "-a", "-m", "candidate", "t/rc"});
    repo.git({"tag", "-a", "-m", "Release u\n\nWhat changed.\n\n\n", "u"});
    repo.git({"tag", "light"});

    // No tag is called t, but git's matching also finds t/rc, which must be filtered out. light
    // has no annotation and u is asked for twice, so a single entry is left.
    std::vector<std::string> names = {"t", "u", "light", "u"};
    auto got = branch::tag_annotations(repo.repo(), names);
    ASSERT_TRUE(got) << got.error().full();
    ASSERT_EQ(got->size(), 1u);
    const auto& u = (*got)[0];
    EXPECT_EQ(u.name, "u");
    // Git signs a tag with the committer's identity, not the author's.
    EXPECT_EQ(u.tagger, "Test Committer");
    EXPECT_EQ(u.subject, "Release u");
    EXPECT_EQ(u.body, "What changed.");
    EXPECT_GT(u.tagger_time, 0);
    EXPECT_FALSE(u.tagger_date.empty());

    // No names: nothing to ask git, so a handle on a missing folder answers all the same.
    Repo nowhere("/nonexistent/tavrine", "/nonexistent/tavrine/.git", "/nonexistent/tavrine/.git");
    auto none = branch::tag_annotations(nowhere, {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(RecentBranches, FromTheReflog) {
    TempRepo repo;
    repo.commit_file("a", "a\n", "first");
    // abcdef0 is a real branch, but its seven hex digits look like a short commit id, so it is
    // missing from the results below.
    for (const char* name : {"feature", "abcdef", "abcdef0"}) repo.branch(name);
    for (const char* name : {"feature", "main", "abcdef", "abcdef0", "main"}) repo.checkout(name);
    repo.git({"checkout", "-q", "--detach", repo.head()});

    auto r = repo.repo();
    // Read from the newest entry: the detached commit is skipped and main was left; then abcdef0
    // is skipped and abcdef follows; feature comes last. Later sightings of main add nothing.
    EXPECT_EQ(branch::recent_branches(r, 10), (std::vector<std::string>{"main", "abcdef", "feature"}));
    EXPECT_EQ(branch::recent_branches(r, 2), (std::vector<std::string>{"main", "abcdef"}));

    TempRepo empty;
    // Without commits there is no checkout to read, and the answer is an empty list.
    EXPECT_TRUE(branch::recent_branches(empty.repo(), 10).empty());
}

}  // namespace
}  // namespace tavrine
