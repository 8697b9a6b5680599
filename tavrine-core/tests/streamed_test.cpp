#include "git/streamed.h"

#include <gtest/gtest.h>

#include "git/git_error.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

using testing::TempRepo;

TEST(RunStreamed, ReaderThatStopsEarlyStillLetsGitFinish) {
    TempRepo repo;
    // Far more than a pipe holds: git would block for ever if nobody read the rest.
    testing::ScriptGitScope git(
        "i=0; while [ $i -lt 100000 ]; do echo \"line $i of the output\"; i=$((i+1)); done\n");
    auto got = repo.repo().run_streamed({"diff"}, [](LineReader& reader) -> std::string {
        auto line = reader.next_line();
        return line && *line ? std::string(**line) : "";
    });
    ASSERT_TRUE(got) << got.error().full();
    EXPECT_EQ(*got, "line 0 of the output");
}

TEST(RunStreamed, FailedExitCarriesArgumentsAndErrorOutput) {
    TempRepo repo;
    testing::ScriptGitScope git("echo partial\necho 'fatal: bad revision' >&2\nexit 128\n");
    size_t lines = 0;
    auto got = repo.repo().run_streamed({"diff", "nope"}, [&](LineReader& reader) -> Status {
        while (auto line = reader.next_line()) {
            if (!*line) return {};
            ++lines;
        }
        return {};
    });
    EXPECT_EQ(lines, 1u);
    ASSERT_FALSE(got);
    const GitError* error = got.error().find<GitError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->args, (std::vector<std::string>{"diff", "nope"}));
    EXPECT_EQ(error->text(), "git diff nope failed: fatal: bad revision");
}

}  // namespace
}  // namespace tavrine
