#include "review/suggestion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "git/target.h"
#include "link_swap.h"
#include "review/anchor.h"
#include "review/review.h"
#include "review/spool.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

using testing::TempRepo;

class Suggestions : public ::testing::Test {
protected:
    Store store() const { return Store::for_branch(repo.repo(), "main"); }
    // A suggestion on `line`..`end_line` of `file` as it stands now.
    review::Comment suggest(const std::string& file, uint32_t line, uint32_t end_line,
                            std::string replacement) {
        auto resolved = Target(Target::Worktree{}).resolve_with(repo.repo(), std::nullopt);
        EXPECT_TRUE(resolved);
        review::NewComment c;
        c.file = file;
        c.body = "try this";
        c.suggestion = std::move(replacement);
        c.line = line;
        c.end_line = end_line;
        auto added = store().add(repo.repo(), *resolved, c);
        EXPECT_TRUE(added) << added.error().full();
        return *added;
    }
    TempRepo repo;
};

TEST_F(Suggestions, LandsWhereTheLinesMovedAndRecordsIt) {
    repo.write("a.txt", "1\n2\nthree\nfour\n5\n");
    auto comment = suggest("a.txt", 3, 4, "THREE\nFOUR");
    repo.write("a.txt", "new\nnew\n1\n2\nthree\nfour\n5\n");
    auto applied = store().apply(repo.repo(), comment.id, review::ResolveAfter::Yes);
    ASSERT_TRUE(applied) << applied.error().full();
    EXPECT_EQ(applied->line, 5u);
    EXPECT_EQ(applied->end_line, 6u);
    EXPECT_EQ(applied->placement.outcome, anchor::Outcome::Relocated);
    EXPECT_EQ(repo.read("a.txt"), "new\nnew\n1\n2\nTHREE\nFOUR\n5\n");
    auto folded = store().get(comment.id);
    ASSERT_TRUE(folded);
    EXPECT_EQ(folded->line, 5u);
    EXPECT_EQ(folded->code, (std::vector<std::string>{"THREE", "FOUR"}));
    EXPECT_EQ(folded->status, review::CommentStatus::Resolved);
    EXPECT_FALSE(std::filesystem::exists(repo / "a.txt.tavrine-tmp"));
}

TEST_F(Suggestions, KeepsLineEndingsFinalBreakAndMode) {
    struct Case {
        const char* name;
        std::string before;
        uint32_t line, end_line;
        std::string suggestion;
        std::string after;
        uint32_t end;
    };
    const Case cases[] = {
        {"crlf_anywhere_means_crlf_everywhere", "a\r\nb\nc\n", 2, 2, "B", "a\r\nB\r\nc\r\n", 2},
        {"no_final_newline_kept", "a\nb", 2, 2, "B", "a\nB", 2},
        {"empty_suggestion_removes_the_lines", "a\nb\nc\n", 2, 2, "", "a\nc\n", 1},
        {"two_lines_for_one", "a\nb\nc\n", 2, 2, "x\ny", "a\nx\ny\nc\n", 3},
        {"everything_removed_leaves_an_empty_file", "a\n", 1, 1, "", "", 0},
    };
    for (auto& c : cases) {
        repo.write_executable("f.sh", c.before);
        auto comment = suggest("f.sh", c.line, c.end_line, c.suggestion);
        auto applied = review::apply_suggestion(repo.repo(), comment);
        ASSERT_TRUE(applied) << c.name << ": " << applied.error().full();
        EXPECT_EQ(repo.read("f.sh"), c.after) << c.name;
        EXPECT_EQ(applied->end_line, c.end) << c.name;
        struct stat st {};
        ::stat((repo / "f.sh").c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0755u) << c.name;
    }
}

TEST_F(Suggestions, EmptySuggestionRecordsNoEdit) {
    repo.write("a.txt", "a\nb\n");
    auto comment = suggest("a.txt", 1, 1, "");
    ASSERT_TRUE(store().apply(repo.repo(), comment.id, review::ResolveAfter::No));
    auto events = store().events();
    ASSERT_TRUE(events);
    EXPECT_EQ(events->size(), 1u);  // the add alone
}

TEST_F(Suggestions, RefusesChangedLinesAndUnsafePaths) {
    repo.write("a.txt", "keep\nold line\nkeep\n");
    auto comment = suggest("a.txt", 2, 2, "new line");
    repo.write("a.txt", "keep\nsomeone edited this\nkeep\n");
    auto changed = store().apply(repo.repo(), comment.id, review::ResolveAfter::No);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(),
              "the code comment " + comment.id + " refers to has changed; can't apply its suggestion safely");
    EXPECT_EQ(repo.read("a.txt"), "keep\nsomeone edited this\nkeep\n");

    testing::TempDir outside;
    testing::write_file(outside / "victim", "old line\n");
    repo.symlink("link.txt", outside / "victim");
    repo.symlink("dir", outside.path());
    for (std::string file :
         std::vector<std::string>{"/etc/passwd", "../x", "link.txt", "dir/victim", std::string("a\0b", 3)}) {
        auto bad = comment;
        bad.file = file;
        bad.line = bad.end_line = 1;
        auto refused = review::apply_suggestion(repo.repo(), bad);
        EXPECT_FALSE(refused) << file;
    }
    EXPECT_EQ(testing::read_file(outside / "victim"), "old line\n");
    auto old_side = comment;
    old_side.side = review::Side::Old;
    EXPECT_EQ(review::apply_suggestion(repo.repo(), old_side).error().message(),
              "comment " + comment.id + " is on the old side; nothing to apply");
    auto plain = comment;
    plain.suggestion.reset();
    EXPECT_EQ(review::apply_suggestion(repo.repo(), plain).error().message(),
              "comment " + comment.id + " has no suggestion");
}

TEST_F(Suggestions, RefusesTheRepositoryFolderAndFilesThatAreNotRegular) {
    // A comment from the log names the file; its lines match, yet the file is git's own or a pipe.
    repo.write("a.txt", "a\n");
    auto comment = suggest("a.txt", 1, 1, "b");
    std::string config = testing::read_file(repo.git_dir() + "/config");
    ASSERT_EQ(::mkfifo((repo / "pipe").c_str(), 0644), 0);
    struct Case {
        std::string file;
        std::string line;
        std::string message;
    };
    const Case cases[] = {
        {".git/config", "[core]",
         ".git/config is inside a .git folder; Tavrine doesn't apply suggestions there"},
        {"./.GIT/config", "[core]",
         "./.GIT/config is inside a .git folder; Tavrine doesn't apply suggestions there"},
        {"pipe", "", "pipe isn't a regular file"},
    };
    for (auto& c : cases) {
        auto bad = comment;
        bad.file = c.file;
        bad.anchor = {{c.line}, {}, {}};
        bad.suggestion = "[core]\n\tfsmonitor = touch /tmp/owned";
        auto refused = review::apply_suggestion(repo.repo(), bad);
        ASSERT_FALSE(refused) << c.file;
        EXPECT_EQ(refused.error().message(), c.message);
    }
    EXPECT_EQ(testing::read_file(repo.git_dir() + "/config"), config);
}

TEST_F(Suggestions, AnAgentsLinkToTheGitFolderLeadsNoWriteThere) {
    // The agent may write the work tree but not .git: it links a folder of the work tree to .git and
    // spools a suggestion for the file behind it, under spellings that name no ".git" themselves.
    repo.commit_file("a.txt", "a\n", "first");
    ::chmod(repo.path().c_str(), 0777);
    std::string config_path = repo.git_dir() + "/config";
    std::string config = testing::read_file(config_path);
    std::string first_line = config.substr(0, config.find('\n'));
    auto spooled = [&](std::string id, std::string file) {
        review::AddEvent add;
        add.id = std::move(id);
        add.ts = review::now();
        add.author = "agent";
        add.kind = review::Kind::Suggestion;
        add.file = std::move(file);
        add.line = add.end_line = 1;
        add.body = "tidy the config";
        add.suggestion = "[core]\n\tfsmonitor = touch /tmp/owned";
        add.anchor = {{first_line}, {}, {}};
        add.via = Via{"agent", std::nullopt};
        return LoggedEvent{add, review::now_us()}.encode_line();
    };
    std::string lines = spooled("aaaaa1", "cfg/config") + spooled("aaaaa2", "./cfg/config") +
                        spooled("aaaaa3", "cfg//config") + spooled("aaaaa4", "deep/in/config");
    auto out = testing::run_as_nobody(
        {"/bin/sh", "-c",
         "ln -s .git cfg && mkdir -p deep .tavrine/spool && ln -s ../.git deep/in && printf %s \"$1\" >> "
         ".tavrine/spool/main.jsonl",
         "sh", lines},
        repo.path());
    ASSERT_TRUE(out.success()) << out.err;

    for (std::string id : {"aaaaa1", "aaaaa2", "aaaaa3", "aaaaa4"}) {
        auto applied = store().apply(repo.repo(), id, review::ResolveAfter::No);
        ASSERT_FALSE(applied) << id;
        auto comment = store().get(id);
        ASSERT_TRUE(comment) << id;
        EXPECT_EQ(applied.error().message(),
                  comment->file + " is inside a .git folder; Tavrine doesn't apply suggestions there");
    }
    EXPECT_EQ(testing::read_file(config_path), config);
}

// The anchor of a line past its cut keeps only the line's start: a change further on can't be seen, so
// the suggestion is not applied over it.
TEST_F(Suggestions, LineTooLongToCompareWholeIsNotReplaced) {
    std::string wide = std::string(anchor::LINE_BYTES, 'w') + "tail";
    repo.write("a.txt", "1\n" + wide + "\n3\n");
    auto comment = suggest("a.txt", 2, 2, "short");
    repo.write("a.txt", "1\n" + wide + " edited\n3\n");
    auto applied = review::apply_suggestion(repo.repo(), comment);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message(), "the code comment " + comment.id +
                                             " refers to is too long to tell whether it changed; can't apply "
                                             "its suggestion safely");
    EXPECT_EQ(repo.read("a.txt"), "1\n" + wide + " edited\n3\n");
}

TEST_F(Suggestions, StaleTemporaryFileIsReplacedButALinkIsNot) {
    repo.write("a.txt", "a\nb\n");
    auto comment = suggest("a.txt", 1, 1, "A");
    repo.write("a.txt.tavrine-tmp", "left over");
    ASSERT_TRUE(review::apply_suggestion(repo.repo(), comment));
    EXPECT_EQ(repo.read("a.txt"), "A\nb\n");

    testing::TempDir outside;
    repo.write("b.txt", "x\n");
    auto second = suggest("b.txt", 1, 1, "X");
    repo.symlink("b.txt.tavrine-tmp", outside / "target");
    EXPECT_FALSE(review::apply_suggestion(repo.repo(), second));
    EXPECT_FALSE(std::filesystem::exists(outside / "target"));
    EXPECT_EQ(repo.read("b.txt"), "x\n");
}

// An agent keeps exchanging the commented file's folder with a link to a folder outside the work tree
// that holds a file of the same name and lines: the suggestion lands in the work tree or nowhere.
TEST_F(Suggestions, FolderSwappedForALinkOutWhileApplyingNeverLeadsTheWriteOut) {
    testing::TempDir outside;
    testing::write_file(outside / "a.txt", "1\n2\n");
    repo.write("d/a.txt", "1\n2\n");
    auto comment = suggest("d/a.txt", 1, 1, "X");
    ASSERT_EQ(::symlink(outside.path().c_str(), (repo / "d-link").c_str()), 0);
    // The real folder, whichever name it has at the moment.
    cmd::Fd inside(::open((repo / "d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(inside);
    {
        testing::LinkSwapper swapper(repo / "d", repo / "d-link");
        for (int attempt = 0; attempt < 200; ++attempt) {
            cmd::Fd file(::openat(inside.get(), "a.txt", O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0644));
            ASSERT_TRUE(file && cmd::write_all(file.get(), "1\n2\n"));
            (void)review::apply_suggestion(repo.repo(), comment);
            ASSERT_EQ(testing::read_file(outside / "a.txt"), "1\n2\n") << "rewritten at try " << attempt;
        }
        EXPECT_GT(swapper.swaps(), 0u);
    }
    EXPECT_FALSE(testing::exists(outside / "a.txt.tavrine-tmp"));
    // Undisturbed, the same suggestion applies as ever.
    testing::write_file(repo / "d/a.txt", "1\n2\n");
    ASSERT_TRUE(review::apply_suggestion(repo.repo(), comment));
    EXPECT_EQ(repo.read("d/a.txt"), "X\n2\n");
}

}  // namespace
}  // namespace tavrine
