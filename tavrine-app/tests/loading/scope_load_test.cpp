#include <gtest/gtest.h>

#include <algorithm>

#include "loading/scope_load.h"
#include "model/file_tree.h"
#include "model_test_support.h"

namespace tavrine::app::model {
namespace {

using tavrine::testing::TempRepo;
using test::find_file;
using test::LoggingGit;
using test::paths_of;

const std::vector<std::string> FIXED = {"diff",
                                        "--no-color",
                                        "--no-ext-diff",
                                        "--src-prefix=a/",
                                        "--dst-prefix=b/",
                                        "--find-renames",
                                        "--full-index",
                                        "--submodule=short",
                                        "-U3"};

std::vector<std::string> argv(std::vector<std::string> tail) {
    std::vector<std::string> out = FIXED;
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

std::string numbered(int count, const std::string& word = "line") {
    std::string out;
    for (int i = 1; i <= count; ++i) out += word + " " + std::to_string(i) + "\n";
    return out;
}

DiffModel load_ok(const Repo& repo, const Target& target, const LoadOptions& options = {}) {
    auto loaded = load_diff(repo, target, {}, options);
    EXPECT_TRUE(loaded) << loaded.error().full();
    return loaded ? std::move(*loaded) : DiffModel{};
}

// What a load sums while its files come in, against the same worked out from the files it gives.
// From the current commit, which holds both.txt and c.txt: "other" renames both.txt to x.txt and changes
// c.txt, `ours` (the branch checked out) renames it to y.txt and changes c.txt its own way, and `ours`
// merging "other" stops on both conflicts.
void stop_in_a_conflicted_merge(const TempRepo& repo, const std::string& ours) {
    repo.branch("other");
    repo.checkout("other");
    repo.git({"mv", "both.txt", "x.txt"});
    repo.write("c.txt", "other\n");
    repo.commit("other side");
    repo.checkout(ours);
    repo.git({"mv", "both.txt", "y.txt"});
    repo.write("c.txt", ours + "\n");
    repo.commit(ours + "'s own");
    ASSERT_FALSE(repo.merge("other"));
}

void expect_sums_of_files(const DiffModel& model) {
    uint64_t lines = 0;
    for (const auto& f : model.shared->files) lines += f->lines.size();
    EXPECT_EQ(model.shared->total_lines, lines);
    EXPECT_EQ(model.fingerprint, fingerprint(model.shared->files));
}

TEST(ScopeLoad, UncommittedScopeSplitsConflictedStagedAndUnstagedGroups) {
    TempRepo repo;
    repo.write("both.txt", "shared\n");
    repo.write("c.txt", "base\n");
    repo.write("s.txt", "s\n");
    repo.write("u.txt", "u\n");
    repo.commit("base");
    stop_in_a_conflicted_merge(repo, "main");
    if (HasFatalFailure()) return;
    repo.write("s.txt", "s2\n");
    repo.git({"add", "s.txt"});
    repo.write("u.txt", "u2\n");
    repo.symlink("link", "some/target");
    repo.git({"init", "-q", "nested"});
    tavrine::testing::run_program({"git", "-C", repo / "nested", "commit", "-q", "--allow-empty", "-m", "n"});

    std::string head = repo.head();
    LoggingGit git;
    DiffModel model = load_ok(repo.repo(), Target(Target::Worktree{}));
    const DiffShared& shared = *model.shared;
    EXPECT_TRUE(shared.grouped);
    EXPECT_EQ(shared.has_conflicts, true);
    EXPECT_EQ(paths_of(shared), (std::vector<std::string>{"None:both.txt", "None:c.txt", "None:x.txt",
                                                          "None:y.txt", "Staged:s.txt", "Unstaged:link",
                                                          "Unstaged:nested", "Unstaged:u.txt"}));
    expect_sums_of_files(model);

    auto diffs = git.calls_of("diff");
    ASSERT_EQ(diffs.size(), 3u);
    EXPECT_EQ(diffs[0], argv({head, "--", ":(literal)both.txt", ":(literal)c.txt", ":(literal)x.txt",
                              ":(literal)y.txt"}));
    EXPECT_EQ(diffs[1], argv({"--cached", head, "--"}));
    EXPECT_EQ(diffs[2], argv({"--"}));
    // Only the unstaged group lists untracked files: the conflicted one comes from git's unmerged entries.
    EXPECT_EQ(git.calls_of("status").size(), 1u);

    const FileModel* both = find_file(shared, "both.txt");
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->lines.empty());
    EXPECT_TRUE(both->hunks.empty());

    const FileModel* link = find_file(shared, "link");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->status, FileStatus::Added);
    EXPECT_TRUE(link->untracked);
    EXPECT_EQ(link->new_mode(), "120000");
    ASSERT_EQ(link->lines.size(), 1u);
    EXPECT_EQ(link->line_text(0), "some/target");
    EXPECT_EQ(link->lines[0].no_newline, 1);
    EXPECT_EQ(link->special(), (FileSpecial{SymlinkFile{std::nullopt, "some/target"}}));

    const FileModel* nested = find_file(shared, "nested");
    ASSERT_TRUE(nested);
    EXPECT_EQ(std::string(nested->text), "Nested git repository (not a submodule)");

    EXPECT_EQ(find_file(shared, "s.txt")->key, std::string("\0staged\0s.txt", 13));
    EXPECT_EQ(shared.total_lines, [&] {
        uint64_t sum = 0;
        for (auto& f : shared.files) sum += f->lines.size();
        return sum;
    }());
}

// A branch against its base with the work tree, in the middle of a merge: the conflicted paths, read
// beside git's diff, still mark the model and give the paths git did not list a file of their own.
TEST(ScopeLoad, ABranchScopeInAMergeKnowsItsConflicts) {
    TempRepo repo;
    repo.write("both.txt", "shared\n");
    repo.write("c.txt", "base\n");
    repo.commit("base");
    repo.branch("side");
    repo.checkout("side");
    stop_in_a_conflicted_merge(repo, "side");
    if (HasFatalFailure()) return;
    DiffModel model = load_ok(repo.repo(), Target(Target::Branch{false, "main"}));
    const DiffShared& shared = *model.shared;
    EXPECT_FALSE(shared.grouped);
    EXPECT_EQ(shared.has_conflicts, true);
    // both.txt, renamed apart on the two sides, is conflicted without a diff of its own.
    EXPECT_TRUE(find_file(shared, "both.txt"));
    EXPECT_TRUE(find_file(shared, "c.txt"));
    expect_sums_of_files(model);
}

TEST(ScopeLoad, FailingTextConversionIsRetriedWithoutItAndNoFileComesTwice) {
    TempRepo repo;
    repo.write(".gitattributes", "*.txt diff=broken\n");
    repo.write("a.md", "a\n");
    repo.write("b.txt", "b\n");
    repo.commit("base");
    repo.git({"config", "diff.broken.textconv", "false"});
    repo.write("a.md", "a2\n");
    repo.write("b.txt", "b2\n");

    LoggingGit git;
    DiffModel model = load_ok(repo.repo(), Target(Target::Unstaged{}));
    EXPECT_EQ(paths_of(*model.shared), (std::vector<std::string>{"None:a.md", "None:b.txt"}));
    auto diffs = git.calls_of("diff");
    ASSERT_EQ(diffs.size(), 2u);
    EXPECT_EQ(diffs[1][1], "--no-textconv");
}

TEST(ScopeLoad, BothAttemptsFailingGiveTheRetryErrorCausedByTheFirst) {
    TempRepo repo;
    repo.write("a.txt", "a\n");
    repo.commit("base");
    repo.write("a.txt", "b\n");
    LoggingGit git(
        "for a in \"$@\"; do [ \"$a\" = diff ] && { echo \"fatal: attempt $#\" >&2; exit 128; }; done\n");
    auto loaded = load_diff(repo.repo(), Target(Target::Unstaged{}), {}, {});
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message().starts_with("Retry without text conversion also failed: "))
        << loaded.error().full();
    ASSERT_TRUE(loaded.error().cause());
    EXPECT_NE(loaded.error().message(), loaded.error().cause()->full());
    EXPECT_NE(loaded.error().message().find("fatal"), std::string::npos);
}

class Reload : public ::testing::Test {
protected:
    void SetUp() override {
        repo.write("a.txt", numbered(5));
        repo.write("b.txt", numbered(5));
        repo.write("sub/c.txt", numbered(5));
        repo.commit("base");
        repo.write("a.txt", numbered(6));
        repo.write("b.txt", numbered(6));
        first = stream({});
    }
    DiffModel stream(const LoadRequest& request, const DiffShared* current = nullptr) {
        auto loaded = load_diff_streaming(repo.repo(), Target(Target::Worktree{}), request, {}, current, {});
        EXPECT_TRUE(loaded) << loaded.error().full();
        return loaded ? std::move(*loaded) : DiffModel{};
    }
    LoadRequest changed(std::vector<std::string> paths) {
        LoadRequest request;
        request.changed_paths = std::move(paths);
        return request;
    }
    TempRepo repo;
    DiffModel first;
};

TEST_F(Reload, AnUnchangedReloadSharesEveryModel) {
    DiffModel again = stream({}, first.shared.get());
    ASSERT_EQ(again.shared->files.size(), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(again.shared->files[i], first.shared->files[i]);
    EXPECT_EQ(again.fingerprint, first.fingerprint);
}

TEST_F(Reload, EditingOneFileRebuildsOnlyItsModel) {
    repo.write("b.txt", numbered(7));
    DiffModel again = stream({}, first.shared.get());
    EXPECT_EQ(again.shared->files[0], first.shared->files[0]);
    EXPECT_NE(again.shared->files[1], first.shared->files[1]);
    EXPECT_NE(again.fingerprint, first.fingerprint);
}

TEST_F(Reload, AChangedPathIsDiffedAloneWithOnePathspec) {
    repo.write("b.txt", numbered(7));
    LoggingGit git;
    DiffModel again = stream(changed({"b.txt"}), first.shared.get());
    auto diffs = git.calls_of("diff");
    ASSERT_EQ(diffs.size(), 1u);
    EXPECT_EQ(diffs[0], argv({"--", ":(literal)b.txt"}));
    EXPECT_EQ(again.shared->files[0], first.shared->files[0]);
    EXPECT_EQ(find_file(*again.shared, "b.txt")->added, 2u);
    EXPECT_EQ(again.shared->has_conflicts, false);
}

TEST_F(Reload, RiskyChangesRunTheFullLoad) {
    repo.write("new.txt", "n\n");
    struct Case {
        const char* name;
        std::vector<std::string> paths;
    } cases[] = {{"attributes", {".gitattributes"}},
                 {"attributes in a folder", {"sub/.gitattributes"}},
                 {"now untracked", {"new.txt"}},
                 {"empty list", {}}};
    for (const auto& c : cases) {
        LoggingGit git;
        DiffModel again = stream(changed(c.paths), first.shared.get());
        size_t whole_tree = 0;
        for (auto& call : git.calls_of("diff")) whole_tree += call.back() == "--";
        EXPECT_EQ(whole_tree, 2u) << c.name;
        EXPECT_TRUE(find_file(*again.shared, "new.txt")) << c.name;
    }
}

// The line count and fingerprint a load gives are those of its files in list order, whichever way they
// came: streamed in git's order (which the list's differs from here), given their sizes in a copy of the
// model the early snapshot holds, turned whole after the stream, or reloaded a few paths at a time on
// top of the model shown, staged and untracked files beside.
TEST(ScopeLoad, TheLineCountAndFingerprintAreThoseOfTheFilesOnEveryRoad) {
    TempRepo repo;
    repo.write("m.txt", numbered(40));
    repo.write("gone.txt", numbered(3));
    repo.write("old name.txt", numbered(12));
    repo.write("bin.dat", std::string("\0\1\2", 3));
    repo.write("tail.txt", "a\nb\n");
    repo.write("x.sh", "echo\n");
    repo.commit("base");
    repo.write("m.txt", numbered(40) + "more\n");
    repo.remove("gone.txt");
    repo.remove("old name.txt");
    repo.write("new name.txt", numbered(12));
    repo.write("bin.dat", std::string("\0\3", 2));
    repo.write("tail.txt", "a\nb");
    repo.write_executable("x.sh", "echo\n");
    repo.write("empty.txt", "");
    for (const char* path : {"f10.txt", "f9.txt", "B.txt", "d/in.txt"}) repo.write(path, numbered(2, path));
    repo.write("c big.txt", numbered(400));
    std::string head = repo.commit("every kind");
    Target commit(Target::Commit{head});

    auto streamed = load_diff_streaming(repo.repo(), commit, {}, {}, nullptr, {});
    ASSERT_TRUE(streamed) << streamed.error().full();
    EXPECT_EQ(paths_of(*streamed->shared),
              (std::vector<std::string>{"None:B.txt", "None:bin.dat", "None:c big.txt", "None:d/in.txt",
                                        "None:empty.txt", "None:f9.txt", "None:f10.txt", "None:gone.txt",
                                        "None:m.txt", "None:new name.txt", "None:tail.txt", "None:x.sh"}));
    EXPECT_GT(streamed->shared->total_lines, 0u);
    expect_sums_of_files(*streamed);

    // Past 400 lines, in git's order after the binary file, the snapshot goes out holding that file's
    // model: its sizes then go into a copy.
    std::vector<DiffModel> sent;
    auto held = load_diff_streaming(repo.repo(), commit, {}, {}, nullptr,
                                    [&](DiffModel m) { sent.push_back(std::move(m)); });
    ASSERT_TRUE(held) << held.error().full();
    ASSERT_EQ(sent.size(), 1u);
    const FileModel* early = find_file(*sent[0].shared, "bin.dat");
    const FileModel* filled = find_file(*held->shared, "bin.dat");
    ASSERT_TRUE(early && filled);
    EXPECT_NE(filled, early);
    EXPECT_FALSE(early->new_size());
    EXPECT_EQ(filled->new_size(), 2u);
    expect_sums_of_files(*held);

    LoadOptions whole;
    whole.whole_file_keys = {"m.txt"};
    auto widened = load_diff_streaming(repo.repo(), commit, {}, whole, nullptr, {});
    ASSERT_TRUE(widened) << widened.error().full();
    ASSERT_TRUE(find_file(*widened->shared, "m.txt")->whole);
    EXPECT_GT(widened->shared->total_lines, streamed->shared->total_lines);
    EXPECT_NE(widened->fingerprint, streamed->fingerprint);
    expect_sums_of_files(*widened);

    repo.write("m.txt", numbered(45));
    repo.write("tail.txt", "a\n");
    repo.git({"add", "tail.txt"});
    repo.write("untracked.txt", numbered(5));
    Target worktree(Target::Worktree{});
    auto shown = load_diff_streaming(repo.repo(), worktree, {}, {}, nullptr, {});
    ASSERT_TRUE(shown) << shown.error().full();
    expect_sums_of_files(*shown);
    repo.write("m.txt", numbered(60));
    LoadRequest request;
    request.resolved = shown->resolved;
    request.changed_paths = std::vector<std::string>{"m.txt"};
    LoggingGit git;
    auto partial = load_diff_streaming(repo.repo(), worktree, request, {}, shown->shared.get(), {});
    ASSERT_TRUE(partial) << partial.error().full();
    ASSERT_EQ(git.calls_of("diff").size(), 1u);  // the changed path alone
    EXPECT_EQ(find_file(*partial->shared, "m.txt")->added, 20u);
    EXPECT_NE(partial->fingerprint, shown->fingerprint);
    expect_sums_of_files(*partial);
}

TEST(ScopeLoad, EarlySnapshotGoesOutOnceAtFourHundredLines) {
    auto run = [](int lines_of_a) {
        TempRepo repo;
        repo.write("B.txt", numbered(300));
        repo.write("a.txt", numbered(lines_of_a));
        repo.write("c.txt", numbered(10));
        repo.commit("files");
        std::vector<DiffModel> sent;
        LoadRequest request;
        auto loaded = load_diff_streaming(repo.repo(), Target(Target::Commit{repo.head()}), request, {},
                                          nullptr, [&](DiffModel m) { sent.push_back(std::move(m)); });
        EXPECT_TRUE(loaded);
        return std::make_pair(std::move(sent), std::move(*loaded));
    };
    {
        TempRepo repo;
        repo.write("B.txt", numbered(300));
        repo.write("a.txt", numbered(99));
        repo.commit("files");
        std::vector<DiffModel> sent;
        auto loaded = load_diff_streaming(repo.repo(), Target(Target::Commit{repo.head()}), {}, {}, nullptr,
                                          [&](DiffModel m) { sent.push_back(std::move(m)); });
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->shared->total_lines, 399u);
        EXPECT_TRUE(sent.empty());
    }
    auto [sent, complete] = run(100);
    ASSERT_EQ(sent.size(), 1u);
    // git gives B.txt, then a.txt, which crosses the threshold; the snapshot is in tree order.
    EXPECT_EQ(paths_of(*sent[0].shared), (std::vector<std::string>{"None:a.txt", "None:B.txt"}));
    EXPECT_EQ(sent[0].shared->total_lines, 400u);
    EXPECT_TRUE(sent[0].comments.empty());
    EXPECT_FALSE(sent[0].shared->has_conflicts);
    EXPECT_EQ(paths_of(*complete.shared),
              (std::vector<std::string>{"None:a.txt", "None:B.txt", "None:c.txt"}));
    EXPECT_EQ(sent[0].shared->files[0], complete.shared->files[0]);
}

// A first file too large to wait for goes out early with what was read of it: the snapshot holds the
// small file before it whole and the first 4,096 lines of the large one, a part no later load takes for
// the whole file; the complete model has every line.
TEST(ScopeLoad, SnapshotHoldsTheFirstPartOfAFileStillBeingRead) {
    TempRepo repo;
    repo.write("a.txt", numbered(3));
    repo.write("b.txt", numbered(5000));
    repo.write("c.txt", numbered(2));
    repo.commit("files");
    std::vector<DiffModel> sent;
    auto loaded = load_diff_streaming(repo.repo(), Target(Target::Commit{repo.head()}), {}, {}, nullptr,
                                      [&](DiffModel m) { sent.push_back(std::move(m)); });
    ASSERT_TRUE(loaded) << loaded.error().full();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(paths_of(*sent[0].shared), (std::vector<std::string>{"None:a.txt", "None:b.txt"}));
    EXPECT_EQ(sent[0].shared->total_lines, 3u + 4096u);
    const FileModel* part = find_file(*sent[0].shared, "b.txt");
    const FileModel* whole = find_file(*loaded->shared, "b.txt");
    ASSERT_TRUE(part && whole);
    ASSERT_EQ(part->lines.size(), 4096u);
    EXPECT_EQ(part->line_text(4095), "line 4096");
    EXPECT_FALSE(part->lines_below);  // the file goes on
    ASSERT_EQ(part->hunks.size(), 1u);
    EXPECT_EQ(part->hunks[0].end_line, 4096u);
    EXPECT_EQ(whole->lines.size(), 5000u);
    EXPECT_EQ(whole->lines_below, 0u);
    EXPECT_NE(part->content_key, whole->content_key);
    EXPECT_EQ(find_file(*sent[0].shared, "a.txt"), find_file(*loaded->shared, "a.txt"));
    expect_sums_of_files(*loaded);

    // The shown part is not taken for the file by the next load.
    auto again = load_diff_streaming(repo.repo(), Target(Target::Commit{repo.head()}), {}, {},
                                     sent[0].shared.get(), {});
    ASSERT_TRUE(again) << again.error().full();
    EXPECT_EQ(find_file(*again->shared, "b.txt")->lines.size(), 5000u);

    // The one-shot load sends nothing and builds no part.
    auto one_shot = load_ok(repo.repo(), Target(Target::Commit{repo.head()}));
    EXPECT_EQ(find_file(*one_shot.shared, "b.txt")->lines.size(), 5000u);
}

// A file large enough to have its key worked out beside its build keys as a reload works it out before
// building: the reload takes the model over, and an edit of the file is still told apart.
TEST(ScopeLoad, ALargeFileKeyedBesideItsBuildIsTakenOverByTheReload) {
    TempRepo repo;
    repo.write("big.txt", numbered(70000));
    repo.write("small.txt", numbered(3));
    repo.commit("base");
    repo.write("big.txt", numbered(70001, "row"));
    repo.write("small.txt", numbered(4));
    auto stream = [&](const DiffShared* current) {
        auto loaded = load_diff_streaming(repo.repo(), Target(Target::Worktree{}), {}, {}, current, {});
        EXPECT_TRUE(loaded) << loaded.error().full();
        return loaded ? std::move(*loaded) : DiffModel{};
    };
    DiffModel first = stream(nullptr);
    const FileModel* big = find_file(*first.shared, "big.txt");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->lines.size(), 140001u);
    EXPECT_NE(big->content_key, 0u);

    DiffModel again = stream(first.shared.get());
    EXPECT_EQ(find_file(*again.shared, "big.txt"), big);
    EXPECT_EQ(again.fingerprint, first.fingerprint);

    repo.write("big.txt", numbered(70002, "row"));
    DiffModel edited = stream(again.shared.get());
    EXPECT_NE(find_file(*edited.shared, "big.txt"), big);
    EXPECT_EQ(find_file(*edited.shared, "small.txt"), find_file(*first.shared, "small.txt"));
    EXPECT_NE(edited.fingerprint, first.fingerprint);
}

// Files are built beside the parsing of git's output, a few waiting at a time: hundreds of them, more than
// ever wait, each come out whole with its own lines, in the list's order, and the early snapshot holds
// files the complete model holds too.
TEST(ScopeLoad, ManyFilesBuiltBesideTheParsingComeOutWholeAndInOrder) {
    TempRepo repo;
    constexpr int FILES = 500;
    auto path = [](int k) { return "d" + std::to_string(k % 7) + "/f" + std::to_string(k) + ".txt"; };
    for (int k = 0; k < FILES; ++k) repo.write(path(k), numbered(3 + k % 5, "old" + std::to_string(k)));
    repo.commit("base");
    for (int k = 0; k < FILES; ++k) repo.write(path(k), numbered(3 + k % 5, "new" + std::to_string(k)));
    repo.commit("change");
    std::vector<DiffModel> sent;
    auto loaded = load_diff_streaming(repo.repo(), Target(Target::Commit{repo.head()}), {}, {}, nullptr,
                                      [&](DiffModel m) { sent.push_back(std::move(m)); });
    ASSERT_TRUE(loaded) << loaded.error().full();
    const auto& files = loaded->shared->files;
    ASSERT_EQ(files.size(), size_t{FILES});
    std::vector<FileHandle> in_order = files;
    sort_files(in_order.begin(), in_order.end());
    EXPECT_EQ(in_order, files);
    for (const FileHandle& file : files) {
        int k = std::stoi(file->path.substr(file->path.find("/f") + 2));
        ASSERT_EQ(file->path, path(k));
        const size_t lines = 3 + k % 5;
        ASSERT_EQ(file->lines.size(), 2 * lines) << file->path;
        EXPECT_EQ(file->removed, lines);
        EXPECT_EQ(file->line_text(0), "old" + std::to_string(k) + " 1") << file->path;
        EXPECT_EQ(file->line_text(lines), "new" + std::to_string(k) + " 1") << file->path;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_GE(sent[0].shared->total_lines, 400u);
    for (const FileHandle& early : sent[0].shared->files)
        EXPECT_NE(std::find(files.begin(), files.end(), early), files.end()) << early->path;
}

TEST(ScopeLoad, ABinaryFileSentEarlyStillGetsItsSizesInTheCompleteModel) {
    TempRepo repo;
    repo.write("a.png", std::string("\x89PNG\0old", 8));
    repo.write("b.txt", numbered(10));
    repo.commit("base");
    repo.write("a.png", std::string("\x89PNG\0longer", 11));
    repo.write("b.txt", numbered(400, "edited"));
    std::vector<DiffModel> sent;
    auto loaded = load_diff_streaming(repo.repo(), Target(Target::Unstaged{}), {}, {}, nullptr,
                                      [&](DiffModel m) { sent.push_back(std::move(m)); });
    ASSERT_TRUE(loaded) << loaded.error().full();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(find_file(*sent[0].shared, "a.png"));  // handed out before the sizes were looked up
    const FileModel* png = find_file(*loaded->shared, "a.png");
    ASSERT_TRUE(png && png->binary);
    EXPECT_EQ(png->old_size(), 8u);
    EXPECT_EQ(png->new_size(), 11u);
    EXPECT_EQ(png->content_key, find_file(*sent[0].shared, "a.png")->content_key);
}

// The list order is group, then the tree order of the path: every pair of a mixed set (digit runs with
// and without leading zeros, long numbers, case, punctuation around the digits, empty components,
// non-ASCII and control bytes) sorts as that comparison says, and paths alike stay in their order.
TEST(ScopeLoad, FilesSortByGroupThenTreeOrderAsTheComparisonSays) {
    const std::vector<std::string> parts = {"a",
                                            "A",
                                            "b",
                                            "f9",
                                            "f10",
                                            "f09",
                                            "f0",
                                            "f00",
                                            "x-1",
                                            "x.1",
                                            "x1y",
                                            "9",
                                            "10",
                                            "",
                                            "Zz",
                                            "_z",
                                            "~",
                                            " a",
                                            "123456789012",
                                            "123456789013",
                                            "00000000001",
                                            "\xC3\xA9",
                                            "\xC3\x89"
                                            "a",
                                            "t\tb",
                                            "%"};
    // A few thousand files sort in one go; tens of thousands in runs that are merged after.
    for (int total : {3000, 40'001}) {
        SCOPED_TRACE(total);
        std::vector<FileHandle> files;
        uint64_t seed = 7;
        auto next = [&] {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast<size_t>(seed >> 33);
        };
        for (int k = 0; k < total; ++k) {
            std::string path;
            for (size_t c = 0, count = 1 + next() % 3; c < count; ++c) {
                if (c) path += '/';
                path += parts[next() % parts.size()];
                if (next() % 2) path += parts[next() % parts.size()];
            }
            auto file = std::make_shared<FileModel>();
            file->path = path;
            file->key = std::to_string(k);  // tells apart files whose paths are alike
            DiffSource::Tag tags[] = {DiffSource::Tag::None, DiffSource::Tag::Staged,
                                      DiffSource::Tag::Commit};
            file->group.tag = tags[next() % 3];
            if (file->group.tag == DiffSource::Tag::Commit)
                file->group.index = static_cast<uint32_t>(next() % 3);
            files.push_back(std::move(file));
        }
        std::vector<FileHandle> expected = files;
        std::stable_sort(expected.begin(), expected.end(), [](const FileHandle& a, const FileHandle& b) {
            if (a->group != b->group) return a->group < b->group;
            return compare_tree_paths(a->path, b->path) < 0;
        });
        sort_files(files.begin(), files.end());
        ASSERT_EQ(files.size(), expected.size());
        for (size_t i = 0; i < files.size(); ++i)
            ASSERT_EQ(files[i]->key, expected[i]->key)
                << i << ": " << files[i]->path << " / " << expected[i]->path;

        // Sorted already: left as it is.
        std::vector<FileHandle> again = files;
        sort_files(again.begin(), again.end());
        EXPECT_EQ(again, files);
    }
}

}  // namespace
}  // namespace tavrine::app::model
