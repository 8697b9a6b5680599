/*
 * Checks that one git status run, held in a SharedStatusRead, can serve both the metadata and the
 * diff load without changing what either shows. Temporary repositories are put into awkward
 * states, then the untracked paths from the status are compared with git's own listing, and a load
 * using the read with a load that has none. Further tests count git runs while two threads share a
 * read, and cover statuses that are cut short or fail, where no untracked list may be given.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "git/paths.h"
#include "git/status.h"
#include "loading/meta.h"
#include "loading/scope_load.h"
#include "loading/status_read.h"
#include "model_test_support.h"

namespace tavrine::app {
namespace {

using tavrine::testing::TempRepo;
using Strings = std::vector<std::string>;

// One file of a loaded model, as far as the untracked listing decides it.
using Listed = std::tuple<int, std::string, int, bool, std::string>;

// Flattens a model into plain tuples so two loads can be compared by value. Each line gets a
// newline back, so files that split the same characters into different lines do not compare equal.
std::vector<Listed> listed(const model::DiffModel& model) {
    std::vector<Listed> out;
    for (const auto& file : model.shared->files) {
        std::string text;
        for (size_t i = 0; i < file->lines.size(); ++i) text += std::string(file->line_text(i)) + "\n";
        out.emplace_back(static_cast<int>(file->group.tag), file->path, static_cast<int>(file->status),
                         file->untracked, text);
    }
    return out;
}

// A null status is allowed and makes the load list untracked files itself. A failed load is
// recorded with EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
// value, and an empty model is returned.
model::DiffModel load(const TempRepo& repo, std::shared_ptr<SharedStatusRead> status) {
    model::LoadRequest request;
    request.status = std::move(status);
    auto loaded =
        model::load_diff_streaming(repo.repo(), Target(Target::Worktree{}), request, {}, nullptr, {});
    EXPECT_TRUE(loaded) << loaded.error().full();
    return loaded ? std::move(*loaded) : model::DiffModel{};
}

struct WorkTreeCase {
    const char* name;
    std::function<void(TempRepo&)> setup;
    Strings untracked;  // what git lists as untracked, in its order
};

// The untracked files taken from a whole status read are exactly those git's own listing gives, and a
// load that takes them from the read shows the very files of a load that asks git for them.
TEST(StatusRead, UntrackedFilesOfTheStatusAreWhatGitListsAndLoadTheSameDiff) {
    // The expected lists are compared as vectors, so order counts as well as content.
    const std::vector<WorkTreeCase> cases = {
        {"clean tree", [](TempRepo&) {}, {}},
        {"ignored files and folders",
         [](TempRepo& r) {
             r.write("build/out.o", "o\n");
             r.write("build/deep/more.o", "o\n");
             r.write("a.log", "l\n");
             r.write("src/b.log", "l\n");
             r.write("src/keep.c", "int keep;\n");
         },
         {"src/keep.c"}},
        {"nested untracked folders",
         [](TempRepo& r) {
             r.write("n/a/b/c/deep.txt", "deep\n");
             r.write("n/a/side.txt", "side\n");
             r.write("n/top.txt", "top\n");
         },
         {"n/a/b/c/deep.txt", "n/a/side.txt", "n/top.txt"}},
        {"odd names",
         [](TempRepo& r) {
             // Tabs, newlines, quotes and backslashes are what git may quote in its plain output,
             // so these names show that paths come back raw. The expected order is by byte: "#" is
             // 0x23, "-" is 0x2d, then the letters, and "ü" comes last because its UTF-8 form
             // starts with 0xc3.
             r.write("with space.txt", "s\n");
             r.write("ünïcødé.txt", "u\n");
             r.write("quote\"d.txt", "q\n");
             r.write("tab\tname.txt", "t\n");
             r.write("new\nline.txt", "n\n");
             r.write("-dash.txt", "d\n");
             r.write("back\\slash.txt", "b\n");
             r.write("#hash", "h\n");
         },
         {"#hash", "-dash.txt", "back\\slash.txt", "new\nline.txt", "quote\"d.txt", "tab\tname.txt",
          "with space.txt", "ünïcødé.txt"}},
        {"removed from the index, kept on disk",
         [](TempRepo& r) {
             // The path leaves the index but stays in HEAD and on disk, so it is both a staged
             // deletion and an untracked file.
             r.git({"rm", "-q", "--cached", "tracked.txt"});
         },
         {"tracked.txt"}},
        {"intent to add is not untracked",
         [](TempRepo& r) {
             r.write("intent.txt", "i\n");
             // With -N the path gets an index entry without its content, which is enough for git
             // to stop calling it untracked.
             r.git({"add", "-N", "intent.txt"});
             r.write("plain.txt", "p\n");
         },
         {"plain.txt"}},
        {"edited, staged and untracked side by side",
         [](TempRepo& r) {
             r.write("tracked.txt", "edited\n");
             r.write("staged.txt", "staged\n");
             r.git({"add", "staged.txt"});
             r.write("staged.txt", "staged, then edited\n");
             r.write("beside.txt", "new\n");
             r.remove("gone.txt");
         },
         {"beside.txt"}},
        {"renamed in the index with its old name back on disk",
         [](TempRepo& r) {
             // After the move the index knows only moved.txt, so the file written under the old
             // name is untracked even though HEAD has that path.
             r.git({"mv", "gone.txt", "moved.txt"});
             r.write("gone.txt", "back again\n");
         },
         {"gone.txt"}},
        {"a link and a nested repository",
         [](TempRepo& r) {
             // The link is listed as itself, not followed. Git does not descend into another
             // repository, so the inner one appears as a single folder with a trailing slash
             // instead of its file.
             r.symlink("link", "tracked.txt");
             r.write("inner/file.txt", "inner\n");
             r.git({"-C", "inner", "init", "-q"});
         },
         {"inner/", "link"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempRepo repo;
        // The ignore file is part of the base commit, so it never shows up in the expected lists.
        repo.write(".gitignore", "build/\n*.log\n");
        repo.write("tracked.txt", "tracked\n");
        repo.write("gone.txt", "gone\n");
        repo.commit("base");
        c.setup(repo);

        SharedStatusRead read(repo.repo(), false, 0);
        auto from_status = read.untracked_paths();
        // ASSERT is needed because the result is dereferenced next; a failure here ends the whole
        // test, not just this case.
        ASSERT_TRUE(from_status);
        EXPECT_EQ(*from_status, c.untracked);
        auto from_git = paths::untracked_paths(repo.repo(), {});
        ASSERT_TRUE(from_git) << from_git.error().full();
        EXPECT_EQ(*from_status, *from_git);

        // A fresh read, so the load has to obtain the status through it rather than find the one
        // already fetched above.
        auto shared = std::make_shared<SharedStatusRead>(repo.repo(), false, 0);
        EXPECT_EQ(listed(load(repo, shared)), listed(load(repo, nullptr)));

        // Read in parts, as a work tree of many files is, cut where its status is cut: the same status.
        auto stretches = status_stretches(repo.repo());
        // The number of parts is checked only with four or more hardware threads; the function may
        // also report 0 when the count is unknown. The comparison below holds for any number of
        // parts.
        if (std::thread::hardware_concurrency() >= 4) EXPECT_GE(stretches.size(), 2u);
        EXPECT_EQ(status::worktree_status_in_parts(repo.repo(), [&] { return stretches; }),
                  status::worktree_status(repo.repo()));
    }
    // Without a commit the names of HEAD's tree cannot be read: no cut.
    TempRepo unborn;
    unborn.write("a.txt", "a\n");
    EXPECT_TRUE(status_stretches(unborn.repo()).empty());
}

TEST(StatusRead, AnIncompleteStatusGivesNoUntrackedList) {
    WorktreeStatus past_limit;
    // One entry over the limit means the listing cannot be complete, so no list is returned, which
    // callers can tell apart from an empty one.
    past_limit.changed = MAX_STATUS_ENTRIES + 1;
    EXPECT_FALSE(untracked_of(past_limit));
    // The explicit length keeps the NUL separators, at which a plain C string would end. The three
    // records take 5, 5 and 6 bytes, 16 in all. The modified b is skipped, and c/ keeps its slash.
    WorktreeStatus listed = WorktreeStatus::parse(std::string("?? a\0 M b\0?? c/\0", 16));
    EXPECT_EQ(untracked_of(listed), (Strings{"a", "c/"}));
}

// Git runs once for the metadata and the diff load together, whichever of the two asks first; a load
// handed no read lists the untracked files itself.
TEST(StatusRead, OneStatusServesTheMetadataAndTheDiffLoad) {
    TempRepo repo;
    repo.write("a.txt", "a\n");
    repo.commit("base");
    repo.write("a.txt", "edited\n");
    repo.write("new.txt", "new\n");
    model::test::LoggingGit git;

    auto shared = std::make_shared<SharedStatusRead>(repo.repo(), false, 7);
    EXPECT_EQ(shared->generation(), 7u);
    model::DiffModel loaded;
    RepoMeta meta;
    {
        // The load and load_meta run at the same time on the same read. The jthread joins when the
        // block ends, so loaded is complete before it is examined; without the block the checks
        // below would race with the thread.
        std::jthread diff([&] { loaded = load(repo, shared); });
        MetaInput input{RepoMeta{}, repo.repo(), std::nullopt, false, false, std::nullopt, shared};
        meta = load_meta(input);
    }
    EXPECT_EQ(git.calls_of("status").size(), 1u);
    ASSERT_TRUE(meta.status->entries);
    // Two entries: the edited a.txt and the untracked new.txt.
    EXPECT_EQ(meta.status->entries->size(), 2u);
    EXPECT_EQ(meta.changed_count, 2u);
    ASSERT_TRUE(loaded.shared);
    EXPECT_EQ(model::test::paths_of(*loaded.shared), (Strings{"Unstaged:a.txt", "Unstaged:new.txt"}));

    (void)load(repo, nullptr);
    // The count covers the whole test, so the load without a read adds exactly one run to the
    // earlier one.
    EXPECT_EQ(git.calls_of("status").size(), 2u);
}

// A read whose git run failed gives every waiter the empty status, and the load then asks git itself.
TEST(StatusRead, AFailedReadLeavesTheListingToTheLoad) {
    TempRepo repo;
    repo.write("a.txt", "a\n");
    repo.commit("base");
    repo.write("new.txt", "new\n");
    auto shared = std::make_shared<SharedStatusRead>(repo.repo(), true, 0);
    {
        // The script makes git exit with 128 when an argument is "status". The block confines it
        // to the shared read, so the load afterwards meets a working git.
        model::test::LoggingGit git(
            "for a in \"$@\"; do [ \"$a\" = status ] && { echo 'fatal: no' >&2; exit 128; }; done\n");
        EXPECT_FALSE(shared->get().status->entries);
        EXPECT_FALSE(shared->untracked_paths());
    }
    // The read was already used while git failed and still holds that failure, so new.txt can only
    // come from the load's own listing.
    EXPECT_EQ(model::test::paths_of(*load(repo, shared).shared), (Strings{"Unstaged:new.txt"}));
}

}  // namespace
}  // namespace tavrine::app
