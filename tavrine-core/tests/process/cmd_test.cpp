#include "process/cmd.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <optional>
#include <thread>

#include "git_error.h"
#include "temp_repo.h"
#include "text/text.h"

namespace tavrine {
namespace {

// A program whose child outlives it: started anew by the test below with TAVRINE_TEST_CMD_VICTIM set, it
// starts `sleep` from a thread that ends at once, tells the sleep's id and whether it still runs once that
// thread is gone, and waits to be killed. It never reaches the tests.
const bool victim_ran = [] {
    if (!std::getenv("TAVRINE_TEST_CMD_VICTIM")) return false;
    std::optional<cmd::Child> child;
    std::thread([&] {
        cmd::Command sleep("/bin/sleep");
        sleep.arg("60").stdin_mode(cmd::Stdio::Null).stdout_mode(cmd::Stdio::Null);
        if (auto started = sleep.spawn()) child = std::move(*started);
    }).join();
    if (!child) ::_exit(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto status = child->try_wait();
    std::printf("%d %s\n", static_cast<int>(child->pid()), status && !*status ? "running" : "gone");
    std::fflush(stdout);
    for (;;) ::pause();
}();

TEST(StderrSummary, Cases) {
    struct Case {
        const char* name;
        std::string err, out, want;
    };
    const Case cases[] = {
        {"hint_only_ignores_stdout", "hint: do this\n", "error: ignored", "git failed without saying why"},
        {"blank_stderr_uses_stdout", "  \n", "error: from stdout\n", "from stdout"},
        {"one_prefix_only", "fatal: error: nested\n", "", "error: nested"},
        {"indented_prefix_kept_then_trimmed", "  fatal: x\n", "", "fatal: x"},
        {"four_lines_keep_the_empty_one", "error: one\nhint: two\n\nfatal: four\n", "", "one\n\nfour"},
        {"crlf_line_breaks", "error: a\r\nfatal: b\r\n", "", "a\nb"},
        {"last_line_without_newline", "warning: w\nfatal: last", "", "warning: w\nlast"},
        {"hint_needs_the_very_start", " hint: kept\n", "", "hint: kept"},
        {"prefix_needs_its_blank", "error:tight\n", "", "error:tight"},
        {"nothing_anywhere", "", "", "git failed without saying why"},
        {"blank_everywhere", "\n\t\n", " \n", "git failed without saying why"},
    };
    for (auto& c : cases) EXPECT_EQ(cmd::stderr_summary(c.err, c.out), c.want) << c.name;
}

TEST(ErrorSummary, SummarisesTheGitErrorAnywhereInTheChainElseTheWholeChain) {
    auto git = GitError::make({"commit"}, "hint: use --force\nfatal: cannot lock ref\n").to_error();
    EXPECT_EQ(cmd::error_summary(git), "cannot lock ref");
    EXPECT_EQ(cmd::error_summary(git.context("could not stage").context("staging failed")),
              "cannot lock ref");

    EXPECT_EQ(cmd::error_summary(Error("error: plain")), "plain");
    // The chain's alternate form is summarised: the prefix is no longer at the start of a line.
    EXPECT_EQ(cmd::error_summary(Error("fatal: inner").context("outer")), "outer: fatal: inner");
}

TEST(ChunkPaths, BatchesAtTheCountedLimit) {
    constexpr size_t limit = 262144, per_path = 13;
    struct Case {
        const char* name;
        std::vector<size_t> lengths;
        std::vector<size_t> want_batch_sizes;
    };
    const Case cases[] = {
        {"empty_input_no_batches", {}, {}},
        {"one_path_over_the_limit_alone", {300000}, {1}},
        {"sum_exactly_at_the_limit", {limit / 2 - per_path, limit / 2 - per_path}, {2}},
        {"one_byte_over_the_limit", {limit / 2 - per_path, limit / 2 - per_path + 1}, {1, 1}},
        {"oversized_path_between_small_ones", {10, 300000, 10}, {1, 1, 1}},
        {"many_small_paths", std::vector<size_t>(20000, 7), {13107, 6893}},
    };
    for (auto& c : cases) {
        std::vector<std::string> paths;
        for (size_t i = 0; i < c.lengths.size(); ++i) paths.emplace_back(c.lengths[i], char('a' + i % 26));
        auto batches = cmd::chunk_paths(paths);
        std::vector<size_t> sizes;
        for (auto& b : batches) sizes.push_back(b.size());
        EXPECT_EQ(sizes, c.want_batch_sizes) << c.name;
        // Batches are contiguous views into the input, in order, covering all of it.
        size_t next = 0;
        for (auto& b : batches) {
            EXPECT_EQ(b.data(), paths.data() + next) << c.name;
            size_t counted = 0;
            for (auto& p : b) counted += p.size() + per_path;
            if (b.size() > 1) {
                EXPECT_LE(counted, limit) << c.name;
            }
            next += b.size();
        }
        EXPECT_EQ(next, paths.size()) << c.name;
    }
}

TEST(Command, BareNameIsFoundOnThePathTheChildReceives) {
    testing::TempDir dir;
    testing::write_executable_file(dir / "only-here", "#!/bin/sh\necho found \"$@\"\n");

    cmd::Command command("only-here");
    command.arg("it").env("PATH", dir.path() + ":/usr/bin:/bin");
    auto out = cmd::run(command);
    ASSERT_TRUE(out) << out.error().full();
    EXPECT_EQ(out->out, "found it\n");

    cmd::Command elsewhere("only-here");
    elsewhere.env("PATH", "/usr/bin:/bin");
    auto missing = cmd::run(elsewhere);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory");
}

TEST(Command, LaterSettingsWinAndRemovedVariablesAreGone) {
    testing::ScopedEnv inherited("TAVRINE_TEST_INHERITED", "from-parent");
    testing::ScopedEnv dropped("TAVRINE_TEST_DROPPED", "from-parent");
    cmd::Command command("/usr/bin/env");
    command.env("TAVRINE_TEST_SET", "first")
        .env("TAVRINE_TEST_SET", "second")
        .env_remove("TAVRINE_TEST_DROPPED");
    command.env("TAVRINE_TEST_BACK", "x").env_remove("TAVRINE_TEST_BACK").env("TAVRINE_TEST_BACK", "again");
    auto out = cmd::run(command);
    ASSERT_TRUE(out) << out.error().full();
    auto lines = text::split(out->out, '\n');
    auto count = [&](std::string_view entry) { return std::count(lines.begin(), lines.end(), entry); };
    EXPECT_EQ(count("TAVRINE_TEST_INHERITED=from-parent"), 1);
    EXPECT_EQ(count("TAVRINE_TEST_SET=second"), 1);
    EXPECT_EQ(count("TAVRINE_TEST_SET=first"), 0);
    EXPECT_EQ(count("TAVRINE_TEST_BACK=again"), 1);
    EXPECT_EQ(out->out.find("TAVRINE_TEST_DROPPED"), std::string::npos);
}

TEST(Collect, ReadsBothPipesToTheirEndsAndReportsTheExit) {
    // Far more than a pipe holds on each stream, interleaved: neither stream may block the other.
    cmd::Command command("/bin/sh");
    command.arg("-c").arg(
        "for i in 1 2 3 4; do head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2; done; exit 3");
    auto out = cmd::run(command);
    ASSERT_TRUE(out) << out.error().full();
    EXPECT_EQ(out->out.size(), 4u << 20);
    EXPECT_EQ(out->err.size(), 4u << 20);
    EXPECT_FALSE(out->success());
    EXPECT_EQ(out->code(), 3);

    cmd::Command killed("/bin/sh");
    killed.arg("-c").arg("kill -KILL $$");
    auto dead = cmd::run(killed);
    ASSERT_TRUE(dead);
    EXPECT_FALSE(dead->success());
    EXPECT_EQ(dead->code(), std::nullopt);
}

TEST(Collect, InputIsWrittenWhileOutputIsRead) {
    // cat echoes as it reads: 8 MiB through it would stall a caller that wrote everything before reading.
    std::string input(8u << 20, '\0');
    std::iota(input.begin(), input.end(), 0);
    auto out = cmd::run(cmd::Command("/bin/cat"), input);
    ASSERT_TRUE(out) << out.error().full();
    EXPECT_TRUE(out->success());
    EXPECT_EQ(out->out, input);

    // A child that never reads its input: the writer gives up quietly and the program lives on.
    cmd::Command ignores("/bin/sh");
    ignores.arg("-c").arg("echo done");
    auto quiet = cmd::run(ignores, input);
    ASSERT_TRUE(quiet) << quiet.error().full();
    EXPECT_EQ(quiet->out, "done\n");
}

TEST(KillGroup, StopsTheChildAndEverythingInItsGroup) {
    testing::TempDir dir;
    // The shell ignores SIGTERM, as an interactive login shell does; its background job does not. The shell
    // keeps waiting after its job is gone, so that only the kill ends it however the two are scheduled.
    cmd::Command command("/bin/sh");
    command.arg("-c").arg("sleep 1000 & trap '' TERM; echo started; while :; do wait; done");
    command.stdin_mode(cmd::Stdio::Null).stdout_mode(cmd::Stdio::Pipe).stderr_mode(cmd::Stdio::Null);
    cmd::new_session(command);
    auto child = command.spawn();
    ASSERT_TRUE(child) << child.error().full();
    char buffer[16];
    ASSERT_GT(::read(child->stdout_pipe().get(), buffer, sizeof buffer), 0);
    auto still = child->try_wait();
    ASSERT_TRUE(still);
    EXPECT_FALSE(*still);

    cmd::kill_group(*child);
    ASSERT_TRUE(child->reaped());
    EXPECT_TRUE(WIFSIGNALED(child->status()));
    EXPECT_EQ(WTERMSIG(child->status()), SIGKILL);
    EXPECT_FALSE(testing::group_still_running(child->pid()));
    // A second stop of a reaped child is harmless.
    cmd::kill_group(*child);
    EXPECT_TRUE(child->reaped());
}

TEST(ProcessExists, LiveDeadAndIdsThatWouldAddressGroups) {
    EXPECT_TRUE(cmd::process_exists(static_cast<uint64_t>(::getpid())));
    EXPECT_TRUE(cmd::process_exists(1));

    auto child = cmd::Command("true").stdout_mode(cmd::Stdio::Null).spawn();
    ASSERT_TRUE(child);
    pid_t gone = child->pid();
    ASSERT_TRUE(child->wait());
    EXPECT_FALSE(cmd::process_exists(static_cast<uint64_t>(gone)));

    // kill(0, 0) asks about the caller's process group and kill(-1, 0) about every process: never a pid.
    EXPECT_FALSE(cmd::process_exists(0));
    EXPECT_FALSE(cmd::process_exists(4294967295u));
    EXPECT_FALSE(cmd::process_exists(2147483648u));
}

// Children die with the program, however it dies: a program killed with SIGKILL leaves no child running.
// The thread that started a child may end long before the child does.
TEST(ChildrenDieWithTheProgram, KilledProgramLeavesNoChildRunning) {
    testing::ScopedEnv victim("TAVRINE_TEST_CMD_VICTIM", "1");
    cmd::Command command(std::filesystem::read_symlink("/proc/self/exe").string());
    command.stdin_mode(cmd::Stdio::Null).stdout_mode(cmd::Stdio::Pipe);
    auto program = command.spawn();
    ASSERT_TRUE(program) << program.error().full();
    std::string line;
    char c = 0;
    while (::read(program->stdout_pipe().get(), &c, 1) == 1 && c != '\n') line += c;
    int pid = 0;
    char word[16] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %15s", &pid, word), 2) << line;
    EXPECT_STREQ(word, "running") << "the child died with the thread that started it";

    ::kill(program->pid(), SIGKILL);
    ASSERT_TRUE(program->wait());
    EXPECT_FALSE(testing::process_still_running(pid, std::chrono::seconds(5)))
        << "the child of a killed program runs on";
    ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace tavrine
