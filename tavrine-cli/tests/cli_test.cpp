// End to end: the program as an agent runs it, against a real repository, with the application's side
// played through the core library.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "git/target.h"
#include "report.h"
#include "review/comments.h"
#include "review/feedback.h"
#include "review/spool.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;
using testing::TempRepo;

// The program's path goes in as the first word, and the child runs from the top of the repository.
// The repository is thus found from the current folder, unless the arguments name another with
// --repo.
cmd::Output tavrine_cli(const TempRepo& repo, std::vector<std::string> args) {
    args.insert(args.begin(), TAVRINE_CLI);
    return testing::run_program(args, repo.path());
}

class Cli : public ::testing::Test {
protected:
    // The comment has to be added through a resolved work-tree target, which needs the commit
    // first. A failed ASSERT here keeps the test body from running, so a body can rely on
    // `comment_id` being set.
    void SetUp() override {
        repo.commit_file("src/app.cpp", "int main() {\n    return 1;\n}\n", "first");
        auto resolved = Target(Target::Worktree{}).resolve_with(repo.repo(), std::nullopt);
        ASSERT_TRUE(resolved);
        review::NewComment c;
        c.file = "src/app.cpp";
        c.body = "Return 0 on success.";
        c.suggestion = "    return 0;";
        c.line = 2;
        auto added = person().add(repo.repo(), *resolved, c);
        ASSERT_TRUE(added) << added.error().full();
        comment_id = added->id;
    }
    // Makes a new Store at each call, so a test that asks after a run of the program holds no
    // Store from before that run.
    Store person() const { return Store::for_branch(repo.repo(), "main"); }
    // Returns the new hand-off's id, or an empty string when sending failed. The checks here do
    // not stop the test. A hand-off that was sent but reports a problem also counts as a failure.
    std::string handoff(const std::string& note = "") const {
        auto sent = person().handoff(repo.repo(), note, std::nullopt);
        EXPECT_TRUE(sent) << sent.error().full();
        EXPECT_FALSE(sent && sent->problem);
        return sent ? sent->id : "";
    }
    // A log that can't be read gives an empty list, so a read error shows up in the tests as a
    // missing hand-off.
    std::vector<review::Event> events() const {
        return person().events().value_or(std::vector<review::Event>{});
    }
    // Looks in each folder where a wait may have left its file. A folder that doesn't exist counts
    // as empty. One that exists but can't be listed counts as holding something, because is_empty
    // answers false on an error.
    bool no_waiting_files() const {
        for (auto& dir : feedback::waiting_dirs(repo.repo())) {
            std::error_code ec;
            if (fs::exists(dir, ec) && !fs::is_empty(dir, ec)) return false;
        }
        return true;
    }
    TempRepo repo;
    std::string comment_id;
};

// A hand-off is new per client, not once for all: claude's inbox acknowledges it for claude, and
// codex still gets it afterwards. The runs also show that --client may stand before or after the
// command.
TEST_F(Cli, InboxShowsAHandoffOnceAndAcknowledgesIt) {
    auto id = handoff("Please look at the return value");
    auto out = tavrine_cli(repo, {"inbox", "--client", "claude"});
    ASSERT_EQ(out.code(), 0) << out.err;
    EXPECT_NE(out.out.find("Hand-off " + id), std::string::npos) << out.out;
    EXPECT_NE(out.out.find("Note: Please look at the return value"), std::string::npos);
    EXPECT_NE(out.out.find("#" + comment_id + " suggestion src/app.cpp:2"), std::string::npos) << out.out;
    // The quoted code keeps its own indentation: the four spaces of the source line follow the "
    // > " marker.
    EXPECT_NE(out.out.find("  >     return 1;"), std::string::npos);
    EXPECT_NE(out.out.find("Return 0 on success."), std::string::npos);

    // The acknowledgement is read back from the log, which proves that the child process recorded
    // it and under which client name.
    auto handoffs = feedback::handoffs(events());
    ASSERT_EQ(handoffs.size(), 1u);
    EXPECT_EQ(handoffs[0].acks, std::vector<std::string>{"claude"});

    auto again = tavrine_cli(repo, {"inbox", "--client", "claude"});
    EXPECT_EQ(again.out, "Nothing new.\n");
    // Another client has not seen it yet.
    auto other = tavrine_cli(repo, {"--client", "codex", "inbox", "--json"});
    ASSERT_EQ(other.code(), 0) << other.err;
    auto doc = nlohmann::json::parse(other.out);
    ASSERT_EQ(doc["handoffs"].size(), 1u);
    EXPECT_EQ(doc["handoffs"][0]["comments"][0]["id"], comment_id);
    EXPECT_EQ(doc["handoffs"][0]["comments"][0]["line"], 2);
}

// Writing to /dev/full fails as on a full disk. The acknowledgement must therefore come after the
// output has been written out: recorded earlier, it would hide a note that the agent never got to
// read.
TEST_F(Cli, FeedbackThatCouldNotBePrintedStaysUnread) {
    handoff("read me");
    // With `sh -c`, the first word after the script becomes $0, so the program's path needs no
    // quoting inside the script.
    auto out =
        testing::run_program({"/bin/sh", "-c", "exec \"$0\" inbox >/dev/full", TAVRINE_CLI}, repo.path());
    EXPECT_EQ(out.code(), 1);
    EXPECT_NE(out.err.find("tavrine: "), std::string::npos) << out.err;
    EXPECT_TRUE(feedback::handoffs(events())[0].acks.empty());
    auto again = tavrine_cli(repo, {"inbox"});
    EXPECT_NE(again.out.find("Note: read me"), std::string::npos) << again.out;
}

// Two lines are put above the code after the hand-off, so the commented line moves from 2 to 2 + 2
// = 4. The inbox has to report where the code is now, not the recorded line.
TEST_F(Cli, InboxPlacesCommentsOnTheCurrentFile) {
    handoff();
    repo.write("src/app.cpp", "// added\n// lines\nint main() {\n    return 1;\n}\n");
    auto out = tavrine_cli(repo, {"inbox", "--json"});
    auto doc = nlohmann::json::parse(out.out);
    EXPECT_EQ(doc["handoffs"][0]["comments"][0]["line"], 4);
    EXPECT_EQ(doc["handoffs"][0]["comments"][0]["placement"], "relocated");
}

// The parameter is the --timeout value as typed. 10000000000 seconds are 10^19 nanoseconds, more
// than the 9.2 * 10^18 or so that a signed 64-bit count holds, and the last value is 2^64 - 1. A
// deadline made by plain addition could wrap into the past and end the wait at once.
class CliWait : public Cli, public ::testing::WithParamInterface<const char*> {};

// A time-out far longer than any wait (centuries) waits like one that is merely long.
INSTANTIATE_TEST_SUITE_P(Timeouts, CliWait, ::testing::Values("60", "10000000000", "18446744073709551615"));

// Starts the wait first and sends the hand-off second, so the child has to notice a change in the
// log while it runs.
TEST_P(CliWait, WaitReturnsOnAHandoffAndLeavesNoFile) {
    cmd::Command command(TAVRINE_CLI);
    command.args(std::vector<std::string>{"wait", "--client", "claude", "--timeout", GetParam()});
    command.current_dir(repo.path()).stdout_mode(cmd::Stdio::Pipe).stderr_mode(cmd::Stdio::Pipe);
    auto child = command.spawn();
    ASSERT_TRUE(child);
    bool listed = false;
    // Polls for at most 100 * 50 ms = 5 s until the child shows as waiting. Without this the
    // hand-off could be in the log before the child first reads it, and the wake-up would go
    // untested.
    for (int i = 0; i < 100 && !listed; ++i) {
        listed = !feedback::waiting(repo.repo(), "main").empty();
        if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(listed);
    auto waiting = feedback::waiting(repo.repo(), "main");
    EXPECT_EQ(waiting[0].author, "claude");
    // No --session was given, so the via holds the client with no session.
    EXPECT_EQ(waiting[0].via, (Via{"claude", std::nullopt}));

    auto id = handoff();
    // Reads both pipes to their end and takes the exit code, so the checks below see the state
    // after the child has gone.
    auto out = cmd::collect(*child);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->code(), 0) << out->err;
    EXPECT_NE(out->out.find("Hand-off " + id), std::string::npos);
    EXPECT_TRUE(no_waiting_files());
    EXPECT_EQ(feedback::handoffs(events())[0].acks, std::vector<std::string>{"claude"});
}

// A wait first looks for hand-offs that this client has not acknowledged and returns at once if
// there is one. What counts is the acknowledgement, not whether the hand-off came before or after
// the wait began.
TEST_F(Cli, WaitTakesAHandoffSentBeforeItBeganThatThisClientHasNotSeen) {
    auto seen = handoff("first");
    // This run acknowledges "first" for claude, which is why the wait below must report "second"
    // alone.
    ASSERT_EQ(tavrine_cli(repo, {"inbox", "--client", "claude"}).code(), 0);
    // Sent after the agent's inbox and before its wait: nobody else picks it up for this agent.
    auto id = handoff("second");
    auto out = tavrine_cli(repo, {"wait", "--client", "claude", "--timeout", "30"});
    EXPECT_EQ(out.code(), 0) << out.err;
    EXPECT_NE(out.out.find("Hand-off " + id), std::string::npos) << out.out;
    EXPECT_EQ(out.out.find("Hand-off " + seen), std::string::npos) << out.out;
    EXPECT_TRUE(no_waiting_files());

    // Once acknowledged it is no news: the next wait waits.
    auto again = tavrine_cli(repo, {"wait", "--client", "claude", "--timeout", "1"});
    // Exit code 2 means that the time ran out, which a script can tell from 0 (a hand-off came)
    // and 1 (an error).
    EXPECT_EQ(again.code(), 2) << again.out;
    // Another client has seen neither.
    auto other = tavrine_cli(repo, {"wait", "--client", "codex", "--timeout", "30"});
    EXPECT_EQ(other.code(), 0) << other.err;
    EXPECT_NE(other.out.find("Hand-off " + seen), std::string::npos) << other.out;
}

// The file that shows an agent as waiting has to go on each way out: time-out and Ctrl-C here, a
// hand-off in the tests above. One left behind would show an agent that is no longer there.
TEST_F(Cli, WaitInterruptedOrTimedOutLeavesNoFile) {
    auto timed_out = tavrine_cli(repo, {"wait", "--timeout", "1"});
    EXPECT_EQ(timed_out.code(), 2);
    EXPECT_TRUE(no_waiting_files());

    cmd::Command command(TAVRINE_CLI);
    command.args(std::vector<std::string>{"wait"});
    command.current_dir(repo.path()).stdout_mode(cmd::Stdio::Pipe).stderr_mode(cmd::Stdio::Pipe);
    auto child = command.spawn();
    ASSERT_TRUE(child);
    // The signal is sent once the waiting file is there, or after 5 s at the latest. Sent too
    // early, it would reach a process that has nothing to clean up yet and prove nothing.
    for (int i = 0; i < 100 && feedback::waiting(repo.repo(), "main").empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(child->pid(), SIGINT);
    auto out = cmd::collect(*child);
    ASSERT_TRUE(out);
    // 130 is 128 + 2, the shell's usual code for a program ended by SIGINT, which has the number
    // 2.
    EXPECT_EQ(out->code(), 130);
    EXPECT_TRUE(no_waiting_files());
}

// Follows an agent's answers back to the person's side: the first four characters of an id are
// enough to name a comment, and a resolve with a text adds that text as a reply, so one reply and
// one resolve give two replies.
TEST_F(Cli, AgentRepliesFoldWithTheirViaAndAreNotUnsent) {
    handoff();
    auto out = tavrine_cli(
        repo, {"reply", comment_id.substr(0, 4), "Done.", "--client", "claude", "--session", "s1"});
    ASSERT_EQ(out.code(), 0) << out.err;
    auto resolved = tavrine_cli(repo, {"resolve", comment_id, "Changed to 0", "--client", "claude"});
    ASSERT_EQ(resolved.code(), 0) << resolved.err;
    auto comment = person().get(comment_id);
    ASSERT_TRUE(comment);
    ASSERT_EQ(comment->replies.size(), 2u);
    EXPECT_EQ(comment->replies[0].via, (Via{"claude", "s1"}));
    EXPECT_EQ(comment->replies[0].author, "claude");
    EXPECT_EQ(comment->status, review::CommentStatus::Resolved);
    // Replies made through an agent are not feedback that the person still has to hand off, so
    // they must not raise this count.
    EXPECT_EQ(feedback::unsent_threads(events()), 0u);

    // Resolving took the comment off the default list, which shows open ones. With --all it is
    // listed again, replies included.
    auto listed = tavrine_cli(repo, {"comments"});
    EXPECT_EQ(listed.out, "No open comments.\n");
    auto all = tavrine_cli(repo, {"comments", "--all"});
    EXPECT_NE(all.out.find("Reply from claude:\n    Done."), std::string::npos) << all.out;
}

// The whole of standard error is compared, so an extra line, a missing line feed or a usage text
// after the message fails the test.
TEST_F(Cli, ErrorsAreOneLineAndNonZero) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The cases cover the command word, options, option values and arguments. An option that
    // exists but doesn't belong to the command gets its own message, and an empty value, as for
    // --client or --branch, counts as a missing one.
    const Case cases[] = {
        {{"reply", "zz", "x"}, "tavrine: no comment with id zz in the review for main\n"},
        {{"frobnicate"}, "tavrine: unknown command frobnicate (see tavrine --help)\n"},
        {{"inbox", "--frob"}, "tavrine: unknown option --frob (see tavrine --help)\n"},
        {{"wait", "--timeout"}, "tavrine: --timeout needs a value (see tavrine --help)\n"},
        {{"wait", "--timeout", "soon"}, "tavrine: --timeout takes whole seconds, not soon\n"},
        {{"inbox", "--repo", "/"}, "tavrine: / isn't inside a git work tree\n"},
        {{"comments", "--timeout", "5"},
         "tavrine: comments doesn't take --timeout (see tavrine comments --help)\n"},
        {{"reply", "abc", "x", "--json"}, "tavrine: reply doesn't take --json (see tavrine reply --help)\n"},
        {{"inbox", "now"}, "tavrine: inbox takes no arguments, not now (see tavrine inbox --help)\n"},
        {{"resolve"}, "tavrine: usage: tavrine resolve ID [TEXT]\n"},
        {{"reply", comment_id, "x", "--client", ""},
         "tavrine: --client needs a value (see tavrine --help)\n"},
        {{"inbox", "--branch", ""}, "tavrine: --branch needs a value (see tavrine --help)\n"},
        {{"reply", comment_id, "a", "b"}, "tavrine: usage: tavrine reply ID TEXT\n"},
    };
    for (auto& c : cases) {
        auto out = tavrine_cli(repo, c.args);
        EXPECT_EQ(out.code(), 1) << c.message;
        EXPECT_EQ(out.err, c.message);
    }
    testing::TempDir gone;
    fs::create_directory(gone / "here");
    // The shell enters the folder, removes it and then becomes the program, which so starts in a
    // folder without a path. Asking for the current folder then fails with "No such file or
    // directory".
    auto removed = testing::run_program(
        {"/bin/sh", "-c", "cd here && rmdir ../here && exec \"$0\" inbox", TAVRINE_CLI}, gone.path());
    EXPECT_EQ(removed.code(), 1);
    EXPECT_EQ(removed.err, "tavrine: can't tell the current folder: No such file or directory\n");

    // Appending the event directly lets the test choose the id. It shares the first two characters
    // with the real comment, so that prefix now fits two comments and the resolve has to refuse
    // instead of picking one.
    review::AddEvent twin;
    twin.id = comment_id.substr(0, 2) + "ffff";
    twin.author = "me";
    twin.file = "src/app.cpp";
    twin.line = twin.end_line = 1;
    ASSERT_TRUE(person().append(twin));
    auto ambiguous = tavrine_cli(repo, {"resolve", comment_id.substr(0, 2)});
    EXPECT_EQ(ambiguous.err, "tavrine: id " + comment_id.substr(0, 2) + " is ambiguous (2 comments match)\n");
}

// Puts terminal controls into a reply, an author, a file name, a body, a quoted line and a note,
// then checks both commands that print them. ESC, for example, comes out as the two characters
// "^[", which a terminal doesn't act on.
TEST_F(Cli, ControlCharactersFromTheLogAreShownNotObeyed) {
    // The literal is split before "2J" because a hex escape takes in as many hex digits as follow:
    // joined, it would read \x9b2 and not compile to the byte that is meant.
    ASSERT_TRUE(person().reply(repo.repo(), comment_id,
                               "fine\x1b]0;owned\x07 really\rhidden\xc2\x9b"
                               "2J\n\tnext"));
    // Written as a bare event, so that the author, file name and anchor reach the log with their
    // control characters in place.
    review::AddEvent add;
    add.id = "0e0e0e";
    add.author = "bot\x1b[31m";
    add.file = "src/app.cpp\nfake: line";
    add.line = add.end_line = 1;
    add.body = "b\x7f";
    add.anchor.lines = {"int main() {\x1b[2K"};
    ASSERT_TRUE(person().append(add));
    handoff("note\x1b[8m");
    for (auto args : {std::vector<std::string>{"comments"}, std::vector<std::string>{"inbox"}}) {
        auto out = tavrine_cli(repo, args);
        ASSERT_EQ(out.code(), 0) << out.err;
        // Line feed and tab are the two controls that may appear. The cast matters where char is
        // signed: there the bytes of U+FFFD are negative and would fail the comparison with 0x20.
        for (char c : out.out)
            EXPECT_TRUE(c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20) << int(c);
        // The loop above lets bytes from 0x7f up pass, so DEL and the two-byte form of the C1
        // control U+009B are looked for on their own.
        EXPECT_EQ(out.out.find("\xc2\x9b"), std::string::npos);
        EXPECT_EQ(out.out.find("\x7f"), std::string::npos);
        if (args[0] == "comments") {
            // In a body a line feed still starts a new, indented line and a tab stays a tab, while
            // the other controls are replaced.
            EXPECT_NE(out.out.find("    fine^[]0;owned^G really^Mhidden\uFFFD2J\n    \tnext\n"),
                      std::string::npos)
                << out.out;
            // In a file name a line feed is shown as ^J. Obeyed, it would let a name add a made-up
            // line to the listing.
            EXPECT_NE(out.out.find("src/app.cpp^Jfake: line:1"), std::string::npos) << out.out;
        } else {
            EXPECT_NE(out.out.find("Note: note^[[8m"), std::string::npos) << out.out;
        }
    }
}

// One damaged line must not make the rest of the review unreadable: the commands still succeed,
// and what was skipped is told on standard error, apart from the listing.
TEST_F(Cli, LinesOfTheLogThatAreNotUtf8AreToldOnStandardError) {
    {
        std::ofstream out(person().main_log, std::ios::app | std::ios::binary);
        out << "{\"op\":\"reply\",\"id\":\"" << comment_id << "\",\"body\":\"b\xFF\"}\n";
    }
    std::string told =
        "tavrine: skipped 1 line of " + person().main_log + " that is not valid UTF-8 (first: line 2)\n";
    for (auto args : {std::vector<std::string>{"comments"}, std::vector<std::string>{"inbox"},
                      std::vector<std::string>{"resolve", comment_id}}) {
        auto out = tavrine_cli(repo, args);
        EXPECT_EQ(out.code(), 0) << args[0] << ": " << out.err;
        EXPECT_EQ(out.err, told) << args[0];
    }
}

// Runs the program's main in this process, its standard output captured, and counts the review reads.
uint64_t reads_of(const TempRepo& repo, std::vector<std::string> args) {
    // Three words go in front, so the command given by the test ends up as args[3], which the
    // failure message prints.
    args.insert(args.begin(), {"tavrine", "--repo", repo.path()});
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must not change or move until main has
    // returned.
    for (auto& arg : args) argv.push_back(arg.data());
    // The count lives in this process, which is why main is called here instead of starting the
    // program: the reads of a child would not show. The difference is taken because earlier calls
    // have already raised the count.
    uint64_t before = review::log_reads();
    ::testing::internal::CaptureStdout();
    int code = cli::main(static_cast<int>(argv.size()), argv.data());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0) << args[3] << ": " << out;
    return review::log_reads() - before;
}

// Finding a comment by its id, changing it and reporting it must share one read of the review. The
// count covers the read-only commands, the changing ones, a shortened id and a dismiss without
// text.
TEST_F(Cli, EachCommandReadsTheReviewOnce) {
    handoff();
    EXPECT_EQ(reads_of(repo, {"inbox"}), 1u);
    EXPECT_EQ(reads_of(repo, {"comments", "--all"}), 1u);
    EXPECT_EQ(reads_of(repo, {"reply", comment_id, "On it."}), 1u);
    EXPECT_EQ(reads_of(repo, {"resolve", comment_id, "Done."}), 1u);
    EXPECT_EQ(reads_of(repo, {"dismiss", comment_id.substr(0, 3), "Never mind."}), 1u);
    EXPECT_EQ(reads_of(repo, {"dismiss", comment_id}), 1u);

    // What the commands wrote is what one read of the log now gives.
    auto comment = person().get(comment_id);
    ASSERT_TRUE(comment);
    // Four commands changed the comment, but the last dismiss had no text and so added no reply:
    // "On it.", "Done." and "Never mind." make three. The later dismiss wins over the earlier
    // resolve.
    ASSERT_EQ(comment->replies.size(), 3u);
    EXPECT_EQ(comment->replies[2].body, "Never mind.");
    EXPECT_EQ(comment->status, review::CommentStatus::Dismissed);
}

// `tavrine comments` reads the review while git is asked where the repository is, from where the files
// say it is: from a subfolder, from a linked work tree (whose ".git" is a file) and with --branch that
// guess is git's answer too, and is read once; when git names another review (a tag of the branch's
// name makes git call the branch "heads/main") the guess is dropped and git's review is listed.
TEST_F(Cli, CommentsListTheReviewGitNamesWhereverTheFilesPoint) {
    testing::TempDir others;
    repo.git({"worktree", "add", "-q", others / "linked", "-b", "linked"});
    // A linked work tree has its own git folder under worktrees/ and shares the main one, hence
    // the three different paths.
    auto linked = Store::for_branch(
        Repo(others / "linked", repo.git_dir() + "/worktrees/linked", repo.git_dir()), "linked");
    // A reply to an id that no comment has. The linked branch's log thus exists and gets read, but
    // there is still no comment to list.
    review::ReplyEvent unrelated{"ffffff", 1, "a", "b", std::nullopt};
    ASSERT_TRUE(linked.append(review::Event(unrelated)));
    fs::create_directories(repo.path() + "/src/deep");
    // Works like `reads_of`, but takes the folder for --repo and also returns the output, so that
    // listings from different folders can be compared.
    auto listed = [&](const std::string& dir, std::vector<std::string> args) {
        uint64_t before = review::log_reads();
        std::vector<std::string> words{"tavrine", "--repo", dir};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        ::testing::internal::CaptureStdout();
        int code = cli::main(static_cast<int>(argv.size()), argv.data());
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, 0) << dir;
        return std::pair(out, review::log_reads() - before);
    };
    auto [from_top, top_reads] = listed(repo.path(), {"comments"});
    EXPECT_NE(from_top.find("#" + comment_id), std::string::npos) << from_top;
    EXPECT_EQ(top_reads, 1u);
    auto [from_deep, deep_reads] = listed(repo.path() + "/src/deep", {"comments"});
    EXPECT_EQ(from_deep, from_top);
    EXPECT_EQ(deep_reads, 1u);
    auto [from_linked, linked_reads] = listed(others / "linked", {"comments", "--all"});
    EXPECT_NE(from_linked.find("No comments."), std::string::npos) << from_linked;
    EXPECT_EQ(linked_reads, 1u);
    // --branch main from the linked work tree must give main's review, not that of the branch
    // checked out there.
    auto [main_from_linked, reads] = listed(others / "linked", {"--branch", "main", "comments"});
    EXPECT_EQ(main_from_linked, from_top);
    EXPECT_EQ(reads, 1u);

    // This step comes last, since the tag changes which review git names for the commands after
    // it.
    repo.git({"tag", "main"});
    auto [tagged, tagged_reads] = listed(repo.path(), {"comments"});
    EXPECT_EQ(tagged, "No open comments.\n") << "the review of heads/main, which holds nothing";
    // One read for the guess that was dropped and one for the review that git named.
    EXPECT_EQ(tagged_reads, 2u);
}

// The starting text has no line feed at its end, so the guide has to finish that line and leave a
// blank one before it starts. The second run must find the guide and add nothing.
TEST_F(Cli, SetupWritesTheGuideOnce) {
    repo.write("AGENTS.md", "# Rules\nBe kind.");
    for (int i = 0; i < 2; ++i) {
        auto out = tavrine_cli(repo, {"setup", "--write", repo / "AGENTS.md"});
        ASSERT_EQ(out.code(), 0) << out.err;
    }
    std::string text = repo.read("AGENTS.md");
    EXPECT_TRUE(text.starts_with("# Rules\nBe kind.\n\n"));
    // If the first and the last place of the text are the same, there is no second copy.
    EXPECT_EQ(text.find("tavrine inbox"), text.rfind("tavrine inbox")) << "the guide is there once";
    auto help = tavrine_cli(repo, {"wait", "--help"});
    EXPECT_TRUE(help.out.starts_with("usage: tavrine wait")) << help.out;
    auto agents = tavrine_cli(repo, {"agents"});
    EXPECT_NE(agents.out.find("tavrine resolve ID"), std::string::npos);
}

// Plays an agent that may write to the work tree but not to the reviews folder in the git
// directory. Its reply goes to a spool file in the work tree, which the application's reading
// takes in until the spool is folded into the log.
TEST_F(Cli, ClosedReviewsFolderSpoolsAndTheApplicationStillSeesIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
    // The reviews folder exists (the person's comment made it) and stays root's; the work tree is open.
    for (auto& entry : fs::recursive_directory_iterator(repo.path())) {
        // Paths under tavrine/reviews keep root's permissions. This is what makes the write there
        // fail and the spool come into use.
        if (entry.path().string().find("/tavrine/reviews") != std::string::npos) continue;
        fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
    }
    // The iterator above visits what is inside the folder, not the folder itself, and the program
    // has to create .tavrine in it.
    fs::permissions(repo.path(), fs::perms::all, fs::perm_options::add);
    // git refuses a repository that belongs to another user unless safe.directory allows it. These
    // three variables set that for the child processes without touching a configuration file.
    testing::ScopedEnv count("GIT_CONFIG_COUNT", "1");
    testing::ScopedEnv key("GIT_CONFIG_KEY_0", "safe.directory");
    testing::ScopedEnv value("GIT_CONFIG_VALUE_0", "*");
    // A spool line is an agent's: whatever author it names, it shows as the agent's, here and once folded.
    testing::ScopedEnv author("TAVRINE_AUTHOR", "Someone Else");
    auto out = testing::run_as_nobody(
        {TAVRINE_CLI, "reply", comment_id, "From the sandbox", "--client", "claude"}, repo.path());
    ASSERT_EQ(out.code(), 0) << out.err;
    EXPECT_TRUE(fs::exists(repo / ".tavrine/spool/main.jsonl"));
    // The first pass reads the reply from the spool, the second from the log after one event has
    // been folded. Exactly one reply in both shows that folding neither loses nor doubles it.
    for (bool folded : {false, true}) {
        if (folded) EXPECT_EQ(review::fold_spools(repo.repo()), 1u);
        auto comment = person().get(comment_id);
        ASSERT_TRUE(comment);
        ASSERT_EQ(comment->replies.size(), 1u);
        EXPECT_EQ(comment->replies[0].body, "From the sandbox");
        // The name comes from --client, not from the TAVRINE_AUTHOR set above.
        EXPECT_EQ(comment->replies[0].author, "claude");
        ASSERT_TRUE(comment->replies[0].via);
        EXPECT_EQ(comment->replies[0].via->client, "claude");
        // The program's own reading takes the line too.
        auto listed = tavrine_cli(repo, {"comments", "--json"});
        EXPECT_NE(listed.out.find("From the sandbox"), std::string::npos) << listed.out << listed.err;
    }
}

// ---- odd repository folders

// A git repository in a folder of its own, built without TempRepo so that the folder's name is ours.
std::string init_repo_at(const std::string& root) {
    fs::create_directory(root);
    // The name, address and signing switch are set in the repository itself, so the commit below
    // doesn't depend on the configuration of the machine.
    for (std::vector<std::string> args : {std::vector<std::string>{"init", "-q", "-b", "main"},
                                          {"config", "user.name", "Test User"},
                                          {"config", "user.email", "test@example.com"},
                                          {"config", "commit.gpgsign", "false"}}) {
        args.insert(args.begin(), "git");
        EXPECT_TRUE(testing::run_program(args, root).success());
    }
    testing::write_file(root + "/app.cpp", "int main() {\n    return 1;\n}\n");
    EXPECT_TRUE(testing::run_program({"git", "add", "app.cpp"}, root).success());
    EXPECT_TRUE(testing::run_program({"git", "commit", "-q", "-m", "first"}, root).success());
    // The paths are given by hand, not read from git's output, so this side knows the right folder
    // whatever its name does to that output. This is no linked work tree, so both git folders are
    // the same.
    Repo repo(root, root + "/.git", root + "/.git");
    auto resolved = Target(Target::Worktree{}).resolve_with(repo, std::nullopt);
    EXPECT_TRUE(resolved);
    review::NewComment c;
    c.file = "app.cpp";
    c.body = "Return 0.";
    c.line = 2;
    auto added = Store::for_branch(repo, "main").add(repo, *resolved, c);
    EXPECT_TRUE(added) << added.error().full();
    return added ? added->id : "";
}

// The order is whatever the file system gives, so a comparison with a fixed list suits folders
// with at most one entry.
std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
}

// The first string names the test, because gtest allows few characters there. The second is the
// folder's name.
class CliOddFolder : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

// git prints such a folder over two lines, or in bytes that no UTF-8 decoding may touch.
INSTANTIATE_TEST_SUITE_P(Names, CliOddFolder,
                         ::testing::Values(std::pair{"LineFeed", "two\nlines"},
                                           std::pair{"NotUtf8", "bytes \xff\xfe here"}),
                         [](const auto& info) { return std::string(info.param.first); });

// A path cut at the line feed, or with its bytes replaced, would name another folder. The test
// runs commands that read, write the log and create a waiting file, then looks for anything new
// beside the repository.
TEST_P(CliOddFolder, CommandsActOnThatRepositoryAndCreateNothingOutsideIt) {
    testing::TempDir outer;
    std::string name = GetParam().second;
    std::string root = outer / name;
    std::string id = init_repo_at(root);
    ASSERT_FALSE(id.empty());
    Repo repo(root, root + "/.git", root + "/.git");

    auto listed = testing::run_program({TAVRINE_CLI, "comments"}, root);
    ASSERT_EQ(listed.code(), 0) << listed.err;
    EXPECT_NE(listed.out.find("#" + id + " comment app.cpp:2"), std::string::npos) << listed.out;

    // Here the odd name comes in as an argument and the child runs outside the repository. In the
    // other runs the program has to find the folder from where it stands.
    auto replied = testing::run_program({TAVRINE_CLI, "--repo", root, "reply", id, "Done."}, outer.path());
    ASSERT_EQ(replied.code(), 0) << replied.err;
    auto comment = Store::for_branch(repo, "main").get(id);
    ASSERT_TRUE(comment);
    ASSERT_EQ(comment->replies.size(), 1u);

    auto waited = testing::run_program({TAVRINE_CLI, "wait", "--timeout", "1"}, root);
    EXPECT_EQ(waited.code(), 2) << waited.err;
    // The outer folder must still hold the repository and nothing else. A mangled path would have
    // left a second entry here.
    EXPECT_EQ(entries_of(outer.path()), std::vector<std::string>{name});
    // is_empty throws if the folder doesn't exist, so this also shows that the wait used the right
    // repository and then removed its file.
    EXPECT_TRUE(fs::is_empty(root + "/.git/tavrine/waiting"));
}

// ---- bounded reads

struct Measured {
    // Stays empty when the program was ended by a signal, so a crash can't pass for an exit code.
    std::optional<int> code;
    // In kilobytes, the unit in which Linux reports it.
    long max_rss_kb = 0;
    std::string out;
};

// Runs the program to its end and reports the most memory it held at once.
Measured run_measured(const std::vector<std::string>& args, const std::string& dir) {
    testing::TempDir scratch;
    std::string out_path = scratch / "out";
    std::vector<std::string> argv{TAVRINE_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    // The argument list is built before the fork, so the child has nothing but system calls left
    // to make. execv needs the null pointer at its end.
    std::vector<char*> pointers;
    for (auto& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        // Standard output goes to a file, not a pipe: the parent reads nothing until the child has
        // ended, and a full pipe would block both for good.
        int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit leaves at once, so the forked copy of the test program neither flushes buffers it
        // shares with the parent nor goes on running tests.
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    Measured measured;
    int status = 0;
    struct rusage usage {};
    // wait4 gives the usage of this one child. The totals for all children would mix in the git
    // runs and earlier tests.
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) {
        ADD_FAILURE() << "could not run " << TAVRINE_CLI;
        return measured;
    }
    if (WIFEXITED(status)) measured.code = WEXITSTATUS(status);
    measured.max_rss_kb = usage.ru_maxrss;
    measured.out = testing::read_file(out_path);
    return measured;
}

// Placing a comment means searching the file for its lines. For a file over the size limit the
// program must leave that out and show the recorded line, without losing the other comments of the
// hand-off.
TEST_F(Cli, ACommentOnAHugeFileIsListedWithoutTakingTheFileIn) {
    review::AddEvent add;
    add.id = "abcdef";
    add.author = "me";
    add.file = "huge.log";
    add.line = add.end_line = 7;
    add.body = "Why so big?";
    add.anchor.lines = {"line seven"};
    ASSERT_TRUE(person().append(add));
    handoff();
    // Made after the hand-off, whose work-tree snapshot would hash it. Two gigabytes of holes: nothing on
    // disk, but a reader that takes the file whole needs that much memory.
    {
        cmd::Fd fd(::open((repo / "huge.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        ASSERT_TRUE(fd);
        // 2 * 2^30 bytes are 2 GiB. The cast makes the shift 64 bits wide, as the result, 2^31,
        // doesn't fit an int.
        ASSERT_EQ(::ftruncate(fd.get(), off_t(2) << 30), 0);
    }

    auto listed = run_measured({"comments"}, repo.path());
    EXPECT_EQ(listed.code, 0);
    // The limit is 100 MiB, about a twentieth of the file, so a reader that takes the file whole
    // goes far past it while ordinary use stays below.
    EXPECT_LT(listed.max_rss_kb, 100 * 1024);
    EXPECT_NE(
        listed.out.find("#abcdef comment huge.log:7 (the file is too large to place the comment) [open]"),
        std::string::npos)
        << listed.out;

    auto inbox = run_measured({"inbox", "--json"}, repo.path());
    EXPECT_EQ(inbox.code, 0);
    EXPECT_LT(inbox.max_rss_kb, 100 * 1024);
    auto doc = nlohmann::json::parse(inbox.out);
    // Keyed by id, so the test doesn't depend on the order of the comments in the hand-off.
    std::map<std::string, nlohmann::json> placed;
    for (auto& c : doc["handoffs"][0]["comments"]) placed[c["id"]] = c;
    ASSERT_EQ(placed.size(), 2u) << inbox.out;
    // The recorded line is still given, but "lost" tells the reader that it was not checked
    // against the current file.
    EXPECT_EQ(placed["abcdef"]["line"], 7);
    EXPECT_EQ(placed["abcdef"]["placement"], "lost");
    EXPECT_EQ(placed[comment_id]["placement"], "in_place") << "the small file is still placed";
}

// The bytes the process has read through system calls so far.
uint64_t bytes_read_by(pid_t pid) {
    // The file holds pairs such as "rchar: 1234". rchar also counts reads that the page cache
    // answers, so a second read of the same file shows even if the disk isn't touched.
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    ADD_FAILURE() << "no rchar for " << pid;
    return 0;
}

// The wait has to poll, but must not take in the whole log each time. The child's count of bytes
// read shows the difference: one more read of this log adds over 32 MB, looking at its state adds
// next to nothing.
TEST_F(Cli, WaitReadsTheLogAgainOnlyWhenItChanged) {
    // Some 32 MB of log, so that every read of it shows in the child's count of bytes read.
    std::string log = testing::read_file(person().main_log);
    // Repeats the log's own first line, with its line feed, so that the bulk is made of lines the
    // program can parse.
    std::string first = log.substr(0, log.find('\n') + 1);
    std::string bulk;
    while (bulk.size() < (32u << 20)) bulk += first;
    {
        std::ofstream out(person().main_log, std::ios::app | std::ios::binary);
        out << bulk;
    }
    cmd::Command command(TAVRINE_CLI);
    command.args(std::vector<std::string>{"wait", "--timeout", "60"});
    command.current_dir(repo.path()).stdout_mode(cmd::Stdio::Pipe).stderr_mode(cmd::Stdio::Pipe);
    auto child = command.spawn();
    ASSERT_TRUE(child);
    for (int i = 0; i < 200 && feedback::waiting(repo.repo(), "main").empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(feedback::waiting(repo.repo(), "main").empty());
    // Counted from when the child shows as waiting, which leaves out its start.
    uint64_t before = bytes_read_by(child->pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    uint64_t idle = bytes_read_by(child->pid()) - before;
    // 1 MiB leaves room for small reads during the 1.5 s but is a thirty-second of the log, so a
    // single full read fails here.
    EXPECT_LT(idle, 1u << 20) << "the unchanged log was read again";

    // The other half of the rule: once the log has grown, the child must read it again and report
    // the new hand-off.
    auto id = handoff();
    auto out = cmd::collect(*child);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->code(), 0) << out->err;
    EXPECT_NE(out->out.find("Hand-off " + id), std::string::npos);
}

// Writing by replacing the file would turn the link into a plain file and leave CLAUDE.md without
// the guide. So the link must still be a link afterwards, and its target must hold the text.
TEST_F(Cli, SetupWritesThroughALinkAndRefusesWhatIsNoFile) {
    repo.write("CLAUDE.md", "# Rules\n");
    repo.symlink("AGENTS.md", "CLAUDE.md");
    auto out = tavrine_cli(repo, {"setup", "--write", repo / "AGENTS.md"});
    ASSERT_EQ(out.code(), 0) << out.err;
    EXPECT_TRUE(fs::is_symlink(repo / "AGENTS.md"));
    std::string text = repo.read("CLAUDE.md");
    EXPECT_TRUE(text.starts_with("# Rules\n\n<!-- tavrine agent guide -->\n")) << text;
    auto again = tavrine_cli(repo, {"setup", "--write", repo / "AGENTS.md"});
    EXPECT_EQ(again.code(), 0) << again.err;
    // Run through the link a second time, the command finds the guide in the target and leaves the
    // file as it was, byte for byte.
    EXPECT_EQ(repo.read("CLAUDE.md"), text);

    // A named pipe would block an ordinary open until someone opens its other end.
    ASSERT_EQ(::mkfifo((repo / "pipe").c_str(), 0644), 0);
    cmd::Command command(TAVRINE_CLI);
    command.args(std::vector<std::string>{"setup", "--write", repo / "pipe"});
    command.stdout_mode(cmd::Stdio::Pipe).stderr_mode(cmd::Stdio::Pipe);
    auto child = command.spawn();
    ASSERT_TRUE(child);
    // Stays empty while the child is still running, and holds its exit code once it has ended.
    std::optional<int> ended;
    for (int i = 0; i < 100 && !ended; ++i) {
        auto polled = child->try_wait();
        ASSERT_TRUE(polled);
        ended = *polled;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A child that still hangs after 5 s has to be killed before `collect`, which would otherwise
    // wait for it without end. The verdict comes after that, so no process is left over.
    if (!ended) ::kill(child->pid(), SIGKILL);
    auto piped = cmd::collect(*child);
    ASSERT_TRUE(ended) << "setup --write hangs on a named pipe";
    ASSERT_TRUE(piped);
    EXPECT_EQ(piped->code(), 1);
    EXPECT_EQ(piped->err, "tavrine: writing " + (repo / "pipe") + ": not a regular file\n");

    auto folder = tavrine_cli(repo, {"setup", "--write", repo / "src"});
    EXPECT_EQ(folder.code(), 1);
    EXPECT_EQ(folder.err, "tavrine: writing " + (repo / "src") + ": Is a directory\n");
}

// ---- escaping what others wrote

TEST_F(Cli, ErrorsShowOutsideTextEscaped) {
    // Error messages repeat what was typed, and an agent may have copied that from text others
    // wrote. Ids, branch names, folders, commands, options and arguments are each tried with
    // characters that hide or reorder text.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"reply", "ab\u202e", "x"}, "tavrine: no comment with id ab<U+202E> in the review for main\n"},
        {{"--branch", "b\u200b\x1b[2J", "reply", "zz", "x"},
         "tavrine: no comment with id zz in the review for b<U+200B>^[[2J\n"},
        {{"inbox", "--repo", "/nowhere\u2066\x07"},
         "tavrine: /nowhere<U+2066>^G doesn't exist or isn't a folder\n"},
        {{"\x1b]0;x\x07"}, "tavrine: unknown command ^[]0;x^G (see tavrine --help)\n"},
        {{"inbox", "--fr\u2028om"}, "tavrine: unknown option --fr<U+2028>om (see tavrine --help)\n"},
        {{"inbox", "\ufeffnow"},
         "tavrine: inbox takes no arguments, not <U+FEFF>now (see tavrine inbox --help)\n"},
    };
    for (auto& c : cases) {
        auto out = tavrine_cli(repo, c.args);
        EXPECT_EQ(out.code(), 1) << c.message;
        EXPECT_EQ(out.err, c.message);
    }

    // The same characters by way of the log, in the author, file name and body. No file has that
    // name, so the comment can't be placed, and the listing says that the code has changed.
    review::AddEvent add;
    add.id = "0f0f0f";
    add.author = "bot\u202e";
    add.file = "src/\u2067app.cpp";
    add.line = add.end_line = 1;
    add.body = "look\u200d here";
    ASSERT_TRUE(person().append(add));
    auto listed = tavrine_cli(repo, {"comments"});
    EXPECT_NE(listed.out.find(
                  "#0f0f0f comment src/<U+2067>app.cpp:1 (the code changed since) [open] by bot<U+202E>\n"
                  "  look<U+200D> here\n"),
              std::string::npos)
        << listed.out;
}

// A half-written line left at the end of the log would run into the next reply and spoil both. So
// a failed write has to take back what it wrote, and the next one has to work.
TEST_F(Cli, AReplyTheDiskCutsShortFailsAndLeavesTheLogReadable) {
    // The log's last line is padded so that it ends 24 bytes short of the file size limit (ulimit -f
    // counts blocks of 512 bytes): the reply's write is cut short, as on a full disk.
    std::string log = person().main_log;
    auto size = fs::file_size(log);
    // Guards the subtraction below, which is unsigned and would wrap to a huge count of spaces.
    // With a log of 300 bytes, for example, 699 spaces and a line feed bring it to 1000.
    ASSERT_LT(size, 999u);
    testing::write_file(log, testing::read_file(log) + std::string(999 - size, ' ') + "\n");
    // Two blocks allow 1024 bytes, 24 more than the log has. The limit's signal would end the
    // program, but a signal ignored by the shell stays ignored after exec, so the program sees a
    // short or failed write instead.
    auto cut =
        testing::run_program({"/bin/sh", "-c", "ulimit -f 2; trap '' XFSZ; exec \"$0\" \"$@\"", TAVRINE_CLI,
                              "reply", comment_id, "This reply does not fit.", "--client", "claude"},
                             repo.path());
    EXPECT_EQ(cut.code(), 1) << cut.out << cut.err;
    EXPECT_NE(cut.err.find("writing " + log), std::string::npos) << cut.err;
    // Back to 1000 bytes: the part of the reply that still fitted has been removed again.
    EXPECT_EQ(fs::file_size(log), 1000u);

    auto next = tavrine_cli(repo, {"reply", comment_id, "This one does.", "--client", "claude"});
    ASSERT_EQ(next.code(), 0) << next.err;
    auto comment = person().get(comment_id);
    ASSERT_TRUE(comment) << comment.error().full();
    // One reply, the second: nothing of the failed one is left, and the log still parses.
    ASSERT_EQ(comment->replies.size(), 1u);
    EXPECT_EQ(comment->replies[0].body, "This one does.");
}

}  // namespace
}  // namespace tavrine
