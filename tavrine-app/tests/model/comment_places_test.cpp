/*
 * Checks where review comments land once the code around them has changed, using real temporary
 * git repositories. The usual path is to commit a base, record a comment through the store, edit
 * the file, then load the diff and inspect the located comment in the model. That order matters:
 * the comment has to be recorded before the edit, or there would be no older text to find again.
 * Two tests skip the store and pass hand-built comments straight to locate_comment_anchors, which
 * lets them choose the side, the path and the anchored text freely.
 */
#include <gtest/gtest.h>

#include "loading/scope_load.h"
#include "model/comment_places.h"
#include "model_test_support.h"
#include "review/anchor.h"
#include "review/review.h"

namespace tavrine::app::model {
namespace {

using tavrine::testing::TempRepo;
using test::find_file;
using test::LoggingGit;

std::string numbered(int from, int to, const std::string& word = "line") {
    std::string out;
    for (int i = from; i <= to; ++i) out += word + " " + std::to_string(i) + "\n";
    return out;
}

// The target is resolved afresh on each call, so the comment belongs to the repository as it
// stands at that moment. A failed ASSERT leaves this helper but not the test that called it.
void comment_on(const TempRepo& repo, const Target& target, const std::string& file, uint32_t line,
                review::Side side = review::Side::New) {
    auto resolved = target.resolve_with(repo.repo(), std::nullopt);
    ASSERT_TRUE(resolved) << resolved.error().full();
    review::NewComment comment;
    comment.file = file;
    comment.body = "look";
    comment.line = line;
    comment.side = side;
    auto added = Store::for_target(repo.repo(), target).add(repo.repo(), *resolved, comment);
    ASSERT_TRUE(added) << added.error().full();
}

DiffModel load(const TempRepo& repo, const Target& target) {
    auto loaded = load_diff(repo.repo(), target, {}, {});
    // ASSERT macros return without a value and so cannot be used in a function that returns one,
    // hence EXPECT here.
    EXPECT_TRUE(loaded) << loaded.error().full();
    return std::move(*loaded);
}

TEST(CommentPlaces, CodeMovedDownIsRelocatedOntoTheLineCarryingIt) {
    TempRepo repo;
    repo.write("f.txt", numbered(1, 20));
    repo.commit("base");
    Target target{Target::Unstaged{}};
    comment_on(repo, target, "f.txt", 2);
    repo.write("f.txt", numbered(1, 10, "new") + numbered(1, 20));
    DiffModel model = load(repo, target);
    ASSERT_EQ(model.comments.size(), 1u);
    const LocatedComment& c = model.comments[0];
    EXPECT_EQ(c.anchor_state, AnchorState::Relocated);
    EXPECT_EQ(c.located_line, 12u);
    EXPECT_EQ(c.located_end_line, 12u);
    ASSERT_TRUE(c.line_index);
    // line_index counts lines in the model, not in the file, so new_no turns it back into a file
    // line number.
    EXPECT_EQ(model.shared->files[*c.file_index]->new_no(*c.line_index), 12u);
}

TEST(CommentPlaces, AnAnchorOutsideTheHunksMakesTheFileWholeThenGetsItsLine) {
    TempRepo repo;
    repo.write("f.txt", numbered(1, 60));
    repo.commit("base");
    Target target{Target::Unstaged{}};
    comment_on(repo, target, "f.txt", 20);
    repo.write("f.txt", numbered(1, 49) + "changed\n" + numbered(51, 60));
    DiffModel model = load(repo, target);
    const LocatedComment& c = model.comments.at(0);
    EXPECT_EQ(c.anchor_state, AnchorState::Unchanged);
    const FileModel& file = *model.shared->files.at(*c.file_index);
    EXPECT_TRUE(file.whole);
    ASSERT_TRUE(c.line_index);
    EXPECT_EQ(file.new_no(*c.line_index), 20u);
}

TEST(CommentPlaces, ABinaryFileKeepsItsRecordedRange) {
    TempRepo repo;
    // The explicit length keeps the NUL and what follows it; git takes a file with a NUL near its
    // start as binary.
    repo.write("b.dat", std::string("a\0b\n", 4));
    repo.commit("base");
    Target target{Target::Unstaged{}};
    comment_on(repo, target, "b.dat", 1);
    repo.write("b.dat", std::string("a\0c\n", 4));
    DiffModel model = load(repo, target);
    const LocatedComment& c = model.comments.at(0);
    EXPECT_EQ(c.anchor_state, AnchorState::Unchanged);
    EXPECT_TRUE(c.file_index);
    // The file is found, but a binary diff has no text lines to point at.
    EXPECT_FALSE(c.line_index);
    EXPECT_EQ(c.located_line, 1u);
}

TEST(CommentPlaces, AFileBothStagedAndUnstagedTakesTheUnstagedCopy) {
    TempRepo repo;
    repo.write("f.txt", numbered(1, 5));
    repo.commit("base");
    repo.write("f.txt", numbered(1, 6));
    repo.git({"add", "f.txt"});
    repo.write("f.txt", numbered(1, 7));
    Target target{Target::Worktree{}};
    comment_on(repo, target, "f.txt", 7);
    DiffModel model = load(repo, target);
    const LocatedComment& c = model.comments.at(0);
    ASSERT_TRUE(c.file_index);
    EXPECT_EQ(model.shared->files[*c.file_index]->group.tag, DiffSource::Tag::Unstaged);
    EXPECT_TRUE(c.line_index);
}

review::Comment made_comment(const std::string& file, review::Side side, uint32_t line,
                             std::span<const std::string_view> lines) {
    review::Comment c;
    c.file = file;
    c.side = side;
    c.line = c.end_line = line;
    // The anchor comes from the lines passed in, so a caller can anchor to either side's text
    // without that text being on disk.
    c.anchor = Anchor::capture(lines, line, line);
    return c;
}

TEST(CommentPlaces, TheOldSideOfARootCommitIsNotFoundAndTextsAreReadOnce) {
    TempRepo repo;
    repo.write("f.txt", numbered(1, 5));
    repo.commit("root");
    Target target{Target::Commit{repo.head()}};
    DiffModel model = load(repo, target);
    std::string text = numbered(1, 5);
    auto lines = anchor::split_lines(text);

    // A root commit has no parent, so there is no old text to search even though the anchored line
    // exists on the new side.
    auto old_side = locate_comment_anchors(repo.repo(), model.resolved, model.shared->files,
                                           {made_comment("f.txt", review::Side::Old, 2, lines)});
    EXPECT_EQ(old_side.at(0).anchor_state, AnchorState::NotFound);

    // Created after the first lookup so that its call is not counted; the two comments below share
    // one file and side and must cost one git call together.
    LoggingGit git;
    auto two = locate_comment_anchors(repo.repo(), model.resolved, model.shared->files,
                                      {made_comment("f.txt", review::Side::New, 2, lines),
                                       made_comment("f.txt", review::Side::New, 4, lines)});
    EXPECT_EQ(two.at(0).anchor_state, AnchorState::Unchanged);
    EXPECT_EQ(two.at(1).anchor_state, AnchorState::Unchanged);
    EXPECT_EQ(git.calls().size(), 1u);
    EXPECT_TRUE(locate_comment_anchors(repo.repo(), model.resolved, model.shared->files, {}).empty());
}

TEST(CommentPlaces, OldSideOfARenamedEditedFileIsReadUnderItsOldPath) {
    TempRepo repo;
    std::string before = numbered(1, 20);
    repo.write("old.txt", before);
    repo.commit("base");
    repo.git({"mv", "old.txt", "new.txt"});
    // One line in twenty changes, which leaves the files similar enough for git to pair them as a
    // rename.
    repo.write("new.txt", numbered(1, 19) + "edited\n");
    repo.commit("rename");
    DiffModel model = load(repo, Target(Target::Commit{repo.head()}));
    auto lines = anchor::split_lines(before);
    // A comment on the old side may name the file by either path, and both must lead to the same
    // renamed entry.
    for (const std::string& name : {std::string("new.txt"), std::string("old.txt")}) {
        auto placed = locate_comment_anchors(repo.repo(), model.resolved, model.shared->files,
                                             {made_comment(name, review::Side::Old, 18, lines)});
        EXPECT_EQ(placed.at(0).anchor_state, AnchorState::Unchanged) << name;
        ASSERT_TRUE(placed.at(0).file_index) << name;
        EXPECT_TRUE(placed.at(0).line_index) << name;
    }
}

TEST(CommentPlaces, ACommentOnALatin1FileReanchors) {
    TempRepo repo;
    // The byte E9 followed by a space is not valid UTF-8, so this fails if capturing and searching
    // treat such bytes differently.
    repo.write("l.txt", "caf\xe9 1\ncaf\xe9 2\ncaf\xe9 3\n");
    repo.commit("base");
    Target target{Target::Unstaged{}};
    comment_on(repo, target, "l.txt", 2);
    repo.write("l.txt", "top\ncaf\xe9 1\ncaf\xe9 2\ncaf\xe9 3\n");
    DiffModel model = load(repo, target);
    const LocatedComment& c = model.comments.at(0);
    EXPECT_EQ(c.anchor_state, AnchorState::Relocated);
    EXPECT_EQ(c.located_line, 3u);
}

}  // namespace
}  // namespace tavrine::app::model
