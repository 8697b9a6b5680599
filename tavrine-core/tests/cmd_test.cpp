/*
 * Checks how a failed git run is put into words, first from literal stderr and stdout pairs, then
 * through real git runs in a temporary repository.
 */
#include "cmd.h"

#include <gtest/gtest.h>

#include "git.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

TEST(StderrSummary, Cases) {
    struct Case {
        const char* name;
        std::string err, out, want;
    };
    // Stdout counts only when stderr is blank: a lone hint line is dropped from the summary, yet
    // it still keeps "error: ignored" out.
    const Case cases[] = {
        {"hint_only_ignores_stdout", "hint: do this\n", "error: ignored", "git failed without saying why"},
        {"blank_stderr_uses_stdout", "  \n", "error: from stdout\n", "from stdout"},
        {"one_prefix_only", "fatal: error: nested\n", "", "error: nested"},
        {"indented_prefix_kept", "  fatal: x\n", "", "fatal: x"},
        {"four_lines", "error: one\nhint: two\n\nfatal: four\n", "", "one\n\nfour"},
        {"crlf", "error: a\r\nfatal: b\r\n", "", "a\nb"},
        {"nothing", "", "", "git failed without saying why"},
    };
    for (auto& c : cases) EXPECT_EQ(cmd::stderr_summary(c.err, c.out), c.want) << c.name;
}

TEST(Runners, RepoOutputRunsGit) {
    testing::TempRepo repo;
    repo.commit_file("a.txt", "hello\n", "first");
    auto r = repo.repo();
    auto out = r.text({"rev-parse", "HEAD"});
    ASSERT_TRUE(out) << out.error().full();
    EXPECT_EQ(*out, repo.head() + "\n");
    auto bad = r.output({"rev-parse", "--verify", "nope"});
    ASSERT_FALSE(bad);
    // The message names the whole command and keeps git's "fatal: ", the prefix that
    // stderr_summary takes off.
    ASSERT_NE(bad.error().find<GitError>(), nullptr);
    EXPECT_EQ(bad.error().message(), "git rev-parse --verify nope failed: fatal: Needed a single revision");
}

}  // namespace
}  // namespace tavrine
