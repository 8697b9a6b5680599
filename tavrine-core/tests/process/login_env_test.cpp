/*
 * Checks how the environment of a login shell is captured: the parsing of its output, the run of
 * the shell, and the background capture that commands build on. The parse table feeds byte strings
 * straight to the parser, while the read tests point SHELL at small scripts that record how they
 * were called. The background tests share state that lasts as long as the process, so each body is
 * a plain function handed to a fresh process. There the order is fixed: set SHELL and TERM, start
 * the capture, wait for it, then look at the pairs.
 */
#include "process/login_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "git/repo.h"
#include "temp_repo.h"
#include "text/text.h"

namespace tavrine {
namespace {

using Pairs = login_env::Pairs;
using namespace std::string_literals;

// Returns a pointer to the value and not a copy, so that an absent name (null) differs from a name
// with an empty value. The pointer leads into `pairs` and is good only while that list lives.
const std::string* find(const Pairs& pairs, const std::string& name) {
    for (auto& [n, v] : pairs) {
        if (n == name) return &v;
    }
    return nullptr;
}

TEST(LoginEnvParse, Cases) {
    struct Case {
        const char* name;
        // Holds NUL bytes, which is why the outputs carry the `s` suffix: a plain literal turned
        // into a string would end at its first NUL. A digit right after `\0` would be read as part
        // of the octal escape, so each name after a NUL starts with something else.
        std::string output;
        // No value means the marker never came; an empty list means it came with no variable after
        // it, as in "marker_only".
        std::optional<Pairs> want;
    };
    const Case cases[] = {
        {"no_marker", "PATH=/bin\0"s, std::nullopt},
        {"shorter_than_marker", "__TAVRINE_ENV"s, std::nullopt},
        {"banner_before_marker_ignored", "Welcome A=1\n__TAVRINE_ENV__A=2\0"s, Pairs{{"A", "2"}}},
        {"second_marker_is_data", "__TAVRINE_ENV__A=x__TAVRINE_ENV__B=y\0"s,
         Pairs{{"A", "x__TAVRINE_ENV__B=y"}}},
        {"value_keeps_later_equals", "__TAVRINE_ENV__OPTS=a=b=c\0"s, Pairs{{"OPTS", "a=b=c"}}},
        {"empty_value", "__TAVRINE_ENV__EMPTY=\0"s, Pairs{{"EMPTY", ""}}},
        {"no_equals_or_empty_name_skipped", "__TAVRINE_ENV__JUNK\0=v\0K=v\0"s, Pairs{{"K", "v"}}},
        {"last_piece_without_nul", "__TAVRINE_ENV__A=1\0B=2"s, Pairs{{"A", "1"}, {"B", "2"}}},
        {"raw_value_bytes_kept", "__TAVRINE_ENV__RAW=\xff\xfe\n\x01\0"s, Pairs{{"RAW", "\xff\xfe\n\x01"}}},
        {"bad_name_bytes_replaced", "__TAVRINE_ENV__N\xffX=v\0"s, Pairs{{"N\xef\xbf\xbdX", "v"}}},
        {"dropped_names",
         "__TAVRINE_ENV__PWD=/p\0OLDPWD=/o\0SHLVL=2\0_=/usr/bin/env\0TERM=xterm\0TERM_PROGRAM=t\0"
         "TERM_PROGRAM_VERSION=1\0TERM_SESSION_ID=s\0PS1=$ \0PS2=> \0TERMINFO=/t\0PATH=/bin\0"s,
         Pairs{{"TERMINFO", "/t"}, {"PATH", "/bin"}}},
        {"order_kept", "__TAVRINE_ENV__Z=1\0A=2\0M=3\0"s, Pairs{{"Z", "1"}, {"A", "2"}, {"M", "3"}}},
        {"marker_only", "__TAVRINE_ENV__"s, Pairs{}},
    };
    for (auto& c : cases) EXPECT_EQ(login_env::parse(c.output), c.want) << c.name;
}

// The fake shell gets `-l -i -c <command>`, so `$4` is the command. It notes its arguments, stdin
// and session in "seen", prints a banner to stdout, and then runs the command, whose output has to
// be found behind that banner.
TEST(LoginEnvRead, RunsTheLoginShellAndKeepsWhatItExports) {
    testing::TempDir dir;
    // A login shell whose start-up files print a banner, then runs the command it was given.
    testing::write_executable_file(dir / "shell",
                                   "#!/bin/sh\n"
                                   "{ for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
                                   "  echo \"stdin=$(readlink /proc/self/fd/0)\"\n"
                                   "  echo \"session=$(cut -d' ' -f6 /proc/$$/stat) pid=$$\"; } > '" +
                                       dir / "seen" +
                                       "'\n"
                                       "echo 'Last login: today'\n"
                                       "exec /bin/sh -c \"$4\"\n");
    testing::ScopedEnv shell("SHELL", dir / "shell");
    // A set TERM does not stop a direct read; it is there to show that the name is dropped from
    // the result.
    testing::ScopedEnv term("TERM", "xterm-256color");
    testing::ScopedEnv opts("TAVRINE_TEST_OPTS", "a=b=c");
    // Not valid UTF-8: values must come through byte for byte, while the parse table shows bad
    // bytes in names being replaced.
    testing::ScopedEnv raw("TAVRINE_TEST_RAW", "caf\xe9 \xff");
    testing::ScopedEnv empty("TAVRINE_TEST_EMPTY", "");

    auto pairs = login_env::read();
    ASSERT_TRUE(pairs);
    ASSERT_NE(find(*pairs, "TAVRINE_TEST_OPTS"), nullptr);
    EXPECT_EQ(*find(*pairs, "TAVRINE_TEST_OPTS"), "a=b=c");
    ASSERT_NE(find(*pairs, "TAVRINE_TEST_RAW"), nullptr);
    EXPECT_EQ(*find(*pairs, "TAVRINE_TEST_RAW"), "caf\xe9 \xff");
    ASSERT_NE(find(*pairs, "TAVRINE_TEST_EMPTY"), nullptr);
    EXPECT_EQ(*find(*pairs, "TAVRINE_TEST_EMPTY"), "");
    for (const char* dropped : {"PWD", "OLDPWD", "SHLVL", "_", "TERM"})
        EXPECT_EQ(find(*pairs, dropped), nullptr) << dropped;
    // The banner comes before the marker, so no part of it may end up in the first name.
    for (auto& [name, value] : *pairs) EXPECT_EQ(name.find("Last login"), std::string::npos);

    std::string seen_text = testing::read_file(dir / "seen");
    auto seen = text::split(seen_text, '\n');
    // Four arguments, the stdin line and the session line make six; the check also keeps the
    // indexing below within the list.
    ASSERT_GE(seen.size(), 6u);
    EXPECT_EQ(seen[0], "arg=-l");
    EXPECT_EQ(seen[1], "arg=-i");
    EXPECT_EQ(seen[2], "arg=-c");
    // printf adds no newline after the marker, so the first variable follows it directly, and `env
    // -0` ends entries with NUL, which lets values hold newlines.
    EXPECT_EQ(seen[3], "arg=printf '%s' __TAVRINE_ENV__; /usr/bin/env -0");
    EXPECT_EQ(seen[4], "stdin=/dev/null");
    // The shell leads a session of its own.
    auto session = text::split(seen[5], ' ');
    ASSERT_EQ(session.size(), 2u);
    // Dropping the 8 characters of "session=" leaves the session id. It equals the pid only in a
    // process that leads its session.
    EXPECT_EQ("pid=" + std::string(session[0].substr(8)), std::string(session[1]));
}

TEST(LoginEnvRead, EmptyOrMissingShellRunsBinSh) {
    // Inherited by whatever shell is run, so finding it in the result shows that a shell really
    // started and reported its environment.
    testing::ScopedEnv mark("TAVRINE_TEST_MARK", "from /bin/sh");
    for (bool empty : {true, false}) {
        // First pass: SHELL is set but empty. Second pass: SHELL is not set at all.
        testing::ScopedEnv shell("SHELL", empty ? std::optional<std::string>("") : std::nullopt);
        auto pairs = login_env::read();
        ASSERT_TRUE(pairs) << empty;
        ASSERT_NE(find(*pairs, "TAVRINE_TEST_MARK"), nullptr) << empty;
        EXPECT_EQ(*find(*pairs, "TAVRINE_TEST_MARK"), "from /bin/sh");
    }
}

TEST(LoginEnvRead, ShellThatCannotStartOrPrintsNoMarkerGivesNothing) {
    testing::TempDir dir;
    {
        testing::ScopedEnv shell("SHELL", dir / "no-such-shell");
        EXPECT_EQ(login_env::read(), std::nullopt);
    }
    // Ignores the command it is given and prints something that looks like a variable. Without the
    // marker it must not be taken for one.
    testing::write_executable_file(dir / "quiet", "#!/bin/sh\necho 'PATH=/bin'\n");
    testing::ScopedEnv shell("SHELL", dir / "quiet");
    EXPECT_EQ(login_env::read(), std::nullopt);
}

void term_starts_nothing();
void captures_once();
void hanging_shell_is_killed();

// The capture starts at most once per process: each of these starts in a fresh one.
TEST(LoginEnvBackground, TermPresentEvenEmptyStartsNothing) {
    testing::in_fresh_process(term_starts_nothing);
}
TEST(LoginEnvBackground, CapturesOnceAndCommandsGetThePairs) { testing::in_fresh_process(captures_once); }
TEST(LoginEnvBackground, HangingShellIsKilledWithItsGroupAfterTenSeconds) {
    testing::in_fresh_process(hanging_shell_is_killed);
}

void term_starts_nothing() {
    testing::TempDir dir;
    testing::write_executable_file(dir / "shell", "#!/bin/sh\ntouch '" + dir / "ran" + "'\n");
    testing::ScopedEnv shell("SHELL", dir / "shell");
    // Empty but present: the rule looks at whether TERM exists, not at its value.
    testing::ScopedEnv term("TERM", "");
    login_env::load_in_background();
    EXPECT_FALSE(login_env::started());
    EXPECT_EQ(login_env::captured(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

// The script prints the marker and the pairs itself and ignores the command. Each launch appends a
// line to "starts", so a second launch would show as a second line.
void captures_once() {
    testing::TempDir dir;
    testing::write_executable_file(
        dir / "shell",
        "#!/bin/sh\necho started >> '" + dir / "starts" +
            "'\nprintf '__TAVRINE_ENV__FROM_LOGIN=yes\\000PATH=/login/bin:/usr/bin:/bin\\000'\n");
    testing::ScopedEnv shell("SHELL", dir / "shell");
    testing::ScopedEnv term("TERM", std::nullopt);
    login_env::load_in_background();
    EXPECT_TRUE(login_env::started());
    // The repeated call must leave the first capture alone.
    login_env::load_in_background();
    auto* pairs = testing::wait_for_login_env();
    ASSERT_NE(pairs, nullptr);
    EXPECT_EQ(*pairs, (Pairs{{"FROM_LOGIN", "yes"}, {"PATH", "/login/bin:/usr/bin:/bin"}}));
    EXPECT_EQ(testing::read_file(dir / "starts"), "started\n");

    // Nothing is passed in here: the builder picks up the captured pairs by itself, and the
    // captured PATH takes effect too.
    cmd::Command command = git::git_command();
    EXPECT_EQ(command.env_value("FROM_LOGIN"), "yes");
    EXPECT_EQ(command.env_value("PATH"), "/login/bin:/usr/bin:/bin");
}

void hanging_shell_is_killed() {
    testing::TempDir dir;
    // Start-up files that never finish, with a job of their own in the background.
    testing::write_executable_file(dir / "shell",
                                   "#!/bin/sh\necho $$ > '" + dir / "pid" + "'\nsleep 1000 &\nsleep 1000\n");
    testing::ScopedEnv shell("SHELL", dir / "shell");
    testing::ScopedEnv term("TERM", std::nullopt);
    // Taken before the capture starts, so the measured wait cannot come out shorter than the time
    // limit itself.
    auto start = std::chrono::steady_clock::now();
    login_env::load_in_background();
    auto* pairs = testing::wait_for_login_env();
    auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_NE(pairs, nullptr);
    // A capture that timed out is finished with nothing found: an empty list, not null, which is
    // what a capture that never started gives.
    EXPECT_TRUE(pairs->empty());
    EXPECT_GE(waited, std::chrono::seconds(10));
    // The shell leads its own session and so its own process group, which makes its pid the group
    // id too. The check therefore also covers the background sleep.
    pid_t pid = std::stoi(testing::read_file(dir / "pid"));
    EXPECT_FALSE(testing::group_still_running(pid));
}

}  // namespace
}  // namespace tavrine
