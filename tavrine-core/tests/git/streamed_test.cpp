#include "git/streamed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "git_error.h"
#include "temp_repo.h"
#include "text/text.h"

namespace tavrine {
namespace {

using testing::TempRepo;

// Every line comes out whole and in order whether the writer's pieces arrive one by one, with pauses
// between them (the reader then waits before reading on), or pile up in the pipe, and whatever the pipe's
// size; the last line has no line feed.
TEST(LineReader, ReadsEveryLineOfAPipeWrittenInPieces) {
    std::string text;
    std::vector<std::string> expected;
    for (int i = 0; i < 20000; ++i) {
        expected.push_back("line " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'x'));
        text += expected.back() + "\n";
    }
    expected.push_back("the last line, without a line feed");
    text += expected.back();
    for (bool enlarged : {true, false}) {
        SCOPED_TRACE(enlarged ? "enlarged pipe" : "default pipe");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        if (enlarged) enlarge_stream_pipe(fds[0]);
        std::thread writer([&, fd = fds[1]] {
            size_t at = 0;
            for (size_t piece = 1; at < text.size(); ++piece) {
                size_t size = std::min(text.size() - at, piece % 7 == 0 ? 200000 : piece * 37 % 5000 + 1);
                ssize_t wrote = ::write(fd, text.data() + at, size);
                if (wrote <= 0) break;  // the lines read then differ
                at += static_cast<size_t>(wrote);
                if (piece % 50 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            ::close(fd);
        });
        std::vector<std::string> lines;
        {
            LineReader reader(fds[0]);
            for (;;) {
                auto line = reader.next_line();
                if (!line) ADD_FAILURE() << line.error().full();
                if (!line || !*line) break;
                lines.emplace_back(**line);
            }
        }
        ::close(fds[0]);  // first, so that a writer left with more to write stops
        writer.join();
        EXPECT_EQ(lines, expected);
    }
}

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

// A reader that has what it wants stops git rather than reading the rest: the run ends at once, git's
// death by the signal is no error, and a git that would never end on its own is gone. The run does not
// wait for it to be reaped, but it is reaped all the same: no process is left behind, not even a dead one.
TEST(RunStreamed, ReaderThatSaysItIsDoneStopsGit) {
    TempRepo repo;
    testing::ScriptGitScope git(
        "echo $$ > \"$(dirname \"$0\")/pid\"\necho first\nwhile :; do echo more; done\n");
    std::string first;
    auto got = repo.repo().run_streamed_until({"diff"}, [&](LineReader& reader) {
        auto line = reader.next_line();
        if (line && *line) first = std::string(**line);
        return false;
    });
    ASSERT_TRUE(got) << got.error().full();
    EXPECT_EQ(first, "first");
    const std::string proc =
        "/proc/" + std::string(text::trim(testing::read_file(git.dir().path() + "/pid")));
    for (int i = 0; i < 500 && std::filesystem::exists(proc); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(std::filesystem::exists(proc));
    // Read to its end, the same git would fail the run by how it ended.
    testing::ScriptGitScope failing("echo only\nexit 3\n");
    auto whole = repo.repo().run_streamed_until({"diff"}, [](LineReader& reader) {
        while (auto line = reader.next_line())
            if (!*line) break;
        return true;
    });
    EXPECT_FALSE(whole);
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
