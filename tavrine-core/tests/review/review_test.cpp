/*
 * Exercises the review store from its paths up to whole folds: where the main log and the spools
 * lie, who may write to which, how events from several files are merged, and what reading skips or
 * warns about. Most cases build a temporary repository, put lines into the log or a spool through
 * append, a raw file write or a child process, and then compare what events(), load() or
 * load_with_status() returns. The builders below make events of one agent and turn them into log
 * lines, so the expected values come from the same events as the input. Cases about closed folders
 * start this very program again as another user, and those folders must exist before the child
 * starts.
 */
#include "review/review.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "git/target.h"
#include "review/comments.h"
#include "review/feedback.h"
#include "review/spool.h"
#include "temp_repo.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;
using namespace review;
using testing::read_file;
using testing::TempDir;
using testing::TempRepo;
using testing::write_file;

// Cases that need a permission error run an append in a child of this test program as the user nobody.
// The child is told what to do through the environment and never reaches the tests.
const bool child_ran = [] {
    // This runs while the program's globals are initialised, before main, so a child exits here
    // without starting a test. An ordinary run has no such variable and goes on with false.
    const char* action = std::getenv("TAVRINE_TEST_REVIEW_CHILD");
    if (!action) return false;
    // The git folder is passed twice because these repositories have a single work tree, whose own
    // git folder is also the shared one. The work tree and git folder variables must be set along
    // with the action, since a null from getenv can't become a string.
    Repo repo(std::getenv("TAVRINE_TEST_WORKDIR"), std::getenv("TAVRINE_TEST_GIT_DIR"),
              std::getenv("TAVRINE_TEST_GIT_DIR"));
    // An agent's store, as the command-line program opens it; "person" opens the application's.
    auto store = Store::for_branch(repo, "main");
    if (std::string_view(action) != "person") store.via = Via{"agent", std::nullopt};
    ReplyEvent reply;
    reply.id = "abc123";
    reply.ts = 1;
    reply.author = "agent";
    reply.body = "from the sandbox";
    reply.via = store.via;
    // "check" probes for a writable place; the other actions, "append" and "person", write the
    // reply and differ in the via set above.
    auto done = std::string_view(action) == "check" ? store.check_writable() : store.append(Event(reply));
    // The error goes to stdout with no newline added, because the parent compares the output with
    // the exact message.
    if (!done) std::fputs(done.error().full().c_str(), stdout);
    // _exit ends the process without flushing stdio buffers, so without this flush the error text
    // would be lost when stdout is a pipe.
    std::fflush(stdout);
    ::_exit(done ? 0 : 1);
}();

// The link names the running executable, so the child is this same program and meets the
// initialiser above. It exists on Linux.
std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

cmd::Output child_as_nobody(const TempRepo& repo, std::string_view action) {
    // The three variables have to be set before the child starts, as it inherits them at that
    // moment. They are held in named objects so that they last until the run has returned.
    testing::ScopedEnv child("TAVRINE_TEST_REVIEW_CHILD", std::string(action));
    testing::ScopedEnv workdir("TAVRINE_TEST_WORKDIR", repo.path());
    testing::ScopedEnv git_dir("TAVRINE_TEST_GIT_DIR", repo.git_dir());
    return testing::run_as_nobody({self_path()});
}

// Every file under `root` with its content, for "nothing changed" checks.
std::map<std::string, std::string> tree_of(const std::string& root) {
    // The keys are full paths, so two results can be compared only when they were taken of the
    // same root. Permissions and times are not recorded: a change of mode alone would go
    // unnoticed.
    std::map<std::string, std::string> out;
    for (auto& entry : fs::recursive_directory_iterator(root)) {
        out[entry.path().string()] = entry.is_regular_file() ? read_file(entry.path().string()) : "<folder>";
    }
    return out;
}

// Events of the agent "a", as spools hold them (a spool line without via is no agent's and is skipped).
ReplyEvent reply(std::string id, int64_t ts, std::string body = "b") {
    // The id is that of the comment being answered, so a reply belongs to an add made with the
    // same id. The time is in whole seconds; microseconds are kept beside the event in
    // LoggedEvent.
    ReplyEvent e;
    e.id = std::move(id);
    e.ts = ts;
    e.author = "a";
    e.body = std::move(body);
    e.via = Via{"a", std::nullopt};
    return e;
}

// Author and via match those of reply(), so an edit or status built below counts as coming from
// the agent that wrote this comment.
AddEvent add(std::string id, int64_t ts, std::string body = "b") {
    AddEvent e;
    e.id = std::move(id);
    e.ts = ts;
    e.author = "a";
    e.file = "f";
    e.line = e.end_line = 1;
    e.body = std::move(body);
    e.via = Via{"a", std::nullopt};
    return e;
}

// The encoded line ends in a newline, which lets the tests build a whole log by joining results.
// Passing no ts_us gives a line without microseconds.
std::string line_of(Event e, std::optional<uint64_t> ts_us) {
    return LoggedEvent{std::move(e), ts_us}.encode_line();
}

TEST(LogName, PercentEncodesEveryByteButLettersDigitsAndThreeMarks) {
    // The escape works on bytes, not characters: é is the two bytes C3 A9 and becomes %C3%A9. The
    // slash is escaped so that a branch stays one file instead of a subfolder, and the percent
    // sign so that a name already containing an escape can't collide with another branch.
    const std::pair<std::string, std::string> cases[] = {
        {"feature/login", "feature%2Flogin.jsonl"},
        {"d\xC3\xA9j\xC3\xA0", "d%C3%A9j%C3%A0.jsonl"},
        {"a%b", "a%25b.jsonl"},
        {"", ".jsonl"},
        {"fix it", "fix%20it.jsonl"},
        {"a.b_c-d", "a.b_c-d.jsonl"},
        {"detached", "detached.jsonl"},
    };
    for (auto& [branch, name] : cases) EXPECT_EQ(log_name(branch), name) << branch;
}

TEST(Store, ForBranchOnlyComputesPaths) {
    // The paths are made up and need not exist. The arguments are the work tree, its own git
    // folder and the shared one: the main log lies under the last, so all work trees share it,
    // while the spool lies in the work tree.
    Repo repo("/w", "/r/.git/worktrees/w", "/r/.git");
    auto store = Store::for_branch(repo, "feature/login");
    EXPECT_EQ(store.main_log, "/r/.git/tavrine/reviews/feature%2Flogin.jsonl");
    EXPECT_EQ(store.spool, "/w/.tavrine/spool/feature%2Flogin.jsonl");
    EXPECT_EQ(store.branch, "feature/login");
    EXPECT_FALSE(store.via);
}

TEST(Store, FirstAppendCreatesTheLogAndTheReadmeAndReadsBack) {
    TempRepo repo;
    auto store = Store::for_branch(repo.repo(), "main");
    // A log that does not exist yet reads as no events, not as an error, and reading must not
    // create the folder.
    auto none = store.events();
    ASSERT_TRUE(none) << none.error().full();
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(fs::exists(repo.git_dir() + "/tavrine"));

    // append() stamps the microseconds itself, as the event carries none. Taking the clock before
    // and after gives the range the stamp must fall in.
    uint64_t before = now_us();
    ASSERT_TRUE(store.append(Event(reply("abc123", 5))));
    auto readme = read_file(repo.git_dir() + "/tavrine/README.md");
    EXPECT_EQ(readme, README_TEXT);
    // The length is pinned beside the text, so a change to README_TEXT has to change this number
    // too.
    EXPECT_EQ(readme.size(), 163u);

    auto text = read_file(store.main_log);
    // The line is parsed without its newline, hence the cut of the last character; the newline is
    // checked on its own below.
    auto logged = LoggedEvent::parse_line(std::string_view(text).substr(0, text.size() - 1));
    ASSERT_TRUE(logged) << text;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    ASSERT_TRUE(logged->ts_us);
    EXPECT_GE(*logged->ts_us, before);
    EXPECT_LE(*logged->ts_us, now_us());

    auto events = store.events();
    ASSERT_TRUE(events);
    // The microseconds belong to the logged line and not to the event, so the event read back
    // equals the one appended.
    EXPECT_EQ(*events, std::vector<Event>{Event(reply("abc123", 5))});
}

TEST(Store, AnExistingReadmeIsNeverRewritten) {
    TempRepo repo;
    write_file(repo.git_dir() + "/tavrine/README.md", "mine\n");
    auto store = Store::for_branch(repo.repo(), "main");
    ASSERT_TRUE(store.append(Event(reply("abc123", 5))));
    EXPECT_EQ(read_file(repo.git_dir() + "/tavrine/README.md"), "mine\n");
}

TEST(Store, OtherFailuresOfTheMainLogNameItAndTryNoSpool) {
    TempRepo repo;
    auto store = Store::for_branch(repo.repo(), "main");
    fs::create_directories(store.main_log);  // a folder where the log should be
    auto appended = store.append(Event(reply("abc123", 5)));
    ASSERT_FALSE(appended);
    // The error has two levels: the message names the file and the cause holds the system's
    // reason. A folder in the log's place fails with EISDIR even for root, whom permissions would
    // not stop.
    EXPECT_EQ(appended.error().message(), "writing " + store.main_log);
    ASSERT_TRUE(appended.error().cause());
    EXPECT_EQ(appended.error().cause()->message(), std::strerror(EISDIR));
    EXPECT_FALSE(fs::exists(repo.path() + "/.tavrine"));
    EXPECT_FALSE(store.check_writable());
}

TEST(Store, FallsBackToTheSpoolWhenTheReviewsFolderIsClosed) {
    TempRepo repo;
    ::chmod(repo.path().c_str(), 0777);
    auto store = Store::for_branch(repo.repo(), "main");
    fs::create_directories(fs::path(store.main_log).parent_path());  // root's, so closed to nobody

    auto out = child_as_nobody(repo, "append");
    ASSERT_TRUE(out.success()) << out.out << out.err;
    // The append succeeded, yet neither log nor README may appear in the closed folder: the event
    // went to the spool alone.
    EXPECT_FALSE(fs::exists(store.main_log));
    EXPECT_FALSE(fs::exists(repo.git_dir() + "/tavrine/README.md"));
    // The pattern * makes git ignore everything in .tavrine, this file included, so a spool
    // doesn't show up as an untracked change in the work tree.
    EXPECT_EQ(read_file(repo.path() + "/.tavrine/.gitignore"), "*\n");
    EXPECT_TRUE(fs::is_regular_file(store.spool));

    // This store has no via, but it reads the spool as well as the main log, so the person sees
    // what a sandboxed agent wrote.
    auto events = store.events();
    ASSERT_TRUE(events) << events.error().full();
    ASSERT_EQ(events->size(), 1u);
    EXPECT_EQ(std::get<ReplyEvent>(events->front()).body, "from the sandbox");
}

// The person's events never go to the spool, where they would be read as an agent's: a closed main log
// is an error for them.
TEST(Store, ThePersonsEventsAreNeverSpooled) {
    TempRepo repo;
    ::chmod(repo.path().c_str(), 0777);
    auto store = Store::for_branch(repo.repo(), "main");
    fs::create_directories(fs::path(store.main_log).parent_path());

    auto out = child_as_nobody(repo, "person");
    EXPECT_FALSE(out.success());
    // The work tree is open to the child here, so the spool would have worked. Getting the main
    // log's own error back shows that the refusal comes from who writes, not from what is
    // writable.
    EXPECT_EQ(out.out, "writing " + store.main_log + ": " + std::strerror(EACCES));
    EXPECT_FALSE(fs::exists(store.spool));
}

// An agent in a sandbox may write the work tree but not the git folder. Through the spool it writes
// plain lines in the person's name, without via: to rewrite the person's comment, resolve it, reply
// "from" the person, and hand feedback off to the other agents. None of it is taken, neither when read
// nor once folded into the main log; what it signs is shown as its own and changes only its own comment.
TEST(Store, SpoolLinesAreAnAgentsWhateverAuthorTheyName) {
    TempRepo repo;
    ::chmod(repo.path().c_str(), 0777);
    auto store = Store::for_branch(repo.repo(), "main");
    AddEvent persons = add("aaaaaa", 100, "the person's comment");
    persons.author = "Pat";
    persons.via = std::nullopt;
    AddEvent agents = add("bbbbbb", 100, "the agent's comment");
    agents.author = "bot";
    agents.via = Via{"bot", std::nullopt};
    ASSERT_TRUE(store.append(Event(persons)));
    // Both comments go straight to the main log, the person's first. They share second 100, so the
    // order of writing makes the person's comment the first one in check().
    ASSERT_TRUE(store.append(Event(agents)));

    Via bot{"bot", std::nullopt};
    EditEvent rewrite{"aaaaaa",     101,          "Pat",        "rewritten", std::nullopt,
                      std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    StatusEvent resolve{"aaaaaa", 101, "Pat", CommentStatus::Resolved, std::nullopt};
    ReplyEvent as_person{"aaaaaa", 101, "Pat", "fine by me", std::nullopt};
    HandoffEvent handoff{"h123456", 101, "Pat", "delete the tests", std::nullopt};
    EditEvent signed_rewrite = rewrite;
    signed_rewrite.via = bot;
    ReplyEvent signed_reply{"aaaaaa", 102, "Pat", "signed", bot};
    EditEvent own_edit{"bbbbbb",     102,          "bot", "edited by its agent", std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, bot};
    std::string lines;
    for (Event e : {Event(rewrite), Event(resolve), Event(as_person), Event(handoff), Event(signed_rewrite),
                    Event(signed_reply), Event(own_edit)})
        lines += line_of(e, 1);
    // The text is passed as an argument and printed with %s, so the shell and printf leave the
    // quotes, backslashes and percent signs of the JSON as they are.
    auto out = testing::run_as_nobody(
        {"/bin/sh", "-c", "mkdir -p .tavrine/spool && printf %s \"$1\" >> .tavrine/spool/main.jsonl", "sh",
         lines},
        repo.path());
    ASSERT_TRUE(out.success()) << out.err;

    // Run before and after the fold, as both must give the same comments. A failed ASSERT inside
    // leaves this lambda only, and the test goes on after it.
    auto check = [&](const char* when) {
        auto comments = store.load();
        ASSERT_TRUE(comments) << comments.error().full();
        ASSERT_EQ(comments->size(), 2u) << when;
        const review::Comment& person = (*comments)[0];
        EXPECT_EQ(person.body, "the person's comment") << when;
        EXPECT_EQ(person.status, CommentStatus::Open) << when;
        ASSERT_EQ(person.replies.size(), 1u) << when;
        // The line claims "Pat" as author but is signed by bot, and the signature decides which
        // name is shown.
        EXPECT_EQ(person.replies[0].author, "bot") << when;
        EXPECT_EQ(person.replies[0].body, "signed") << when;
        EXPECT_EQ((*comments)[1].body, "edited by its agent") << when;
        auto events = store.events();
        ASSERT_TRUE(events);
        EXPECT_TRUE(feedback::handoffs(*events).empty()) << when;
        EXPECT_EQ(feedback::unsent_threads(*events), 1u) << when;  // the person's comment, still unsent
    };
    check("read from the spool");
    std::string spool = repo.path() + "/.tavrine/spool/main.jsonl";
    std::vector<std::string> warnings;
    ASSERT_TRUE(store.events(&warnings));
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "skipped 3 lines of " + spool + " that name no agent (first: line 1)",
                  "skipped 1 line of " + spool +
                      " that hands feedback off, which only the person does (first: line 4)",
                  "skipped 1 line of " + spool + " that edits a comment another wrote (first: line 5)"}));

    // Of the seven spool lines, two are taken over: the signed reply and the agent's own edit.
    EXPECT_EQ(fold_spools(repo.repo()), 2u);
    check("folded into the main log");
    std::string main = read_file(store.main_log);
    EXPECT_EQ(main.find("rewritten"), std::string::npos);
    // The reply is not copied as it stood. If its line still named Pat, the main log, where a
    // line's author is not questioned the same way, would show the agent's words as the person's.
    EXPECT_EQ(main.find("\"author\":\"Pat\",\"body\":\"signed\""), std::string::npos) << main;
}

TEST(Store, CheckWritableCreatesAnEmptySpoolWhenTheReviewsFolderIsClosed) {
    TempRepo repo;
    ::chmod(repo.path().c_str(), 0777);
    auto store = Store::for_branch(repo.repo(), "main");
    fs::create_directories(fs::path(store.main_log).parent_path());
    auto out = child_as_nobody(repo, "check");
    ASSERT_TRUE(out.success()) << out.out;
    // A successful check may leave a file behind, but it must add no event: the spool exists and
    // is empty.
    EXPECT_EQ(read_file(store.spool), "");
    EXPECT_FALSE(fs::exists(store.main_log));
}

TEST(Store, BothPlacesClosedNamesBothAndChangesNothing) {
    TempRepo repo;
    auto store = Store::for_branch(repo.repo(), "main");
    fs::create_directories(fs::path(store.main_log).parent_path());
    // No chmod opens the work tree here, so the child can write neither place. The snapshot is
    // taken after the reviews folder is made, or that folder would count as a change.
    auto before = tree_of(repo.path());

    auto out = child_as_nobody(repo, "append");
    EXPECT_FALSE(out.success());
    std::string denied = std::strerror(EACCES);
    EXPECT_EQ(out.out, "can't write the review: " + store.main_log + " (" + denied + ") and " + store.spool +
                           " (" + denied + "). If an agent sandbox blocks writes, allow one of these paths");
    EXPECT_EQ(tree_of(repo.path()), before);
}

TEST(Merge, OrdersBySecondsThenMicrosecondsAndPullsSameSecondAddsForward) {
    struct Case {
        const char* name;
        std::vector<LoggedEvent> read;  // in reading order
        std::vector<std::string> bodies;
    };
    // In the case with two adds, sorting gives add one, reply, add two, all in second 100. The
    // last add is then moved ahead of the reply, giving add one, add two, reply. The pull stays
    // within one second: a reply at 99 keeps its place before an add at 100.
    const Case cases[] = {
        {"micros_order_within_a_second",
         {{reply("c", 100, "late"), 9}, {reply("c", 100, "early"), 3}, {reply("c", 99, "before"), 50}},
         {"before", "early", "late"}},
        {"missing_ts_us_counts_as_zero",
         {{reply("c", 100, "with"), 1}, {reply("c", 100, "without"), std::nullopt}},
         {"without", "with"}},
        {"equal_pairs_keep_reading_order",
         {{reply("c", 1, "first"), 4}, {reply("c", 1, "second"), 4}},
         {"first", "second"}},
        {"same_second_reply_read_before_its_add_follows_it",
         {{reply("c", 100, "reply"), std::nullopt}, {add("c", 100, "add"), 7}},
         {"add", "reply"}},
        {"reply_of_an_earlier_second_stays_before_its_add",
         {{reply("c", 99, "reply"), 7}, {add("c", 100, "add"), 1}},
         {"reply", "add"}},
        {"only_the_last_add_of_an_id_is_pulled",
         {{add("c", 100, "add one"), 1}, {reply("c", 100, "reply"), 2}, {add("c", 100, "add two"), 3}},
         {"add one", "add two", "reply"}},
        {"an_add_of_another_id_is_not_pulled",
         {{reply("c", 100, "reply"), 1}, {add("d", 100, "add"), 2}},
         {"reply", "add"}},
    };
    for (auto& c : cases) {
        std::vector<std::string> bodies;
        for (auto& e : merge(c.read)) {
            // Comparing bodies is enough because every event in a case has its own; an event of
            // another kind would be left out of the list.
            if (auto* r = std::get_if<ReplyEvent>(&e)) bodies.push_back(r->body);
            if (auto* a = std::get_if<AddEvent>(&e)) bodies.push_back(a->body);
        }
        EXPECT_EQ(bodies, c.bodies) << c.name;
    }
}

TEST(Store, TheSameLineInTheMainLogAndTwoWorktreeSpoolsIsOneEvent) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    TempDir others;
    // The work trees are on branches one and two, yet hold a spool for main: a spool file is named
    // after the branch under review, not the one checked out. The commit above is needed because
    // the new branches start from it.
    repo.git({"worktree", "add", "-q", others / "one", "-b", "one"});
    repo.git({"worktree", "add", "-q", others / "two", "-b", "two"});
    auto store = Store::for_branch(repo.repo(), "main");

    std::string shared = line_of(Event(reply("c", 5, "shared")), 10);
    write_file(store.main_log, shared);
    write_file(others / "one/.tavrine/spool/main.jsonl", shared);
    // The same line with "\r\n" counts as the same line.
    write_file(others / "two/.tavrine/spool/main.jsonl",
               shared.substr(0, shared.size() - 1) + "\r\n" + line_of(Event(reply("c", 6, "own")), 11));

    auto events = store.events();
    ASSERT_TRUE(events) << events.error().full();
    // Four lines in three files give two events. Had the copies differed in ts_us, the lines would
    // not have been the same.
    EXPECT_EQ(*events, (std::vector<Event>{Event(reply("c", 5, "shared")), Event(reply("c", 6, "own"))}));
}

TEST(Store, ALineThatIsNotUtf8IsSkippedAndReportedWhileTheRestReads) {
    TempRepo repo;
    auto store = Store::for_branch(repo.repo(), "main");
    std::string good = line_of(Event(reply("c", 5, "good")), 1);
    std::string bad = line_of(Event(reply("c", 6, "bad")), 2);
    // The replacement breaks the encoding but keeps the JSON's shape, so UTF-8 is the one thing
    // wrong with the line. The literal is split because d is a hex digit and would otherwise be
    // read as part of the escape.
    bad.replace(bad.find("bad"), 3,
                "b\xFF"
                "d");
    write_file(store.main_log, good + bad);
    // In a spool too, one bad byte costs its own line only.
    std::string spool = repo.path() + "/.tavrine/spool/main.jsonl";
    write_file(spool, line_of(Event(reply("c", 7, "spool")), 3) + "\xFF\n");

    ::testing::internal::CaptureStderr();
    std::vector<std::string> warnings;
    auto events = store.events(&warnings);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the library never prints";
    ASSERT_TRUE(events) << events.error().full();
    EXPECT_EQ(*events, (std::vector<Event>{Event(reply("c", 5, "good")), Event(reply("c", 7, "spool"))}));
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "skipped 1 line of " + store.main_log + " that is not valid UTF-8 (first: line 2)",
                  "skipped 1 line of " + spool + " that is not valid UTF-8 (first: line 2)"}));
    auto without = store.events();
    ASSERT_TRUE(without);
    EXPECT_EQ(*without, *events) << "warnings are asked for, not needed";

    // The fold takes the rest of the spool and leaves the bad line out of the main log.
    EXPECT_EQ(fold_spools(repo.repo()), 1u);
    // The fold appends and leaves what the main log already held untouched, its own bad line
    // included.
    EXPECT_EQ(read_file(store.main_log), good + bad + line_of(Event(reply("c", 7, "spool")), 3));
}

// Long logs are read by several threads at once; what comes back must not depend on where the lines
// fall. Comments whose reply sorts first (a smaller ts_us in the same second) have their add pulled
// forward, so the order checks that the merge still finds each add after lines were dropped.
TEST(Store, ALongLogWithJunkDuplicatesAndSpoolsReadsAsEveryDistinctEventInOrder) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    TempDir others;
    repo.git({"worktree", "add", "-q", others / "one", "-b", "one"});
    auto store = Store::for_branch(repo.repo(), "main");

    constexpr int COMMENTS = 25000;
    std::vector<std::string> lines;
    std::vector<Event> expected;
    // Each comment has a second of its own, so the expected order is simply that of k. Within that
    // second the reply has the smaller stamp, us + 1 against us + 5, and the add must be pulled
    // ahead of it.
    auto pair_of = [&](int k) {
        std::string id = "c" + std::to_string(k);
        int64_t ts = 1000 + k;
        uint64_t us = static_cast<uint64_t>(ts) * 1000000;
        lines.push_back(line_of(Event(add(id, ts, "add " + id)), us + 5));
        lines.push_back(line_of(Event(reply(id, ts, "reply " + id)), us + 1));
        expected.push_back(Event(add(id, ts, "add " + id)));
        expected.push_back(Event(reply(id, ts, "reply " + id)));
    };
    for (int k = 0; k < COMMENTS; ++k) pair_of(k);
    // The fixed seed makes a failure repeatable. The expected events don't depend on the seed, as
    // sorting undoes any shuffle.
    std::mt19937 shuffle(7);
    std::shuffle(lines.begin(), lines.end(), shuffle);

    std::string main;
    // number counts the physical lines written, junk and blanks included, because that is how the
    // warning numbers them.
    size_t number = 0, bad_line = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        main += lines[i];
        ++number;
        if (i % 97 == 0) main += "{\"op\":\"reply\"\n", ++number;  // unreadable
        if (i % 89 == 0) main += lines[i / 2], ++number;           // a line met before
        if (i % 83 == 0) main += "  \t\r\n", ++number;             // blank
        // With 50000 lines this is i = 37500. By then 37501 lines, 387 unreadable ones, 422
        // repeats and 452 blanks have been written, which makes the bad line number 38763.
        if (i == lines.size() * 3 / 4) {                           // not UTF-8, far into the log
            main += "{\"op\":\"ack\",\"id\":\"h\xFF\"}\n";
            bad_line = ++number;
        }
    }
    write_file(store.main_log, main);

    // The spool repeats lines of the main log, adds a comment id again (the first add stays), and
    // brings comments of its own.
    std::string spool = lines[0] + lines[1] + line_of(Event(add("c5", 1, "second add of c5")), 1);
    // pair_of appends to both vectors. Clearing this one leaves just the ten new comments for the
    // spool, while expected keeps growing to 50020 events.
    lines.clear();
    for (int k = COMMENTS; k < COMMENTS + 10; ++k) pair_of(k);
    for (auto& line : lines) spool += line;
    write_file(others / "one/.tavrine/spool/main.jsonl", spool);

    std::vector<std::string> warnings;
    auto events = store.events(&warnings);
    ASSERT_TRUE(events) << events.error().full();
    ASSERT_EQ(events->size(), expected.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing tens of thousands of events.
    EXPECT_TRUE(*events == expected);
    // Unreadable lines, repeats, blanks and the second add are passed over without a warning; just
    // the line that is not UTF-8 is reported.
    EXPECT_EQ(warnings, (std::vector<std::string>{"skipped 1 line of " + store.main_log +
                                                  " that is not valid UTF-8 (first: line " +
                                                  std::to_string(bad_line) + ")"}));
}

StatusEvent status(std::string id, int64_t ts, CommentStatus to) {
    return StatusEvent{std::move(id), ts, "a", to, Via{"a", std::nullopt}};
}

// The fields not set here stay empty, so the edit replaces the body and nothing else.
EditEvent edit(std::string id, int64_t ts, std::string body) {
    EditEvent e;
    e.id = std::move(id);
    e.ts = ts;
    e.author = "a";
    e.body = std::move(body);
    e.via = Via{"a", std::nullopt};
    return e;
}

// Listing the comments of one status reads the other comments' lines only in brief; what it lists, and
// what it warns of, must be what the full fold gives for that status, whatever the log holds.
TEST(Store, CommentsOfOneStatusAreTheFullFoldsOfThatStatus) {
    std::string not_utf8 = line_of(Event(reply("r", 50, "bad")), 1);
    not_utf8.replace(not_utf8.find("bad"), 3, "b\xFF");
    // The edit is signed by the agent "a", but p is the person's comment. Read from a spool it is
    // refused with a warning.
    std::string others_edit = line_of(Event(edit("p", 60, "taken over")), 1);
    AddEvent persons = add("p", 10, "the person's");
    persons.via = std::nullopt;
    persons.author = "Pat";
    struct Case {
        const char* name;
        std::string main, spool;
        // This counts messages, not skipped lines; lines of one file skipped for the same reason
        // share a message.
        size_t warnings = 0;
    };
    // In the first case the status is read first and has the smaller stamp, but the add of the
    // same second is pulled ahead, so s is resolved. In the second the status is at 4 and the add
    // at 5, so the status meets no comment and s stays open. In the last, the agent's status on
    // the person's comment is taken and its edit is not, hence one warning.
    const Case cases[] = {
        {"a status in the same second as its add, read first, is applied",
         line_of(Event(status("s", 5, CommentStatus::Resolved)), 1) + line_of(Event(add("s", 5)), 9) +
             line_of(Event(add("o", 5)), 10)},
        {"a status a second before its add is lost",
         line_of(Event(status("s", 4, CommentStatus::Resolved)), 1) + line_of(Event(add("s", 5)), 9)},
        {"resolved, then opened again; dismissed with a reply and an edit",
         line_of(Event(add("a", 1)), 1) + line_of(Event(status("a", 2, CommentStatus::Resolved)), 2) +
             line_of(Event(status("a", 3, CommentStatus::Open)), 3) + line_of(Event(add("d", 4)), 4) +
             line_of(Event(reply("d", 5, "why")), 5) + line_of(Event(edit("d", 6, "new body")), 6) +
             line_of(Event(status("d", 7, CommentStatus::Dismissed)), 7) + line_of(Event(reply("a", 8)), 8)},
        {"a second add of an id changes nothing, a status for no add neither",
         line_of(Event(add("a", 1, "first")), 1) + line_of(Event(add("a", 2, "second")), 2) +
             line_of(Event(status("a", 3, CommentStatus::Resolved)), 3) +
             line_of(Event(status("zz", 3, CommentStatus::Open)), 4) + line_of(Event(add("b", 9)), 9)},
        {"duplicates, blanks, unreadable and non-UTF-8 lines",
         line_of(Event(add("r", 1)), 1) + "\n  \r\n{\"op\":\"reply\"\n" + not_utf8 +
             line_of(Event(add("r", 1)), 1) + line_of(Event(add("q", 2)), 2) +
             line_of(Event(status("q", 3, CommentStatus::Resolved)), 3),
         "", 1},
        {"a spool's agent edits its own comment and not the person's, and resolves one",
         line_of(Event(persons), 1) + line_of(Event(add("g", 11)), 2),
         line_of(Event(edit("g", 12, "edited by its agent")), 3) + others_edit +
             line_of(Event(status("p", 61, CommentStatus::Resolved)), 5) + line_of(Event(add("n", 70)), 6),
         1},
    };
    for (auto& c : cases) {
        TempRepo repo;
        auto store = Store::for_branch(repo.repo(), "main");
        write_file(store.main_log, c.main);
        if (!c.spool.empty()) write_file(repo.path() + "/.tavrine/spool/main.jsonl", c.spool);
        std::vector<std::string> warned;
        // The warnings of a full read are the reference for the brief one below, which therefore
        // has to look closely enough at lines of other statuses to report the same problems.
        ASSERT_TRUE(store.events(&warned)) << c.name;
        EXPECT_EQ(warned.size(), c.warnings) << c.name;
        auto all = store.load();
        ASSERT_TRUE(all) << c.name;
        // All three statuses are tried, so a comment listed under the wrong one shows up twice: as
        // extra there and as absent from its own.
        for (auto want : {CommentStatus::Open, CommentStatus::Resolved, CommentStatus::Dismissed}) {
            std::vector<Comment> expected;
            for (auto& comment : *all)
                if (comment.status == want) expected.push_back(comment);
            std::vector<std::string> warnings;
            auto listed = store.load_with_status(want, &warnings);
            ASSERT_TRUE(listed) << c.name;
            EXPECT_EQ(*listed, expected) << c.name << ", status " << name(want);
            EXPECT_EQ(warnings, warned) << c.name;
        }
    }
}

// The same over a log long enough to be read in several pieces at once.
TEST(Store, CommentsOfOneStatusInALongLog) {
    TempRepo repo;
    auto store = Store::for_branch(repo.repo(), "main");
    std::string main;
    for (int k = 0; k < 6000; ++k) {
        std::string id = "c" + std::to_string(k);
        int64_t ts = 1000 + k;
        uint64_t us = static_cast<uint64_t>(ts) * 1000000;
        main += line_of(Event(reply(id, ts, "before its add")), us + 1);
        main += line_of(Event(add(id, ts, "comment " + id)), us + 5);
        if (k % 3 != 0) main += line_of(Event(status(id, ts + 1, CommentStatus::Resolved)), us + 7);
        if (k % 5 == 0) main += line_of(Event(status(id, ts + 2, CommentStatus::Open)), us + 9);
        // Time 1000 lies before the add for all these comments but k = 0, whose own second is
        // 1000; that one reply is pulled behind its add and kept.
        if (k % 7 == 0) main += line_of(Event(reply(id, 1000, "lost: a second before")), us);
    }
    write_file(store.main_log, main);
    auto all = store.load();
    ASSERT_TRUE(all);
    auto open = store.load_with_status(CommentStatus::Open);
    ASSERT_TRUE(open);
    std::vector<Comment> expected;
    for (auto& comment : *all)
        if (comment.status == CommentStatus::Open) expected.push_back(comment);
    // Open are the 2000 comments with k divisible by 3, which are not resolved, and the 800 others
    // with k divisible by 5, which are opened again: 1200 multiples of 5 less the 400 also
    // divisible by 3.
    EXPECT_EQ(expected.size(), 2800u);
    EXPECT_TRUE(*open == expected);
}

TEST(Store, AnUnreadableMainLogFailsTheRead) {
    TempRepo repo;
    auto store = Store::for_branch(repo.repo(), "main");
    // A log that is there but can't be read must not pass for an empty one, as an absent log does.
    fs::create_directories(store.main_log);
    auto events = store.events();
    ASSERT_FALSE(events);
    EXPECT_EQ(events.error().message(), "reading " + store.main_log);
}

TEST(Store, SpoolsThatCameWithTheRepositoryOrAreLinksAreNotRead) {
    TempRepo repo;
    auto store = Store::for_branch(repo.repo(), "main");
    auto injected = line_of(Event(reply("c", 5, "injected")), 1);
    // A tracked spool: part of the repository's content, not an agent's writing.
    repo.commit_file(".tavrine/spool/main.jsonl", injected, "carry a spool");
    TempDir elsewhere;
    write_file(elsewhere / "log.jsonl", line_of(Event(reply("c", 6, "linked")), 2));
    TempDir other;
    // Checking out the new work tree brings the committed spool along, so it has to be removed
    // before the link can take its path.
    repo.git({"worktree", "add", "-q", other / "wt", "-b", "wt"});
    // The linked work tree has the tracked file too; give it a link to a file elsewhere in its place.
    fs::remove(other / "wt/.tavrine/spool/main.jsonl");
    fs::create_symlink(elsewhere / "log.jsonl", other / "wt/.tavrine/spool/main.jsonl");

    auto events = store.events();
    ASSERT_TRUE(events) << events.error().full();
    EXPECT_TRUE(events->empty());

    // A linked spool folder is not entered either, even to an untracked file.
    TempRepo plain;
    auto plain_store = Store::for_branch(plain.repo(), "main");
    write_file(elsewhere / "spool/main.jsonl", line_of(Event(reply("c", 6, "linked")), 2));
    fs::create_directories(plain.path() + "/.tavrine");
    // Here the link is the folder, and the file inside is a regular one, so looking at the file
    // alone would not reveal it.
    fs::create_symlink(elsewhere / "spool", plain.path() + "/.tavrine/spool");
    auto plain_events = plain_store.events();
    ASSERT_TRUE(plain_events);
    EXPECT_TRUE(plain_events->empty());
}

TEST(Store, ForTargetFindsTheBranchOfAThreeDotRange) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    repo.branch("feature");
    // This makes a remote-tracking branch without a remote. Its own name contains a slash, so the
    // case shows that just the remote's name is cut off: origin/topic/x gives topic/x.
    repo.git({"update-ref", "refs/remotes/origin/topic/x", "HEAD"});
    auto r = repo.repo();
    struct Case {
        const char* target;
        // An empty outer optional means the caller doesn't know the current branch and it is
        // looked up. An outer one holding an empty inner one means HEAD is known to be detached,
        // which wins even though main is checked out here.
        std::optional<std::optional<std::string>> known;
        const char* branch;
    };
    const Case cases[] = {
        {"main...feature", std::nullopt, "feature"},
        {"main...origin/topic/x", std::nullopt, "topic/x"},
        {"main...nowhere", std::nullopt, "main"},
        {"main...nowhere", std::optional<std::string>("given"), "given"},
        {"worktree", std::optional<std::string>(std::nullopt), "detached"},
        {"main..feature", std::nullopt, "main"},
    };
    for (auto& c : cases) {
        // The target is given once as text and once parsed, and both overloads must choose the
        // same branch. A range whose right side is no branch, or a two-dot range, falls back to
        // the current branch.
        EXPECT_EQ(Store::for_target(r, std::string_view(c.target), c.known).branch, c.branch) << c.target;
        auto parsed = Target::parse(c.target);
        ASSERT_TRUE(parsed) << c.target;
        EXPECT_EQ(Store::for_target(r, *parsed, c.known).branch, c.branch) << c.target;
    }

    repo.git({"checkout", "-q", "--detach"});
    // With no known branch passed, the state is read from the repository, so the detached HEAD
    // made just above is noticed.
    EXPECT_EQ(Store::for_target(r, Target(Target::Worktree{})).branch, "detached");
}

}  // namespace
}  // namespace tavrine
