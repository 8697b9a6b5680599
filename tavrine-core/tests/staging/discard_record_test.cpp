#include "staging/discard_record.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "git/repo.h"
#include "process/program.h"
#include "staging/discard.h"
#include "staging/undo.h"
#include "temp_repo.h"

namespace tavrine::discard {
namespace {

using testing::TempRepo;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

using testing::exists;

// Every ".tavrine-put-back-*" file under `folder`.
Strings temporaries_under(const std::string& folder) {
    Strings found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->path().filename().string().starts_with(".tavrine-put-back-"))
            found.push_back(it->path().string());
    }
    return found;
}

// Runs `work` in a child process that is killed with SIGKILL the moment it reaches `step`.
void killed_at(Step step, const std::function<void()>& work) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        set_step_hook([&](Step at, std::string_view) {
            if (at != step) return;
            (void)!::write(ready[1], "x", 1);
            for (;;) ::pause();
        });
        work();
        ::_exit(3);  // it never got there
    }
    ::close(ready[1]);
    char byte = 0;
    ssize_t got = ::read(ready[0], &byte, 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, 1) << "the child ended before the step, status " << status;
    ASSERT_TRUE(WIFSIGNALED(status));
}

std::string hash_of(const TempRepo& repo, const std::string& content) {
    return testing::without_newlines(repo.git_raw({"hash-object", "--stdin"}, content).out);
}

// Tracked and untracked files with work in them; the discard is killed after the tracked files were
// restored, before the untracked ones are deleted.
struct Dirty {
    TempRepo repo;
    Strings paths{"a/tracked1", "a/tracked2", "b/untracked1", "b/untracked2"};
    Dirty() {
        repo.write(paths[0], "committed 1\n");
        repo.write(paths[1], "committed 2\n");
        repo.commit("base");
        for (const std::string& path : paths) repo.write(path, "work in " + path + "\n");
    }
};

TEST(DiscardRecord, KilledMidDiscardLeavesItsSavedFilesReachableAndUndoable) {
    Dirty dirty;
    const TempRepo& repo = dirty.repo;
    Repo r = repo.repo();
    killed_at(Step::Removing, [&] { (void)discard::discard_paths(r, dirty.paths); });

    // The tracked files were restored, the untracked ones not deleted yet.
    EXPECT_EQ(repo.read("a/tracked1"), "committed 1\n");
    EXPECT_EQ(repo.read("b/untracked1"), "work in b/untracked1\n");
    // Every saved file is reachable from a ref, under its own path, and survives garbage collection.
    std::string ref =
        testing::without_newlines(repo.git({"for-each-ref", "--format=%(refname)", "refs/tavrine/discard"}));
    ASSERT_TRUE(ref.starts_with("refs/tavrine/discard/")) << ref;
    repo.git({"gc", "-q", "--prune=now"});
    for (const std::string& path : dirty.paths) {
        std::string id = hash_of(repo, "work in " + path + "\n");
        EXPECT_TRUE(repo.git_raw({"cat-file", "-e", id}).success()) << path;
        EXPECT_EQ(repo.git({"show", ref + ":" + path}), "work in " + path + "\n") << path;
    }

    // The next start finds it; only what the discard had already changed is offered for undo.
    auto leftovers = discard::leftover_discards(r);
    ASSERT_TRUE(leftovers) << leftovers.error().full();
    ASSERT_EQ(leftovers->size(), 1u);
    const Leftover& leftover = (*leftovers)[0];
    EXPECT_EQ(leftover.ref, ref);
    ASSERT_EQ(leftover.undo.backups.size(), 2u);
    EXPECT_EQ(leftover.undo.backups[0].path, "a/tracked1");
    EXPECT_EQ(leftover.undo.backups[1].path, "a/tracked2");

    // A file changed since the crash is not written over.
    repo.write("a/tracked2", "edited after the crash\n");
    auto skipped = discard::undo_discard(r, leftover.undo);
    ASSERT_TRUE(skipped) << skipped.error().full();
    EXPECT_EQ(*skipped, Strings{"a/tracked2"});
    EXPECT_EQ(repo.read("a/tracked1"), "work in a/tracked1\n");
    EXPECT_EQ(repo.read("a/tracked2"), "edited after the crash\n");
    EXPECT_EQ(repo.read("b/untracked2"), "work in b/untracked2\n");

    ASSERT_TRUE(discard::forget_discard(r, leftover));
    EXPECT_EQ(repo.git({"for-each-ref", "refs/tavrine"}), "");
    auto none = discard::leftover_discards(r);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// A discard killed with SIGKILL while git restores its files leaves no git running on in the work tree,
// and is found afterwards as a discard cut short, to be undone.
TEST(DiscardRecord, KilledDiscardLeavesNoGitRunningAndIsOfferedForUndo) {
    Dirty dirty;
    testing::TempDir scripts;
    std::string pid_file = scripts / "restore.pid";
    // The git that restores files tells its id and takes its time; every other command is the real git's.
    testing::write_executable_file(scripts / "git",
                                   "#!/bin/sh\n[ \"$1\" = --exec-path ] && exit 1\ncase \" $* \" in\n"
                                   "*\" restore \"*|*\" checkout-index \"*) echo $$ > '" +
                                       pid_file + "'; exec sleep 60;;\nesac\nexec '" +
                                       program::DEFAULT_GIT->path + "' \"$@\"\n");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        program::set_program(scripts / "git");
        (void)discard_paths(dirty.repo.repo(), dirty.paths);
        ::_exit(3);
    }
    std::string told;
    for (int wait = 0; wait < 1000 && !told.ends_with('\n'); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        told = testing::read_file(pid_file);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(told.ends_with('\n')) << "git never started restoring, status " << status;
    pid_t restoring = std::stoi(told);
    EXPECT_FALSE(testing::process_still_running(restoring, std::chrono::seconds(5)))
        << "the killed discard's git runs on";
    ::kill(restoring, SIGKILL);

    auto leftovers = leftover_discards(dirty.repo.repo());
    ASSERT_TRUE(leftovers) << leftovers.error().full();
    ASSERT_EQ(leftovers->size(), 1u);
    // Nothing had changed yet, so nothing needs putting back; the saved files are on its ref all the same.
    const Leftover& leftover = leftovers->front();
    EXPECT_EQ(leftover.undo.backups, std::vector<Backup>{});
    for (const std::string& path : dirty.paths) {
        EXPECT_EQ(dirty.repo.read(path), "work in " + path + "\n");
        EXPECT_EQ(dirty.repo.git({"show", leftover.ref + ":" + path}), "work in " + path + "\n") << path;
    }
    EXPECT_TRUE(forget_discard(dirty.repo.repo(), leftover));
}

TEST(DiscardRecord, DiscardStillRunningIsNoLeftoverAndLeavesNoRecordOnceDone) {
    Dirty dirty;
    Repo r = dirty.repo.repo();
    std::optional<size_t> seen;
    set_step_hook([&](Step step, std::string_view) {
        if (step == Step::Removing && !seen)
            seen = discard::leftover_discards(r).value_or(std::vector<Leftover>(9)).size();
    });
    auto undo = discard::discard_paths(r, dirty.paths);
    set_step_hook(nullptr);
    ASSERT_TRUE(undo) << undo.error().full();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(dirty.repo.git({"for-each-ref", "refs/tavrine"}), "");
    EXPECT_TRUE(fs::is_empty(dirty.repo.git_dir() + "/tavrine/discard"));
}

TEST(DiscardRecord, ForgettingRefusesNamesOutsideTheRecords) {
    TempRepo repo;
    Repo r = repo.repo();
    repo.write("keep", "x\n");
    for (const char* name : {"../../keep", "", ".hidden"}) {
        Leftover leftover{name, std::string("refs/tavrine/discard/") + name, {}};
        EXPECT_FALSE(discard::forget_discard(r, leftover)) << name;
    }
    EXPECT_TRUE(exists(repo / "keep"));
}

// An undo killed while a file's new content waits to be renamed into place leaves that temporary in the
// git folder, never in the work tree, and the next run clears it away.
TEST(DiscardRecord, KilledMidUndoLeavesNoTemporaryInTheWorkTree) {
    Dirty dirty;
    const TempRepo& repo = dirty.repo;
    Repo r = repo.repo();
    auto undo = discard::discard_paths(r, dirty.paths);
    ASSERT_TRUE(undo) << undo.error().full();
    killed_at(Step::TemporaryWritten, [&] { (void)discard::undo_discard(r, *undo); });

    EXPECT_EQ(temporaries_under(repo.path() + "/a"), Strings{});
    EXPECT_EQ(temporaries_under(repo.path() + "/b"), Strings{});
    EXPECT_EQ(temporaries_under(repo.git_dir() + "/tavrine/put-back").size(), 1u);

    ASSERT_TRUE(discard::leftover_discards(r));
    EXPECT_EQ(temporaries_under(repo.git_dir()), Strings{});
    EXPECT_EQ(temporaries_under(repo.path()), Strings{});
    // The undo can simply run again.
    auto skipped = discard::undo_discard(r, *undo);
    ASSERT_TRUE(skipped) << skipped.error().full();
    for (const std::string& path : dirty.paths) EXPECT_EQ(repo.read(path), "work in " + path + "\n");
}

// A linked worktree on another file system than its git folder: the temporary cannot be renamed from the
// git folder, so it is made beside the file, and one left by a killed undo goes on the next put-back there.
TEST(DiscardRecord, WorktreeOnAnotherFileSystemPutsBackBesideAndClearsLeftovers) {
    TempRepo repo;
    repo.commit_file("base", "b\n", "base");
    struct stat shm {
    }, own{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(repo.path().c_str(), &own) != 0 || shm.st_dev == own.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system to put a worktree on";
    char templ[] = "/dev/shm/tavrine-worktree-XXXXXX";
    ASSERT_TRUE(::mkdtemp(templ));
    std::string tree = std::string(templ) + "/tree";
    repo.git({"worktree", "add", "-q", "--detach", tree});
    std::string name = fs::path(tree).filename().string();
    Repo r(tree, repo.git_dir() + "/worktrees/" + name, repo.git_dir());
    testing::write_file(tree + "/dir/new.txt", "untracked work\n");

    auto undo = discard::discard_paths(r, Strings{"dir/new.txt"});
    ASSERT_TRUE(undo) << undo.error().full();
    EXPECT_FALSE(exists(tree + "/dir/new.txt"));
    killed_at(Step::TemporaryWritten, [&] { (void)discard::undo_discard(r, *undo); });
    EXPECT_EQ(temporaries_under(tree + "/dir").size(), 1u);

    auto skipped = discard::undo_discard(r, *undo);
    ASSERT_TRUE(skipped) << skipped.error().full();
    EXPECT_EQ(testing::read_file(tree + "/dir/new.txt"), "untracked work\n");
    EXPECT_EQ(temporaries_under(tree), Strings{});
    repo.git({"worktree", "remove", "--force", tree});
    fs::remove_all(templ);
}

}  // namespace
}  // namespace tavrine::discard
