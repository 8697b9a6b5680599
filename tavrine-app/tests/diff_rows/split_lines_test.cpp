/*
 * Tests how one diff line becomes a paintable piece in the split and unified layouts, and when
 * conflict marking and file header flags apply. The tests build a small Git repository, load its
 * diff as a model and wrap that in a fixture whose frame state points at the fixture's own sets,
 * rows and selection. A test changes those members or the frame, then asks for a piece and checks
 * its geometry, colour, marks or flags. Text goes through a shaper that records its runs, so
 * colours can be read back without painting.
 */
#include "diff_rows/split_lines.h"

#include <gtest/gtest.h>

#include "diff_rows/conflict_tint.h"
#include "diff_rows/shape_cache.h"
#include "diff_view_metrics_support.h"
#include "diff_view_test_support.h"

namespace tavrine::app::diff_view {
namespace {

using test::FixedShaper;
using test::TempRepo;

constexpr float W = 8;
// Frames keep a pointer to this object, so it has to outlive every fixture; namespace scope
// ensures that. Its third value is W, the column width from which the expected x positions are
// calculated.
const TextMetrics METRICS{13, 20, W, 16};

// The kind is matched as well as the text, because removed, added and context lines share one list
// and may read the same. A miss records a non-fatal failure and returns 0, so the test goes on
// with the first line.
uint32_t line_of(const model::FileModel& file, std::string_view text, LineKind kind) {
    for (uint32_t i = 0; i < file.lines.size(); ++i)
        if (file.line_text(i) == text && static_cast<LineKind>(file.lines[i].kind) == kind) return i;
    ADD_FAILURE() << "no line " << text;
    return 0;
}

// Runs of one style over each whole line of a side with `lines` lines.
std::shared_ptr<const HighlightRuns> one_style(const std::vector<std::string>& lines, uint8_t style) {
    auto runs = std::make_shared<HighlightRuns>();
    for (const std::string& line : lines) {
        // Each offset is taken before its line is encoded, so it marks where that line's bytes
        // begin.
        runs->line_offsets.push_back(static_cast<uint32_t>(runs->bytes.size()));
        const HighlightRun run[] = {{0, static_cast<uint32_t>(line.size()), style}};
        encode_line_runs(run, runs->bytes);
    }
    // A closing offset gives the last line an end as well: two lines produce three offsets, the
    // last equal to the byte count.
    runs->line_offsets.push_back(static_cast<uint32_t>(runs->bytes.size()));
    return runs;
}

// The frame holds raw pointers into this same object, so a copied or moved fixture would still
// refer to the members of the old one. In return, a test can edit rows, selection or conflicted
// directly and the next piece sees the change.
struct Split {
    std::shared_ptr<const model::DiffModel> model;
    FixedShaper shaper;
    RowLayout rows;
    std::optional<DiffSelection> selection;
    std::set<std::string> conflicted;
    FrameState frame;

    // The numbers give two equal halves: the old one runs from 10 to 410 and the new one from 410
    // to 810. No shape cache is set here; a test that wants one adds it.
    explicit Split(std::shared_ptr<const model::DiffModel> loaded) : model(std::move(loaded)) {
        frame.line.metrics = &METRICS;
        frame.line.palette = &palettes()[0];
        frame.line.shaper = &shaper;
        frame.line.text_width = 300;
        frame.left = 10;
        frame.divider_x = 410;
        frame.text_start_x = 70;
        frame.content_width = 800;
        frame.model = model.get();
        frame.rows = &rows;
        frame.selection = &selection;
        frame.conflicted = &conflicted;
    }
    const model::FileModel& file(uint32_t i = 0) const { return test::file_of(*model, i); }
    // The colour the last shaped line's first run has.
    QColor last_color() const { return shaper.run_lists.back().at(0).color; }
};

// Text starts 70 - 10 = 60 after the left edge of the old half. The new half keeps that distance
// from the divider, so its text starts at 410 + 60 = 470.
TEST(SplitLinePiece, GeometryNumbersAndSides) {
    TempRepo repo;
    repo.commit_file("a.txt", "keep\nold\n", "base");
    repo.commit_file("a.txt", "keep\nnew\n", "change");
    Split s(test::load_head(repo));
    uint32_t removed = line_of(s.file(), "old", LineKind::Removed);
    uint32_t added = line_of(s.file(), "new", LineKind::Added);

    LinePaint old_half = split_line_piece(s.frame, 0, SplitSide::Old, removed, 40);
    EXPECT_FLOAT_EQ(old_half.x, 10);
    EXPECT_FLOAT_EQ(old_half.width, 400);
    EXPECT_FLOAT_EQ(old_half.text_left, 70);
    EXPECT_FLOAT_EQ(old_half.y, 40);
    // Old number 2 ends in column d - 1 = 2, the sign in column d + 1 = 4.
    EXPECT_EQ(old_half.gutter_glyphs, (std::vector<GutterGlyph>{{10 + 8 + 2 * W, GUTTER_REMOVED + 2},
                                                                {10 + 8 + 4 * W, GUTTER_REMOVED + 10}}));

    LinePaint new_half = split_line_piece(s.frame, 0, SplitSide::New, added, 40);
    EXPECT_FLOAT_EQ(new_half.x, 410);
    EXPECT_FLOAT_EQ(new_half.text_left, 470);
    // The same columns counted from the divider: 434 for the digit and 450 for the sign.
    EXPECT_EQ(new_half.gutter_glyphs, (std::vector<GutterGlyph>{{410 + 8 + 2 * W, GUTTER_ADDED + 2},
                                                                {410 + 8 + 4 * W, GUTTER_ADDED + 10}}));

    // The absent side has geometry and nothing else, also when a selection and a comment cover the row.
    s.rows.comment_lines[removed] = 1 | 2;
    s.selection = DiffSelection{0, 0, 0, 0, 5, 0, 0, true};
    LinePaint absent = split_line_piece(s.frame, 0, SplitSide::New, NO_LINE, 40);
    EXPECT_TRUE(absent.empty_side);
    EXPECT_FLOAT_EQ(absent.x, 410);
    EXPECT_FLOAT_EQ(absent.text_x, 470);
    EXPECT_FALSE(absent.text);
    EXPECT_FALSE(absent.selection);
    EXPECT_FALSE(absent.commented);
    EXPECT_FALSE(absent.conflict_marker);
    EXPECT_TRUE(absent.gutter_glyphs.empty());
}

TEST(SplitLinePiece, EachHalfIsColouredFromItsOwnSide) {
    TempRepo repo;
    repo.commit_file("a.txt", "keep\nold\n", "base");
    repo.commit_file("a.txt", "keep\nnew\n", "change");
    Split s(test::load_head(repo));
    const Palette& P = palettes()[0];
    const uint8_t OLD_STYLE = 1, NEW_STYLE = 2;
    // If the two styles had the same colour, the checks below could not tell which side a line was
    // coloured from.
    ASSERT_NE(P.syntax[OLD_STYLE], P.syntax[NEW_STYLE]);
    uint32_t removed = line_of(s.file(), "old", LineKind::Removed);
    uint32_t added = line_of(s.file(), "new", LineKind::Added);
    uint32_t context = line_of(s.file(), "keep", LineKind::Context);

    // Only the old side coloured (the new side's text was not highlighted).
    s.file().highlights.set({one_style({"keep", "old"}, OLD_STYLE), nullptr});
    (void)split_line_piece(s.frame, 0, SplitSide::New, context, 0);
    EXPECT_EQ(s.last_color(), P.syntax[OLD_STYLE]);  // a context line borrows the old side's colours
    (void)split_line_piece(s.frame, 0, SplitSide::New, added, 0);
    EXPECT_EQ(s.last_color(), P.text);  // an added line has no old side to borrow from
    (void)split_line_piece(s.frame, 0, SplitSide::Old, removed, 0);
    EXPECT_EQ(s.last_color(), P.syntax[OLD_STYLE]);

    // Both sides coloured: a removed/added pair each from its own side.
    TempRepo again;
    again.commit_file("a.txt", "keep\nold\n", "base");
    again.commit_file("a.txt", "keep\nnew\n", "change");
    // The line indices found in the first model are used again here, which works because both
    // repositories get identical commits and so identical line lists.
    Split both(test::load_head(again));
    both.file().highlights.set(
        {one_style({"keep", "old"}, OLD_STYLE), one_style({"keep", "new"}, NEW_STYLE)});
    (void)split_line_piece(both.frame, 0, SplitSide::Old, removed, 0);
    EXPECT_EQ(both.last_color(), P.syntax[OLD_STYLE]);
    (void)split_line_piece(both.frame, 0, SplitSide::New, added, 0);
    EXPECT_EQ(both.last_color(), P.syntax[NEW_STYLE]);
    (void)split_line_piece(both.frame, 0, SplitSide::Old, context, 0);
    EXPECT_EQ(both.last_color(), P.syntax[OLD_STYLE]);
    (void)unified_line_piece(both.frame, 0, context, 0);
    // With both sides highlighted, a context line in the unified layout takes the new side's
    // colours, while the old half of the split layout took the old side's.
    EXPECT_EQ(both.last_color(), P.syntax[NEW_STYLE]);
    (void)unified_line_piece(both.frame, 0, removed, 0);
    EXPECT_EQ(both.last_color(), P.syntax[OLD_STYLE]);
}

TEST(SplitLinePiece, CommentMarksAndSelectionKeepToTheirSide) {
    TempRepo repo;
    repo.commit_file("a.txt", "one\ntwo\nthree\n", "base");
    repo.commit_file("a.txt", "one\ntwo\n3\n", "change");
    Split s(test::load_head(repo));
    uint32_t context = line_of(s.file(), "two", LineKind::Context);
    // The entry is a bit mask: 1 stands for the old side and 2 for the new one. The unified row
    // shows a comment from the old side too, as it has no halves to keep apart.
    s.rows.comment_lines[context] = 1;  // a comment on the old side

    EXPECT_TRUE(split_line_piece(s.frame, 0, SplitSide::Old, context, 0).commented);
    EXPECT_FALSE(split_line_piece(s.frame, 0, SplitSide::New, context, 0).commented);
    EXPECT_TRUE(unified_line_piece(s.frame, 0, context, 0).commented);

    // A selection made on the old half, from byte 1 to past the end of the line.
    s.frame.line.horizontal_offset = 4;
    // The selection ends at byte 0 of the following line, so it includes this line's end and its
    // highlight has to run on to the edge of the half instead of stopping after the text.
    s.selection = DiffSelection{0, context, 1, 0, context + 1, 0, 1, false};
    auto old_extent = split_line_piece(s.frame, 0, SplitSide::Old, context, 0).selection;
    ASSERT_TRUE(old_extent);
    // Text starts at 70, scrolling moves it left by 4, and byte 1 lies one column further: 70 - 4
    // + 8 = 74.
    EXPECT_FLOAT_EQ(old_extent->x0, 70 - 4 + W);
    EXPECT_FLOAT_EQ(old_extent->x1, 410);  // the half's right edge
    EXPECT_FALSE(split_line_piece(s.frame, 0, SplitSide::New, context, 0).selection);
    EXPECT_FALSE(unified_line_piece(s.frame, 0, context, 0).selection);
}

// Counts shaping work through the cache: a repaint must shape nothing new, and a scroll by one row
// only the line that comes into view.
TEST(LinePieces, ScrollingOneRowShapesOneLine) {
    TempRepo repo;
    repo.commit_file("a.txt", test::numbered(80), "base");
    repo.commit_file("a.txt", test::numbered(80, 10, 50) + "tail\n", "change");
    Split s(test::load(repo, Target(Target::Commit{repo.head()}), {"a.txt"}));
    ShapeCache cache;
    s.frame.line.cache = &cache;
    auto frame = [&](uint32_t top, bool split) {
        for (uint32_t line = top; line < top + 30; ++line) {
            if (split) {
                (void)split_line_piece(s.frame, 0, SplitSide::Old, line, 0);
                (void)split_line_piece(s.frame, 0, SplitSide::New, line, 0);
            } else {
                (void)unified_line_piece(s.frame, 0, line, 0);
            }
        }
    };
    ASSERT_GE(s.file().lines.size(), 40u);
    frame(0, false);
    uint64_t first = cache.shapes();
    EXPECT_EQ(first, 30u);
    frame(0, false);  // a repaint
    EXPECT_EQ(cache.shapes(), first);
    frame(1, false);  // one row down
    EXPECT_EQ(cache.shapes(), first + 1);
    // The halves of a context line look the same on both sides and share their shaped text.
    frame(1, true);
    EXPECT_EQ(cache.shapes(), first + 1);
}

// A repository in the middle of a merge whose c.txt holds conflict markers.
struct Conflicted {
    TempRepo repo;
    // Both branches replace the only line of c.txt, so the merge has to stop with a conflict. The
    // committed texts contain a marker-like line themselves, which gives the commit's diff a line
    // that looks like a marker but must not be tinted.
    Conflicted() {
        repo.write("c.txt", "base\n");
        repo.write("u.txt", "u\n");
        repo.commit("base");
        repo.branch("other");
        repo.checkout("other");
        repo.write("c.txt", "=======\nother\n");
        repo.commit("other side");
        repo.checkout("main");
        repo.write("c.txt", "=======\nmain\n");
        repo.commit("main side");
        EXPECT_FALSE(repo.merge("other"));
        // Written after the merge has stopped, so u.txt is merely modified in the work tree,
        // though its text looks like a marker.
        repo.write("u.txt", "=======\n");
    }
};

// Returns a pointer owned by the model, valid only while the model lives, or null when no file has
// that path.
const model::FileModel* find(const model::DiffModel& m, std::string_view path) {
    for (const auto& file : m.shared->files)
        if (file->path == path) return file.get();
    return nullptr;
}

TEST(ConflictTint, OnlyConflictedFilesOfTheWorkTree) {
    Conflicted c;
    auto worktree = test::load(c.repo, Target(Target::Worktree{}));
    auto commit = test::load_head(c.repo);  // the main side's commit, which also changes c.txt
    const std::set<std::string> paths{"c.txt", "u.txt"};
    const model::FileModel* c_now = find(*worktree, "c.txt");
    const model::FileModel* u_now = find(*worktree, "u.txt");
    const model::FileModel* c_then = find(*commit, "c.txt");
    ASSERT_TRUE(c_now && u_now && c_then);

    // Three things must hold together: a work tree model, a file in its conflicted group, and a
    // path in the given set. A null set and an empty one both mean no conflict.
    EXPECT_TRUE(conflict_applies(*worktree, *c_now, &paths));
    EXPECT_FALSE(conflict_applies(*worktree, *c_now, nullptr));
    const std::set<std::string> none;
    EXPECT_FALSE(conflict_applies(*worktree, *c_now, &none));
    // Listed in the unstaged group, not the conflicted one, even if the path is named.
    EXPECT_FALSE(conflict_applies(*worktree, *u_now, &paths));
    // A commit's diff of a path that is conflicted right now.
    EXPECT_FALSE(conflict_applies(*commit, *c_then, &paths));

    // The pieces and the header card follow the same rule.
    Split now(worktree);
    now.conflicted = paths;
    // The search for the index needs no bound, because c_now was taken from this same list.
    uint32_t c_index = 0;
    while (worktree->shared->files[c_index].get() != c_now) ++c_index;
    // The search stops at the last line even without a match, so the index stays in range and the
    // assertion after it reports a missing marker.
    uint32_t marker = 0;
    while (c_now->line_text(marker) != "=======" && marker + 1 < c_now->lines.size()) ++marker;
    ASSERT_EQ(c_now->line_text(marker), "=======");
    EXPECT_TRUE(unified_line_piece(now.frame, c_index, marker, 0).conflict_marker);
    EXPECT_TRUE(split_line_piece(now.frame, c_index, SplitSide::New, marker, 0).conflict_marker);
    EXPECT_TRUE(file_header_flags(now.frame, c_index).conflicted);
    // The frame points at this set, so clearing it is enough to turn the marking off for the next
    // pieces.
    now.conflicted.clear();
    EXPECT_FALSE(unified_line_piece(now.frame, c_index, marker, 0).conflict_marker);
    EXPECT_FALSE(file_header_flags(now.frame, c_index).conflicted);

    Split then(commit);
    then.conflicted = paths;
    uint32_t old_marker = 0;
    while (c_then->line_text(old_marker) != "=======" && old_marker + 1 < c_then->lines.size()) ++old_marker;
    ASSERT_EQ(c_then->line_text(old_marker), "=======");
    EXPECT_FALSE(unified_line_piece(then.frame, 0, old_marker, 0).conflict_marker);
    EXPECT_FALSE(split_line_piece(then.frame, 0, SplitSide::Old, old_marker, 0).conflict_marker);
    EXPECT_FALSE(file_header_flags(then.frame, 0).conflicted);
}

TEST(FileHeaderFlags, FromTheViewsSets) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\n", "base");
    repo.commit_file("a.txt", "b\n", "change");
    Split s(test::load_head(repo));
    const std::set<std::string> a{"a.txt"}, other{"b.txt"};
    const std::optional<std::string> menu_a = "a.txt", menu_other = "b.txt", closed;

    // Nothing has been attached to the frame's optional sets yet, and such unset pointers must
    // give default flags.
    EXPECT_EQ(file_header_flags(s.frame, 0), FileHeaderFlags{});
    s.frame.collapsed = &a;
    s.frame.whole_paths = &a;
    s.frame.resolved = &a;
    s.frame.resolve_menu_path = &menu_a;
    s.frame.busy = true;
    // The third flag, conflicted, stays false because the fixture's conflicted set is empty.
    EXPECT_EQ(file_header_flags(s.frame, 0), (FileHeaderFlags{true, true, false, true, true, true}));
    // The sets are still present but name another file, so only the last flag, busy, remains: it
    // belongs to the whole view and not to a path.
    s.frame.collapsed = s.frame.whole_paths = s.frame.resolved = &other;
    s.frame.resolve_menu_path = &menu_other;
    EXPECT_EQ(file_header_flags(s.frame, 0), (FileHeaderFlags{false, false, false, false, false, true}));
    // A non-null pointer to an empty optional means that no menu is open, the same result as a
    // menu open for another file.
    s.frame.resolve_menu_path = &closed;
    EXPECT_FALSE(file_header_flags(s.frame, 0).menu_open);
    // A file index the model lacks gives only the busy flag.
    EXPECT_EQ(file_header_flags(s.frame, 7), (FileHeaderFlags{false, false, false, false, false, true}));
}

}  // namespace
}  // namespace tavrine::app::diff_view
