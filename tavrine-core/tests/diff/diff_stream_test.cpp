/*
 * Runs the diff streaming code against git and checks the FileDiff values it hands to a callback,
 * along with their order and the final status. Some tests build a small repository with real
 * commits, while others put a shell script in git's place so that the output can be cut off,
 * delayed or repeated at will. A recurring theme is order: a file goes out as soon as git's text
 * for it has ended, unless its content must be looked at first, in which case it comes after the
 * others. SeenPaths and the counter belong to the caller and carry over from one call to the next,
 * so a test that reuses them has to reset them. The last part checks the argument list of Command,
 * and that user settings of git do not alter the result for diffs, file history and line staging.
 */
#include "diff/stream.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "diff/command.h"
#include "diff/file_history.h"
#include "diff/model.h"
#include "git/repo.h"
#include "git_error.h"
#include "patches.h"
#include "staging/stage.h"
#include "temp_repo.h"

namespace tavrine::diff {
namespace {

using testing::TempDir;
using testing::TempRepo;

// What one run delivered, in the order of delivery, and how it ended. The two are independent:
// after a failed run, files still holds what went out before the failure.
struct Streamed {
    std::vector<FileDiff> files;
    Status status;
};

// Each call starts with an empty SeenPaths and a counter of zero, so two calls on the same
// repository do not drop each other's files as duplicates. Tests that look at the counter, the
// early parts or a retry call stream_diff themselves.
Streamed stream(const Repo& repo, const Command& command) {
    Streamed out;
    SeenPaths seen;
    size_t counter = 0;
    out.status = stream_diff(repo, command, seen, counter,
                             [&](FileDiff file) { out.files.push_back(std::move(file)); });
    return out;
}

// rev-parse ends its answer with a line feed, which is cut off here so that the id compares equal
// to the one in a FileDiff. `HEAD` gives the id of a commit, `HEAD:path` that of the file's
// content in it.
std::string id_of(const TempRepo& repo, const std::string& rev_path) {
    std::string out = repo.git({"rev-parse", rev_path});
    return out.substr(0, out.find('\n'));
}

// The diff from the commit `from` to the commit `to`, or to the work tree when `to` is empty.
Command between(const TempRepo& repo, const std::string& from, const std::string& to = "") {
    // Revisions are turned into ids right away, so a command built from HEAD~1 keeps its meaning
    // when the test commits again later.
    auto command = Command::between(
        target::Endpoint::commit(id_of(repo, from)),
        to.empty() ? target::Endpoint::worktree() : target::Endpoint::commit(id_of(repo, to)));
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a function that
    // returns a Command cannot do.
    EXPECT_TRUE(command) << command.error().full();
    return *command;
}

// Fields not set here keep their defaults. The comparison in the test below covers them too, so an
// expected file must set each field that the stream fills in and leave the rest alone.
FileDiff make(std::optional<std::string> old_path, std::optional<std::string> new_path, FileStatus status) {
    FileDiff file;
    file.old_path = std::move(old_path);
    file.new_path = std::move(new_path);
    file.status = status;
    return file;
}

// The numbers are in the order of a hunk header: `@@ -1,2 +1,2 @@` is hunk(1, 2, 1, 2, ...).
Hunk hunk(uint32_t old_start, uint32_t old_count, uint32_t new_start, uint32_t new_count, DiffLines lines) {
    Hunk h;
    h.old_start = old_start;
    h.old_count = old_count;
    h.new_start = new_start;
    h.new_count = new_count;
    h.lines = std::move(lines);
    return h;
}

// Compares whole FileDiff values, so a field that is filled in by mistake fails the test just as a
// missing one does. Each path is changed in one way only, to keep the expected values readable.
TEST(StreamDiff, EveryFieldOfACommitWithManyKindsOfChange) {
    TempRepo repo;
    repo.write("docs/old.txt", "same\n");
    repo.write("run.sh", "echo\n");
    repo.write("my dir/file.txt", "x\n");
    repo.write("gone.txt", "bye\n");
    // Without a final line feed, here and in the new content below, git marks the last line of
    // either side, which must end up as a flag on the line and not as a line of its own.
    repo.write("tail.txt", "a\nb");
    repo.commit("base");
    repo.git({"mv", "docs/old.txt", "docs/new.txt"});
    // git records just the executable bit of a file's mode, so 0755 turns 100644 into 100755 while
    // the content stays the same.
    ASSERT_EQ(::chmod((repo / "run.sh").c_str(), 0755), 0);
    repo.write("my dir/file.txt", "y\n");
    // By default git puts names with a tab or with bytes outside ASCII in quotes and escapes them.
    // The expected paths below are the plain names, so they hold only if the quoting is undone.
    repo.write("tab\tname.txt", "t\n");
    repo.write("caf\xC3\xA9.txt", "c\n");
    repo.remove("gone.txt");
    repo.write("tail.txt", "a\nc");
    repo.commit("head");

    auto got = stream(repo.repo(), between(repo, "HEAD~1", "HEAD"));
    ASSERT_TRUE(got.status) << got.status.error().full();

    // The expected value for a new file with a single line. It has no old mode, old id or old
    // path.
    auto added_line = [&](const std::string& path, std::string_view text) {
        FileDiff f = make(std::nullopt, path, FileStatus::Added);
        f.new_mode = "100644";
        f.new_id = id_of(repo, "HEAD:" + path);
        // An absent side has start 0 and count 0. The values of a line are its text, its old
        // number, its new number, whether the final line feed is missing, and its kind; an added
        // line has no old number.
        f.hunks.push_back(hunk(0, 0, 1, 1, {{text, std::nullopt, 1, false, LineKind::Added}}));
        f.added = 1;
        return f;
    };
    std::vector<FileDiff> expected;
    // The expected files follow git's order, which goes by the bytes of the path: caf, gone, my
    // dir, run, then tab before tail because b sorts before i. The rename under docs would come
    // between gone and caf's neighbours by name, yet it stands last.
    expected.push_back(added_line("caf\xC3\xA9.txt", "c"));
    {
        FileDiff f = make("gone.txt", std::nullopt, FileStatus::Deleted);
        f.old_mode = "100644";
        f.old_id = id_of(repo, "HEAD~1:gone.txt");
        // The mirror image of an added file: the new side is 0,0 and the line has only an old
        // number.
        f.hunks.push_back(hunk(1, 1, 0, 0, {{"bye", 1, std::nullopt, false, LineKind::Removed}}));
        f.removed = 1;
        expected.push_back(f);
    }
    {
        FileDiff f = make("my dir/file.txt", "my dir/file.txt", FileStatus::Modified);
        f.old_mode = f.new_mode = "100644";
        f.old_id = id_of(repo, "HEAD~1:my dir/file.txt");
        f.new_id = id_of(repo, "HEAD:my dir/file.txt");
        f.hunks.push_back(hunk(1, 1, 1, 1,
                               {{"x", 1, std::nullopt, false, LineKind::Removed},
                                {"y", std::nullopt, 1, false, LineKind::Added}}));
        f.added = f.removed = 1;
        expected.push_back(f);
    }
    {
        // No ids and no hunks are expected: for a change of mode alone git prints the two modes
        // but no index line.
        FileDiff f = make("run.sh", "run.sh", FileStatus::ModeChanged);
        f.old_mode = "100644";
        f.new_mode = "100755";
        expected.push_back(f);
    }
    expected.push_back(added_line("tab\tname.txt", "t"));
    {
        FileDiff f = make("tail.txt", "tail.txt", FileStatus::Modified);
        f.old_mode = f.new_mode = "100644";
        f.old_id = id_of(repo, "HEAD~1:tail.txt");
        f.new_id = id_of(repo, "HEAD:tail.txt");
        f.hunks.push_back(hunk(1, 2, 1, 2,
                               {{"a", 1, 1, false, LineKind::Context},
                                {"b", 2, std::nullopt, true, LineKind::Removed},
                                {"c", std::nullopt, 2, true, LineKind::Added}}));
        f.added = f.removed = 1;
        expected.push_back(f);
    }
    {
        // Held back for its content, which git does not print for a rename without changes.
        FileDiff f = make("docs/old.txt", "docs/new.txt", FileStatus::Renamed);
        // Both ids name the same content, since nothing but the path changed. The modes stay
        // unset, as git prints none for such a rename.
        f.similarity = 100;
        f.old_id = f.new_id = id_of(repo, "HEAD:docs/new.txt");
        expected.push_back(f);
    }
    // The sizes must agree before the loop, which indexes got.files by the length of expected.
    ASSERT_EQ(got.files.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got.files[i], expected[i]) << "file " << i;
}

// The attribute makes git print hunks for the images, so the outcome for them depends on the check
// of their content and not on what git printed.
TEST(StreamDiff, ContentDecidesTextAndBinary) {
    TempRepo repo;
    repo.write(".gitattributes", "*.png diff\n");  // git diffs these as text; the content check decides
    std::string near(9000, 'a'), far(9000, 'a');
    near[7999] = '\0';
    far[8000] = '\0';
    for (auto* text : {&near, &far}) {
        for (size_t i = 100; i < text->size(); i += 100) (*text)[i] = '\n';
    }
    repo.write("near.png", "start\n");
    repo.write("far.png", "start\n");
    repo.write("menu.txt", "tea\ncafe\n");
    repo.write("zz.txt", "last\n");
    repo.commit("base");
    repo.write("near.png", near);
    repo.write("far.png", far);
    // A lone E9 byte is not valid UTF-8, though the old text of this line is. The file must be
    // flagged and the line must still come out as readable text.
    repo.write("menu.txt", "tea\ncaf\xE9\n");
    repo.write("zz.txt", "changed\n");
    repo.commit("head");

    auto got = stream(repo.repo(), between(repo, "HEAD~1", "HEAD"));
    ASSERT_TRUE(got.status) << got.status.error().full();
    // .gitattributes was committed in the base and does not change, so it is not among the files.
    ASSERT_EQ(got.files.size(), 4u);
    // The two images are held back for the content check and come last, in their order.
    EXPECT_EQ(got.files[0].new_path, "menu.txt");
    EXPECT_EQ(got.files[1].new_path, "zz.txt");
    EXPECT_EQ(got.files[2].new_path, "far.png");
    EXPECT_EQ(got.files[3].new_path, "near.png");

    const FileDiff& menu = got.files[0];
    EXPECT_TRUE(menu.not_utf8);
    ASSERT_EQ(menu.hunks[0].lines.size(), 3u);
    EXPECT_EQ(menu.hunks[0].lines[1].text, "cafe");
    EXPECT_EQ(menu.hunks[0].lines[2].text, "caf\xC3\xA9");
    EXPECT_FALSE(got.files[1].not_utf8);

    EXPECT_FALSE(got.files[2].binary);
    EXPECT_FALSE(got.files[2].hunks.empty());
    // git printed near.png as text with many added lines. Once the NUL at index 7999 makes it
    // binary, those hunks and their counts have to go, and the name still gives it a label.
    EXPECT_TRUE(got.files[3].binary);
    EXPECT_TRUE(got.files[3].hunks.empty());
    EXPECT_EQ(got.files[3].added + got.files[3].removed, 0u);
    EXPECT_EQ(got.files[3].file_type->label, "PNG image");
}

TEST(StreamDiff, BinaryOfUnknownNameGetsItsKindFromItsBytes) {
    TempRepo repo;
    repo.write("a.txt", "one\n");
    repo.commit("base");
    // The length is given because the bytes contain NULs: built from the bare literal, the string
    // would end at the first one, after 8 bytes instead of 16.
    repo.write("picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    repo.write("noise", std::string("\0\1\2\3", 4) + "not a signature");
    repo.write("a.txt", "two\n");
    repo.commit("head");

    auto got = stream(repo.repo(), between(repo, "HEAD~1", "HEAD"));
    ASSERT_TRUE(got.status) << got.status.error().full();
    ASSERT_EQ(got.files.size(), 3u);
    // a.txt overtakes the other two, which sort after it anyway; noise and picture have no
    // extension to tell their kind, so their bytes are needed.
    EXPECT_EQ(got.files[0].new_path, "a.txt");
    EXPECT_EQ(got.files[1].new_path, "noise");
    // Bytes that match no known signature leave the kind unset instead of giving a guess.
    EXPECT_EQ(got.files[1].file_type, std::nullopt);
    EXPECT_EQ(got.files[2].new_path, "picture");
    EXPECT_TRUE(got.files[2].binary);
    EXPECT_EQ(got.files[2].file_type, (binary::FileType{"PNG image", binary::Category::Image}));

    // The work tree as new side: the kind comes from the file there.
    repo.write("picture", std::string("GIF89a\0\1", 8));
    // HEAD still holds the PNG bytes and only the file on disk is a GIF, so a PNG label here would
    // mean that the committed content had been read.
    auto worktree = stream(repo.repo(), between(repo, "HEAD~1"));
    ASSERT_TRUE(worktree.status);
    ASSERT_EQ(worktree.files.back().new_path, "picture");
    EXPECT_EQ(worktree.files.back().file_type, (binary::FileType{"GIF image", binary::Category::Image}));
}

// Both kinds of held-back file (a text diff under an image name, a binary file of unknown kind) come
// after the others, in the order git printed them.
TEST(StreamDiff, HeldBackFilesKeepGitsOrder) {
    TempRepo repo;
    repo.write(".gitattributes", "*.png diff\n");
    // These names get a text diff through the attribute, and being image names they are held back.
    // b and d below are held back for the other reason, and the names alternate so that handling
    // one group after the other would show.
    for (const char* name : {"a.png", "c.png", "e.png"}) repo.write(name, "text\n");
    repo.write("f.txt", "one\n");
    repo.commit("base");
    repo.write("a.png", "more text\n");
    repo.write("b", std::string("\0\1", 2));
    repo.write("c.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    repo.write("d", std::string("GIF89a\0\1", 8));
    repo.write("e.png", "still text\n");
    repo.write("f.txt", "two\n");
    repo.commit("head");

    auto got = stream(repo.repo(), between(repo, "HEAD~1", "HEAD"));
    ASSERT_TRUE(got.status) << got.status.error().full();
    std::vector<std::string> order;
    for (const FileDiff& file : got.files) order.emplace_back(file.path());
    // git prints a.png, b, c.png, d, e.png, f.txt. Only f.txt needs no look at its content, so it
    // moves to the front and the other five keep their order.
    EXPECT_EQ(order, (std::vector<std::string>{"f.txt", "a.png", "b", "c.png", "d", "e.png"}));
    EXPECT_TRUE(got.files[3].binary);
    EXPECT_EQ(got.files[4].file_type, (binary::FileType{"GIF image", binary::Category::Image}));
}

// The first part of a large file comes while git still prints it, after the files before it that go out
// at once; a file whose content is looked at after git exits gives none, and the files come whole.
TEST(StreamDiff, FirstPartOfALargeFileComesAfterTheFilesBeforeIt) {
    TempRepo repo;
    repo.write(".gitattributes", "*.png diff\n");
    // The base holds only .gitattributes, so the four files of the next commit are all new and
    // each has a single hunk of added lines.
    repo.commit("base");
    std::string big, picture;
    for (int i = 0; i < 50; ++i) big += "row " + std::to_string(i) + "\n";
    for (int i = 0; i < 50; ++i) picture += "pixel " + std::to_string(i) + "\n";
    repo.write("a.txt", "one\n");
    repo.write("b.png", picture);
    repo.write("c.txt", big);
    repo.write("d.txt", "two\n");
    repo.commit("head");

    // Both callbacks write to this one list, which is what makes the order between parts and whole
    // files visible.
    std::vector<std::string> events;
    std::vector<FileDiff> parts;
    PartialFiles partial;
    // With 50 lines, c.txt passes this limit and a.txt and d.txt, with one line each, do not.
    // b.png also has 50 lines, but its image name holds it back, so it must not give a part.
    partial.lines = 20;
    partial.wanted = [] { return true; };
    partial.take = [&](FileDiff part) {
        events.push_back("part " + std::string(part.path()));
        parts.push_back(std::move(part));
    };
    SeenPaths seen;
    size_t counter = 0;
    std::vector<FileDiff> files;
    auto status = stream_diff(
        repo.repo(), between(repo, "HEAD~1", "HEAD"), seen, counter,
        [&](FileDiff file) {
            events.push_back(std::string(file.path()));
            files.push_back(std::move(file));
        },
        &partial);
    ASSERT_TRUE(status) << status.error().full();
    EXPECT_EQ(events, (std::vector<std::string>{"a.txt", "part c.txt", "c.txt", "d.txt", "b.png"}));
    ASSERT_EQ(parts.size(), 1u);
    ASSERT_EQ(parts[0].hunks.size(), 1u);
    EXPECT_EQ(parts[0].hunks[0].lines.size(), 20u);
    // files[1] is c.txt. The whole file repeats the 20 lines of the part, rather than bringing
    // only the 30 that were left, so a receiver has to replace the part and not append to it.
    EXPECT_EQ(files[1].hunks[0].lines.size(), 50u);
}

// git prints neither an "index" nor a "Binary files" line for a rename without changes: the content
// decides, as it does for `git diff --numstat` ("-" for binary), whichever side is new.
TEST(StreamDiff, RenameWithoutChangesIsBinaryByItsContent) {
    TempRepo repo;
    // The NUL is the last of 9000 bytes, and the expected result is text: a NUL this far into the
    // content does not make a file binary, for git or for the stream.
    std::string far_nul(9000, 'a');
    far_nul.back() = '\0';
    const std::vector<std::pair<std::string, std::string>> contents = {
        {"pic.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"blob", std::string("a\0b", 3)},
        {"latin.txt", "caf\xE9\n"},
        {"far", far_nul},
        {"plain.txt", "plain\n"},
    };
    for (const auto& [name, content] : contents) repo.write(name, content);
    repo.commit("base");
    // `git mv` changes both the index and the work tree, so the rename can be seen from either
    // before it is committed.
    for (const auto& [name, content] : contents) repo.git({"mv", name, "moved-" + name});

    // Asks git itself which files are binary. A line such as `-\t-\tblob => moved-blob` gives
    // `blob`, the text after the last `moved-`; lines with numbers in place of the dashes are text
    // files and are skipped.
    auto numstat_binary = [&](std::vector<std::string> args) {
        std::set<std::string> binary;
        args.insert(args.begin(), {"diff", "--numstat", "--find-renames"});
        std::string out = repo.git(args);
        for (size_t start = 0; start < out.size();) {
            size_t nl = out.find('\n', start);
            std::string line = out.substr(start, nl - start);
            start = nl + 1;
            if (line.starts_with("-\t-\t")) binary.insert(line.substr(line.rfind("moved-") + 6));
        }
        return binary;
    };
    // Runs one command and compares its binary files with git's own answer. `rev` is the prefix of
    // the revision that still has the old names, ending in a colon, so that a name can be appended
    // to it.
    auto check = [&](const Command& command, std::set<std::string> expected_binary, std::string rev) {
        // The check runs three times, and the trace tells which command a failure belongs to.
        SCOPED_TRACE(fmt::format("{}", fmt::join(command.args(), " ")));
        auto got = stream(repo.repo(), command);
        ASSERT_TRUE(got.status) << got.status.error().full();
        ASSERT_EQ(got.files.size(), contents.size());
        std::set<std::string> binary;
        for (const FileDiff& file : got.files) {
            EXPECT_EQ(file.status, FileStatus::Renamed);
            std::string name = file.new_path->substr(std::string("moved-").size());
            if (file.binary) binary.insert(name);
            EXPECT_EQ(file.old_id, id_of(repo, rev + name)) << name;
            EXPECT_EQ(file.new_id, file.old_id) << name;
            if (name == "pic.png") {
                EXPECT_EQ(file.file_type->label, "PNG image");
            } else if (name == "blob") {
                EXPECT_EQ(file.file_type, std::nullopt);
            }
        }
        EXPECT_EQ(binary, expected_binary);
        // The fixed set guards against both sides being wrong in the same way, for instance both
        // empty because no line of the numstat output matched.
        EXPECT_EQ(binary, (std::set<std::string>{"blob", "pic.png"}));
    };

    const std::string base = id_of(repo, "HEAD");
    // The index and the work tree are checked before the rename is committed: afterwards neither
    // would differ from HEAD. That commit also moves the old names from HEAD to HEAD~1, hence the
    // other prefix in the last check.
    check(*Command::between(target::Endpoint::commit(base), target::Endpoint::index()),
          numstat_binary({"--cached", "HEAD"}), "HEAD:");
    check(*Command::between(target::Endpoint::commit(base), target::Endpoint::worktree()),
          numstat_binary({"HEAD"}), "HEAD:");
    repo.commit("moved");
    check(between(repo, "HEAD~1", "HEAD"), numstat_binary({"HEAD~1", "HEAD"}), "HEAD~1:");
}

// The file in git is a small text pointer, and git prints an ordinary text diff of it. The stream
// has to turn that into the sizes named by the two pointers, with no hunks and no counted lines.
TEST(StreamDiff, LfsPointerPairHasBothSizes) {
    TempRepo repo;
    // Three lines: version, object id and size. The version line is the same for both pointers, so
    // only the other two show up as changed.
    auto pointer = [](char oid, int size) {
        return "version https://git-lfs.github.com/spec/v1\noid sha256:" + std::string(64, oid) + "\nsize " +
               std::to_string(size) + "\n";
    };
    repo.write("video.mp4", pointer('a', 1500));
    repo.commit("base");
    repo.write("video.mp4", pointer('b', 1000));
    repo.commit("head");
    auto got = stream(repo.repo(), between(repo, "HEAD~1", "HEAD"));
    ASSERT_TRUE(got.status);
    ASSERT_EQ(got.files.size(), 1u);
    EXPECT_TRUE(got.files[0].lfs);
    EXPECT_EQ(got.files[0].old_size, 1500u);
    EXPECT_EQ(got.files[0].new_size, 1000u);
    EXPECT_TRUE(got.files[0].hunks.empty());
    EXPECT_EQ(got.files[0].added + got.files[0].removed, 0u);
}

TEST(StreamDiff, RetryWithoutTextConversionDeliversEachFileOnce) {
    TempRepo repo;
    repo.write(".gitattributes", "*.conv diff=broken\n");
    // The conversion command is the shell's `false`, which exits with an error, so git gives up as
    // soon as it reaches b.conv.
    repo.git({"config", "diff.broken.textconv", "false"});
    repo.write("a.txt", "1\n");
    repo.write("b.conv", "1\n");
    repo.write("c.txt", "1\n");
    repo.commit("base");
    repo.write("a.txt", "2\n");
    repo.write("b.conv", "2\n");
    repo.write("c.txt", "2\n");
    repo.commit("head");

    SeenPaths seen;
    size_t counter = 0;
    std::vector<std::string> delivered;
    auto collect = [&](FileDiff file) { delivered.emplace_back(file.path()); };
    auto command = between(repo, "HEAD~1", "HEAD");
    auto first = stream_diff(repo.repo(), command, seen, counter, collect);
    ASSERT_FALSE(first);  // git stops at the failing conversion
    ASSERT_TRUE(first.error().find<GitError>());
    EXPECT_EQ(delivered, (std::vector<std::string>{"a.txt"}));  // complete before git stopped
    // Without this reset a.txt would count as already seen, and the next call would drop it.
    seen.clear();
    counter = 0;
    delivered.clear();
    // This call meets the same failure after a.txt and then runs git again without conversion. The
    // second run prints a.txt once more, and its entry in `seen` is what keeps it from being
    // delivered and counted twice.
    auto retried = stream_diff_with_retry(repo.repo(), command, seen, counter, collect);
    ASSERT_TRUE(retried) << retried.error().full();
    // Sorted because this test is about which files arrive and how often, not in what order.
    std::sort(delivered.begin(), delivered.end());
    EXPECT_EQ(delivered, (std::vector<std::string>{"a.txt", "b.conv", "c.txt"}));
    EXPECT_EQ(counter, 3u);
}

TEST(StreamDiff, OutputCutOffMidFileDropsOnlyTheCutFile) {
    TempRepo repo;
    TempDir dir;
    std::string cut = std::string(testing::patches::CUT_OFF.text);
    // Three files in different states: a.txt from the shared patch, b.txt with both lines its
    // header announces, and c.txt, whose header promises three lines a side but which breaks off
    // after one.
    testing::write_file(dir / "out", cut.substr(0, cut.find("diff --git a/b.txt")) +
                                         "diff --git a/b.txt b/b.txt\n@@ -1 +1 @@\n-b\n+B\n"
                                         "diff --git a/c.txt b/c.txt\n@@ -1,3 +1,3 @@\n one\n");
    // The script runs in git's place while `scope` lives. Its exit code and its message on stderr
    // are what the stream has to report.
    testing::ScriptGitScope scope("cat '" + dir / "out" + "'\necho 'fatal: out of memory' >&2\nexit 128\n");
    auto got = stream(repo.repo(), Command::unstaged());
    ASSERT_FALSE(got.status);
    const GitError* error = got.status.error().find<GitError>();
    ASSERT_TRUE(error);
    EXPECT_NE(error->stderr_text.find("fatal: out of memory"), std::string::npos);
    // The failure does not take back what was complete: b.txt is kept, as the header of c.txt
    // shows that it ended. c.txt is dropped and not shown as a shorter change than it is.
    ASSERT_EQ(got.files.size(), 2u);
    EXPECT_EQ(got.files[0].new_path, "a.txt");
    EXPECT_EQ(got.files[1].new_path, "b.txt");
}

// Lines longer than the reader's buffer, and output whose last line has no line feed.
TEST(StreamDiff, LongLinesAndAnUnfinishedLastLine) {
    TempRepo repo;
    TempDir dir;
    std::string long_line(600000, 'q');
    // The first hunk announces one old and two new lines, and `tail` after the long line shows
    // that reading goes on at the right place. The output ends in `+b` without a line feed, which
    // must still count as a line for the last hunk to be complete.
    testing::write_file(dir / "out", "diff --git a/long b/long\n@@ -1 +1,2 @@\n-old\n+" + long_line +
                                         "\n+tail\ndiff --git a/next b/next\n@@ -1 +1 @@\n-a\n+b");
    testing::ScriptGitScope scope("cat '" + dir / "out" + "'\n");
    auto got = stream(repo.repo(), Command::unstaged());
    ASSERT_TRUE(got.status) << got.status.error().full();
    ASSERT_EQ(got.files.size(), 2u);
    ASSERT_EQ(got.files[0].hunks[0].lines.size(), 3u);
    EXPECT_EQ(got.files[0].hunks[0].lines[1].text, long_line);
    EXPECT_EQ(got.files[0].hunks[0].lines[2].text, "tail");
    EXPECT_EQ(got.files[1].hunks[0].lines.back().text, "b");
    EXPECT_TRUE(got.files[1].hunks[0].complete());
}

TEST(StreamDiff, DuplicatePairsAreDroppedWithoutCounting) {
    TempRepo repo;
    TempDir dir;
    // The same rename twice and then a change of mode: three entries in the output but two
    // distinct pairs of paths.
    testing::write_file(dir / "out", std::string(testing::patches::RENAME.text) +
                                         std::string(testing::patches::RENAME.text) +
                                         std::string(testing::patches::MODE_CHANGE.text));
    testing::ScriptGitScope scope("cat '" + dir / "out" + "'\n");
    SeenPaths seen;
    size_t counter = 0;
    std::vector<FileDiff> files;
    auto status = stream_diff(repo.repo(), Command::unstaged(), seen, counter,
                              [&](FileDiff file) { files.push_back(std::move(file)); });
    ASSERT_TRUE(status);
    ASSERT_EQ(files.size(), 2u);
    // The counter has to match the number of delivered files, so the repeated rename must not
    // raise it.
    EXPECT_EQ(counter, 2u);
    EXPECT_EQ(files[0].status, FileStatus::ModeChanged);
    EXPECT_EQ(files[1].status, FileStatus::Renamed);  // held back: a rename without changes
}

// Pairs that would run together when their texts are joined, or that differ only by an absent side, stay
// apart, and every pair is still found after the table has grown many times.
TEST(StreamDiff, SeenPathsKeepsPairsApart) {
    using Side = std::optional<std::string>;
    SeenPaths seen;
    // ab with c and a with bc both join to abc, and the last two pairs join to the same four bytes
    // with a NUL among them. c with ab is the swapped form of an earlier pair. An empty string and
    // an absent side are different values here.
    const std::vector<std::pair<Side, Side>> distinct = {
        {std::nullopt, std::nullopt},
        {std::string(), std::nullopt},
        {std::nullopt, std::string()},
        {std::string(), std::string()},
        {"ab", "c"},
        {"a", "bc"},
        {"c", "ab"},
        {"a", std::nullopt},
        {std::nullopt, "a"},
        {std::string("a\0b", 3), "c"},
        {"a", std::string("\0bc", 3)},
    };
    // insert returns true for a new pair and false for a known one, so the first loop fails if any
    // two of these pairs are taken for the same.
    for (const auto& [old_path, new_path] : distinct) EXPECT_TRUE(seen.insert(old_path, new_path));
    for (const auto& [old_path, new_path] : distinct) EXPECT_FALSE(seen.insert(old_path, new_path));
    // ASSERT stops at the first failure, where EXPECT could print thousands of them.
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(seen.insert("src/f" + std::to_string(i), std::nullopt));
    for (int i = 0; i < 5000; ++i) ASSERT_FALSE(seen.insert("src/f" + std::to_string(i), std::nullopt));
    // The earliest pairs are looked up again now that 5000 others have been added, as growth may
    // have moved them.
    for (const auto& [old_path, new_path] : distinct) EXPECT_FALSE(seen.insert(old_path, new_path));
    seen.clear();
    EXPECT_TRUE(seen.insert("ab", "c"));
}

// git goes on only once the first file has been delivered: a file goes on while git still prints, as
// soon as the next file's header shows that it has ended, not once the next one has ended too.
TEST(StreamDiff, FirstFileArrivesWhileGitIsStillRunning) {
    auto file = [](const std::string& name) {
        return "diff --git a/" + name + " b/" + name + "\n@@ -1 +1 @@\n-old\n+new\n";
    };
    // `first` is printed before the script waits and `rest` after it. In the second case `first`
    // ends with the bare header of b, the least output that shows that a is over.
    struct Case {
        const char* name;
        std::string first, rest;
    } cases[] = {
        {"several files before the wait", file("a") + file("b") + file("c"), file("d")},
        {"the next file's header alone", file("a") + "diff --git a/b b/b\n", "@@ -1 +1 @@\n-old\n+new\n"},
    };
    for (const auto& c : cases) {
        // New for each case: a marker left over from the first case would let the script of the
        // second go on without waiting.
        TempRepo repo;
        TempDir dir;
        testing::write_file(dir / "first", c.first);
        testing::write_file(dir / "rest", c.rest);
        // The signal from the callback to the script: the script waits until this file exists. If
        // the first delivery came only after git had exited, each would wait for the other, so the
        // script gives up after a number of tries and exits with 1, which shows as a failed
        // status.
        std::string marker = dir / "delivered";
        // At most 10 s.
        testing::ScriptGitScope scope(
            "cat '" + dir / "first" +
            "'\n"
            "i=0\n"
            "while [ ! -e '" +
            marker +
            "' ]; do\n"
            "  i=$((i+1)); [ $i -gt 1000 ] && { echo 'never delivered' >&2; exit 1; }\n"
            "  sleep 0.01\n"
            "done\n"
            "cat '" +
            dir / "rest" + "'\n");
        SeenPaths seen;
        size_t counter = 0;
        std::vector<std::string> delivered;
        auto status = stream_diff(repo.repo(), Command::unstaged(), seen, counter, [&](FileDiff f) {
            // Only the first delivery creates the marker. The check has to come before the path is
            // added, as the list is empty only until then.
            if (delivered.empty()) testing::write_file(marker, "");
            delivered.emplace_back(f.path());
        });
        ASSERT_TRUE(status) << c.name << ": " << status.error().full();
        std::vector<std::string> all = {"a", "b", "c", "d"};
        // A `rest` that starts with a hunk completes b and brings no further file.
        if (c.rest.starts_with("@@")) all = {"a", "b"};
        EXPECT_EQ(delivered, all) << c.name;
    }
}

}  // namespace
}  // namespace tavrine::diff

namespace tavrine::diff {
namespace {

// Settings that change how git prints diffs; none of them may change what the parser reads.
void unfriendly_configuration(const TempRepo& repo) {
    // Many of these are answered by an option in Command: the prefix settings by --src-prefix and
    // --dst-prefix, the external program by --no-ext-diff, colour by --no-color, renames by
    // --find-renames and the submodule format by --submodule=short. diff.suppressBlankEmpty has no
    // such option: it drops the space in front of an empty context line, so the parser must accept
    // a line with nothing in it. log.showRoot hides the changes of the root commit, which the file
    // history needs.
    for (auto [key, value] : {std::pair{"diff.mnemonicPrefix", "true"},
                              {"diff.noprefix", "true"},
                              {"diff.external", "/bin/false"},
                              {"color.diff", "always"},
                              {"color.ui", "always"},
                              {"diff.renames", "false"},
                              {"diff.submodule", "log"},
                              {"diff.suppressBlankEmpty", "true"},
                              {"diff.colorMoved", "zebra"},
                              {"log.showRoot", "false"}}) {
        repo.git({"config", key, value});
    }
}

TEST(DiffCommand, OptionsThenEndpointsThenLiteralPaths) {
    const std::string a(40, 'a'), b(40, 'b');
    // The loaders' order: verb, prefixes, renames, full ids, context, white space, endpoints, paths.
    auto with = [&](std::vector<std::string> head, std::string renames, std::vector<std::string> tail) {
        std::vector<std::string> all = std::move(head);
        for (const char* option : {"--no-color", "--no-ext-diff", "--src-prefix=a/", "--dst-prefix=b/"})
            all.emplace_back(option);
        all.push_back(std::move(renames));
        all.emplace_back("--full-index");
        all.emplace_back("--submodule=short");
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    auto two = Command::between(target::Endpoint::commit(a), target::Endpoint::commit(b));
    ASSERT_TRUE(two);
    // The second path is a file name that looks like a pattern. The :(literal) prefix makes git
    // match the star as a character, and `--` keeps paths apart from revisions and options.
    std::vector<std::string> paths = {"a b.txt", "*.c"};
    // The setters change the command they are called on, so args() on `two` shows their effect.
    two->context(7).ignore_whitespace().paths(paths);
    EXPECT_EQ(two->args(), with({"diff"}, "--find-renames",
                                {"-U7", "-w", a, b, "--", ":(literal)a b.txt", ":(literal)*.c"}));
    EXPECT_EQ(two->new_side(), NewSide::Objects);

    auto cached = Command::between(target::Endpoint::commit(a), target::Endpoint::index());
    ASSERT_TRUE(cached);
    // Without a call to context() the command asks for 3 lines, and the closing `--` is there even
    // when no paths follow.
    EXPECT_EQ(cached->textconv(Textconv::Off).args(),
              with({"diff", "--no-textconv"}, "--find-renames", {"-U3", "--cached", a, "--"}));
    EXPECT_EQ(Command::unstaged().renames(Renames::Off).args(),
              with({"diff"}, "--no-renames", {"-U3", "--"}));
    EXPECT_EQ(Command::unstaged().new_side(), NewSide::Worktree);

    // A diff from the work tree to the index is refused, and so is a commit that starts with a
    // dash, which git would take for an option.
    EXPECT_FALSE(Command::between(target::Endpoint::worktree(), target::Endpoint::index()));
    EXPECT_FALSE(Command::between(target::Endpoint::commit("--output=x"), target::Endpoint::worktree()));
}

TEST(StreamDiff, UserConfigurationChangesNothingTheParserReads) {
    TempRepo repo;
    repo.write("notes.txt", "one\n\ntwo\n");
    repo.write("old.txt", "moved\nas it is\n");
    repo.commit("base");
    repo.git({"mv", "old.txt", "new.txt"});
    repo.write("notes.txt", "one\n\nthree\n");
    repo.commit("head");
    // Left uncommitted, so that the work tree differs from HEAD in this one file and the index can
    // be used for staging at the end.
    repo.write("notes.txt", "one\n\nfour\nfive\n");
    // Comes after the commits are made, so the settings can only affect how the diffs below are
    // read.
    unfriendly_configuration(repo);

    auto committed = stream(repo.repo(), between(repo, "HEAD~1", "HEAD"));
    ASSERT_TRUE(committed.status) << committed.status.error().full();
    // The rename is held back for its content, so notes.txt is file 0 and new.txt file 1.
    ASSERT_EQ(committed.files.size(), 2u);
    EXPECT_EQ(committed.files[1].status, FileStatus::Renamed);
    EXPECT_EQ(committed.files[1].old_path, "old.txt");
    EXPECT_EQ(committed.files[1].new_path, "new.txt");
    EXPECT_EQ(committed.files[0].old_path, "notes.txt");
    EXPECT_EQ(committed.files[0].new_path, "notes.txt");
    ASSERT_EQ(committed.files[0].hunks.size(), 1u);
    // The lines are one, the empty line, the removed two and the added three. The empty one must
    // stay a context line with empty text; losing it would shift the numbers of the lines after
    // it.
    EXPECT_EQ(committed.files[0].hunks[0].lines.size(), 4u);
    EXPECT_EQ(committed.files[0].hunks[0].lines[1].text, "");
    EXPECT_EQ(committed.files[0].hunks[0].lines[1].kind, LineKind::Context);
    EXPECT_EQ(committed.files[0].new_id, id_of(repo, "HEAD:notes.txt"));

    auto worktree = stream(repo.repo(), between(repo, "HEAD"));
    ASSERT_TRUE(worktree.status) << worktree.status.error().full();
    ASSERT_EQ(worktree.files.size(), 1u);
    EXPECT_EQ(worktree.files[0].new_path, "notes.txt");
    // Against HEAD, three is replaced by four and five, hence two added lines.
    EXPECT_EQ(worktree.files[0].added, 2u);

    // The file history follows the rename back to the root commit, with plain paths.
    auto history = file_history::file_history(repo.repo(), "new.txt", {});
    ASSERT_TRUE(history) << history.error().full();
    // Newest first: the rename, then the root commit that added the file under its old name. The
    // first revision lists only the renamed file, although the same commit also changed notes.txt.
    ASSERT_EQ(history->revisions.size(), 2u);
    ASSERT_EQ(history->revisions[0].files.size(), 1u);
    EXPECT_EQ(history->revisions[0].files[0].status, FileStatus::Renamed);
    EXPECT_EQ(history->revisions[0].files[0].old_path, "old.txt");
    EXPECT_EQ(history->revisions[1].files[0].status, FileStatus::Added);
    EXPECT_EQ(history->revisions[1].files[0].new_path, "old.txt");

    // Line staging reads its own plain diff of the file: stage one of the two added lines, then take it back.
    ASSERT_TRUE(stage::stage_lines(repo.repo(), "notes.txt", stage::Untracked::No,
                                   {{{"three", 3, LineKind::Removed}, {"four", 3, LineKind::Added}}},
                                   stage::Unstage::No));
    EXPECT_EQ(repo.git({"show", ":notes.txt"}), "one\n\nfour\n");
    ASSERT_TRUE(stage::stage_lines(repo.repo(), "notes.txt", stage::Untracked::No,
                                   {{{"four", 3, LineKind::Added}}}, stage::Unstage::Yes));
    // Only the addition of four was taken back. The removal of three is still staged, so the index
    // holds neither line.
    EXPECT_EQ(repo.git({"show", ":notes.txt"}), "one\n\n");
}

}  // namespace
}  // namespace tavrine::diff
