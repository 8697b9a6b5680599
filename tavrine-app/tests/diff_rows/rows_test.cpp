/*
 * Lays out diffs and checks the rows, tops, gaps and marker runs that come out. The usual path is
 * a throwaway git repository, read into a diff model by load or load_head, then place, which ties
 * comment specs to that model's lines, then build_rows, which gets both through RowInputs.
 * RowInputs takes the addresses of the comments, collapsed paths, expansions and card heights, so
 * these locals have to outlive the call. Results are held either against values written out by
 * hand or against a second layout of the same content made another way: on several threads, or row
 * by row instead of in blocks.
 */
#include <fmt/format.h>

#include <numeric>

#include "diff_view_test_support.h"

namespace tavrine::app::test {
namespace {

using diff_view::build_rows;
using diff_view::dump_rows;
using diff_view::HunkGap;
using diff_view::RowInputs;
using diff_view::RowKind;
using diff_view::RowLayout;

struct Golden {
    const char* name;
    std::function<std::shared_ptr<const model::DiffModel>(TempRepo&)> make;
    std::vector<CommentSpec> comments;
    bool split = false;
    bool show_orphans = false;
    bool header = false;
    std::set<std::string> collapsed;
    // Indexed like the comments. A card without an entry is laid out 80 high, as the listed orphan
    // below shows.
    std::vector<float> card_heights;
    std::string rows;
};

// Tops hold one entry more than the rows, the last being the total height. That holds for a model
// that yields no rows too, where the single top is 0; a layout built without a model has no tops
// at all and would fail here.
void check_tops(const RowLayout& layout) {
    ASSERT_EQ(layout.tops.size(), layout.rows.size() + 1);
    double sum = 0;
    for (size_t i = 0; i < layout.rows.size(); ++i) sum += layout.height(i);
    EXPECT_FLOAT_EQ(layout.tops.back(), static_cast<float>(sum));
}

TEST(DiffRows, GoldenLayoutsOfEachKindOfContent) {
    const std::vector<Golden> cases = {
        {"split pairs removed lines with the added ones",
         [](TempRepo& r) {
             r.commit_file("a.txt", "r1\nr2\nr3\n", "base");
             r.commit_file("a.txt", "a1\n", "change");
             return load_head(r);
         },
         {},
         true,
         false,
         false,
         {},
         {},
         "0 FileHeader 0 0 0 0 38\n"
         "1 HunkHeader 0 0 0 38 4\n"
         "2 SplitLine 0 0 3 42 20\n"
         "3 SplitLine 0 1 - 62 20\n"
         "4 SplitLine 0 2 - 82 20\n"
         "5 Gap 0 0 0 102 14\n"},
        {"a context line with two comments shows each card once, in list order",
         [](TempRepo& r) {
             r.commit_file("a.txt", "one\ntwo\nthree\n", "base");
             r.commit_file("a.txt", "one\ntwo\n3\n", "change");
             return load_head(r);
         },
         {{"c1", 0, 2, review::Side::Old}, {"c2", 0, 2, review::Side::New}},
         true,
         false,
         false,
         {},
         {50, 60},
         "0 FileHeader 0 0 0 0 38\n"
         "1 HunkHeader 0 0 0 38 4\n"
         "2 SplitLine 0 0 0 42 20\n"
         "3 SplitLine 0 1 1 62 20\n"
         "4 CommentCard 0 0 0 82 50\n"
         "5 CommentCard 1 0 0 132 60\n"
         "6 SplitLine 0 2 3 192 20\n"
         "7 Gap 0 0 0 212 14\n"},
        {"a collapsed file shows its header and a short gap, not its comments",
         [](TempRepo& r) {
             // The specs carry a file but no line: comments on the file as a whole. Collapsing
             // hides these as well, and the closing gap shrinks from 14 to 7.
             r.commit_file("a.txt", "one\n", "base");
             r.commit_file("a.txt", "two\n", "change");
             return load_head(r);
         },
         {{"f1", 0, std::nullopt}, {"f2", 0, std::nullopt}},
         false,
         false,
         false,
         {"a.txt"},
         {},
         "0 FileHeader 0 0 0 0 38\n"
         "1 Gap 0 0 0 38 7\n"},
        {"orphans not listed leave the header alone; a closed one is not counted",
         [](TempRepo& r) {
             // A spec without a file index is an orphan. Collapsing a.txt here and in the next two
             // cases cuts the file to two rows, so what differs between them is the orphan part.
             r.commit_file("a.txt", "one\n", "base");
             r.commit_file("a.txt", "two\n", "change");
             return load_head(r);
         },
         {{"o1", std::nullopt, 3},
          {"o2", std::nullopt, 4, review::Side::New, review::CommentStatus::Resolved}},
         false,
         false,
         false,
         {"a.txt"},
         {},
         "0 OrphanHeader 0 0 0 0 38\n"
         "1 FileHeader 0 0 0 38 38\n"
         "2 Gap 0 0 0 76 7\n"},
        {"listed orphans: the open one only, then a gap",
         [](TempRepo& r) {
             // The card's first word is the comment's index, 0 for o1. The gap of 14 after the
             // cards appears just when orphans are listed: 38 + 80 + 14 puts the file header at
             // 132.
             r.commit_file("a.txt", "one\n", "base");
             r.commit_file("a.txt", "two\n", "change");
             return load_head(r);
         },
         {{"o1", std::nullopt, 3},
          {"o2", std::nullopt, 4, review::Side::New, review::CommentStatus::Dismissed}},
         false,
         true,
         false,
         {"a.txt"},
         {},
         "0 OrphanHeader 0 0 0 0 38\n"
         "1 CommentCard 0 0 0 38 80\n"
         "2 Gap 0 0 0 118 14\n"
         "3 FileHeader 0 0 0 132 38\n"
         "4 Gap 0 0 0 170 7\n"},
        {"a closed orphan alone makes no header",
         [](TempRepo& r) {
             // Listing is switched on here, so the missing header comes from the comment being
             // resolved and not from the option.
             r.commit_file("a.txt", "one\n", "base");
             r.commit_file("a.txt", "two\n", "change");
             return load_head(r);
         },
         {{"o2", std::nullopt, 4, review::Side::New, review::CommentStatus::Resolved}},
         false,
         true,
         false,
         {"a.txt"},
         {},
         "0 FileHeader 0 0 0 0 38\n"
         "1 Gap 0 0 0 38 7\n"},
        {"a commit with no files",
         [](TempRepo& r) {
             // An empty commit gives a model with no files. The commit header takes the 120 of
             // header_height, and the NoFiles row follows it at that offset.
             r.commit_file("a.txt", "one\n", "base");
             r.git({"commit", "-q", "--allow-empty", "-m", "empty"});
             return load_head(r);
         },
         {},
         false,
         false,
         true,
         {},
         {},
         "0 CommitHeader 0 0 0 0 120\n"
         "1 NoFiles 0 0 0 120 38\n"},
        {"no files and no header: no rows",
         [](TempRepo& r) {
             // The same commit as in the case before, but without the commit header even the
             // NoFiles row is left out.
             r.commit_file("a.txt", "one\n", "base");
             r.git({"commit", "-q", "--allow-empty", "-m", "empty"});
             return load_head(r);
         },
         {},
         false,
         false,
         false,
         {},
         {},
         ""},
        {"a binary PNG shows its preview",
         [](TempRepo& r) {
             // The length 16 is given because the bytes contain zeros, at which a plain C string
             // would end. The preview is 290 high, so the gap starts at 38 + 290 = 328.
             r.commit_file("a.txt", "one\n", "base");
             r.commit_file("p.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "image");
             return load_head(r);
         },
         {},
         false,
         false,
         false,
         {},
         {},
         "0 FileHeader 0 0 0 0 38\n"
         "1 Preview 0 0 0 38 290\n"
         "2 Gap 0 0 0 328 14\n"},
        {"a text SVG shows its preview, then its lines",
         [](TempRepo& r) {
             // An SVG is text as well as an image, so its hunk is kept and starts below the
             // preview, at 328.
             r.commit_file("a.txt", "one\n", "base");
             r.commit_file("d.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n", "drawing");
             return load_head(r);
         },
         {},
         false,
         false,
         false,
         {},
         {},
         "0 FileHeader 0 0 0 0 38\n"
         "1 Preview 0 0 0 38 290\n"
         "2 HunkHeader 0 0 0 328 4\n"
         "3 UnifiedLine 0 0 0 332 20\n"
         "4 Gap 0 0 0 352 14\n"},
        {"an empty file shows a note",
         [](TempRepo& r) {
             // An added file without content has no hunk to show; the note takes the place of the
             // lines.
             r.commit_file("a.txt", "one\n", "base");
             r.commit_file("empty.txt", "", "empty");
             return load_head(r);
         },
         {},
         false,
         false,
         false,
         {},
         {},
         "0 FileHeader 0 0 0 0 38\n"
         "1 FileNote 0 0 0 38 36\n"
         "2 Gap 0 0 0 74 14\n"},
    };
    // A fresh repository for each case keeps one case's commits out of the next one's diff.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempRepo repo;
        auto model = c.make(repo);
        // Has to come after loading: a spec gives a file index and a line number, which place
        // looks up in this very model.
        auto comments = place(*model, c.comments);
        RowInputs in;
        in.model = model;
        in.comments = &comments;
        in.collapsed = &c.collapsed;
        in.card_heights = &c.card_heights;
        in.split = c.split;
        in.show_orphan_comments = c.show_orphans;
        in.commit_header = c.header;
        // Set for every case, yet it adds height just where commit_header is on; the other dumps
        // start at 0 without it.
        in.header_height = 120;
        auto layout = build_rows(in);
        EXPECT_EQ(dump_rows(*layout), c.rows);
        check_tops(*layout);
    }
}

// Without a model the tops are empty too, unlike a model without rows, which still has its single
// top of 0. The gutter falls back to its least width, 3 digits.
TEST(DiffRows, NoModelMeansAnEmptyLayout) {
    auto layout = build_rows({});
    EXPECT_TRUE(layout->rows.empty());
    EXPECT_TRUE(layout->tops.empty());
    EXPECT_EQ(diff_view::gutter_digits(nullptr), 3u);
}

// A gap of the layout in line numbers instead of diff line indices, so expectations can be read
// against the file's text. A run without lines, which the hidden tail after the last hunk gives,
// has 0 for both of its line numbers.
struct ShownRun {
    uint32_t from_line, to_line;  // old numbers of the run's first and last line
    uint32_t hidden_from, hidden_to;
    // Absent when the gap names no hunk, which is kept apart from a header that is empty text.
    std::optional<std::string> header;
    bool operator==(const ShownRun&) const = default;
};

// Fits a diff of one file: line numbers are looked up in file 0 whatever file a gap names.
std::vector<ShownRun> runs_of(const RowLayout& layout, const model::DiffModel& model) {
    const model::FileModel& file = *model.shared->files.at(0);
    std::vector<ShownRun> out;
    for (const HunkGap& g : layout.gaps) {
        std::optional<std::string> header;
        if (g.header != diff_view::NO_HEADER) header = std::string(gap_header(g, model.shared->files));
        // An empty run has no last line, so g.end - 1 would point before its start and must not be
        // looked up.
        if (g.start == g.end) {
            out.push_back({0, 0, g.hidden_from, g.hidden_to, header});
            continue;
        }
        // g.end is exclusive. The runs in these tests start and end on context lines, which have
        // an old number; an added line has none.
        out.push_back({file.old_no(g.start), file.old_no(g.end - 1), g.hidden_from, g.hidden_to, header});
    }
    return out;
}

void PrintTo(const ShownRun& r, std::ostream* os) {
    *os << "[" << r.from_line << ".." << r.to_line << " hidden " << r.hidden_from << "," << r.hidden_to << " "
        << r.header.value_or("-") << "]";
}

TEST(DiffRows, WholeTextRunsMergeHunksCommentsAndExpansions) {
    TempRepo repo;
    repo.commit_file("f.txt", numbered(60), "base");
    repo.commit_file("f.txt", numbered(60, 13, 43), "change");

    struct Case {
        const char* name;
        bool whole;
        std::vector<std::pair<uint32_t, uint32_t>> expanded;
        bool comment;
        std::vector<ShownRun> runs;
    };
    const std::vector<Case> cases = {
        {"hunks alone, file partly loaded: the tail's length is unknown",
         false,
         {},
         false,
         {{10, 16, 1, 10, "line 9"}, {40, 46, 17, 40, "line 39"}, {0, 0, 47, 0xFFFFFFFF, std::nullopt}}},
        {"a comment and an expansion touching the first hunk",
         true,
         {{16, 20}},
         true,
         {{10, 19, 1, 10, "line 9"},
          {30, 30, 20, 30, std::nullopt},
          {40, 46, 31, 40, "line 39"},
          {0, 0, 47, 61, std::nullopt}}},
        {"the line the section header names is shown already",
         true,
         {{5, 10}},
         false,
         {{5, 16, 1, 5, std::nullopt}, {40, 46, 17, 40, "line 39"}, {0, 0, 47, 61, std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Paths in the set are loaded with their whole text. That is what makes the tail's length
        // known, and what allows lines outside the hunks to be shown.
        auto model = load_head(repo, c.whole ? std::set<std::string>{"f.txt"} : std::set<std::string>{});
        const model::FileModel& file = file_of(*model, 0);
        ASSERT_EQ(file.whole, c.whole);
        auto comments =
            place(*model, c.comment ? std::vector<CommentSpec>{{"c", 0, 30}} : std::vector<CommentSpec>{});
        std::map<std::string, diff_view::FileExpansion> expansions;
        for (auto [a, b] : c.expanded) expansions["f.txt"].insert(a, b);
        RowInputs in;
        in.model = model;
        in.comments = &comments;
        in.expansions = &expansions;
        auto layout = build_rows(in);
        EXPECT_EQ(runs_of(*layout, *model), c.runs);
        for (const HunkGap& g : layout->gaps) {
            // True of the first run as well, since lines above it are hidden, and of the tail,
            // whose run is empty.
            EXPECT_TRUE(g.gap_above);
            EXPECT_FALSE(g.stageable) << "a commit's lines are not staged";
        }
        check_tops(*layout);
    }
}

// A gap holds which hunk names it, not the name: read through the diff it was laid out from, and nothing
// through another diff (one with fewer files or hunks), which a layout may meet for a frame after its
// diff was replaced.
TEST(DiffRows, AGapsHeaderIsReadFromItsOwnDiffAlone) {
    TempRepo repo;
    repo.commit_file("f.txt", numbered(60), "base");
    repo.commit_file("f.txt", numbered(60, 13, 43), "change");
    auto model = load_head(repo);
    RowInputs in;
    in.model = model;
    auto layout = build_rows(in);
    std::vector<std::string> headers;
    for (const HunkGap& g : layout->gaps) headers.emplace_back(gap_header(g, model->shared->files));
    // The third gap is the hidden tail. It names no hunk, so it reads as empty text.
    EXPECT_EQ(headers, (std::vector<std::string>{"line 9", "line 39", ""}));
    // A copy cut down to its first hunk: a gap naming hunk 1 now points past the end and has to
    // read as empty instead of out of bounds.
    model::FileModel fewer = file_of(*model, 0);
    fewer.hunks.resize(1);
    for (const HunkGap& g : layout->gaps) {
        EXPECT_EQ(gap_header(g, std::vector<model::FileHandle>{}), "");
        // The NO_HEADER gap is left out because it points at no hunk in any diff, and hunk 0
        // because the shortened copy still has it.
        if (g.header != diff_view::NO_HEADER && g.header >= 1) EXPECT_EQ(gap_header(g, fewer), "");
    }
}

TEST(DiffRows, OnlyFilesOfSeveralRunsThatAllowLineStagingHaveStageableRuns) {
    TempRepo repo;
    repo.commit_file("two.txt", numbered(60), "base");
    repo.commit_file("one.txt", numbered(10), "base");
    repo.write("two.txt", numbered(60, 13, 43));
    repo.write("one.txt", numbered(10, 3, 6));
    auto model = load(repo, Target(Target::Worktree{}));
    ASSERT_EQ(model->shared->files.size(), 2u);
    RowInputs in;
    in.model = model;
    auto layout = build_rows(in);
    // Keyed by path so the result does not depend on the order of the files in the diff.
    std::map<std::string, std::vector<bool>> stageable;
    for (const HunkGap& g : layout->gaps)
        if (g.start != g.end) stageable[file_of(*model, g.file).path].push_back(g.stageable);
    EXPECT_EQ(stageable["one.txt"], std::vector<bool>{false});
    EXPECT_EQ(stageable["two.txt"], (std::vector<bool>{true, true}));
    // One hunk of one.txt and two of two.txt.
    EXPECT_EQ(layout->hunk_rows.size(), 3u);
    // The staging buttons make every header of a stageable run full height.
    for (size_t r = 0; r < layout->rows.size(); ++r) {
        // For a hunk header the row's first word is an index into gaps, not a file index.
        if (layout->rows[r].kind == RowKind::HunkHeader && layout->gaps[layout->rows[r].a].stageable) {
            EXPECT_EQ(layout->height(r), 28.f);
        }
    }
}

TEST(DiffRows, GutterDigitsFollowTheLargestLineNumber) {
    // Pairs of line count and expected digits. 12345 needs 5 and 1000 needs 4, while 7 needs one
    // digit and gets the least width of 3.
    const std::vector<std::pair<int, uint32_t>> cases = {{12345, 5}, {7, 3}, {1000, 4}};
    for (auto [lines, digits] : cases) {
        SCOPED_TRACE(lines);
        TempRepo repo;
        repo.commit_file("f.txt", numbered(lines), "base");
        // Changing the last line brings the file's largest line number into the hunk.
        repo.commit_file("f.txt", numbered(lines, lines), "last line changed");
        auto model = load_head(repo);
        EXPECT_EQ(diff_view::gutter_digits(model.get()), digits);
    }
}

TEST(DiffRows, MarkersAndCommentLinesFollowTheRows) {
    TempRepo repo;
    repo.commit_file("a.txt", "a\nb\nc\nd\n", "base");
    repo.commit_file("a.txt", "a\nB\nC\nd\n", "change");
    auto model = load_head(repo);
    auto comments =
        place(*model, {{"x", 0, 2, review::Side::New, review::CommentStatus::Open, review::Severity::Major},
                       {"y", 0, 3, review::Side::Old, review::CommentStatus::Resolved}});
    RowInputs in;
    in.model = model;
    in.comments = &comments;
    auto layout = build_rows(in);
    // a, -b, -c, (closed card), +B, (open card), +C, d: the closed card breaks no run but marks nothing.
    std::vector<diff_view::MarkerRun> expected = {{3, 5, 5}, {6, 7, 4}, {7, 8, 2}, {8, 9, 4}};
    // File and hunk header are rows 0 and 1 and "a" is row 2. The removed lines fill rows 3 and 4,
    // the closed card is 5, +B is 6, the open card 7 and +C 8. Runs are half open and end in a
    // mark: 5 for removed, 4 for added, 2 for the card of major severity. The closed card leaves
    // row 5 unmarked.
    EXPECT_EQ(layout->markers, expected) << dump_rows(*layout);
    EXPECT_EQ(layout->comment_rows, std::vector<uint64_t>{7});
    // Asked by file and diff line index, so 3 is +B, which carries the open major comment.
    EXPECT_EQ(layout->comment_flags(0, 3), 2);

    // Split, "-b" pairs with "+B" on one row and "-c" with "+C": each such row marks both sides.
    RowInputs split = in;
    split.split = true;
    split.comments = nullptr;
    auto paired = build_rows(split);
    // "a" is row 2 and the two pairs are rows 3 and 4, so the removed and the added run cover the
    // same rows and both are kept.
    std::vector<diff_view::MarkerRun> both = {{3, 5, 5}, {3, 5, 4}};
    EXPECT_EQ(paired->markers, both) << dump_rows(*paired);
    EXPECT_EQ(layout->comment_flags(0, 2), 0) << "closed comments mark no line";
}

// Tops are summed in double: a float running total is off by pixels after 100,000 rows.
TEST(DiffRows, TopsOfAHundredThousandRowsAreTheExactSum) {
    // Built by hand instead of through a repository: what matters is the number of rows, 50,000
    // lines with a card under each.
    auto file = std::make_shared<model::FileModel>();
    file->path = "big.txt";
    file->status = FileStatus::Added;
    constexpr uint32_t N = 50000;
    for (uint32_t i = 0; i < N; ++i) {
        // An added line has no old number, so that side is 0. With one character per line, i is
        // also the length of the text before the line is added.
        file->add_line({0, i + 1}, i, LineKind::Added);
        file->text += "x";
    }
    file->hunks.push_back({"", 0, N, 0, 0, 0});
    file->lines_below = 0;
    auto shared = std::make_shared<model::DiffShared>();
    shared->files.push_back(file);
    auto model = std::make_shared<model::DiffModel>();
    model->shared = shared;
    std::vector<model::LocatedComment> comments(N);
    for (uint32_t i = 0; i < N; ++i) {
        comments[i].file_index = 0;
        // line_index counts from 0, located_line from 1.
        comments[i].line_index = i;
        comments[i].located_line = i + 1;
        comments[i].comment.id = std::to_string(i);
    }
    std::vector<float> heights(N, 33.3f);
    RowInputs in;
    in.model = model;
    in.comments = &comments;
    in.card_heights = &heights;
    auto layout = build_rows(in);
    ASSERT_GE(layout->rows.size(), 100000u);
    double sum = 0;
    float naive = 0;
    for (size_t i = 0; i < layout->rows.size(); ++i) {
        RowKind k = layout->rows[i].kind;
        // Cards and lines take their nominal heights, so the expected sum does not lean on the
        // layout's own figures. The card height is 33.3f widened, about 33.2999992; the double
        // 33.3 would put the sum off by some 0.04 over 50,000 cards.
        double h = k == RowKind::CommentCard   ? double{33.3f}
                   : k == RowKind::UnifiedLine ? 20
                                               : layout->height(i);
        sum += h;
        naive += static_cast<float>(h);
    }
    // Exact equality is meant: the total must be the double sum rounded to float once, not a value
    // near it.
    EXPECT_EQ(layout->tops.back(), static_cast<float>(sum));
    EXPECT_NE(naive, static_cast<float>(sum)) << "the case must be one a float total gets wrong";

    // Jumps keep their 1 px margins that far down.
    use_settings();
    RecordingView v;
    v.view.set_diff(model, comments, false);
    const auto& rows = *v.view.rows();
    // Near the end, where tops are largest, yet with comment rows left after it so that k + 1
    // exists.
    const size_t k = rows.comment_rows.size() - 10;
    // A jump stops 60 px above its row. Starting at that very offset for row k checks that the
    // jump forward does not pick row k again.
    const float place = rows.top(rows.comment_rows[k]) - 60;
    v.view.scroll_to(place);
    v.view.settle_scroll();
    ASSERT_EQ(v.view.scroll_offset(), place);
    v.view.jump(rows.comment_rows, true);
    EXPECT_EQ(v.view.scroll_target(), rows.top(rows.comment_rows[k + 1]) - 60);
    // Brings the view to the target first, so the jump back starts from row k + 1 and has to
    // return to row k.
    v.view.settle_scroll();
    v.view.jump(rows.comment_rows, false);
    EXPECT_EQ(v.view.scroll_target(), place);
}

// Everything a layout holds, for comparing two of them whole.
void expect_same_layout(const RowLayout& a, const RowLayout& b) {
    // The dump comes first because it shows at a glance where two layouts part. The other lists
    // are compared too, as a wrong index or marker run need not show in it. A list added to
    // RowLayout has to be added here, or the tests comparing whole layouts will not notice it.
    EXPECT_EQ(dump_rows(a), dump_rows(b));
    EXPECT_EQ(a.tops, b.tops);
    EXPECT_EQ(a.file_rows, b.file_rows);
    EXPECT_EQ(a.hunk_rows, b.hunk_rows);
    EXPECT_EQ(a.comment_rows, b.comment_rows);
    EXPECT_EQ(a.markers, b.markers);
    EXPECT_EQ(a.gaps, b.gaps);
    EXPECT_EQ(a.group_rows, b.group_rows);
    EXPECT_EQ(a.file_ranges, b.file_ranges);
    EXPECT_EQ(a.comment_lines, b.comment_lines);
}

// Files laid out by several threads at once come out as one thread lays them out, row for row, with
// every index and marker run, whatever the diff shows.
TEST(DiffRows, LayingFilesOutOnSeveralThreadsGivesTheOneThreadLayout) {
    TempRepo repo;
    for (int k = 0; k < 12; ++k) repo.write(fmt::format("d/f{}.txt", k), numbered(80));
    repo.write("gone.txt", numbered(5));
    repo.write("moved.txt", numbered(40));
    // The explicit length keeps the zero bytes; without it the string would be empty.
    repo.write("bin.dat", std::string("\0\1\2", 3));
    repo.commit("base");
    for (int k = 0; k < 12; ++k)
        repo.write(fmt::format("d/f{}.txt", k), numbered(80, 3 + k, 60 - k));  // two hunks, a gap between
    repo.remove("gone.txt");
    repo.remove("moved.txt");
    repo.write("moved/there.txt", numbered(40, 20));
    repo.write("bin.dat", std::string("\0\3", 2));
    repo.write("new.txt", numbered(7));
    repo.commit("change");
    auto commit = load_head(repo, {"d/f4.txt"});  // one file shown whole
    // Staged and unstaged changes: a grouped diff, with a heading per group.
    repo.write("d/f1.txt", numbered(80, 30));
    // Staging d/f1.txt while d/f2.txt and d/f3.txt stay unstaged is what gives the worktree diff
    // two groups.
    repo.git({"add", "d/f1.txt"});
    repo.write("d/f2.txt", numbered(80, 31, 70));
    repo.write("d/f3.txt", numbered(80, 1));
    auto grouped = load(repo, Target(Target::Worktree{}));
    ASSERT_GE(commit->shared->files.size(), 15u);
    ASSERT_TRUE(grouped->shared->grouped);

    // Takes the model as a parameter since the commit and the grouped diff have different files;
    // the last file's index is read from the model passed in.
    auto comments_on = [](const model::DiffModel& m) {
        return place(m,
                     {{"orphan", std::nullopt, 4},
                      {"on the file", 0, std::nullopt},
                      {"open", 1, 5, review::Side::New, review::CommentStatus::Open, review::Severity::Major},
                      {"closed", 1, 6, review::Side::Old, review::CommentStatus::Resolved},
                      {"two on a line", 2, 10},
                      {"two on a line too", 2, 10, review::Side::Old},
                      {"far down", 5, 58},
                      {"last file", m.shared->files.size() - 1, 2}});
    };
    std::map<std::string, diff_view::FileExpansion> expansions;
    expansions["d/f7.txt"].insert(20, 30);
    struct Case {
        const char* name;
        std::shared_ptr<const model::DiffModel> model;
        bool split, header, orphans, comments;
        std::set<std::string> collapsed;
        // May be shorter than the comments: {50, 60, 70} measures three of the eight cards and
        // leaves the rest at the default height.
        std::vector<float> card_heights;
        float header_height;
    };
    // Heights such as 70.5, 110.25 and 212.5 are multiples of 1/4, so double adds them without
    // rounding and a sum put together from parts equals the running one. 1e-7f breaks this: it has
    // bits down to 2^-47, which a double already holding some hundreds must round away, so the
    // result depends on the order of adding.
    const std::vector<Case> cases = {
        {"unified, no comments", commit, false, false, false, false, {}, {}, 0},
        {"split, no comments", commit, true, false, false, false, {}, {}, 0},
        {"unified with a card, comments and a collapsed file",
         commit,
         false,
         true,
         true,
         true,
         {"d/f9.txt"},
         {50, 60, 70.5f, 80, 90, 100, 110.25f, 120},
         212.5f},
        {"split with cards measured and not", commit, true, true, false, true, {}, {50, 60, 70}, 0},
        {"grouped, unified, comments", grouped, false, false, true, true, {}, {}, 0},
        {"grouped, split", grouped, true, true, true, false, {"d/f1.txt"}, {}, 40},
        {"heights no split sum adds up exactly: laid out on one thread",
         commit,
         false,
         true,
         true,
         true,
         {},
         {33.3f, 1e-7f, 77.7f},
         12.3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<model::LocatedComment> comments;
        if (c.comments) comments = comments_on(*c.model);
        RowInputs in;
        in.model = c.model;
        in.comments = &comments;
        in.collapsed = &c.collapsed;
        in.expansions = &expansions;
        in.card_heights = &c.card_heights;
        in.split = c.split;
        in.show_orphan_comments = c.orphans;
        in.commit_header = c.header;
        in.header_height = c.header_height;
        auto one = diff_view::build_rows(in, diff_view::RowThreads::One);
        auto many = diff_view::build_rows(in, diff_view::RowThreads::Many);
        // Keeps the comparison from passing on two layouts that are nearly empty.
        ASSERT_GT(one->rows.size(), 40u);
        expect_same_layout(*one, *many);
    }
}

}  // namespace
}  // namespace tavrine::app::test

namespace tavrine::app::test {
namespace {

// Without line comments a file's lines are laid out a block of one kind at a time; with them, a row at
// a time, as cards may stand between any two lines. The rows of the files before a file that carries a
// line comment are what they are without it: every row, top, marker run, hunk row and gap alike.
TEST(DiffRows, LinesLaidOutInBlocksGiveTheRowsLaidOutOneByOne) {
    TempRepo repo;
    auto lines = [](const std::vector<std::string>& texts) {
        std::string out;
        for (const auto& t : texts) out += t + "\n";
        return out;
    };
    std::vector<std::string> base, changed;
    // The edits below index the list as already changed by those before them, so their order
    // matters. With i for "line i": 5 to 7 become one new line, 22 becomes four, 39 to 42 vanish,
    // two lines come in before 63, 91 and 92 are replaced one for one, and 119, the last, is
    // replaced with no context after it.
    for (int i = 0; i < 120; ++i) base.push_back("line " + std::to_string(i));
    changed = base;
    // Blocks of every shape: more removed than added, more added than removed, only either, and
    // changes right at a hunk's edges.
    changed.erase(changed.begin() + 5, changed.begin() + 8);
    changed.insert(changed.begin() + 5, "new 5");
    changed[20] = "new 20";
    changed.insert(changed.begin() + 21, {"new 21a", "new 21b", "new 21c"});
    changed.erase(changed.begin() + 40, changed.begin() + 44);
    changed.insert(changed.begin() + 60, {"added 60", "added 61"});
    changed[90] = "new 90";
    changed[91] = "new 91";
    changed.back() = "last";
    repo.write("mixed.txt", lines(base));
    repo.write("gone.txt", numbered(30));
    repo.write("whole.txt", lines(base));
    repo.commit("base");
    repo.write("mixed.txt", lines(changed));
    repo.remove("gone.txt");
    repo.write("new.txt", lines({"fresh a", "fresh b", "fresh c", "fresh d", "fresh e"}));
    repo.write("whole.txt", lines(changed));
    // Its name sorts last, so it can be taken off the end without shifting the indices of the
    // other files.
    repo.write("zz-extra.txt", numbered(6));
    repo.commit("change");
    // whole.txt is shown whole, with some context expanded: runs that merge hunks and split none.
    auto model = load_head(repo, {"whole.txt"});
    ASSERT_EQ(model->shared->files.size(), 5u);
    ASSERT_EQ(model->shared->files.back()->path, "zz-extra.txt");
    // The same files without the last one, which alone carries the comment.
    auto shared = std::make_shared<model::DiffShared>(*model->shared);
    // Works on a copy of the shared part, so the full model keeps all five files.
    shared->files.pop_back();
    auto before = std::make_shared<model::DiffModel>(*model);
    before->shared = shared;
    const std::vector<model::LocatedComment> comments = place(*model, {{"on the last", 4, 3}});
    // Were the comment not tied to a line, the second layout would be made in blocks as well and
    // the test would compare one way with itself.
    ASSERT_TRUE(comments[0].line_index);
    const std::vector<model::LocatedComment> none;
    std::map<std::string, diff_view::FileExpansion> expansions;
    expansions["whole.txt"].insert(50, 58);
    expansions["mixed.txt"].insert(30, 35);

    for (bool split : {false, true}) {
        for (auto threads : {diff_view::RowThreads::One, diff_view::RowThreads::Many}) {
            SCOPED_TRACE(fmt::format("split {}, {} threads", split,
                                     threads == diff_view::RowThreads::One ? "one" : "many"));
            RowInputs in;
            in.expansions = &expansions;
            in.split = split;
            in.commit_header = true;
            in.header_height = 120;
            in.model = before;
            in.comments = &none;
            auto blocks = build_rows(in, threads);
            // Model and comments are swapped together, while the options and expansions stay as
            // they were, so the last file and its comment are the whole difference.
            in.model = model;
            in.comments = &comments;
            auto one_by_one = build_rows(in, threads);

            const size_t n = blocks->rows.size();
            // The last file has to start exactly where the shorter layout ends. The loop below
            // relies on this to find n full lines in the longer dump.
            ASSERT_EQ(one_by_one->file_rows.at(4), n);
            std::string all = dump_rows(*one_by_one), prefix;
            for (size_t at = 0, row = 0; row < n; ++row) {
                size_t eol = all.find('\n', at);
                // The length takes in the line break, so the prefix ends the way a dump of n rows
                // does.
                prefix += all.substr(at, eol + 1 - at);
                at = eol + 1;
            }
            EXPECT_EQ(dump_rows(*blocks), prefix);
            // Runs up to and including n: the shorter layout's total height must equal the top of
            // the last file's header.
            for (size_t i = 0; i <= n; ++i) ASSERT_EQ(blocks->tops[i], one_by_one->tops[i]) << i;
            std::vector<diff_view::MarkerRun> markers;
            for (const auto& m : one_by_one->markers)
                if (m.first < n) markers.push_back(m);
            // Shows that the filter left something to compare; the mixed edits alone give more
            // than ten blocks of change over the files.
            EXPECT_GT(markers.size(), 10u);
            EXPECT_EQ(blocks->markers, markers);
            // Lists are filled in file order, so what belongs to the last file stands at the end
            // and cutting to the shorter length removes just that.
            auto prefix_of = [](const auto& list, size_t count) {
                return std::vector(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count));
            };
            EXPECT_EQ(blocks->hunk_rows, prefix_of(one_by_one->hunk_rows, blocks->hunk_rows.size()));
            EXPECT_EQ(blocks->gaps, prefix_of(one_by_one->gaps, blocks->gaps.size()));
            EXPECT_EQ(blocks->file_rows, prefix_of(one_by_one->file_rows, 4));
            ASSERT_EQ(blocks->file_ranges.size(), 4u);
            for (size_t f = 0; f < 4; ++f)
                EXPECT_TRUE(std::ranges::equal(blocks->file_ranges[f], one_by_one->file_ranges[f])) << f;
        }
    }
}

}  // namespace
}  // namespace tavrine::app::test
