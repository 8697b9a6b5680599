#include "review/spool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "process/files.h"
#include "review/review.h"
#include "temp_repo.h"
#include "text/records.h"
#include "text/text.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;
using namespace review;
using files::os_code;
using testing::read_file;
using testing::TempDir;
using testing::TempRepo;
using testing::write_file;

TEST(WorktreeRoots, MainAndLinkedWorkTreesInPathOrderEachOnce) {
    TempRepo main;
    main.commit_file("a.txt", "a\n", "first");
    TempDir others;
    main.git({"worktree", "add", "-q", others / "w2", "-b", "w2"});
    main.git({"worktree", "add", "-q", others / "w1", "-b", "w1"});
    // A removed work tree's record still counts; one without a readable gitdir file does not.
    main.git({"worktree", "add", "-q", others / "gone", "-b", "gone"});
    fs::remove_all(others / "gone");
    fs::create_directories(main.git_dir() + "/worktrees/broken");
    // A gitdir file without a final newline gives the same root.
    auto w2_gitdir = main.git_dir() + "/worktrees/w2/gitdir";
    write_file(w2_gitdir, std::string(text::trim(read_file(w2_gitdir))));

    Repo from_linked(others / "w1", main.git_dir() + "/worktrees/w1", main.git_dir());
    std::vector<std::string> want = {main.path(), others / "gone", others / "w1", others / "w2"};
    std::sort(want.begin(), want.end(), [](auto& a, auto& b) { return fs::path(a) < fs::path(b); });
    EXPECT_EQ(worktree_roots(from_linked), want);
    EXPECT_EQ(worktree_roots(main.repo()), want);
}

TEST(WorktreeRoots, ACommonFolderNotNamedDotGitGivesNoMainRoot) {
    TempDir dir;
    write_file(dir / "repo.git/worktrees/x/gitdir", dir / "x/.git\n");
    Repo repo(dir / "x", dir / "repo.git/worktrees/x", dir / "repo.git");
    EXPECT_EQ(worktree_roots(repo), std::vector<std::string>{dir / "x"});
}

TEST(AppendToFile, CreatesFoldersAppendsAndNeverFollowsALink) {
    TempDir dir;
    ASSERT_TRUE(append_to_file(dir / "a/b/log.jsonl", "one\n"));
    ASSERT_TRUE(append_to_file(dir / "a/b/log.jsonl", "two\n"));
    EXPECT_EQ(read_file(dir / "a/b/log.jsonl"), "one\ntwo\n");

    write_file(dir / "target", "keep\n");
    fs::create_symlink(dir / "target", dir / "link.jsonl");
    auto linked = append_to_file(dir / "link.jsonl", "x\n");
    ASSERT_FALSE(linked);
    EXPECT_EQ(os_code(linked.error()), ELOOP);
    EXPECT_EQ(read_file(dir / "target"), "keep\n");
}

// While it lives, files may grow to `bytes` only, and the signal of a write past it is ignored, so
// the write comes back short or failed with EFBIG as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit saved_{};
    sighandler_t old_handler_;
};

TEST(AppendToFile, AWriteCutShortLeavesNoFragmentAndTheNextLineReads) {
    TempDir dir;
    std::string log = dir / "main.jsonl";
    std::string a = "{\"op\":\"a\"}\n", b = "{\"op\":\"b\",\"body\":\"a reply long enough to be cut\"}\n";
    write_file(log, a);
    {
        FileSizeLimit limit(a.size() + 10);
        auto cut = append_to_file(log, b);
        ASSERT_FALSE(cut);
        EXPECT_EQ(os_code(cut.error()), EFBIG);
    }
    EXPECT_EQ(read_file(log), a);
    ASSERT_TRUE(append_to_file(log, b));
    EXPECT_EQ(read_file(log), a + b);

    // A fragment no one could take back (another writer's, say) ends at the next line break, which the
    // next append supplies.
    write_file(log, a + b.substr(0, 10));
    ASSERT_TRUE(append_to_file(log, b));
    EXPECT_EQ(read_file(log), a + b.substr(0, 10) + "\n" + b);
}

TEST(AppendToFile, ConcurrentWritersLoseAndTearNoLine) {
    TempRepo repo;
    auto store = Store::for_branch(repo.repo(), "main");
    constexpr int WRITERS = 8, REPLIES = 500, OWN = 4000;
    std::vector<std::thread> writers;
    std::atomic<int> failed = 0;
    for (int w = 0; w < WRITERS; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < REPLIES; ++i) {
                ReplyEvent r{"c", 1, "agent " + std::to_string(w), "reply " + std::to_string(i),
                             Via{"agent", {}}};
                if (!append_to_file(store.main_log, LoggedEvent{Event(r), 1}.encode_line())) ++failed;
            }
        });
    }
    for (int i = 0; i < OWN; ++i) {
        if (!store.append(Event(ReplyEvent{"c", 1, "me", "own " + std::to_string(i), std::nullopt})))
            ++failed;
    }
    for (auto& t : writers) t.join();
    EXPECT_EQ(failed, 0);

    std::set<std::string_view> lines;
    std::string log = read_file(store.main_log);
    for (auto l : line_slices(log)) {
        if (l.empty()) continue;  // a writer that saw another's line half-stored starts on a fresh line
        EXPECT_TRUE(LoggedEvent::parse_line(l)) << l;
        EXPECT_TRUE(lines.insert(l).second) << l;
    }
    EXPECT_EQ(lines.size(), static_cast<size_t>(WRITERS * REPLIES + OWN));
    auto events = store.events();
    ASSERT_TRUE(events) << events.error().full();
    EXPECT_EQ(events->size(), static_cast<size_t>(WRITERS * REPLIES + OWN));
}

TEST(AppendToFile, AReplyThatDoesNotFitIsReportedAndTheNextOneReads) {
    TempRepo repo;
    auto store = Store::for_branch(repo.repo(), "main");
    ASSERT_TRUE(store.append(Event(ReplyEvent{"c", 1, "a", "first", std::nullopt})));
    auto size = fs::file_size(store.main_log);
    {
        FileSizeLimit limit(size + 20);
        auto cut =
            store.append(Event(ReplyEvent{"c", 2, "a", "second, which the disk cuts short", std::nullopt}));
        ASSERT_FALSE(cut);
        EXPECT_EQ(cut.error().message(), "writing " + store.main_log);
        EXPECT_EQ(os_code(*cut.error().cause()), EFBIG);
    }
    EXPECT_EQ(fs::file_size(store.main_log), size);
    ASSERT_TRUE(store.append(Event(ReplyEvent{"c", 3, "a", "third", std::nullopt})));
    auto events = store.events();
    ASSERT_TRUE(events) << events.error().full();
    ASSERT_EQ(events->size(), 2u);
    EXPECT_EQ(std::get<ReplyEvent>(events->back()).body, "third");
}

// Runs `work`, which must not block on the named pipe `fifo`; if it does, a writer and reader are
// opened on the pipe to free it and the test fails.
template <class F>
void without_hanging(const std::string& fifo, F work) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return done.get();
    int unblock = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ADD_FAILURE() << "blocked on the named pipe " << fifo;
    ::close(unblock);
    done.wait();
}

std::string line(std::string_view body, uint64_t ts_us);

TEST(ReviewFiles, ANamedPipeIsRefusedAtOnceNotWaitedOn) {
    TempRepo repo;
    auto store = Store::for_branch(repo.repo(), "main");
    fs::create_directories(fs::path(store.main_log).parent_path());
    ASSERT_EQ(::mkfifo(store.main_log.c_str(), 0666), 0);
    without_hanging(store.main_log, [&] {
        auto events = store.events();
        ASSERT_FALSE(events);
        EXPECT_EQ(events.error().full(), "reading " + store.main_log + ": not a regular file");
    });
    without_hanging(store.main_log, [&] {
        auto appended = store.append(Event(ReplyEvent{"c", 1, "a", "b", std::nullopt}));
        ASSERT_FALSE(appended);
        EXPECT_EQ(appended.error().full(), "writing " + store.main_log + ": not a regular file");
    });
    // A fold into a main log that is a pipe keeps the spool.
    write_file(store.spool, line("spooled", 1) + "\n");
    without_hanging(store.main_log, [&] { EXPECT_EQ(fold_spools(repo.repo()), 0u); });
    EXPECT_TRUE(fs::exists(store.spool));

    // A pipe as a spool is skipped.
    fs::remove(store.main_log);
    fs::remove(store.spool);
    ASSERT_EQ(::mkfifo(store.spool.c_str(), 0666), 0);
    without_hanging(store.spool, [&] {
        auto events = store.events();
        ASSERT_TRUE(events) << events.error().full();
        EXPECT_TRUE(events->empty());
        EXPECT_EQ(fold_spools(repo.repo()), 0u);
    });
}

TEST(EnsureLocalDir, WritesTheGitignoreOnlyWhereNoEntryExists) {
    TempDir dir;
    ASSERT_TRUE(ensure_local_dir(dir / "w/.tavrine/spool/main.jsonl"));
    EXPECT_TRUE(fs::is_directory(dir / "w/.tavrine/spool"));
    EXPECT_EQ(read_file(dir / "w/.tavrine/.gitignore"), "*\n");

    write_file(dir / "own/.tavrine/.gitignore", "mine\n");
    ASSERT_TRUE(ensure_local_dir(dir / "own/.tavrine/spool/main.jsonl"));
    EXPECT_EQ(read_file(dir / "own/.tavrine/.gitignore"), "mine\n");

    // A dangling link in its place is not followed: nothing is created where it points.
    fs::create_directories(dir / "dangling/.tavrine");
    fs::create_symlink(dir / "created-through-link", dir / "dangling/.tavrine/.gitignore");
    ASSERT_TRUE(ensure_local_dir(dir / "dangling/.tavrine/spool/main.jsonl"));
    EXPECT_FALSE(fs::exists(dir / "created-through-link"));

    ASSERT_TRUE(ensure_local_dir(dir / "plain/spool/main.jsonl"));
    EXPECT_TRUE(fs::is_directory(dir / "plain/spool"));
    EXPECT_FALSE(fs::exists(dir / "plain/.gitignore"));
}

TEST(EnsureLocalDir, RefusesLinkedFoldersBelowTheWorkTree) {
    TempDir dir, elsewhere;
    fs::create_directories(dir / "w");
    fs::create_symlink(elsewhere.path(), dir / "w/.tavrine");
    auto linked = ensure_local_dir(dir / "w/.tavrine/spool/main.jsonl");
    ASSERT_FALSE(linked);
    EXPECT_EQ(os_code(linked.error()), ELOOP);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(WriteReadme, CreatesTheReadmeOnceAndNeverThroughALink) {
    TempDir dir;
    write_readme(dir / "tavrine/reviews/main.jsonl");
    EXPECT_FALSE(fs::exists(dir / "tavrine/README.md"));  // the folder is the log writer's to create
    fs::create_directories(dir / "tavrine");
    write_readme(dir / "tavrine/reviews/main.jsonl");
    EXPECT_EQ(read_file(dir / "tavrine/README.md"), README_TEXT);

    fs::create_directories(dir / "linked");
    fs::create_symlink(dir / "outside.md", dir / "linked/README.md");
    write_readme(dir / "linked/reviews/main.jsonl");
    EXPECT_FALSE(fs::exists(dir / "outside.md"));
}

// A reply of the agent "a", as an agent spools it.
std::string line(std::string_view body, uint64_t ts_us) {
    ReplyEvent r;
    r.id = "c";
    r.ts = 1;
    r.author = "a";
    r.body = std::string(body);
    r.via = Via{"a", std::nullopt};
    auto out = LoggedEvent{Event(r), ts_us}.encode_line();
    out.pop_back();
    return out;
}

struct FoldFixture {
    TempRepo repo;
    std::string reviews = repo.git_dir() + "/tavrine/reviews";
    std::string spool_dir = repo.path() + "/.tavrine/spool";

    // A spool file last written a minute ago: no agent is still at it.
    void write_quiet(const std::string& name, const std::string& content) const {
        write_file(spool_dir + "/" + name, content);
        fs::last_write_time(spool_dir + "/" + name,
                            fs::file_time_type::clock::now() - std::chrono::minutes(1));
    }
    // The spools a fold has taken, as if it had renamed them a minute ago. Their names carry the time of
    // the rename.
    void age_folds() const {
        for (auto& entry : fs::directory_iterator(spool_dir)) {
            std::string name = entry.path().filename().string();
            if (!name.ends_with(".fold")) continue;
            std::string head = name.substr(0, name.size() - 5);
            head = head.substr(0, head.rfind('.'));
            fs::rename(entry.path(),
                       spool_dir + "/" + head + "." + std::to_string(now_us() - 60'000'000) + ".fold");
        }
    }
    // The one spool a fold has taken and still keeps.
    [[nodiscard]] std::vector<std::string> folds() const {
        std::vector<std::string> out;
        for (auto& entry : fs::directory_iterator(spool_dir)) {
            if (entry.path().filename().string().ends_with(".fold")) out.push_back(entry.path().string());
        }
        return out;
    }
};

TEST(FoldSpools, MovesNewLinesOnceCompletesTheLastLineAndRemovesTheSpool) {
    FoldFixture f;
    std::string a = line("a", 1), b = line("b", 2), c = line("c", 3);
    // Blank lines are dropped, a line repeated in the spool is taken twice, the last line lacks "\n".
    f.write_quiet("main.jsonl", a + "\n  \n" + b + "\n" + b + "\n" + c);
    EXPECT_EQ(fold_spools(f.repo.repo()), 4u);
    EXPECT_EQ(read_file(f.reviews + "/main.jsonl"), a + "\n" + b + "\n" + b + "\n" + c + "\n");
    EXPECT_EQ(read_file(f.repo.git_dir() + "/tavrine/README.md"), README_TEXT);
    EXPECT_FALSE(fs::exists(f.spool_dir + "/main.jsonl"));
    EXPECT_EQ(f.folds().size(), 1u);  // kept a while after the rename
    f.age_folds();
    EXPECT_EQ(fold_spools(f.repo.repo()), 0u);
    EXPECT_TRUE(fs::is_empty(f.spool_dir));

    EXPECT_EQ(fold_spools(f.repo.repo()), 0u);
    EXPECT_EQ(read_file(f.reviews + "/main.jsonl"), a + "\n" + b + "\n" + b + "\n" + c + "\n");
}

TEST(FoldSpools, LinesAlreadyInTheMainLogAreNotAppendedAgain) {
    FoldFixture f;
    std::string a = line("a", 1), b = line("b", 2);
    write_file(f.reviews + "/main.jsonl", a + "\n" + b + "\n");
    // "\r\n" is the same line; so is one with a trailing space, taken as the same agent's event.
    std::string c = line("c", 3);
    f.write_quiet("main.jsonl", a + "\r\n" + b + " \n" + c + "\n");
    EXPECT_EQ(fold_spools(f.repo.repo()), 1u);
    EXPECT_EQ(read_file(f.reviews + "/main.jsonl"), a + "\n" + b + "\n" + c + "\n");

    fs::remove(f.repo.git_dir() + "/tavrine/README.md");
    f.age_folds();
    f.write_quiet("main.jsonl", a + "\n");
    EXPECT_EQ(fold_spools(f.repo.repo()), 0u);
    EXPECT_FALSE(fs::exists(f.repo.git_dir() + "/tavrine/README.md"));  // nothing was appended
    f.age_folds();
    EXPECT_EQ(fold_spools(f.repo.repo()), 0u);
    EXPECT_TRUE(fs::is_empty(f.spool_dir));
}

TEST(FoldSpools, AMainLogLineThatIsNotUtf8DoesNotMakeEverySpoolLineNew) {
    FoldFixture f;
    std::string a = line("a", 1);
    write_file(f.reviews + "/main.jsonl", "\xFF\n" + a + "\n");
    write_file(f.spool_dir + "/main.jsonl", a + "\n");
    EXPECT_EQ(fold_spools(f.repo.repo()), 0u);
}

TEST(FoldSpools, OnlyUntrackedRegularJsonlFilesAreFolded) {
    FoldFixture f;
    std::string a = line("a", 1);
    TempDir elsewhere;
    write_file(elsewhere / "secret", "private key\n");
    fs::create_directories(f.spool_dir);
    fs::create_symlink(elsewhere / "secret", f.spool_dir + "/linked.jsonl");
    f.repo.commit_file(".tavrine/spool/tracked.jsonl", a + "\n", "carry a spool");
    write_file(f.spool_dir + "/notes.JSONL", a + "\n");
    write_file(f.spool_dir + "/.jsonl", a + "\n");

    EXPECT_EQ(fold_spools(f.repo.repo()), 0u);
    EXPECT_FALSE(fs::exists(f.reviews));
    for (auto name : {"linked.jsonl", "tracked.jsonl", "notes.JSONL", ".jsonl"}) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(f.spool_dir + "/" + name))) << name;
    }
}

TEST(FoldSpools, AFailedAppendStopsTheFoldAndKeepsTheSpool) {
    FoldFixture f;
    std::string a = line("a", 1);
    fs::create_directories(f.reviews + "/main.jsonl");  // a folder: the append fails
    write_file(f.spool_dir + "/main.jsonl", a + "\n");
    EXPECT_EQ(fold_spools(f.repo.repo()), 0u);
    EXPECT_EQ(read_file(f.spool_dir + "/main.jsonl"), a + "\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(f.spool_dir), fs::directory_iterator()), 1);
}

TEST(FoldSpools, AFoldedSpoolIsKeptUntilItsRenameIsTwoSecondsOldAndReadAgainAsItGoes) {
    FoldFixture f;
    std::string a = line("a", 1), b = line("b", 2), c = line("c", 3);
    // Last written long ago: an agent may still have opened it just now, so its age counts for nothing.
    f.write_quiet("main.jsonl", a + "\n");
    // An agent opens the spool just before the fold renames it, and writes only after the fold.
    int agent = ::open((f.spool_dir + "/main.jsonl").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(agent, 0);
    EXPECT_EQ(fold_spools(f.repo.repo()), 1u);
    EXPECT_FALSE(fs::exists(f.spool_dir + "/main.jsonl"));
    auto left = f.folds();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(fs::path(left[0]).filename().string().starts_with(".main.jsonl."));

    // The agent that opened the spool before the rename writes now, into the renamed file.
    auto late = [&](const std::string& text) {
        std::string bytes = text + "\n";
        ASSERT_EQ(::write(agent, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        fs::last_write_time(f.folds().at(0), fs::file_time_type::clock::now() - std::chrono::minutes(1));
    };
    late(b);
    EXPECT_EQ(fold_spools(f.repo.repo()), 1u);
    EXPECT_EQ(f.folds().size(), 1u);

    // Readers see the renamed file while it is kept.
    late(c);
    auto store = Store::for_branch(f.repo.repo(), "main");
    auto events = store.events();
    ASSERT_TRUE(events) << events.error().full();
    EXPECT_EQ(events->size(), 3u);

    f.age_folds();
    EXPECT_EQ(fold_spools(f.repo.repo()), 1u);
    EXPECT_EQ(read_file(f.reviews + "/main.jsonl"), a + "\n" + b + "\n" + c + "\n");
    EXPECT_TRUE(fs::is_empty(f.spool_dir));
    ::close(agent);
}

TEST(FoldSpools, FoldsWhatAnInterruptedFoldOfAProcessThatIsGoneLeft) {
    FoldFixture f;
    std::string a = line("a", 1), b = line("b", 2);
    // No process can have the largest id; process 1 runs.
    f.write_quiet(".main.jsonl.2147483647.0.fold", a + "\n");
    f.write_quiet(".main.jsonl.1.0.fold", b + "\n");
    EXPECT_EQ(fold_spools(f.repo.repo()), 1u);
    EXPECT_EQ(read_file(f.reviews + "/main.jsonl"), a + "\n");
    EXPECT_FALSE(fs::exists(f.spool_dir + "/.main.jsonl.2147483647.0.fold"));
    EXPECT_TRUE(fs::exists(f.spool_dir + "/.main.jsonl.1.0.fold"));
}

TEST(FoldSpools, LosesNoLineAppendedWhileFolding) {
    FoldFixture f;
    constexpr int LINES = 2000;
    std::string spool = f.spool_dir + "/main.jsonl";
    std::atomic<bool> done = false;
    std::atomic<int> failed = 0;
    // An agent appending line after line while the application folds.
    std::thread agent([&] {
        for (int i = 0; i < LINES; ++i) {
            if (!append_to_file(spool, line("n" + std::to_string(i), i) + "\n")) ++failed;
        }
        done = true;
    });
    uint64_t moved = 0;
    do {
        moved += fold_spools(f.repo.repo());
    } while (!done);
    agent.join();
    moved += fold_spools(f.repo.repo());

    EXPECT_EQ(failed, 0);
    EXPECT_EQ(moved, static_cast<uint64_t>(LINES));
    std::string main = read_file(f.reviews + "/main.jsonl");
    auto lines = line_slices(main);
    EXPECT_EQ(lines.size(), static_cast<size_t>(LINES));
    std::set<std::string_view> distinct(lines.begin(), lines.end());
    EXPECT_EQ(distinct.size(), lines.size());
}

TEST(HumanAuthor, UserNameElseYouCachedPerGitFolder) {
    TempRepo named;
    named.git({"config", "user.name", "  Ann Example  "});
    EXPECT_EQ(human_author(named.repo()), "Ann Example");
    named.git({"config", "user.name", "Someone Else"});
    EXPECT_EQ(human_author(named.repo()), "Ann Example");

    TempRepo blank;
    blank.git({"config", "user.name", "  "});
    EXPECT_EQ(human_author(blank.repo()), "you");
    TempRepo unset;
    unset.git({"config", "--unset", "user.name"});
    EXPECT_EQ(human_author(unset.repo()), "you");
}

}  // namespace
}  // namespace tavrine
