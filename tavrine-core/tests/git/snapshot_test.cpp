#include "git/snapshot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "temp_repo.h"
#include "text/text.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TempRepo;
using Strings = std::vector<std::string>;

// The cases that need a git folder closed to the snapshot run it in a child of this test program as the
// user nobody. The child prints what it found as key=value lines and never reaches the tests.
const bool child_ran = [] {
    if (!std::getenv("TAVRINE_TEST_SNAPSHOT_CHILD")) return false;
    std::string git_dir = std::getenv("TAVRINE_TEST_GIT_DIR");
    std::optional<Repo> repo(std::in_place, std::getenv("TAVRINE_TEST_WORKDIR"), git_dir, git_dir);
    std::string report;
    auto say = [&](const std::string& key, const std::string& value) { report += key + "=" + value + "\n"; };
    auto tree = snapshot::snapshot_tree(*repo);
    if (!tree) {
        say("error", tree.error().full());
    } else {
        say("tree", *tree);
        say("again", snapshot::snapshot_tree(*repo).value_or("failed"));
        std::string scratch = repo->scratch->get() ? repo->scratch->get()->dir : "";
        say("scratch", scratch);
        say("alternates",
            repo->command({}).env_value("GIT_ALTERNATE_OBJECT_DIRECTORIES").value_or("(unset)"));
        say("readable", repo->output({"cat-file", "-e", *tree + "^{tree}"}) ? "yes" : "no");
        std::optional<Repo> copy = *repo;
        repo.reset();
        say("kept_by_copy", fs::exists(scratch) ? "yes" : "no");
        copy.reset();
        say("left_after_last", fs::exists(scratch) ? "yes" : "no");
    }
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
    ::_exit(0);
}();

std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

std::map<std::string, std::string> parse_report(const std::string& out) {
    std::map<std::string, std::string> report;
    for (auto line : text::split(out, '\n')) {
        auto eq = line.find('=');
        if (eq != std::string_view::npos)
            report[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    }
    return report;
}

Strings tree_paths(const TempRepo& repo, const std::string& tree) {
    Strings paths;
    std::string listed = repo.git({"ls-tree", "-r", "-z", "--name-only", tree});
    for (auto path : text::split(listed, '\0')) {
        if (!path.empty()) paths.emplace_back(path);
    }
    return paths;
}

std::string snapshot(const TempRepo& repo) {
    auto tree = snapshot::snapshot_tree(repo.repo());
    EXPECT_TRUE(tree) << tree.error().full();
    return tree.value_or("");
}

std::string blob_in(const TempRepo& repo, const std::string& tree, const std::string& path) {
    return repo.git({"cat-file", "blob", tree + ":" + path});
}

struct stat stat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

TEST(Snapshot, RepositoryWithoutCommitsOrIndex) {
    TempRepo repo;
    repo.write(".gitignore", "*.log\nbuild/\n");
    repo.write("a.txt", "a\n");
    repo.write("src/b.cpp", "b\n");
    repo.write("debug.log", "noise\n");
    repo.write("build/out.o", "obj\n");
    ASSERT_FALSE(fs::exists(repo.git_dir() + "/index"));

    std::string tree = snapshot(repo);
    EXPECT_EQ(tree_paths(repo, tree), (Strings{".gitignore", "a.txt", "src/b.cpp"}));
    EXPECT_FALSE(fs::exists(repo.git_dir() + "/index")) << "the real index is never written";
    EXPECT_TRUE(fs::exists(repo.git_dir() + "/" + SNAPSHOT_INDEX)) << "kept for the next snapshot";
    EXPECT_EQ(snapshot(repo), tree) << "nothing changed in between";
    EXPECT_FALSE(repo.git_raw({"rev-parse", "--verify", "-q", "HEAD"}).success()) << "no commit was made";
}

TEST(Snapshot, RecordsTheWorkTreeAndLeavesTheIndexAsItWas) {
    TempRepo repo;
    repo.commit_file("kept", "one\n", "first");
    repo.commit_file("gone", "two\n", "second");
    std::string head = repo.head();
    repo.write("kept", "staged\n");
    repo.git({"add", "kept"});
    repo.write("kept", "in the work tree\n");
    repo.remove("gone");
    repo.write("new", "untracked\n");
    std::string index_path = repo.git_dir() + "/index";
    std::string index_bytes = read_file(index_path);
    struct stat before = stat_of(index_path);

    std::string tree = snapshot(repo);
    EXPECT_EQ(tree_paths(repo, tree), (Strings{"kept", "new"}));
    EXPECT_EQ(blob_in(repo, tree, "kept"), "in the work tree\n");
    EXPECT_EQ(snapshot(repo), tree);

    struct stat after = stat_of(index_path);
    EXPECT_EQ(read_file(index_path), index_bytes);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(repo.head(), head);
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "kept\n");
}

TEST(Snapshot, StagingAfterASnapshotCopiesTheIndexAgain) {
    TempRepo repo;
    repo.commit_file("a", "a\n", "first");
    repo.write(".gitignore", "*.secret\n");
    repo.write("forced.secret", "tracked although ignored\n");
    EXPECT_EQ(tree_paths(repo, snapshot(repo)), (Strings{".gitignore", "a"}));

    // Only the real index knows that an ignored file is tracked now.
    repo.git({"add", "-f", "forced.secret"});
    EXPECT_EQ(tree_paths(repo, snapshot(repo)), (Strings{".gitignore", "a", "forced.secret"}));
}

TEST(Snapshot, AFileIgnoredAfterASnapshotLeavesTheNextOne) {
    struct Case {
        const char* name;
        std::function<void(const TempRepo&, const std::string& user_ignore)> ignore;
    };
    const Case cases[] = {
        {"the top .gitignore", [](auto& repo, auto&) { repo.write(".gitignore", "*.env\n"); }},
        {"a new .gitignore in a folder", [](auto& repo, auto&) { repo.write("app/.gitignore", "*.env\n"); }},
        {"the repository's exclude file",
         [](auto& repo, auto&) { testing::write_file(repo.git_dir() + "/info/exclude", "*.env\n"); }},
        {"the user's excludes file",
         [](auto&, auto& user_ignore) { testing::write_file(user_ignore, "*.env\n"); }},
    };
    for (auto& c : cases) {
        TempRepo repo;
        TempDir home;
        std::string user_ignore = home / "ignore";
        repo.git({"config", "core.excludesFile", user_ignore});
        repo.commit_file("app/main.c", "int main;\n", "first");
        repo.write("app/.env", "TOKEN=secret\n");
        EXPECT_EQ(tree_paths(repo, snapshot(repo)), (Strings{"app/.env", "app/main.c"})) << c.name;

        c.ignore(repo, user_ignore);
        auto paths = tree_paths(repo, snapshot(repo));
        EXPECT_EQ(std::count(paths.begin(), paths.end(), "app/.env"), 0) << c.name;
        EXPECT_EQ(std::count(paths.begin(), paths.end(), "app/main.c"), 1) << c.name;
    }
}

// Ignore files whose own modification time says nothing: one moved in with its old time, and one that
// un-ignored the file and is gone.
TEST(Snapshot, AFileIgnoredByAMovedOrRemovedIgnoreFileLeavesTheNextOne) {
    struct Case {
        const char* name;
        std::function<void(const TempRepo&)> prepare;
        std::function<void(const TempRepo&)> ignore;
    };
    const Case cases[] = {
        {"a .gitignore moved in with its old time",
         [](auto& repo) {
             std::string kept = repo.git_dir() + "/kept-ignore";
             testing::write_file(kept, "*.env\n");
             const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, kept.c_str(), old_times, 0), 0);
         },
         [](auto& repo) {
             ASSERT_EQ(
                 std::rename((repo.git_dir() + "/kept-ignore").c_str(), (repo / "app/.gitignore").c_str()),
                 0);
         }},
        {"the .gitignore that kept it removed",
         [](auto& repo) {
             testing::write_file(repo.git_dir() + "/info/exclude", "*.env\n");
             repo.write("app/.gitignore", "!.env\n");
         },
         [](auto& repo) { fs::remove(repo / "app/.gitignore"); }},
    };
    for (auto& c : cases) {
        TempRepo repo;
        repo.commit_file("app/main.c", "int main;\n", "first");
        repo.write("app/.env", "TOKEN=secret\n");
        c.prepare(repo);
        auto paths = tree_paths(repo, snapshot(repo));
        EXPECT_EQ(std::count(paths.begin(), paths.end(), "app/.env"), 1) << c.name;

        c.ignore(repo);
        paths = tree_paths(repo, snapshot(repo));
        EXPECT_EQ(std::count(paths.begin(), paths.end(), "app/.env"), 0) << c.name;
        EXPECT_EQ(std::count(paths.begin(), paths.end(), "app/main.c"), 1) << c.name;
    }
}

TEST(Snapshot, ConcurrentSnapshotsOfOneHandleAgree) {
    TempRepo repo;
    repo.commit_file("a", "a\n", "first");
    repo.write("a", "changed\n");
    repo.write("b", "new\n");
    std::string expected = snapshot(repo);
    repo.git({"add", "a"});  // the next snapshots all find the real index newer and copy it again

    auto handle = repo.repo();
    std::vector<Result<std::string>> trees(6, fail("not run"));
    std::vector<std::thread> threads;
    for (auto& tree : trees) threads.emplace_back([&] { tree = snapshot::snapshot_tree(handle); });
    for (auto& thread : threads) thread.join();
    for (auto& tree : trees) {
        ASSERT_TRUE(tree) << tree.error().full();
        EXPECT_EQ(*tree, expected);
    }
    EXPECT_FALSE(handle.scratch->get()) << "the repository could take every object";
}

// A repository and a temporary folder that the user nobody can read but not write, and a run of the
// snapshot there as nobody.
class Unprivileged : public ::testing::Test {
protected:
    void SetUp() override {
        nobody_ = ::getpwnam("nobody");
        ASSERT_TRUE(nobody_);
        ::chmod(repo_.path().c_str(), 0755);
        ::chmod(outside_.path().c_str(), 0755);
        repo_.commit_file("tracked", "one\n", "first");
        repo_.write("tracked", "changed\n");
        repo_.write("untracked", "new\n");
        tmp_ = outside_ / "tmp";
        fs::create_directory(tmp_);
        ASSERT_EQ(::chown(tmp_.c_str(), nobody_->pw_uid, nobody_->pw_gid), 0);
        inherited_ = outside_ / "inherited-objects";
        fs::create_directory(inherited_);
        testing::write_file(outside_ / "gitconfig", "[safe]\n\tdirectory = *\n");
    }

    std::map<std::string, std::string> run_child(const std::string& tmpdir) {
        ScopedEnv child("TAVRINE_TEST_SNAPSHOT_CHILD", "1");
        ScopedEnv workdir("TAVRINE_TEST_WORKDIR", repo_.path());
        ScopedEnv git_dir("TAVRINE_TEST_GIT_DIR", repo_.git_dir());
        ScopedEnv tmp("TMPDIR", tmpdir);
        ScopedEnv home("HOME", outside_.path());
        ScopedEnv global("GIT_CONFIG_GLOBAL", outside_ / "gitconfig");
        ScopedEnv alternates("GIT_ALTERNATE_OBJECT_DIRECTORIES", inherited_);
        auto out = testing::run_as_nobody({self_path()});
        EXPECT_TRUE(out.success()) << out.err;
        return parse_report(out.out);
    }

    TempRepo repo_;
    TempDir outside_;
    std::string tmp_;
    std::string inherited_;
    const passwd* nobody_ = nullptr;
};

TEST_F(Unprivileged, ClosedGitFolderGoesThroughATemporaryIndex) {
    ASSERT_EQ(std::system(("chmod -R a+rwX '" + repo_.git_dir() + "/objects'").c_str()), 0);
    auto index_bytes = read_file(repo_.git_dir() + "/index");

    auto report = run_child(tmp_);
    ASSERT_EQ(report["error"], "");
    EXPECT_EQ(report["scratch"], "") << "objects could go into the repository's own folder";
    EXPECT_EQ(report["alternates"], inherited_) << "nothing added to later commands";
    EXPECT_EQ(report["again"], report["tree"]);
    EXPECT_TRUE(repo_.git_raw({"cat-file", "-e", report["tree"] + "^{tree}"}).success());
    EXPECT_TRUE(entries(tmp_).empty()) << "the temporary index is removed";
    EXPECT_FALSE(fs::exists(repo_.git_dir() + "/" + SNAPSHOT_INDEX));
    EXPECT_EQ(read_file(repo_.git_dir() + "/index"), index_bytes);
    EXPECT_EQ(report["tree"], snapshot(repo_)) << "the same tree as the fast way";
}

TEST_F(Unprivileged, ClosedObjectFolderGoesToAScratchFolderCarriedAsAlternate) {
    auto report = run_child(tmp_);
    ASSERT_EQ(report["error"], "");
    std::string scratch = report["scratch"];
    ASSERT_FALSE(scratch.empty());
    EXPECT_EQ(fs::path(scratch).parent_path(), tmp_);
    EXPECT_TRUE(fs::path(scratch).filename().string().starts_with("tavrine-objects-"));
    EXPECT_EQ(report["alternates"], scratch + ":" + inherited_) << "first, then the inherited ones";
    EXPECT_EQ(report["readable"], "yes") << "later commands of the handle read the snapshot's objects";
    EXPECT_EQ(report["again"], report["tree"]);
    EXPECT_EQ(report["kept_by_copy"], "yes");
    EXPECT_EQ(report["left_after_last"], "no");
    EXPECT_TRUE(entries(tmp_).empty());
    EXPECT_FALSE(repo_.git_raw({"cat-file", "-e", report["tree"] + "^{tree}"}).success())
        << "nothing was written into the repository";
    EXPECT_EQ(report["tree"], snapshot(repo_));
}

TEST_F(Unprivileged, NoTemporaryFolderIsAnError) {
    auto report = run_child(outside_ / "missing");
    EXPECT_EQ(report["error"], "couldn't copy the index: No such file or directory");
}

}  // namespace
}  // namespace tavrine
