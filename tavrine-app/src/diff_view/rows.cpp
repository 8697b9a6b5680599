/*
 * Turns a diff model, its comments and the view's settings into a flat list of rows with their top
 * positions, plus the indexes used for navigation, markers and hit lookups. build_rows reserves
 * the lists and hands them to a Builder, which sorts the comments into buckets first and then
 * appends rows from top to bottom. For each file, runs() decides which stretches of lines are
 * visible and file_rows() emits them, unified or split. Rows carry indexes into the model, the
 * comments or the gap list, so a layout has meaning only beside the inputs it was built from.
 */
#include "diff_view/rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string_view>

namespace tavrine::app::diff_view {

using model::FileModel;
using model::LocatedComment;

// Keeps the ranges half-open, sorted and disjoint, with touching ones joined. With 10..20 and
// 30..40 present, inserting 20..30 steps back onto the first, swallows both and leaves 10..40. An
// empty or reversed range changes nothing.
void FileExpansion::insert(uint32_t from, uint32_t to) {
    if (from >= to) return;
    auto it = std::lower_bound(ranges.begin(), ranges.end(), std::pair{from, to});
    // Step back onto a range that reaches `from`, then swallow every range that reaches into the new one.
    if (it != ranges.begin() && std::prev(it)->second >= from) --it;
    auto last = it;
    while (last != ranges.end() && last->first <= to) {
        from = std::min(from, last->first);
        to = std::max(to, last->second);
        ++last;
    }
    it = ranges.erase(it, last);
    ranges.insert(it, {from, to});
}

// The search leaves out the last entry of `tops`, which is the end of the content and not a row. A
// y above the first row gives row 0 and one below the content gives the last row. With tops 0, 38,
// 42 and two rows, y = 40 gives row 1.
std::optional<size_t> RowLayout::row_at(double y) const {
    if (rows.empty()) return std::nullopt;
    auto it = std::upper_bound(tops.begin(), tops.begin() + static_cast<std::ptrdiff_t>(rows.size()),
                               static_cast<float>(y));
    if (it == tops.begin()) return 0;
    return static_cast<size_t>(it - tops.begin()) - 1;
}

// The key holds the file in the high 32 bits and the line index in the low ones, as bucket()
// writes it. Bit 1 stands for an open comment on the old side, bit 2 for one on the new side.
uint8_t RowLayout::comment_flags(uint32_t file, uint32_t line) const {
    auto it = comment_lines.find(uint64_t{file} << 32 | line);
    return it == comment_lines.end() ? 0 : it->second;
}

// Rounded to whole pixels: size 13 gives 20, size 12 gives 18.46 and so 18.
float line_height(float font_size) { return std::round(font_size * 20.f / 13.f); }

bool is_regular(const FileModel& file) { return std::holds_alternative<model::PlainFile>(file.special); }

// Gates the expanders in file_rows(): where this is false, no gap is offered for opening even if
// runs() found hidden lines.
bool can_show_hidden(const FileModel& file) {
    return is_regular(file) && !file.hunks.empty() && !file.binary && !file.too_large && !file.lfs &&
           !file.untracked &&
           (file.status == FileStatus::Modified || file.status == FileStatus::Renamed ||
            file.status == FileStatus::Copied);
}

// Looks at just the last line of each file, which relies on line numbers growing through the file.
// A largest number of 1234 gives 4 digits, while 99 gives 2 and is raised to the minimum of 3.
uint32_t gutter_digits(const model::DiffModel* model) {
    uint32_t largest = 0;
    if (model && model->shared)
        for (const auto& file : model->shared->files)
            if (file && !file->lines.empty())
                largest = std::max({largest, file->lines.back().old_no, file->lines.back().new_no});
    uint32_t digits = 1;
    for (uint32_t n = largest; n >= 10; n /= 10) ++digits;
    return std::max(digits, 3u);
}

namespace {

std::string_view trim_left(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

using Range = std::pair<uint64_t, uint64_t>;

// The line indexes a comment's lines cover, within the file.
std::optional<Range> comment_range(const FileModel& file, const LocatedComment& c) {
    // No range for a comment without a usable line index. Otherwise both ends are clamped to the
    // file's lines, so callers may index with them; the range can still be empty.
    if (!c.line_index || *c.line_index >= file.lines.size()) return std::nullopt;
    auto [from, to] = model::line_index_at(file, c.comment.side, c.located_line, *c.line_index);
    to = std::min<size_t>(to, file.lines.size());
    from = std::min(from, to);
    return Range{from, to};
}

// Holds references to the inputs and the layout, so all of them must outlive it. Rows are appended
// in display order, and several methods take the last row as the one they are working on, so a row
// must be pushed before it is marked or noted.
struct Builder {
    Builder(const RowInputs& in, const std::vector<model::FileHandle>& files,
            const std::vector<LocatedComment>& comments, float lh, RowLayout& out)
        : in(in), files(files), comments(comments), lh(lh), out(out) {}

    const RowInputs& in;
    const std::vector<model::FileHandle>& files;
    const std::vector<LocatedComment>& comments;
    float lh;
    RowLayout& out;
    double y = 0;
    // Open comments whose file is not in the model; those that are not open are dropped.
    std::vector<uint32_t> orphans;
    // Comments shown right under the file header because they have no usable line.
    std::vector<std::vector<uint32_t>> file_comments;
    std::vector<std::vector<uint32_t>> by_file;  // located comments per file, for whole-text ranges
    std::unordered_map<uint64_t, std::vector<uint32_t>> line_comments;

    // Adds one entry to `rows` and one to `tops`, keeping them parallel. What a, b and c mean
    // depends on the kind: a file index, gap index or comment index in `a`, for example, and line
    // indexes in `b` and `c`.
    void push(RowKind kind, float height, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
        out.rows.push_back({kind, a, b, c});
        // Summed in double: a float running total drifts by whole pixels over a long diff.
        out.tops.push_back(static_cast<float>(y));
        y += height;
    }

    // Extends the run of `kind` that ends at this row, or starts one. A split row marks both a removal
    // and an addition, so that run may lie one behind the last.
    void mark(uint8_t kind) {
        // Two split rows 5 and 6 with both sides filled give a removal run and an addition run,
        // each 5..6 at first. On row 6 the removal is found two back and the addition one back,
        // and both grow to 5..7. A comment card in between leaves the run ending before the next
        // line, so a new run starts there.
        auto row = static_cast<uint32_t>(out.rows.size() - 1);
        for (size_t back = 1; back <= 2 && back <= out.markers.size(); ++back) {
            MarkerRun& run = out.markers[out.markers.size() - back];
            if (run.kind == kind && run.end == row) {
                ++run.end;
                return;
            }
        }
        out.markers.push_back({row, row + 1, kind});
    }

    void card(uint32_t c) {
        const std::vector<float>* heights = in.card_heights;
        // A card without a height in the list gets room for four lines of text.
        float h = heights && c < heights->size() ? (*heights)[c] : 4 * lh;
        push(RowKind::CommentCard, h, c);
        const review::Comment& comment = comments[c].comment;
        // Cards that are not open are still drawn, but get no marker and no place in the comment
        // navigation.
        if (comment.status == review::CommentStatus::Open) {
            out.comment_rows.push_back(out.rows.size() - 1);
            out.markers.push_back(
                {static_cast<uint32_t>(out.rows.size() - 1), static_cast<uint32_t>(out.rows.size()),
                 comment.severity ? static_cast<uint8_t>(*comment.severity) : MARK_NO_SEVERITY});
        }
    }

    void line_cards(uint32_t file, uint64_t line) {
        if (line_comments.empty()) return;  // most loads: no lookup for each of millions of lines
        auto it = line_comments.find(uint64_t{file} << 32 | line);
        if (it != line_comments.end())
            for (uint32_t c : it->second) card(c);
    }

    // Gives each comment one place: orphan, file comment or line comment. It must run before any
    // file's rows are built, because runs(), file_rows() and line_cards() read these lists.
    void bucket() {
        file_comments.resize(files.size());
        by_file.resize(files.size());
        for (uint32_t c = 0; c < comments.size(); ++c) {
            const LocatedComment& lc = comments[c];
            if (!lc.file_index || *lc.file_index >= files.size()) {
                if (lc.comment.status == review::CommentStatus::Open) orphans.push_back(c);
                continue;
            }
            auto f = static_cast<uint32_t>(*lc.file_index);
            const FileModel& file = *files[f];
            // A line index outside the file's lines is shown with the file's comments, never indexed.
            if (!lc.line_index || !is_regular(file) || *lc.line_index >= file.lines.size()) {
                file_comments[f].push_back(c);
                continue;
            }
            line_comments[uint64_t{f} << 32 | *lc.line_index].push_back(c);
            // Added before the status check, so in a file with whole text the lines of a comment
            // that is not open stay visible as well.
            by_file[f].push_back(c);
            if (lc.comment.status != review::CommentStatus::Open) continue;
            if (auto r = comment_range(file, lc)) {
                // Combined with or, since comments on both sides can cover the same line.
                uint8_t bit = lc.comment.side == review::Side::Old ? 1 : 2;
                for (uint64_t i = r->first; i < r->second; ++i)
                    out.comment_lines[uint64_t{f} << 32 | i] |= bit;
            }
        }
    }

    // Returns the visible stretches of a file as line index ranges, each with the hidden old line
    // numbers above it; `trailing` gets those below the last one. Without the whole text the hunks
    // are the stretches. With it, hunks, comment ranges and expansions are gathered, sorted and
    // merged, and what lies between them is hidden.
    std::vector<HunkGap> runs(uint32_t f, HunkGap& trailing) {
        const FileModel& file = *files[f];
        std::vector<HunkGap> runs;
        trailing = {};
        trailing.file = f;
        if (!is_regular(file)) return runs;
        if (!file.whole) {
            runs.reserve(file.hunks.size());
            for (const auto& h : file.hunks) {
                HunkGap g;
                if (!h.header.empty()) g.header = h.header;
                g.start = h.first_line;
                g.end = h.end_line;
                if (h.hidden_above != 0) {
                    // The minimum keeps the unsigned subtraction from wrapping: old_start 10 with
                    // 7 hidden gives 3..10, and a count larger than old_start gives a start of 0.
                    g.hidden_from = h.old_start - std::min(h.hidden_above, h.old_start);
                    g.hidden_to = h.old_start;
                }
                runs.push_back(std::move(g));
            }
            if (!file.hunks.empty()) {
                uint32_t from = file.hunks.back().old_end;
                // An unknown number of lines below leaves the range open up to NO_LINE; a known
                // zero leaves `trailing` empty, so no expander appears. With old_end 50 and 8
                // lines below, the range is 50..58. The sum is made in 64 bits so that it cannot
                // wrap before it is capped.
                if (!file.lines_below) {
                    trailing.hidden_from = from;
                    trailing.hidden_to = NO_LINE;
                } else if (*file.lines_below != 0) {
                    trailing.hidden_from = from;
                    trailing.hidden_to = static_cast<uint32_t>(
                        std::min<uint64_t>(uint64_t{from} + *file.lines_below, NO_LINE));
                }
            }
            return runs;
        }
        const uint64_t n = file.lines.size();
        std::vector<Range> ranges;
        ranges.reserve(file.hunks.size() + by_file[f].size() + 4);
        for (const auto& h : file.hunks)
            ranges.push_back({std::min(h.first_line, n), std::min(h.end_line, n)});
        for (uint32_t c : by_file[f])
            if (auto r = comment_range(file, comments[c])) ranges.push_back(*r);
        if (in.expansions) {
            auto it = in.expansions->find(file.path);
            if (it != in.expansions->end()) {
                const FileExpansion& e = it->second;
                if (e.whole) {
                    ranges.push_back({0, n});
                } else if (!e.ranges.empty()) {
                    auto stretch = [&](uint64_t s, uint64_t t) {
                        if (s >= t) return;
                        uint64_t o0 = file.lines[s].old_no, len = t - s;
                        for (auto [from, to] : e.ranges) {
                            uint64_t lo = std::max<uint64_t>(from, o0), hi = std::min<uint64_t>(to, o0 + len);
                            if (lo < hi) ranges.push_back({s + (lo - o0), s + (hi - o0)});
                        }
                    };
                    uint64_t prev = 0;
                    for (const auto& h : file.hunks) {
                        stretch(prev, std::min(h.first_line, n));
                        prev = std::min(h.end_line, n);
                    }
                    stretch(prev, n);
                }
            }
        }
        // An empty range would otherwise survive the merge as a run with no lines, and so as a
        // stray hunk header.
        std::erase_if(ranges, [](const Range& r) { return r.first >= r.second; });
        // Short lists are sorted by insertion on the start alone. Ranges with equal starts may
        // stay in either order, because the merge takes the larger end.
        if (ranges.size() <= 20) {
            for (size_t i = 1; i < ranges.size(); ++i)
                for (size_t j = i; j > 0 && ranges[j].first < ranges[j - 1].first; --j)
                    std::swap(ranges[j], ranges[j - 1]);
        } else {
            std::sort(ranges.begin(), ranges.end());
        }
        std::vector<Range> merged;
        for (const Range& r : ranges) {
            // Touching ranges join too: 0..5 and 5..9 become 0..9, since nothing is hidden between
            // them.
            if (!merged.empty() && r.first <= merged.back().second) {
                merged.back().second = std::max(merged.back().second, r.second);
            } else {
                merged.push_back(r);
            }
        }
        uint64_t prev_end = 0;
        size_t h = 0;
        for (const Range& r : merged) {
            HunkGap g;
            g.start = r.first;
            g.end = r.second;
            if (r.first > prev_end) {
                g.hidden_from = file.lines[prev_end].old_no;
                g.hidden_to = file.lines[r.first - 1].old_no + 1;
            }
            while (h < file.hunks.size() && file.hunks[h].end_line <= r.first) ++h;
            // Names the run after the first hunk that reaches into it. The header is dropped if a
            // line shown above that hunk already starts with the same text, ignoring indentation,
            // as when an expansion has uncovered the function's own first line.
            if (h < file.hunks.size() && file.hunks[h].first_line < r.second) {
                std::string_view header = trim_left(file.hunks[h].header);
                bool named = !header.empty();
                for (uint64_t i = r.first; named && i < file.hunks[h].first_line; ++i)
                    named = !trim_left(file.line_text(i)).starts_with(header);
                if (named) g.header = std::string(header);
            }
            runs.push_back(std::move(g));
            prev_end = r.second;
        }
        // With no visible run at all, no trailing gap is reported either.
        if (!merged.empty() && prev_end < n) {
            trailing.hidden_from = file.lines[prev_end].old_no;
            trailing.hidden_to = file.lines[n - 1].old_no + 1;
        }
        return runs;
    }

    // Emits one file: header, file comments, preview or note, then the runs, the trailing expander
    // and the closing gap. Each path adds exactly one entry to file_rows and one to file_ranges,
    // so both stay indexed by file.
    void file_rows(uint32_t f) {
        const FileModel& file = *files[f];
        push(RowKind::FileHeader, 38, f);
        out.file_rows.push_back(out.rows.size() - 1);
        if (in.collapsed && in.collapsed->contains(file.path)) {
            // A collapsed file still needs its empty entry, or the ranges of later files would
            // shift.
            out.file_ranges.emplace_back();
            push(RowKind::Gap, 7);
            return;
        }
        for (uint32_t c : file_comments[f]) card(c);
        const bool regular = is_regular(file);
        const bool raster = file.file_kind && file.file_kind->category == binary::Category::Image;
        const bool svg = file.file_kind && file.file_kind->category == binary::Category::Svg;
        // A raster image counts only as binary and an SVG only as text. The preview does not
        // replace the lines: an SVG's runs still follow below it.
        const bool preview =
            regular && !file.too_large && !file.lfs && ((raster && file.binary) || (svg && !file.binary));
        if (preview) {
            push(RowKind::Preview, 290, f);
        } else if (!regular || file.lines.empty()) {
            push(RowKind::FileNote, lh + 16, f);
        }
        HunkGap trailing;
        std::vector<HunkGap> runs = this->runs(f, trailing);
        const bool hidden_ok = can_show_hidden(file);
        // Set when an expansion has been asked for but the file does not have its whole text, so
        // runs() could not apply it.
        bool pending = false;
        if (!file.whole && in.expansions) {
            auto it = in.expansions->find(file.path);
            pending = it != in.expansions->end() && (it->second.whole || !it->second.ranges.empty());
        }
        // With fewer than two runs no run is marked stageable.
        const bool staging = runs.size() >= 2 && model::allows_line_staging(files, f);
        std::vector<Range> shown;
        shown.reserve(runs.size());
        size_t next_hunk = 0;
        auto note_hunks = [&](uint64_t at) {
            while (next_hunk < file.hunks.size() && file.hunks[next_hunk].first_line <= at) {
                out.hunk_rows.push_back(out.rows.size() - 1);
                ++next_hunk;
            }
        };
        for (size_t r = 0; r < runs.size(); ++r) {
            HunkGap& g = runs[r];
            g.file = f;
            g.is_first = r == 0;
            g.gap_above = hidden_ok && g.hidden_from < g.hidden_to;
            g.expansion_pending = pending;
            // The scan stops at the first line that is not context, as one is enough.
            if (staging)
                for (uint64_t i = g.start; i < g.end && !g.stageable; ++i)
                    g.stageable = file.lines[i].kind != LineKind::Context;
            // A header with nothing to show shrinks to a 4 px strip.
            const bool tall = g.stageable || g.gap_above || (g.header && !g.header->empty());
            // Copied out first, because `g` is moved into the gap list before the lines are
            // emitted.
            const uint64_t start = g.start, end = g.end;
            out.gaps.push_back(std::move(g));
            push(RowKind::HunkHeader, tall ? lh + 8 : 4, static_cast<uint32_t>(out.gaps.size() - 1));
            note_hunks(start);
            shown.push_back({start, end});
            if (!in.split) {
                for (uint64_t i = start; i < end; ++i) {
                    push(RowKind::UnifiedLine, lh, f, static_cast<uint32_t>(i));
                    note_hunks(i);
                    LineKind kind = file.lines[i].kind;
                    // Marked before the line's cards are pushed, as mark() works on the last row.
                    if (kind == LineKind::Added) mark(MARK_ADDED);
                    if (kind == LineKind::Removed) mark(MARK_REMOVED);
                    line_cards(f, i);
                }
                continue;
            }
            for (uint64_t i = start; i < end;) {
                if (file.lines[i].kind == LineKind::Context) {
                    push(RowKind::SplitLine, lh, f, static_cast<uint32_t>(i), static_cast<uint32_t>(i));
                    note_hunks(i);
                    line_cards(f, i);
                    ++i;
                    continue;
                }
                // Takes a block of removals and the additions right after it and pairs them by
                // position. Three removals and one addition give three rows: the first has both
                // sides, the other two have NO_LINE on the new side.
                uint64_t removed = i;
                while (removed < end && file.lines[removed].kind == LineKind::Removed) ++removed;
                uint64_t added = removed;
                while (added < end && file.lines[added].kind == LineKind::Added) ++added;
                const uint64_t nr = removed - i, na = added - removed;
                for (uint64_t k = 0; k < std::max(nr, na); ++k) {
                    uint32_t o = k < nr ? static_cast<uint32_t>(i + k) : NO_LINE;
                    uint32_t a = k < na ? static_cast<uint32_t>(removed + k) : NO_LINE;
                    push(RowKind::SplitLine, lh, f, o, a);
                    // Passes the larger of the two indexes, so a hunk that begins at either side's
                    // line is noted on this row. NO_LINE must not get through, since it would
                    // count as past the start of the remaining hunks.
                    note_hunks(a == NO_LINE ? o : o == NO_LINE ? a : std::max(o, a));
                    if (o != NO_LINE) mark(MARK_REMOVED);
                    if (a != NO_LINE) mark(MARK_ADDED);
                    if (o != NO_LINE) line_cards(f, o);
                    if (a != NO_LINE && a != o) line_cards(f, a);
                }
                i = added;
            }
        }
        // Uses the same test as the gaps above the runs, but the expander is a row of its own
        // because no run follows to carry it.
        if (hidden_ok && trailing.hidden_from < trailing.hidden_to) {
            trailing.gap_above = true;
            trailing.expansion_pending = pending;
            out.gaps.push_back(std::move(trailing));
            push(RowKind::TrailingExpander, lh + 8, static_cast<uint32_t>(out.gaps.size() - 1));
        }
        out.file_ranges.push_back(std::move(shown));
        push(RowKind::Gap, 14);
    }

    void run() {
        bucket();
        if (in.commit_header) {
            push(RowKind::CommitHeader, in.header_height);
            if (files.empty()) push(RowKind::NoFiles, 38);
        }
        if (!orphans.empty()) {
            push(RowKind::OrphanHeader, 38);
            // The heading appears whenever there are orphans; their cards only when they are
            // unfolded.
            if (in.show_orphan_comments) {
                for (uint32_t c : orphans) card(c);
                push(RowKind::Gap, 14);
            }
        }
        const bool grouped = in.model->shared && in.model->shared->grouped;
        for (uint32_t f = 0; f < files.size(); ++f) {
            // A heading is put wherever the group differs from the previous file's, so files of
            // one group must be adjacent to share one.
            if (grouped && (f == 0 || files[f]->group != files[f - 1]->group)) {
                push(RowKind::GroupHeading, 40, static_cast<uint32_t>(files[f]->group.tag),
                     files[f]->group.index);
                out.group_rows.push_back(out.rows.size() - 1);
            }
            file_rows(f);
        }
        // One entry more than there are rows: the bottom of the last row, which is also the total
        // height.
        out.tops.push_back(static_cast<float>(y));
    }
};

#ifndef NDEBUG
// Every payload names something that exists: readers index with them.
void check_payloads(const RowLayout& layout, const std::vector<model::FileHandle>& files, size_t comments) {
    for (const Row& row : layout.rows) {
        switch (row.kind) {
        case RowKind::FileHeader:
        case RowKind::FileNote:
        case RowKind::Preview: assert(row.a < files.size()); break;
        case RowKind::HunkHeader:
        case RowKind::TrailingExpander: assert(row.a < layout.gaps.size()); break;
        case RowKind::UnifiedLine: assert(row.a < files.size() && row.b < files[row.a]->lines.size()); break;
        case RowKind::SplitLine:
            assert(row.a < files.size());
            assert(row.b == NO_LINE || row.b < files[row.a]->lines.size());
            assert(row.c == NO_LINE || row.c < files[row.a]->lines.size());
            break;
        case RowKind::CommentCard: assert(row.a < comments); break;
        default: break;
        }
    }
    assert(layout.tops.size() == layout.rows.size() + 1);
}
#endif

// Returns a reference to a lasting empty list, so build_rows can bind either this or the model's
// list without a copy or a dangling temporary.
const std::vector<model::FileHandle>& no_files() {
    static const std::vector<model::FileHandle> empty;
    return empty;
}
const std::vector<LocatedComment>& no_comments() {
    static const std::vector<LocatedComment> empty;
    return empty;
}

}  // namespace

// Without a model the layout is completely empty, `tops` included. A model without shared data
// counts as having no files, but a commit header and orphaned comments can still give rows.
std::shared_ptr<RowLayout> build_rows(const RowInputs& in) {
    auto out = std::make_shared<RowLayout>();
    if (!in.model) return out;
    const auto& files = in.model->shared ? in.model->shared->files : no_files();
    const auto& comments = in.comments ? *in.comments : no_comments();
    size_t reserve = comments.size() + 8;
    // Beside its lines a file has a header, a note or preview, a row per run, a trailing expander, a gap
    // and perhaps a group heading: reserving for all of them spares a doubling of the lists.
    // Changed lines come in blocks between context lines, a run of removed then one of added lines each;
    // a comment card can split a run and adds its own. Reserving that many runs spares the marker list
    // its doublings, which at a few million lines were the layout's largest passing extra.
    size_t marker_runs = 2 * comments.size() + 1, hunks = 0;
    for (const auto& file : files) {
        hunks += file->hunks.size();
        reserve += file->lines.size() + file->hunks.size() + 5;
        size_t changed = size_t{file->added} + file->removed;
        // The minimum keeps the subtraction from wrapping if the counts exceed the lines held.
        // With 10 changed lines, 3 context lines and one hunk, the estimate is min(10, 2 * 4) = 8
        // runs.
        size_t context = file->lines.size() - std::min(file->lines.size(), changed);
        marker_runs += std::min(changed, 2 * (context + file->hunks.size()));
    }
    out->rows.reserve(reserve);
    out->markers.reserve(marker_runs);
    out->hunk_rows.reserve(hunks);
    out->gaps.reserve(hunks + files.size());
    out->tops.reserve(reserve + 1);
    out->file_rows.reserve(files.size());
    out->file_ranges.reserve(files.size());
    Builder b(in, files, comments, line_height(in.font_size), *out);
    b.run();
#ifndef NDEBUG
    check_payloads(*out, files, comments.size());
#endif
    return out;
}

// Line and file rows hold the file index themselves, while hunk headers and expanders reach it
// through their gap. Every index is checked, so a layout that does not match the model gives no
// file instead of a read out of range. Comment cards, headings and spacing rows give none.
std::optional<uint32_t> row_file(const RowLayout& layout, const model::DiffModel* model, size_t row) {
    if (!model || !model->shared || row >= layout.rows.size()) return std::nullopt;
    const Row& r = layout.rows[row];
    switch (r.kind) {
    case RowKind::FileHeader:
    case RowKind::FileNote:
    case RowKind::Preview:
    case RowKind::UnifiedLine:
    case RowKind::SplitLine:
        if (r.a < model->shared->files.size()) return r.a;
        return std::nullopt;
    case RowKind::HunkHeader:
    case RowKind::TrailingExpander:
        if (r.a < layout.gaps.size() && layout.gaps[r.a].file < model->shared->files.size())
            return layout.gaps[r.a].file;
        return std::nullopt;
    default: return std::nullopt;
    }
}

std::string dump_rows(const RowLayout& layout) {
    // Indexed by the numeric value of RowKind, so the names must stay in the order of that enum.
    static constexpr const char* NAMES[] = {
        "CommitHeader", "GroupHeading", "NoFiles",    "OrphanHeader",     "FileHeader",
        "FileNote",     "Preview",      "HunkHeader", "TrailingExpander", "UnifiedLine",
        "SplitLine",    "CommentCard",  "Gap"};
    auto word = [](uint32_t v) { return v == NO_LINE ? std::string("-") : std::to_string(v); };
    std::string out;
    for (size_t i = 0; i < layout.rows.size(); ++i) {
        const Row& r = layout.rows[i];
        // One line per row: index, kind, the three payloads, top and height, with NO_LINE written
        // as a dash.
        out += fmt::format("{} {} {} {} {} {:g} {:g}\n", i, NAMES[static_cast<uint32_t>(r.kind)], word(r.a),
                           word(r.b), word(r.c), layout.tops[i], layout.height(i));
    }
    return out;
}

}  // namespace tavrine::app::diff_view
