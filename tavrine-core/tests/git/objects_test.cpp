/*
 * Checks how object contents and sizes are read from git in batches, and how single files are read
 * from a revision, the index and the work tree. Real repositories show the results for actual
 * objects, while FakeGitScope feeds chosen output to the parsers for cases that real git rarely
 * gives. Batch answers are matched to names by position alone, so many tests put a good name after
 * a missing, cut or skipped one to show that the reader has not lost its place. An absent item is
 * an empty optional in its slot; an error is kept for a failed run or malformed output.
 */
#include "git/objects.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "git/repo.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

using testing::TempRepo;

// Stores `content` as a blob and gives its id.
std::string blob(const TempRepo& repo, const std::string& content) {
    // Writes the object straight into the repository without a file, an index entry or a commit,
    // so the blob can be named only by its id.
    auto out = repo.git_raw({"hash-object", "-w", "--stdin"}, content);
    EXPECT_TRUE(out.success()) << out.err;
    return testing::without_newlines(out.out);
}

TEST(CatBatch, LimitsMissingNamesAndAlignment) {
    TempRepo repo;
    std::string big(20000, 'x');
    // Index 7999 is the last byte that a limit of 8000 keeps, so the marker shows an error of one
    // in either direction.
    big[7999] = 'E';
    std::string big_id = blob(repo, big);
    std::string small_id = blob(repo, "small\n");
    // The small blob comes last on purpose: it reads correctly only if the 12000 bytes cut from
    // the big one were still consumed and the missing name took up exactly one answer.
    std::vector<std::string> names = {big_id, "0000000000000000000000000000000000000001", small_id};
    auto got = objects::cat_batch(repo.repo(), names, 8000, NO_LIMIT);
    ASSERT_TRUE(got) << got.error().full();
    ASSERT_EQ(got->size(), 3u);
    ASSERT_TRUE((*got)[0]);
    EXPECT_EQ(*(*got)[0], big.substr(0, 8000));
    EXPECT_FALSE((*got)[1]);
    EXPECT_EQ((*got)[2], "small\n");
}

TEST(CatBatch, SizeLimitKeepsExactlyTheLimit) {
    TempRepo repo;
    constexpr size_t limit = 4194304;
    std::string at_limit(limit, 'a');
    std::string over(limit + 1, 'b');
    // The limit is inclusive. A blob of 4194304 bytes comes back whole, while one byte more gives
    // nothing rather than a shortened text, and its contents must be passed over to reach the next
    // answer.
    std::vector<std::string> names = {blob(repo, over), blob(repo, at_limit), blob(repo, "after")};
    auto got = objects::cat_batch(repo.repo(), names, NO_LIMIT, limit);
    ASSERT_TRUE(got) << got.error().full();
    ASSERT_EQ(got->size(), 3u);
    EXPECT_FALSE((*got)[0]);
    ASSERT_TRUE((*got)[1]);
    EXPECT_EQ((*got)[1]->size(), limit);
    EXPECT_EQ((*got)[2], "after");
}

TEST(CatBatch, LineFeedInANameIsSentAsABlank) {
    TempRepo repo;
    repo.write("a b", "spaced\n");
    repo.write("a", "plain\n");
    repo.commit("files");
    // Names go to git one per line, so a raw line feed would make two requests and shift the later
    // answers. The file "a" exists so that such a split would show up as "plain\n" in the first
    // slot.
    std::vector<std::string> names = {"HEAD:a\nb", "HEAD:a"};
    auto got = objects::cat_batch(repo.repo(), names, NO_LIMIT, NO_LIMIT);
    ASSERT_TRUE(got) << got.error().full();
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0], "spaced\n");
    EXPECT_EQ((*got)[1], "plain\n");
}

TEST(CatBatch, EmptyListStartsNoChild) {
    // A work tree that does not exist makes any start fail, so success shows nothing was started.
    Repo repo("/nonexistent/tavrine", "/nonexistent/tavrine/.git", "/nonexistent/tavrine/.git");
    auto got = objects::cat_batch(repo, {}, NO_LIMIT, NO_LIMIT);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->empty());
    auto sizes = objects::object_sizes(repo, {});
    ASSERT_TRUE(sizes);
    EXPECT_TRUE(sizes->empty());
    // The counterpart of the two checks above: with a single name the same handle does fail, so
    // their success means that git was not started.
    std::vector<std::string> one = {"HEAD"};
    auto failed = objects::cat_batch(repo, one, NO_LIMIT, NO_LIMIT);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "failed to run git cat-file");
}

TEST(CatBatch, FakeGitAnswers) {
    testing::TempDir work;
    Repo repo(work.path(), work / ".git", work / ".git");
    std::vector<std::string> names = {"a", "b", "c"};
    struct Case {
        const char* name;
        std::string output;
        std::vector<std::optional<std::string>> want;  // empty: an error
        std::string error;
    };
    // A found object is answered by a header with id, type and size, then the contents and a line
    // feed. Output that stops between answers leaves the remaining names empty, but a size that is
    // no number or contents shorter than promised is an error. A leading plus is accepted, so "+2"
    // reads two bytes.
    const Case cases[] = {
        {"output_ends_early_pads_with_nothing",
         "1111 blob 3\nabc\n",
         {"abc", std::nullopt, std::nullopt},
         ""},
        {"ambiguous_and_plus_size",
         "a ambiguous\n2222 blob +2\nhi\nc missing\n",
         {std::nullopt, "hi", std::nullopt},
         ""},
        {"bad_header", "1111 blob three\n", {}, "bad cat-file header"},
        {"contents_cut_short", "1111 blob 10\nabc", {}, "failed to fill whole buffer"},
        {"header_not_utf8", "11\xff blob 1\n", {}, "stream did not contain valid UTF-8"},
        {"skipped_contents_cut_short_is_fine",
         "1111 blob 10\nabc",
         {std::nullopt, std::nullopt, std::nullopt},
         ""},
    };
    for (auto& c : cases) {
        testing::FakeGitScope fake(c.output);
        // The case's name picks the limit, so renaming it changes the test. With a limit of 5 the
        // promised 10 bytes are to be skipped, and their early end is harmless; without a limit
        // the same output is an error.
        bool skip_all = std::string_view(c.name).starts_with("skipped");
        auto got = objects::cat_batch(repo, names, NO_LIMIT, skip_all ? 5 : NO_LIMIT);
        if (c.want.empty()) {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error().message(), c.error) << c.name;
        } else {
            ASSERT_TRUE(got) << c.name << ": " << got.error().full();
            EXPECT_EQ(*got, c.want) << c.name;
        }
    }
}

TEST(ObjectSizes, SizesInOrderAndNothingForUnknown) {
    TempRepo repo;
    // No commit exists here, so "HEAD:nope" cannot be resolved and must leave an empty slot
    // between the two sizes.
    std::vector<std::string> names = {blob(repo, "four"), "HEAD:nope", blob(repo, std::string(70000, 'z'))};
    auto got = objects::object_sizes(repo.repo(), names);
    ASSERT_TRUE(got) << got.error().full();
    EXPECT_EQ(*got, (std::vector<std::optional<uint64_t>>{4, std::nullopt, 70000}));
}

TEST(ObjectSizes, ListMatchesTheNames) {
    testing::TempDir work;
    Repo repo(work.path(), work / ".git", work / ".git");
    std::vector<std::string> two = {"a", "b"};
    {
        // Four sizes for two names: the surplus is dropped, and the carriage return does not spoil
        // the first number. The block ends this fake before the next one starts.
        testing::FakeGitScope fake("1\r\n2\n3\n4\n");
        EXPECT_EQ(objects::object_sizes(repo, two).value(), (std::vector<std::optional<uint64_t>>{1, 2}));
    }
    {
        // Blanks and a plus around the number are accepted, and the name without a line gets an
        // empty slot.
        testing::FakeGitScope fake(" +7 \n");
        EXPECT_EQ(objects::object_sizes(repo, two).value(),
                  (std::vector<std::optional<uint64_t>>{7, std::nullopt}));
    }
}

TEST(SingleReads, RevisionIndexAndWorkTree) {
    TempRepo repo;
    repo.commit_file("dir/f.txt", "committed\n", "one");
    // The file gets a different text in HEAD, in the index and on disk, so a reader that used the
    // wrong source would be caught.
    repo.write("dir/f.txt", "staged\n");
    repo.git({"add", "dir/f.txt"});
    repo.write("dir/f.txt", "on disk\n");
    auto r = repo.repo();
    EXPECT_EQ(objects::show_file(r, "HEAD", "dir/f.txt"), "committed\n");
    EXPECT_EQ(objects::show_file(r, "HEAD", "missing"), std::nullopt);
    // A revision that looks like an option must give nothing instead of being obeyed by git.
    EXPECT_EQ(objects::show_file(r, "--bogus", "dir/f.txt"), std::nullopt);
    EXPECT_EQ(objects::show_index_file(r, "dir/f.txt"), "staged\n");
    EXPECT_EQ(objects::read_worktree_file(r, "dir/f.txt"), "on disk\n");
    // The limit counts bytes: 3 gives "on " with its blank, and a limit beyond the end gives the
    // whole file.
    EXPECT_EQ(objects::read_worktree_head(r, "dir/f.txt", 3), "on ");
    EXPECT_EQ(objects::read_worktree_head(r, "dir/f.txt", 1000), "on disk\n");
    EXPECT_EQ(objects::read_worktree_head(r, "missing", 10), std::nullopt);
    EXPECT_EQ(objects::read_worktree_file(r, "dir"), std::nullopt);
}

TEST(SingleReads, ConflictStagesHaveNoIndexFile) {
    TempRepo repo;
    repo.commit_file("f", "base\n", "base");
    repo.branch("other");
    repo.commit_file("f", "main\n", "main");
    repo.checkout("other");
    repo.commit_file("f", "other\n", "other");
    repo.checkout("main");
    ASSERT_FALSE(repo.merge("other"));
    // During a conflict the index holds the base, ours and theirs versions but no merged entry, so
    // there is no single staged text to return.
    EXPECT_EQ(objects::show_index_file(repo.repo(), "f"), std::nullopt);
}

TEST(SingleReads, NamedPipeIsNotReadAndDoesNotBlock) {
    TempRepo repo;
    // Opening a pipe for reading normally waits for a writer. None exists here, so a reader that
    // did not check the file type would hang the test.
    ASSERT_EQ(::mkfifo((repo / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(objects::read_worktree_file(repo.repo(), "pipe"), std::nullopt);
}

TEST(SingleReads, WorkTreeReadsRefuseEscapingPaths) {
    TempRepo repo;
    testing::TempDir outside;
    testing::write_file(outside / "secret", "secret\n");
    repo.symlink("out", outside.path());
    auto r = repo.repo();
    // Three ways out of the work tree: an absolute path, a parent step and a folder that is a
    // link. The first and last point to a file that exists, so an empty answer there means
    // refusal.
    for (std::string path : {outside / "secret", std::string("../") + "x", std::string("out/secret")}) {
        EXPECT_EQ(objects::read_worktree_file(r, path), std::nullopt) << path;
        EXPECT_EQ(objects::read_worktree_head(r, path, 10), std::nullopt) << path;
    }
}

TEST(ReadWorktreeLink, OnlyLinksGiveTargets) {
    TempRepo repo;
    repo.write("file", "x");
    repo.symlink("dangling", "nowhere/at all");
    auto r = repo.repo();
    // The target is read from the link itself and need not exist; it comes back as written, blank
    // included.
    EXPECT_EQ(objects::read_worktree_link(r, "dangling"), "nowhere/at all");
    EXPECT_EQ(objects::read_worktree_link(r, "file"), std::nullopt);
    EXPECT_EQ(objects::read_worktree_link(r, "missing"), std::nullopt);
}

}  // namespace
}  // namespace tavrine
