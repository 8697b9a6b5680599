#include "diff/parts.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "diff/command.h"
#include "diff/stream.h"
#include "git/repo.h"
#include "temp_repo.h"
#include "text/text.h"

namespace tavrine::diff {
namespace {

using testing::TempRepo;

std::vector<ListedPath> listing(std::initializer_list<std::pair<char, std::string>> entries) {
    std::vector<ListedPath> out;
    for (auto& [status, path] : entries) out.push_back({status, path});
    return out;
}

// `path` equals a stretch path or lies below it.
bool matches(const std::string& path, const std::string& spec) {
    return path == spec || (path.starts_with(spec) && path[spec.size()] == '/');
}

TEST(DiffParts, ParsesTheListingOfStatusesAndPaths) {
    using namespace std::string_literals;
    auto listed = parse_listing("M\0a b\0R087\0old\0new\0D\0sub/c\0"s);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].status, 'M');
    EXPECT_EQ(listed[0].path, "a b");
    EXPECT_EQ(listed[1].status, 'R');
    EXPECT_EQ(listed[2].path, "sub/c");
    EXPECT_TRUE(parse_listing("M\0a"s).empty());  // cut off
}

// Every listed file falls in exactly one stretch, the stretches follow the listing's order, and each
// stretch's paths match its own files alone.
TEST(DiffParts, StretchesCoverTheListingInOrderWithFolderPaths) {
    std::vector<ListedPath> listed;
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 7; ++b)
            for (int f = 0; f < 5; ++f)
                listed.push_back({'M', fmt::format("src/m{:02}/p{:02}/f{}.c", a, b, f)});
    listed.push_back({'D', "top.txt"});
    auto plan = plan_parts(listed, 4, 16);
    ASSERT_EQ(plan.paths.size(), 3u);
    ASSERT_EQ(plan.begins.size(), 3u);
    size_t specs = 0;
    for (size_t i = 0; i < listed.size(); ++i) {
        size_t stretch = static_cast<size_t>(std::upper_bound(plan.begins.begin(), plan.begins.end(), i) -
                                             plan.begins.begin());
        for (size_t j = 0; j < plan.paths.size(); ++j) {
            bool in = std::any_of(plan.paths[j].begin(), plan.paths[j].end(),
                                  [&](const std::string& spec) { return matches(listed[i].path, spec); });
            EXPECT_EQ(in, j == stretch) << listed[i].path << " stretch " << j;
        }
    }
    for (const auto& paths : plan.paths) specs += paths.size();
    // Cut at folder boundaries: a few folders describe each stretch, not its files one by one.
    EXPECT_LT(specs, 20u);
}

TEST(DiffParts, DiffsGitMightPairIntoRenamesAreNotCut) {
    auto many = [](char first, char rest) {
        std::vector<ListedPath> listed;
        for (int i = 0; i < 100; ++i) listed.push_back({i == 50 ? first : rest, fmt::format("d{:03}/f", i)});
        return listed;
    };
    struct Case {
        const char* what;
        std::vector<ListedPath> listed;
        bool cut;
    };
    std::vector<Case> cases = {
        {"changed files only", many('M', 'M'), true},
        {"deleted without added", many('D', 'M'), true},
        {"added without deleted", many('A', 'M'), true},
        {"added beside deleted",
         [&] {
             auto l = many('A', 'M');
             l[7].status = 'D';
             return l;
         }(),
         false},
        {"an unmerged path", many('U', 'M'), false},
        {"too few files", listing({{'M', "a"}, {'M', "b"}, {'M', "c"}}), false},
        {"not in the paths' order",
         [&] {
             auto l = many('M', 'M');
             std::swap(l[3], l[80]);
             return l;
         }(),
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(!plan_parts(c.listed, 4, 8).paths.empty(), c.cut) << c.what;
}

TEST(DiffParts, ACutAfterOneFileCoversTheFilesUpToIt) {
    std::vector<ListedPath> listed;
    for (int a = 0; a < 3; ++a)
        for (int f = 0; f < 4; ++f) listed.push_back({'M', fmt::format("d{}/f{}.c", a, f)});
    listed.push_back({'A', "data/big.json"});
    listed.push_back({'M', "web/z.js"});
    std::sort(listed.begin(), listed.end(), [](const auto& x, const auto& y) { return x.path < y.path; });
    for (size_t last = 0; last + 1 < listed.size(); ++last) {
        auto plan = plan_after(listed, last);
        ASSERT_EQ(plan.paths.size(), 1u) << last;
        ASSERT_EQ(plan.begins, std::vector<size_t>{last + 1});
        for (size_t i = 0; i < listed.size(); ++i) {
            bool in = std::any_of(plan.paths[0].begin(), plan.paths[0].end(),
                                  [&](const std::string& spec) { return matches(listed[i].path, spec); });
            EXPECT_EQ(in, i <= last) << listed[i].path << " cut after " << listed[last].path;
        }
    }
    // Nothing after it, or files git might pair into a rename: no cut.
    EXPECT_TRUE(plan_after(listed, listed.size() - 1).paths.empty());
    listed[0].status = 'D';
    EXPECT_TRUE(plan_after(listed, 2).paths.empty());
}

std::vector<std::string> joined(const HeadsPlan& plan) {
    std::vector<std::string> out;
    for (const auto& paths : plan.paths) out.push_back(fmt::format("{}", fmt::join(paths, " ")));
    return out;
}

// The names are taken in the diff's order (a folder's files after "a-b" and "a.c"), and cut by weight,
// with the files at the top in a stretch of their own when there is room for one.
TEST(DiffParts, NamesAreCutInTheDiffsOrderByWeight) {
    struct Case {
        const char* what;
        std::vector<TreeHead> heads;
        size_t parts;
        std::vector<std::string> stretches;
        std::vector<std::string> begins;
    };
    const std::vector<Case> cases = {
        {"even folders",
         {{"src/c", true, 10}, {"src/a", true, 10}, {"src/d", true, 10}, {"src/b", true, 10}},
         2,
         {"src/a src/b", "src/c src/d"},
         {"src/a/", "src/c/"}},
        {"a heavy folder alone",
         {{"lib", true, 90}, {"a", true, 5}, {"z", true, 5}},
         3,
         {"a", "lib", "z"},
         {"a/", "lib/", "z/"}},
        {"a folder's files after names that begin alike",
         {{"a", true, 1}, {"a.c", false, 1}, {"a-b", false, 1}, {"b", true, 1}},
         3,
         {"a-b a.c", "a", "b"},
         {"a-b", "a/", "b/"}},
        {"files at the top apart from the folders",
         {{".gitignore", false, 1}, {"README.md", false, 1}, {"src/a", true, 50}, {"src/b", true, 50}},
         4,
         {".gitignore README.md", "src/a", "src/b"},
         {".gitignore", "src/a/", "src/b/"}},
        {"no room for them apart",
         {{"a.txt", false, 1}, {"b", true, 1}, {"c.txt", false, 1}, {"d", true, 1}},
         3,
         {"a.txt", "b c.txt", "d"},
         {"a.txt", "b/", "d/"}},
        {"one name", {{"src", true, 10}}, 4, {}, {}},
    };
    for (const Case& c : cases) {
        HeadsPlan plan = plan_heads(c.heads, c.parts);
        EXPECT_EQ(joined(plan), c.stretches) << c.what;
        EXPECT_EQ(plan.begins, c.begins) << c.what;
    }
}

// Every path a diff from the commit to the work tree can show lies under one of the names: a folder the
// work tree lost, a new folder, a file at the top. The folders of the commit are looked into while the
// names are few; a folder the commit lacks, and the repository's own folder, are not.
TEST(DiffParts, TheNamesCoverTheCommitAndTheWorkTree) {
    TempRepo repo;
    for (const char* path : {"README.md", "src/a/one.c", "src/a/two.c", "src/b/three.c", "gone/four.c"})
        repo.write(path, "text\n");
    const std::string base = repo.commit("base");
    repo.remove("gone/four.c");
    repo.write("new/five.c", "text\n");
    repo.write("src/c/six.c", "text\n");
    auto heads = worktree_heads(repo.repo(), base, 3);
    ASSERT_TRUE(heads);
    std::vector<std::string> names;
    for (const TreeHead& head : *heads) names.push_back(head.path + (head.folder ? "/" : ""));
    EXPECT_EQ(names,
              (std::vector<std::string>{"README.md", "gone/four.c", "new/", "src/a/", "src/b/", "src/c/"}));
    for (const TreeHead& head : *heads) {
        if (head.path == "src/a") {
            EXPECT_EQ(head.weight, 2u);
        }
    }
    EXPECT_FALSE(worktree_heads(repo.repo(), std::string(40, 'f'), 3));
}

struct Collected {
    std::vector<FileDiff> files;
    Status status;
    size_t stretches = 0;
};

Collected whole_diff(const Repo& repo, const Command& command) {
    Collected out;
    SeenPaths seen;
    size_t counter = 0;
    out.status = stream_diff_with_retry(repo, command, seen, counter,
                                        [&](FileDiff file) { out.files.push_back(std::move(file)); });
    return out;
}

// Cut whenever the listing allows, however quick the whole diff would be.
Collected split_diff(const Repo& repo, const Command& command, const SlowStretch& slow = {}) {
    Collected out;
    SeenPaths seen;
    size_t counter = 0;
    out.status = stream_diff_split(
        repo, command, 4, 8, seen, counter, [&](FileDiff file) { out.files.push_back(std::move(file)); },
        nullptr, &out.stretches, false, LARGE_FILE_LINES, slow);
    return out;
}

// A file shown ahead, and how many files had come when it was.
struct ShownAhead {
    FileDiff file;
    size_t came_before = 0;
};

// Cut after a file whose hunk has at least `large_lines` lines, and by the number of files never. With
// `ahead`, what the split shows ahead is kept there, and `shown_mark` (when given) is made as a file once
// something was.
Collected split_after_large(const Repo& repo, const Command& command, size_t large_lines,
                            std::vector<ShownAhead>* ahead = nullptr, const std::string& shown_mark = {}) {
    Collected out;
    SeenPaths seen;
    size_t counter = 0;
    PartialFiles shown;
    shown.ahead = [&](const FileDiff& file) {
        ahead->push_back({file, out.files.size()});
        if (!shown_mark.empty()) testing::write_file(shown_mark, "");
    };
    out.status = stream_diff_split(
        repo, command, 4, 1'000'000, seen, counter,
        [&](FileDiff file) { out.files.push_back(std::move(file)); }, ahead ? &shown : nullptr,
        &out.stretches, false, large_lines);
    return out;
}

// A repository of 240 files in nested folders, every one changed between the two commits and again in
// the work tree; a few deleted there.
class SplitDiff : public ::testing::Test {
protected:
    void SetUp() override {
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 6; ++b)
                for (int f = 0; f < 10; ++f) paths.push_back(fmt::format("m{}/p{}/f{}.txt", a, b, f));
        for (size_t i = 0; i < paths.size(); ++i)
            repo.write(paths[i], fmt::format("one\ntwo {}\nthree\n", i));
        base = repo.commit("base");
        for (size_t i = 0; i < paths.size(); ++i)
            repo.write(paths[i], fmt::format("one\ntwo {}\n3\n", i * 7));
        head = repo.commit("head");
        for (size_t i = 0; i < paths.size(); i += 3) repo.write(paths[i], fmt::format("0\none\n{}\n", i));
        for (size_t i = 1; i < paths.size(); i += 40) repo.remove(paths[i]);
    }
    // The whole diff stalls on the last file of the first folder until its listing is surely back, so that
    // it has stretches left to hand over however quick the machine is.
    void hold_the_whole_diff() const {
        testing::write_file(repo.git_dir() + "/info/attributes", "m0/p5/f9.txt diff=slow\n");
        repo.git({"config", "diff.slow.textconv", "sleep 0.5; cat"});
    }
    Command between(const std::string& to) const {
        auto command =
            Command::between(target::Endpoint::commit(base),
                             to.empty() ? target::Endpoint::worktree() : target::Endpoint::commit(to));
        EXPECT_TRUE(command);
        return *command;
    }
    TempRepo repo;
    std::vector<std::string> paths;
    std::string base, head;
};

TEST_F(SplitDiff, GivesTheWholeDiffsFilesInItsOrder) {
    hold_the_whole_diff();
    for (const std::string& to : {head, std::string()}) {
        auto whole = whole_diff(repo.repo(), between(to));
        ASSERT_TRUE(whole.status) << whole.status.error().full();
        ASSERT_GT(whole.files.size(), 200u);
        auto split = split_diff(repo.repo(), between(to));
        ASSERT_TRUE(split.status) << split.status.error().full();
        EXPECT_GT(split.stretches, 0u) << (to.empty() ? "to the work tree" : "between commits");
        ASSERT_EQ(split.files.size(), whole.files.size());
        for (size_t i = 0; i < whole.files.size(); ++i)
            EXPECT_EQ(split.files[i], whole.files[i]) << whole.files[i].path();
    }
}

TEST_F(SplitDiff, AddedBesideDeletedFilesRunAsOneDiffThatFindsTheRename) {
    repo.git({"mv", paths[7], "moved.txt"});
    repo.write("moved.txt", "one\ntwo 7\nthree\n");  // as it was on the base
    auto split = split_diff(repo.repo(), between(""));
    ASSERT_TRUE(split.status) << split.status.error().full();
    EXPECT_EQ(split.stretches, 0u);
    auto whole = whole_diff(repo.repo(), between(""));
    ASSERT_EQ(split.files, whole.files);
    EXPECT_TRUE(std::any_of(split.files.begin(), split.files.end(),
                            [](const FileDiff& f) { return f.status == FileStatus::Renamed; }));
}

// A diff to the work tree is cut before git prints anything, and its files are the whole diff's. Where
// the cut could give other files than the whole diff (a file meant to be added that git could pair with
// a deleted one, an unmerged path, an order file), the whole diff gives them all.
TEST_F(SplitDiff, ACutOfTheWorkTreeBeforeGitPrintsGivesTheWholeDiffsFiles) {
    struct Case {
        const char* what;
        std::vector<Args> set_up, undo;
        bool cut;
    };
    const std::string conflict = paths[13];
    const std::string blob = std::string(text::trim(repo.git({"rev-parse", head + ":" + conflict})));
    const std::string stages =
        fmt::format("0 {0} 0\t{1}\n100644 {0} 1\t{1}\n100644 {0} 2\t{1}\n", blob, conflict);
    testing::write_file(repo.git_dir() + "/order", "m3/*\nm2/*\n");
    const std::vector<Case> cases = {
        {"as it is", {}, {}, true},
        {"a file meant to be added beside deleted ones",
         {{"add", "-N", "m2/meant.txt"}},
         {{"rm", "-q", "--cached", "m2/meant.txt"}},
         false},
        {"an order file",
         {{"config", "diff.orderFile", repo.git_dir() + "/order"}},
         {{"config", "--unset", "diff.orderFile"}},
         false},
        {"an unmerged path", {{"update-index", "--index-info"}}, {{"reset", "-q", "--", conflict}}, false},
    };
    repo.write("m2/meant.txt", "one\ntwo 1\nthree\n");  // as m0/p0/f1.txt, deleted, was on the base
    for (const Case& c : cases) {
        for (const Args& args : c.set_up) {
            if (args.front() == "update-index") {
                ASSERT_TRUE(repo.repo().run_with_input(args, stages)) << c.what;
            } else {
                repo.git(args);
            }
        }
        auto whole = whole_diff(repo.repo(), between(""));
        ASSERT_TRUE(whole.status) << whole.status.error().full();
        auto split = split_diff(repo.repo(), between(""));
        ASSERT_TRUE(split.status) << split.status.error().full();
        EXPECT_EQ(split.stretches > 0, c.cut) << c.what;
        EXPECT_EQ(split.files, whole.files) << c.what;
        for (const Args& args : c.undo) repo.git(args);
    }
}

// While the first stretch of a cut of the work tree has nothing more to give yet (git converts its last
// file slowly, and so does the whole diff beside it), the files the later stretches read are shown ahead,
// each once, none of the first stretch's; each comes later in its place just as it was shown, and every
// file is the whole diff's.
TEST_F(SplitDiff, WhileAStretchWaitsTheFilesOfTheLaterOnesAreShownAhead) {
    hold_the_whole_diff();
    auto whole = whole_diff(repo.repo(), between(""));
    ASSERT_TRUE(whole.status) << whole.status.error().full();
    Collected split;
    std::vector<ShownAhead> ahead;
    SeenPaths seen;
    size_t counter = 0;
    PartialFiles shown;
    shown.ahead = [&](const FileDiff& file) { ahead.push_back({file, split.files.size()}); };
    split.status = stream_diff_split(
        repo.repo(), between(""), 4, 8, seen, counter,
        [&](FileDiff file) { split.files.push_back(std::move(file)); }, &shown, &split.stretches, false);
    ASSERT_TRUE(split.status) << split.status.error().full();
    EXPECT_GT(split.stretches, 0u);
    EXPECT_EQ(split.files, whole.files);
    ASSERT_FALSE(ahead.empty());
    std::set<std::string> seen_ahead;
    for (const ShownAhead& early : ahead) {
        const std::string path(early.file.path());
        EXPECT_FALSE(path.starts_with("m0/")) << path;
        EXPECT_TRUE(seen_ahead.insert(path).second) << path << " shown ahead twice";
        auto given = std::find_if(split.files.begin(), split.files.end(),
                                  [&](const FileDiff& f) { return f.path() == early.file.path(); });
        ASSERT_NE(given, split.files.end()) << path;
        EXPECT_GE(static_cast<size_t>(given - split.files.begin()), early.came_before) << path;
        EXPECT_EQ(*given, early.file) << path;
    }
}

// A diff that ends while its listing is still being read does not wait for it: the listing's git is
// stopped, and the files are the whole diff's.
TEST_F(SplitDiff, ADiffThatEndsBeforeItsListingStopsIt) {
    hold_the_whole_diff();
    auto whole = whole_diff(repo.repo(), between(head));
    ASSERT_TRUE(whole.status) << whole.status.error().full();
    testing::ScriptGitScope git(
        "d=$(dirname \"$0\")\n"
        "case \" $* \" in *\" --name-status \"*) : > \"$d/asked\"; sleep 30 >/dev/null; : > \"$d/listed\";; "
        "esac\n"
        "exec git \"$@\"\n");
    const std::filesystem::path marks = git.dir().path();
    auto split = split_diff(repo.repo(), between(head));
    ASSERT_TRUE(split.status) << split.status.error().full();
    EXPECT_EQ(split.files, whole.files);
    EXPECT_EQ(split.stretches, 0u);
    EXPECT_TRUE(std::filesystem::exists(marks / "asked"));
    EXPECT_FALSE(std::filesystem::exists(marks / "listed"));
}

// A text conversion that fails in a late stretch: the files come once each, as the whole diff's retry
// without conversion gives them.
TEST_F(SplitDiff, AFailingStretchFallsBackToTheWholeDiffsRetry) {
    repo.write(".gitattributes", "m3/p5/f9.txt diff=broken\n");
    repo.git({"config", "diff.broken.textconv", "false"});
    hold_the_whole_diff();
    auto whole = whole_diff(repo.repo(), between(head));
    ASSERT_TRUE(whole.status) << whole.status.error().full();
    auto split = split_diff(repo.repo(), between(head));
    ASSERT_TRUE(split.status) << split.status.error().full();
    EXPECT_GT(split.stretches, 0u);
    std::set<std::string> seen;
    for (const auto& file : split.files)
        EXPECT_TRUE(seen.insert(std::string(file.path())).second) << file.path();
    auto paths_of = [](const std::vector<FileDiff>& files) {
        std::vector<std::string> out;
        for (const auto& f : files) out.emplace_back(f.path());
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(paths_of(split.files), paths_of(whole.files));
}

// This git can take seconds at some limits of a diff to the work tree that it does in milliseconds
// whole. Stretches whose git prints nothing at all: the whole diff starts beside them, once the others
// have ended (one of four stalled) or a while after they began (three of four), overtakes them, their
// gits are stopped at once, and every file comes once, in order, as the whole diff gives it.
TEST_F(SplitDiff, AStretchTheWholeDiffOvertakesIsStoppedAndItsFilesComeFromTheWholeDiff) {
    hold_the_whole_diff();
    auto whole = whole_diff(repo.repo(), between(""));
    ASSERT_TRUE(whole.status) << whole.status.error().full();
    for (const std::vector<std::string>& stalled :
         {std::vector<std::string>{"m2"}, std::vector<std::string>{"m1", "m2", "m3"}}) {
        std::string script = "d=$(dirname \"$0\")\ncase \" $* \" in\n";
        for (const std::string& folder : stalled)
            script += fmt::format(
                "*\" :(literal){0}/\"*) : > \"$d/asked-{0}\"; sleep 30 >/dev/null 2>&1; : > "
                "\"$d/printed-{0}\";;\n",
                folder);
        testing::ScriptGitScope git(script + "esac\nexec git \"$@\"\n");
        const std::filesystem::path marks = git.dir().path();
        auto split = split_diff(repo.repo(), between(""),
                                SlowStretch{std::chrono::milliseconds(20), std::chrono::milliseconds(300)});
        ASSERT_TRUE(split.status) << split.status.error().full();
        EXPECT_GT(split.stretches, 0u);
        for (const std::string& folder : stalled) {
            EXPECT_TRUE(std::filesystem::exists(marks / ("asked-" + folder))) << folder;
            EXPECT_FALSE(std::filesystem::exists(marks / ("printed-" + folder))) << folder;
        }
        ASSERT_EQ(split.files.size(), whole.files.size()) << stalled.size();
        for (size_t i = 0; i < whole.files.size(); ++i)
            EXPECT_EQ(split.files[i], whole.files[i]) << whole.files[i].path();
    }
}

// The whole diff of a sound cut runs only when a stretch is slow: stretches that end in time give every
// file alone, and git's diff of the whole work tree never runs. Here a stretch is slow only after a
// minute, and the one whose file converts slowly ends long before.
TEST_F(SplitDiff, ACutWhoseStretchesEndInTimeRunsNoWholeDiff) {
    hold_the_whole_diff();
    auto whole = whole_diff(repo.repo(), between(""));
    ASSERT_TRUE(whole.status) << whole.status.error().full();
    testing::ScriptGitScope git(
        "case \" $* \" in *\" --src-prefix=a/ \"*) printf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/diffs\";; "
        "esac\nexec git \"$@\"\n");
    const auto minute = std::chrono::milliseconds(60'000);
    auto split = split_diff(repo.repo(), between(""), SlowStretch{minute, minute});
    ASSERT_TRUE(split.status) << split.status.error().full();
    EXPECT_GT(split.stretches, 0u);
    EXPECT_EQ(split.files, whole.files);
    std::vector<std::string> diffs;
    std::istringstream logged(
        testing::read_file((std::filesystem::path(git.dir().path()) / "diffs").string()));
    for (std::string line; std::getline(logged, line);) diffs.push_back(line);
    EXPECT_EQ(diffs.size(), split.stretches);
    for (const std::string& args : diffs) EXPECT_FALSE(args.ends_with(" --")) << args;
}

// A diff whose middle file is large (added, deleted or changed all through, without a newline at its end),
// between small files of every kind: several hunks, a missing newline at the end, CRLF line ends, an
// added file. The files after the large one come from a diff of their own while the whole diff still
// prints the large one, and the whole diff stops where that file ends: every file comes once, in order,
// as the whole diff alone gives it. A file shown ahead meanwhile is one of those after the large file,
// and comes later just as it was shown; one the diff checks before handing it on (a text under an image
// name) is never shown ahead.
TEST(SplitDiffAfterALargeFile, GivesTheWholeDiffsFilesInItsOrder) {
    auto lines = [](const std::string& stem, int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += fmt::format("{} line {} of a file long enough to be cut\n", stem, i);
        return text;
    };
    struct Case {
        const char* what;
        std::optional<std::string> before, after;  // the large file's content on each side (none: absent)
    };
    const std::string old_big = lines("old", 3000), new_big = lines("new", 3000) + "no newline";
    const std::vector<Case> cases = {
        {"added", std::nullopt, new_big},
        {"deleted", old_big + "no newline", std::nullopt},
        {"changed all through", old_big, new_big},
    };
    for (const Case& c : cases) {
        TempRepo repo;
        std::string several;
        for (int i = 0; i < 60; ++i) several += fmt::format("unchanged {}\n", i);
        repo.write("a/first.txt", "one\ntwo\n");
        repo.write("m/big.txt", c.before.value_or(""));
        if (!c.before) repo.remove("m/big.txt");
        repo.write("n/hunks.txt", several);
        repo.write("n/no_newline.txt", "a\nb");
        repo.write("n/windows.txt", "one\r\ntwo\r\n");
        repo.write("n/picture.png", "text\n");
        repo.write("m/slow.txt", "before\n");
        repo.write(".gitattributes", "m/slow.txt diff=slow\n");
        const std::string base = repo.commit("base");
        repo.write("a/first.txt", "one\n2\n");
        if (c.after) {
            repo.write("m/big.txt", *c.after);
        } else {
            repo.remove("m/big.txt");
        }
        std::string changed = several;
        changed.replace(changed.find("unchanged 5\n"), 12, "changed 5\n");
        changed.replace(changed.find("unchanged 50\n"), 13, "changed 50\n");
        repo.write("n/hunks.txt", changed);
        repo.write("n/no_newline.txt", "a\nc");
        repo.write("n/windows.txt", "one\r\n2\r\n");
        repo.write("n/picture.png", "more text\n");
        if (c.after) repo.write("o/added.txt", "new\n");  // no added file beside a deleted one
        repo.write("m/slow.txt", "after\n");
        const std::string head = repo.commit("head");
        // Once armed, the whole diff's conversion of the file after the large one (its git is the one
        // limited to no paths) waits there, the large file not yet ended for its reader (git has printed
        // its lines, not the next file's header), until a file read by the diff of the files after it
        // was shown ahead, five seconds at most.
        const std::string mark = repo.git_dir() + "/converted";
        repo.git({"config", "diff.slow.textconv",
                  "if [ -e '" + mark +
                      "/armed' ]; then case \"$(tr '\\0' ' ' < /proc/$PPID/cmdline)\" in "
                      "*' :('*) ;; *) i=0; while [ ! -e '" +
                      mark + "/shown' ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done;; esac; fi; cat"});
        auto command = Command::between(target::Endpoint::commit(base), target::Endpoint::commit(head));
        ASSERT_TRUE(command);

        auto whole = whole_diff(repo.repo(), *command);
        std::filesystem::create_directory(mark);
        testing::write_file(mark + "/armed", "");
        ASSERT_TRUE(whole.status) << whole.status.error().full();
        ASSERT_EQ(whole.files.size(), c.after ? 8u : 7u) << c.what;
        std::vector<ShownAhead> ahead;
        auto split = split_after_large(repo.repo(), *command, 64, &ahead, mark + "/shown");
        ASSERT_TRUE(split.status) << split.status.error().full();
        EXPECT_EQ(split.stretches, 1u) << c.what;
        ASSERT_EQ(split.files.size(), whole.files.size()) << c.what;
        for (size_t i = 0; i < whole.files.size(); ++i)
            EXPECT_EQ(split.files[i], whole.files[i]) << c.what << ": " << whole.files[i].path();
        const auto big = std::find_if(split.files.begin(), split.files.end(),
                                      [](const FileDiff& f) { return f.path() == "m/big.txt"; });
        ASSERT_NE(big, split.files.end());
        EXPECT_FALSE(ahead.empty()) << c.what;
        for (const ShownAhead& shown : ahead) {
            const std::string path(shown.file.path());
            EXPECT_NE(path, "n/picture.png") << c.what;
            auto came = std::find_if(split.files.begin(), split.files.end(),
                                     [&](const FileDiff& f) { return f.path() == path; });
            ASSERT_NE(came, split.files.end()) << c.what << ": " << path;
            EXPECT_GT(came, big) << c.what << ": " << path;
            EXPECT_GE(static_cast<size_t>(came - split.files.begin()), shown.came_before) << c.what;
            EXPECT_EQ(*came, shown.file) << c.what << ": " << path;
        }
    }
}

// The large file is the last one: nothing to cut, and the whole diff gives every file.
TEST(SplitDiffAfterALargeFile, ALastLargeFileIsReadByTheWholeDiffAlone) {
    TempRepo repo;
    repo.write("a.txt", "one\n");
    const std::string base = repo.commit("base");
    repo.write("a.txt", "two\n");
    std::string big;
    for (int i = 0; i < 2000; ++i) big += fmt::format("line {}\n", i);
    repo.write("z/big.txt", big);
    const std::string head = repo.commit("head");
    auto command = Command::between(target::Endpoint::commit(base), target::Endpoint::commit(head));
    ASSERT_TRUE(command);
    auto split = split_after_large(repo.repo(), *command, 64);
    ASSERT_TRUE(split.status) << split.status.error().full();
    EXPECT_EQ(split.stretches, 0u);
    EXPECT_EQ(split.files, whole_diff(repo.repo(), *command).files);
}

}  // namespace
}  // namespace tavrine::diff
