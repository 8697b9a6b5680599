// End to end: the program as an agent runs it, against a real repository, with the application's side
// played through the core library.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "comments.h"
#include "feedback.h"
#include "target.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;
using testing::TempRepo;

cmd::Output tavrine_cli(const TempRepo& repo, std::vector<std::string> args) {
    args.insert(args.begin(), TAVRINE_CLI);
    return testing::run_program(args, repo.path());
}

class Cli : public ::testing::Test {
protected:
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
    Store person() const { return Store::for_branch(repo.repo(), "main"); }
    std::string handoff(const std::string& note = "") const {
        auto id = person().handoff(repo.repo(), note, std::nullopt);
        EXPECT_TRUE(id) << id.error().full();
        return id.value_or("");
    }
    std::vector<review::Event> events() const { return person().events().value_or(std::vector<review::Event>{}); }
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

TEST_F(Cli, InboxShowsAHandoffOnceAndAcknowledgesIt) {
    auto id = handoff("Please look at the return value");
    auto out = tavrine_cli(repo, {"inbox", "--client", "claude"});
    ASSERT_EQ(out.code(), 0) << out.err;
    EXPECT_NE(out.out.find("Hand-off " + id), std::string::npos) << out.out;
    EXPECT_NE(out.out.find("Note: Please look at the return value"), std::string::npos);
    EXPECT_NE(out.out.find("#" + comment_id + " suggestion src/app.cpp:2"), std::string::npos) << out.out;
    EXPECT_NE(out.out.find("  >     return 1;"), std::string::npos);
    EXPECT_NE(out.out.find("Return 0 on success."), std::string::npos);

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

TEST_F(Cli, FeedbackThatCouldNotBePrintedStaysUnread) {
    handoff("read me");
    auto out = testing::run_program({"/bin/sh", "-c", "exec \"$0\" inbox >/dev/full", TAVRINE_CLI}, repo.path());
    EXPECT_EQ(out.code(), 1);
    EXPECT_NE(out.err.find("tavrine: "), std::string::npos) << out.err;
    EXPECT_TRUE(feedback::handoffs(events())[0].acks.empty());
    auto again = tavrine_cli(repo, {"inbox"});
    EXPECT_NE(again.out.find("Note: read me"), std::string::npos) << again.out;
}

TEST_F(Cli, InboxPlacesCommentsOnTheCurrentFile) {
    handoff();
    repo.write("src/app.cpp", "// added\n// lines\nint main() {\n    return 1;\n}\n");
    auto out = tavrine_cli(repo, {"inbox", "--json"});
    auto doc = nlohmann::json::parse(out.out);
    EXPECT_EQ(doc["handoffs"][0]["comments"][0]["line"], 4);
    EXPECT_EQ(doc["handoffs"][0]["comments"][0]["placement"], "relocated");
}

class CliWait : public Cli, public ::testing::WithParamInterface<const char*> {};

// A time-out far longer than any wait (centuries) waits like one that is merely long.
INSTANTIATE_TEST_SUITE_P(Timeouts, CliWait, ::testing::Values("60", "10000000000", "18446744073709551615"));

TEST_P(CliWait, WaitReturnsOnAHandoffAndLeavesNoFile) {
    cmd::Command command(TAVRINE_CLI);
    command.args(std::vector<std::string>{"wait", "--client", "claude", "--timeout", GetParam()});
    command.current_dir(repo.path()).stdout_mode(cmd::Stdio::Pipe).stderr_mode(cmd::Stdio::Pipe);
    auto child = command.spawn();
    ASSERT_TRUE(child);
    bool listed = false;
    for (int i = 0; i < 100 && !listed; ++i) {
        listed = !feedback::waiting(repo.repo(), "main").empty();
        if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(listed);
    auto waiting = feedback::waiting(repo.repo(), "main");
    EXPECT_EQ(waiting[0].author, "claude");
    EXPECT_EQ(waiting[0].via, (Via{"claude", std::nullopt}));

    auto id = handoff();
    auto out = cmd::collect(*child);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->code(), 0) << out->err;
    EXPECT_NE(out->out.find("Hand-off " + id), std::string::npos);
    EXPECT_TRUE(no_waiting_files());
    EXPECT_EQ(feedback::handoffs(events())[0].acks, std::vector<std::string>{"claude"});
}

TEST_F(Cli, WaitInterruptedOrTimedOutLeavesNoFile) {
    auto timed_out = tavrine_cli(repo, {"wait", "--timeout", "1"});
    EXPECT_EQ(timed_out.code(), 2);
    EXPECT_TRUE(no_waiting_files());

    cmd::Command command(TAVRINE_CLI);
    command.args(std::vector<std::string>{"wait"});
    command.current_dir(repo.path()).stdout_mode(cmd::Stdio::Pipe).stderr_mode(cmd::Stdio::Pipe);
    auto child = command.spawn();
    ASSERT_TRUE(child);
    for (int i = 0; i < 100 && feedback::waiting(repo.repo(), "main").empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(child->pid(), SIGINT);
    auto out = cmd::collect(*child);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->code(), 130);
    EXPECT_TRUE(no_waiting_files());
}

TEST_F(Cli, AgentRepliesFoldWithTheirViaAndAreNotUnsent) {
    handoff();
    auto out = tavrine_cli(repo, {"reply", comment_id.substr(0, 4), "Done.", "--client", "claude", "--session", "s1"});
    ASSERT_EQ(out.code(), 0) << out.err;
    auto resolved = tavrine_cli(repo, {"resolve", comment_id, "Changed to 0", "--client", "claude"});
    ASSERT_EQ(resolved.code(), 0) << resolved.err;
    auto comment = person().get(comment_id);
    ASSERT_TRUE(comment);
    ASSERT_EQ(comment->replies.size(), 2u);
    EXPECT_EQ(comment->replies[0].via, (Via{"claude", "s1"}));
    EXPECT_EQ(comment->replies[0].author, "claude");
    EXPECT_EQ(comment->status, review::Status::Resolved);
    EXPECT_EQ(feedback::unsent_threads(events()), 0u);

    auto listed = tavrine_cli(repo, {"comments"});
    EXPECT_EQ(listed.out, "No open comments.\n");
    auto all = tavrine_cli(repo, {"comments", "--all"});
    EXPECT_NE(all.out.find("Reply from claude:\n    Done."), std::string::npos) << all.out;
}

TEST_F(Cli, ErrorsAreOneLineAndNonZero) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"reply", "zz", "x"}, "tavrine: no comment with id zz in the review for main\n"},
        {{"frobnicate"}, "tavrine: unknown command frobnicate (see tavrine --help)\n"},
        {{"inbox", "--frob"}, "tavrine: unknown option --frob (see tavrine --help)\n"},
        {{"wait", "--timeout"}, "tavrine: --timeout needs a value (see tavrine --help)\n"},
        {{"wait", "--timeout", "soon"}, "tavrine: --timeout takes whole seconds, not soon\n"},
        {{"inbox", "--repo", "/"}, "tavrine: / isn't inside a git work tree\n"},
        {{"comments", "--timeout", "5"}, "tavrine: comments doesn't take --timeout (see tavrine comments --help)\n"},
        {{"reply", "abc", "x", "--json"}, "tavrine: reply doesn't take --json (see tavrine reply --help)\n"},
        {{"inbox", "now"}, "tavrine: inbox takes no arguments, not now (see tavrine inbox --help)\n"},
        {{"resolve"}, "tavrine: usage: tavrine resolve ID [TEXT]\n"},
        {{"reply", comment_id, "x", "--client", ""}, "tavrine: --client needs a value (see tavrine --help)\n"},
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
    auto removed = testing::run_program({"/bin/sh", "-c", "cd here && rmdir ../here && exec \"$0\" inbox", TAVRINE_CLI},
                                        gone.path());
    EXPECT_EQ(removed.code(), 1);
    EXPECT_EQ(removed.err, "tavrine: can't tell the current folder: No such file or directory\n");

    review::AddEvent twin;
    twin.id = comment_id.substr(0, 2) + "ffff";
    twin.author = "me";
    twin.file = "src/app.cpp";
    twin.line = twin.end_line = 1;
    ASSERT_TRUE(person().append(twin));
    auto ambiguous = tavrine_cli(repo, {"resolve", comment_id.substr(0, 2)});
    EXPECT_EQ(ambiguous.err, "tavrine: id " + comment_id.substr(0, 2) + " is ambiguous (2 comments match)\n");
}

TEST_F(Cli, ControlCharactersFromTheLogAreShownNotObeyed) {
    ASSERT_TRUE(person().reply(repo.repo(), comment_id, "fine\x1b]0;owned\x07 really\rhidden\xc2\x9b" "2J\n\tnext"));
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
        for (char c : out.out) EXPECT_TRUE(c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20) << int(c);
        EXPECT_EQ(out.out.find("\xc2\x9b"), std::string::npos);
        EXPECT_EQ(out.out.find("\x7f"), std::string::npos);
        if (args[0] == "comments") {
            EXPECT_NE(out.out.find("    fine^[]0;owned^G really^Mhidden\uFFFD2J\n    \tnext\n"), std::string::npos) << out.out;
            EXPECT_NE(out.out.find("src/app.cpp^Jfake: line:1"), std::string::npos) << out.out;
        } else {
            EXPECT_NE(out.out.find("Note: note^[[8m"), std::string::npos) << out.out;
        }
    }
}

TEST_F(Cli, SetupWritesTheGuideOnce) {
    repo.write("AGENTS.md", "# Rules\nBe kind.");
    for (int i = 0; i < 2; ++i) {
        auto out = tavrine_cli(repo, {"setup", "--write", repo / "AGENTS.md"});
        ASSERT_EQ(out.code(), 0) << out.err;
    }
    std::string text = repo.read("AGENTS.md");
    EXPECT_TRUE(text.starts_with("# Rules\nBe kind.\n\n"));
    EXPECT_EQ(text.find("tavrine inbox"), text.rfind("tavrine inbox")) << "the guide is there once";
    auto help = tavrine_cli(repo, {"wait", "--help"});
    EXPECT_TRUE(help.out.starts_with("usage: tavrine wait")) << help.out;
    auto agents = tavrine_cli(repo, {"agents"});
    EXPECT_NE(agents.out.find("tavrine resolve ID"), std::string::npos);
}

TEST_F(Cli, ClosedReviewsFolderSpoolsAndTheApplicationStillSeesIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
    // The reviews folder exists (the person's comment made it) and stays root's; the work tree is open.
    for (auto& entry : fs::recursive_directory_iterator(repo.path())) {
        if (entry.path().string().find("/tavrine/reviews") != std::string::npos) continue;
        fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
    }
    fs::permissions(repo.path(), fs::perms::all, fs::perm_options::add);
    testing::ScopedEnv count("GIT_CONFIG_COUNT", "1");
    testing::ScopedEnv key("GIT_CONFIG_KEY_0", "safe.directory");
    testing::ScopedEnv value("GIT_CONFIG_VALUE_0", "*");
    auto out = testing::run_as_nobody({TAVRINE_CLI, "reply", comment_id, "From the sandbox", "--client", "claude"},
                                      repo.path());
    ASSERT_EQ(out.code(), 0) << out.err;
    EXPECT_TRUE(fs::exists(repo / ".tavrine/spool/main.jsonl"));
    auto comment = person().get(comment_id);
    ASSERT_TRUE(comment);
    ASSERT_EQ(comment->replies.size(), 1u);
    EXPECT_EQ(comment->replies[0].body, "From the sandbox");
}

TEST_F(Cli, AReplyTheDiskCutsShortFailsAndLeavesTheLogReadable) {
    // The log's last line is padded so that it ends 24 bytes short of the file size limit (ulimit -f
    // counts blocks of 512 bytes): the reply's write is cut short, as on a full disk.
    std::string log = person().main_log;
    auto size = fs::file_size(log);
    ASSERT_LT(size, 999u);
    testing::write_file(log, testing::read_file(log) + std::string(999 - size, ' ') + "\n");
    auto cut =
        testing::run_program({"/bin/sh", "-c", "ulimit -f 2; trap '' XFSZ; exec \"$0\" \"$@\"", TAVRINE_CLI,
                              "reply", comment_id, "This reply does not fit.", "--client", "claude"},
                             repo.path());
    EXPECT_EQ(cut.code(), 1) << cut.out << cut.err;
    EXPECT_NE(cut.err.find("writing " + log), std::string::npos) << cut.err;
    EXPECT_EQ(fs::file_size(log), 1000u);

    auto next = tavrine_cli(repo, {"reply", comment_id, "This one does.", "--client", "claude"});
    ASSERT_EQ(next.code(), 0) << next.err;
    auto comment = person().get(comment_id);
    ASSERT_TRUE(comment) << comment.error().full();
    ASSERT_EQ(comment->replies.size(), 1u);
    EXPECT_EQ(comment->replies[0].body, "This one does.");
}

}  // namespace
}  // namespace tavrine
