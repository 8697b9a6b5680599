/*
 * Checks how a configured git path is judged and turned into the program that commands run. Small
 * shell scripts play the part of git: asked for `--exec-path` they may point to another git, and
 * asked for `--version` they answer well, badly or without end. One group of tests probes a typed
 * path and expects either a found git or a problem; the other sets the choice and looks at what
 * the next command would run. That choice is kept for the whole process, so those tests set it
 * before they read it.
 */
#include "process/program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "git/repo.h"
#include "temp_repo.h"
#include "text/text.h"

namespace tavrine {
namespace {}  // namespace

namespace program {
// GoogleTest finds these printers by the namespace of the printed type, so they have to stand in
// `program`; elsewhere a failed comparison would not use them.
void PrintTo(const FoundGit& found, std::ostream* os) {
    *os << "FoundGit{" << found.path << ", " << found.version << "}";
}
void PrintTo(const ProgramProblem& problem, std::ostream* os) {
    *os << "ProgramProblem{" << static_cast<int>(problem.kind) << ", " << problem.os_error << "}";
}
// Shows the path only; the environment pairs that go with it are left out.
void PrintTo(const GitProgram& git, std::ostream* os) { *os << "GitProgram{" << git.path << "}"; }
}  // namespace program

namespace {

using program::FoundGit;
using program::ProblemKind;
using program::ProgramProblem;

// What the real git says when asked directly, without this program's helpers.
std::string ask_git(const std::string& git, const std::string& arg) {
    // Trimmed because the answer ends in a newline, which would otherwise land in the middle of a
    // path when "/git" is added.
    return std::string(text::trim(testing::run_program({git, arg}).out));
}

// A script that answers `--exec-path` and `--version` as told, logging each question to `log`.
std::string answering(const std::string& log, const std::string& exec_path, const std::string& version_body) {
    // The `exec_path` piece must exit by itself, or the script runs on into the version part.
    // Arguments are logged one call per line, which lets a test count the calls by comparing whole
    // lines.
    return "#!/bin/sh\necho \"$@\" >> '" + log + "'\n" + "if [ \"$1\" = --exec-path ]; then\n" + exec_path +
           "\nfi\n" + version_body + "\n";
}

TEST(CheckProgram, Cases) {
    testing::TempDir dir;
    std::string log = dir / "log";
    // The text would answer well if it ran; only the missing execute permission makes it fail.
    testing::write_file(dir / "not-executable", "#!/bin/sh\necho git version 2.0\n");
    testing::write_executable_file(dir / "hello", answering(log, "exit 1", "echo hello"));
    testing::write_executable_file(dir / "bare-version", answering(log, "exit 1", "echo '  git version  '"));
    // The version line is good but the exit status is not, and both have to be right.
    testing::write_executable_file(dir / "fails",
                                   answering(log, "exit 1", "echo 'git version 2.40.0'; exit 1"));
    testing::write_executable_file(
        dir / "vendor", answering(log, "exit 1", "printf '\\n git version 2.99.1 (Vendor Git 7)\\n'"));
    // A wrapper whose exec path holds another git: the found git is the one that would really run.
    std::filesystem::create_directory(dir / "core");
    // Answers 1.2.3 while the wrapper itself says 0.0, so the version in the result tells which of
    // the two was asked.
    testing::write_executable_file(dir / "core/git", answering(log, "exit 1", "echo 'git version 1.2.3'"));
    testing::write_executable_file(
        dir / "wrapper", answering(log, "echo '" + dir / "core" + "'; exit 0", "echo 'git version 0.0'"));

    const std::string real_exec_git = ask_git("/usr/bin/git", "--exec-path") + "/git";
    // "git version " is 12 characters long, so "git version 2.40.0" leaves "2.40.0".
    const std::string real_version = ask_git("/usr/bin/git", "--version").substr(12);

    struct Case {
        const char* name;
        std::string typed;
        program::ProbeResult want;
    };
    const Case cases[] = {
        {"empty", "", ProgramProblem{ProblemKind::NotFullPath, {}}},
        {"bare_name", "git", ProgramProblem{ProblemKind::NotFullPath, {}}},
        {"relative", "bin/git", ProgramProblem{ProblemKind::NotFullPath, {}}},
        {"folder", dir.path(), ProgramProblem{ProblemKind::Folder, {}}},
        {"missing", dir / "nothing-here", ProgramProblem{ProblemKind::Missing, {}}},
        {"not_executable", dir / "not-executable", ProgramProblem{ProblemKind::WontRun, "Permission denied"}},
        {"not_git", dir / "hello", ProgramProblem{ProblemKind::NotGit, {}}},
        {"version_without_number", dir / "bare-version", ProgramProblem{ProblemKind::NotGit, {}}},
        {"version_but_failing", dir / "fails", ProgramProblem{ProblemKind::NotGit, {}}},
        {"vendor_note_kept", dir / "vendor", FoundGit{dir / "vendor", "2.99.1 (Vendor Git 7)"}},
        {"resolved_through_exec_path", dir / "wrapper", FoundGit{dir / "core/git", "1.2.3"}},
        {"real_git", "/usr/bin/git", FoundGit{real_exec_git, real_version}},
    };
    for (auto& c : cases) EXPECT_EQ(program::check_program(c.typed), c.want) << c.name;
    // Makes sure the "real_git" case proves something: if both paths were the same, skipping the
    // exec path would go unnoticed.
    EXPECT_NE(real_exec_git, "/usr/bin/git");
}

// The script refuses `--exec-path` at once, so it is the version question that hangs. A program
// stopped this way counts as not git, the same as one with a wrong answer.
TEST(ProbeLimits, ProgramThatHangsIsStoppedWithItsGroup) {
    testing::TempDir dir;
    testing::write_executable_file(
        dir / "hangs", "#!/bin/sh\n[ \"$1\" = --exec-path ] && exit 1\necho $$ > '" + dir / "pid" +
                           "'\nsleep 1000 &\nsleep 1000\n");
    EXPECT_EQ(program::check_program(dir / "hangs"),
              program::ProbeResult(ProgramProblem{ProblemKind::NotGit, {}}));
    // The pid serves as the group id here, so the check covers the background sleep as well as the
    // script.
    pid_t pid = std::stoi(testing::read_file(dir / "pid"));
    EXPECT_FALSE(testing::group_still_running(pid));
}

TEST(ProbeLimits, ProgramThatPrintsMoreThanAVersionLineIsNotGit) {
    testing::TempDir dir;
    // A version line, then a megabyte more, then a prompt exit: what it printed alone makes it not git.
    testing::write_executable_file(
        dir / "chatty", "#!/bin/sh\necho 'git version 2.0'\nhead -c 1048576 /dev/zero | tr '\\0' x\n");
    EXPECT_EQ(program::exec_path_git(dir / "chatty"), std::nullopt);
    // Asks the given program directly, without the exec path step that check_program takes first.
    EXPECT_EQ(program::probe_version({dir / "chatty", {}}),
              program::ProbeResult(ProgramProblem{ProblemKind::NotGit, {}}));

    // One that never stops printing is stopped, with its group, once it passes the cap.
    testing::write_executable_file(
        dir / "floods", "#!/bin/sh\necho $$ > '" + dir / "pid" + "'\necho 'git version 2.0'\nexec yes\n");
    EXPECT_EQ(program::probe_version({dir / "floods", {}}),
              program::ProbeResult(ProgramProblem{ProblemKind::NotGit, {}}));
    // `exec yes` keeps the pid the shell wrote down, so this looks at the process that did the
    // flooding.
    EXPECT_FALSE(testing::group_still_running(std::stoi(testing::read_file(dir / "pid"))));
}

TEST(ProbeVersion, SetsTheProgramsOwnPairsAndNothingOfTheCommandBuilder) {
    testing::TempDir dir;
    testing::write_executable_file(
        dir / "env-git", "#!/bin/sh\necho \"$# $(pwd -P) ${EXTRA-unset} ${GIT_OPTIONAL_LOCKS-unset}\" > '" +
                             dir / "seen" + "'\necho 'git version 3.0'\n");
    // The script reports its argument count, its folder and two variables; `${X-unset}` prints
    // "unset" only for a variable that does not exist. The given pair must arrive, and
    // GIT_OPTIONAL_LOCKS must not.
    auto result = program::probe_version({dir / "env-git", {{"EXTRA", "yes"}}});
    EXPECT_EQ(result, program::ProbeResult(FoundGit{dir / "env-git", "3.0"}));
    // `pwd -P` prints a path free of links, so the expected folder is made canonical too.
    EXPECT_EQ(testing::read_file(dir / "seen"),
              "1 " + std::filesystem::canonical(std::filesystem::current_path()).string() + " yes unset\n");
}

TEST(ProgramChoice, ResolvesOncePerChoiceAndEqualSpellingsKeepIt) {
    testing::TempDir dir;
    std::string log = dir / "log";
    testing::write_executable_file(dir / "mine", answering(log, "exit 1", "echo 'git version 9.9'"));
    // Counts the resolutions: each one asks for `--exec-path` once, and lines logged for other
    // arguments are not counted.
    auto questions = [&] {
        std::string text = testing::read_file(log);
        auto lines = text::split(text, '\n');
        return std::count(lines.begin(), lines.end(), "--exec-path");
    };

    program::set_program(dir / "mine");
    EXPECT_EQ(questions(), 0);  // nothing runs until a command is built
    EXPECT_EQ(git::git_command().program(), dir / "mine");
    EXPECT_EQ(git::git_command().program(), dir / "mine");
    EXPECT_EQ(questions(), 1);

    // Doubled slashes, a trailing slash and "/./" do not change which file is meant, so the
    // resolved program is kept and the count stays at 1.
    for (std::string spelling :
         {dir.path() + "//mine", dir / "mine/", dir.path() + "/./mine", dir / "mine"}) {
        program::set_program(spelling);
        EXPECT_EQ(git::git_command().program(), dir / "mine") << spelling;
    }
    EXPECT_EQ(questions(), 1);

    // A different value is a new choice, resolved afresh by the next command.
    std::filesystem::create_directory(dir / "sub");
    // ".." is not folded away: if "sub" were a link, "sub/.." could be another folder. The path
    // therefore counts as new although it reaches the same file.
    program::set_program(dir / "sub/../mine");
    EXPECT_EQ(git::git_command().program(), dir / "sub/../mine");
    EXPECT_EQ(questions(), 2);

    // Empty means none: the default git.
    program::set_program("");
    EXPECT_EQ(git::git_command().program(), program::DEFAULT_GIT->path);
    program::set_program(std::nullopt);
    EXPECT_EQ(git::git_command().program(), program::DEFAULT_GIT->path);
    // Going back to the default puts no question to the earlier program.
    EXPECT_EQ(questions(), 2);
}

// A configured path that is missing or a folder gives the default git. A file that runs but names
// no usable exec path is kept as it is.
TEST(ProgramChoice, ResolutionFallsBackToTheDefaultOrTheFileItself) {
    testing::TempDir dir;
    const std::string real_exec_git = ask_git("git", "--exec-path") + "/git";
    // A bare name is accepted here, unlike in check_program, which wants a full path.
    EXPECT_EQ(program::exec_path_git("git"), (program::GitProgram{real_exec_git, {}}));
    EXPECT_EQ(*program::DEFAULT_GIT, (program::GitProgram{real_exec_git, {}}));

    struct Case {
        const char* name;
        std::string configured;
        std::string want;
    };
    std::filesystem::create_directory(dir / "core");
    // Neither executable nor a script: resolution only needs a file of that name in the exec path
    // and does not try it out.
    testing::write_file(dir / "core/git", "not even a program\n");
    // The blanks around the path must be trimmed before "/git" is added.
    testing::write_executable_file(dir / "points-to-core", "#!/bin/sh\necho '  " + dir / "core" + "  '\n");
    // Names a folder that is never created, so no git can be found there.
    testing::write_executable_file(dir / "points-nowhere", "#!/bin/sh\necho '" + dir / "empty" + "'\n");
    testing::write_executable_file(dir / "says-nothing", "#!/bin/sh\necho\n");
    const Case cases[] = {
        {"missing_file_gives_default", dir / "missing", real_exec_git},
        {"folder_gives_default", dir / "core", real_exec_git},
        {"exec_path_with_a_git_file", dir / "points-to-core", dir / "core/git"},
        {"exec_path_without_git", dir / "points-nowhere", dir / "points-nowhere"},
        {"blank_exec_path", dir / "says-nothing", dir / "says-nothing"},
        {"real_git", "/usr/bin/git", real_exec_git},
    };
    for (auto& c : cases) {
        program::set_program(c.configured);
        EXPECT_EQ(program::current(), (program::GitProgram{c.want, {}})) << c.name;
    }
}

}  // namespace
}  // namespace tavrine
