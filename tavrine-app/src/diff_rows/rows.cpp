#include "diff_rows/rows.h"

#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <span>
#include <string_view>
#include <thread>

#include "ui/on_threads.h"

namespace tavrine::app::diff_view {

using model::FileModel;
using model::LocatedComment;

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

std::optional<size_t> RowLayout::row_at(double y) const {
    if (rows.empty()) return std::nullopt;
    const size_t above = tops.upper_bound(rows.size(), static_cast<float>(y));
    if (above == 0) return 0;
    return above - 1;
}

uint8_t RowLayout::comment_flags(uint32_t file, uint32_t line) const {
    auto it = comment_lines.find(uint64_t{file} << 32 | line);
    return it == comment_lines.end() ? 0 : it->second;
}

float line_height(float font_size) { return std::round(font_size * 20.f / 13.f); }

bool is_regular(const FileModel& file) { return std::holds_alternative<model::PlainFile>(file.special()); }

bool can_show_hidden(const FileModel& file) {
    return is_regular(file) && !file.hunks.empty() && !file.binary && !file.too_large && !file.lfs &&
           !file.untracked &&
           (file.status == FileStatus::Modified || file.status == FileStatus::Renamed ||
            file.status == FileStatus::Copied);
}

uint32_t gutter_digits(const model::DiffModel* model) {
    uint32_t largest = 0;
    if (model && model->shared)
        for (const auto& file : model->shared->files)
            if (file && !file->lines.empty())
                largest = std::max(
                    {largest, file->old_no(file->lines.size() - 1), file->new_no(file->lines.size() - 1)});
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
    if (!c.line_index || *c.line_index >= file.lines.size()) return std::nullopt;
    auto [from, to] = model::line_index_at(file, c.comment.side, c.located_line, *c.line_index);
    to = std::min<size_t>(to, file.lines.size());
    from = std::min(from, to);
    return Range{from, to};
}

// What every file's rows read: the inputs and the comments sorted out per file and line, read-only once
// `bucket` has run, so that threads may lay out files side by side.
struct Context {
    Context(const RowInputs& in, const std::vector<model::FileHandle>& files,
            const std::vector<LocatedComment>& comments, float lh)
        : in(in), files(files), comments(comments), lh(lh) {}

    const RowInputs& in;
    const std::vector<model::FileHandle>& files;
    const std::vector<LocatedComment>& comments;
    float lh;
    std::vector<uint32_t> orphans;
    std::vector<std::vector<uint32_t>> file_comments;
    std::vector<std::vector<uint32_t>> by_file;  // located comments per file, for whole-text ranges
    std::unordered_map<uint64_t, std::vector<uint32_t>> line_comments;
    inline static const std::vector<uint32_t> none;

    // Without comments the lists stay empty: a diff of many files needs no empty list for each.
    [[nodiscard]] const std::vector<uint32_t>& comments_of(uint32_t f) const {
        return f < file_comments.size() ? file_comments[f] : none;
    }
    [[nodiscard]] const std::vector<uint32_t>& located_in(uint32_t f) const {
        return f < by_file.size() ? by_file[f] : none;
    }

    void bucket(RowLayout& out) {
        if (comments.empty()) return;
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
            by_file[f].push_back(c);
            if (lc.comment.status != review::CommentStatus::Open) continue;
            if (auto r = comment_range(file, lc)) {
                uint8_t bit = lc.comment.side == review::Side::Old ? 1 : 2;
                for (uint64_t i = r->first; i < r->second; ++i)
                    out.comment_lines[uint64_t{f} << 32 | i] |= bit;
            }
        }
    }

    std::vector<HunkGap> runs(uint32_t f, HunkGap& trailing) const {
        const FileModel& file = *files[f];
        std::vector<HunkGap> runs;
        trailing = {};
        trailing.file = f;
        if (!is_regular(file)) return runs;
        if (!file.whole) {
            runs.reserve(file.hunks.size());
            for (uint32_t k = 0; k < file.hunks.size(); ++k) {
                const auto& h = file.hunks[k];
                HunkGap g;
                if (!trim_left(h.header).empty()) g.header = k;
                g.start = h.first_line;
                g.end = h.end_line;
                if (h.hidden_above != 0) {
                    g.hidden_from = h.old_start - std::min(h.hidden_above, h.old_start);
                    g.hidden_to = h.old_start;
                }
                runs.push_back(std::move(g));
            }
            if (!file.hunks.empty()) {
                uint32_t from = file.hunks.back().old_end;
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
        ranges.reserve(file.hunks.size() + located_in(f).size() + 4);
        for (const auto& h : file.hunks)
            ranges.push_back({std::min(h.first_line, n), std::min(h.end_line, n)});
        for (uint32_t c : located_in(f))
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
                        uint64_t o0 = file.old_no(s), len = t - s;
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
        std::erase_if(ranges, [](const Range& r) { return r.first >= r.second; });
        if (ranges.size() <= 20) {
            for (size_t i = 1; i < ranges.size(); ++i)
                for (size_t j = i; j > 0 && ranges[j].first < ranges[j - 1].first; --j)
                    std::swap(ranges[j], ranges[j - 1]);
        } else {
            std::sort(ranges.begin(), ranges.end());
        }
        std::vector<Range> merged;
        for (const Range& r : ranges) {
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
                g.hidden_from = file.old_no(prev_end);
                g.hidden_to = file.old_no(r.first - 1) + 1;
            }
            while (h < file.hunks.size() && file.hunks[h].end_line <= r.first) ++h;
            if (h < file.hunks.size() && file.hunks[h].first_line < r.second) {
                std::string_view header = trim_left(file.hunks[h].header);
                bool named = !header.empty();
                for (uint64_t i = r.first; named && i < file.hunks[h].first_line; ++i)
                    named = !trim_left(file.line_text(i)).starts_with(header);
                if (named) g.header = static_cast<uint32_t>(h);
            }
            runs.push_back(std::move(g));
            prev_end = r.second;
        }
        if (!merged.empty() && prev_end < n) {
            trailing.hidden_from = file.old_no(prev_end);
            trailing.hidden_to = file.old_no(n - 1) + 1;
        }
        return runs;
    }
};

// Where rows go. `Append` grows the layout, one row after the other. `Count` only tallies what a stretch
// of files adds, and `Fill` writes that stretch at the places the tallies of the stretches before it give,
// into lists already sized for the whole layout.
struct Tally {
    uint64_t rows = 0, hunk_rows = 0, comment_rows = 0, markers = 0, gaps = 0, group_rows = 0, ranges = 0;
    double height = 0;
    uint64_t row_runs = 0, top_runs = 0;  // the runs the stretch's rows and tops make by themselves
};

struct Append {
    RowLayout& out;
    uint64_t next_row() const { return out.rows.size(); }
    void row(const Row& r, double top) {
        out.rows.push_back(r);
        out.tops.push(top);
    }
    void stretch(const Row& first, uint8_t step_b, uint8_t step_c, double top, double height, uint64_t n) {
        out.rows.push_stretch(first, step_b, step_c, n);
        out.tops.push_steps(top, height, n);
    }
    uint32_t gap(HunkGap&& g) {
        out.gaps.push_back(std::move(g));
        return static_cast<uint32_t>(out.gaps.size() - 1);
    }
    void hunk_row(uint64_t r) { out.hunk_rows.push_back(r); }
    void comment_row(uint64_t r) { out.comment_rows.push_back(r); }
    void file_row(uint64_t r) { out.file_rows.push_back(r); }
    void group_row(uint64_t r) { out.group_rows.push_back(r); }
    void file_range(std::span<const Range> shown) { out.file_ranges.push_back(shown); }
    // The run `back` places before the end, among this sink's own runs; none past them.
    std::optional<MarkerRun> marker(size_t back) const {
        if (back > out.markers.size()) return std::nullopt;
        return out.markers[out.markers.size() - back];
    }
    void extend(size_t back, uint32_t rows = 1) {
        const size_t i = out.markers.size() - back;
        MarkerRun run = out.markers[i];
        run.end += rows;
        out.markers.set(i, run);
    }
    void add_marker(const MarkerRun& run) { out.markers.push_back(run); }
};

struct Count {
    Tally t;
    MarkerRun last[2];  // the two latest runs, the latest first: all that marking looks back at
    // With `runs`, the rows and tops as the stretch's own lists would hold them, their last run alone
    // kept: the runs they make are counted, so that those lists and the layout's are made at their size
    // once. Only a large layout is worth that: on a small one it costs more time than it spares memory.
    bool runs = false;
    RowList rows;
    TopList tops;
    uint64_t next_row() const { return t.rows; }
    void row(const Row& r, double top) {
        ++t.rows;
        if (!runs) return;
        rows.push_back(r);
        tops.push(top);
        let_runs_go();
    }
    void stretch(const Row& first, uint8_t step_b, uint8_t step_c, double top, double height, uint64_t n) {
        t.rows += n;
        if (!runs) return;
        rows.push_stretch(first, step_b, step_c, n);
        tops.push_steps(top, height, n);
        let_runs_go();
    }
    void let_runs_go() {
        if (rows.runs() >= 64) {
            t.row_runs += rows.runs() - 1;
            rows.keep_last_run();
        }
        if (tops.runs() >= 64) {
            t.top_runs += tops.runs() - 1;
            tops.keep_last_run();
        }
    }
    // The counts, once the stretch is laid out.
    Tally tally() const {
        Tally all = t;
        all.row_runs += rows.runs();
        all.top_runs += tops.runs();
        return all;
    }
    uint32_t gap(HunkGap&&) { return static_cast<uint32_t>(t.gaps++); }
    void hunk_row(uint64_t) { ++t.hunk_rows; }
    void comment_row(uint64_t) { ++t.comment_rows; }
    void file_row(uint64_t) {}
    void group_row(uint64_t) { ++t.group_rows; }
    void file_range(std::span<const Range> shown) { t.ranges += shown.size(); }
    std::optional<MarkerRun> marker(size_t back) const {
        if (back > std::min<uint64_t>(t.markers, 2)) return std::nullopt;
        return last[back - 1];
    }
    void extend(size_t back, uint32_t rows = 1) { last[back - 1].end += rows; }
    void add_marker(const MarkerRun& run) {
        last[1] = last[0];
        last[0] = run;
        ++t.markers;
    }
};

// The rows and tops of a stretch go to lists of its own, put after the ones before once all are laid out.
struct Fill {
    RowLayout& out;
    Tally at;                   // where the stretch's next row, run, gap and index go
    uint64_t markers_from = 0;  // the stretch's first run: the ones before are another thread's
    uint32_t file = 0;          // the stretch's next file
    RowList& rows;
    TopList& tops;
    uint64_t next_row() const { return at.rows; }
    void row(const Row& r, double top) {
        rows.push_back(r);
        tops.push(top);
        ++at.rows;
    }
    void stretch(const Row& first, uint8_t step_b, uint8_t step_c, double top, double height, uint64_t n) {
        rows.push_stretch(first, step_b, step_c, n);
        tops.push_steps(top, height, n);
        at.rows += n;
    }
    uint32_t gap(HunkGap&& g) {
        out.gaps[at.gaps] = std::move(g);
        return static_cast<uint32_t>(at.gaps++);
    }
    void hunk_row(uint64_t r) { out.hunk_rows[at.hunk_rows++] = r; }
    void comment_row(uint64_t r) { out.comment_rows[at.comment_rows++] = r; }
    void file_row(uint64_t r) { out.file_rows[file] = r; }
    void group_row(uint64_t r) { out.group_rows[at.group_rows++] = r; }
    void file_range(std::span<const Range> shown) {
        out.file_ranges.set(file++, at.ranges, shown);
        at.ranges += shown.size();
    }
    std::optional<MarkerRun> marker(size_t back) const {
        if (back > at.markers - markers_from) return std::nullopt;
        return out.markers[at.markers - back];
    }
    void extend(size_t back, uint32_t rows = 1) {
        const size_t i = at.markers - back;
        MarkerRun run = out.markers[i];
        run.end += rows;
        out.markers.set(i, run);
    }
    void add_marker(const MarkerRun& run) { out.markers.set(at.markers++, run); }
};

template <class Sink>
struct Emitter {
    const Context& cx;
    Sink& out;
    double y = 0;
    const RowInputs& in = cx.in;
    const std::vector<model::FileHandle>& files = cx.files;
    const std::vector<LocatedComment>& comments = cx.comments;
    const float lh = cx.lh;
    std::vector<Range> shown;  // the file's ranges, kept from file to file

    void push(RowKind kind, float height, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
        // Summed in double: a float running total drifts by whole pixels over a long diff.
        out.row({kind, a, b, c}, y);
        y += height;
    }
    uint64_t last_row() const { return out.next_row() - 1; }

    // `n` rows of one height whose `b` and `c` count up by `step_b` and `step_c` (0 or 1), as pushing
    // them one by one gives them: at once when the tops stay exact sums, else one by one.
    void push_stretch(RowKind kind, float height, uint32_t a, uint32_t b, uint32_t c, uint8_t step_b,
                      uint8_t step_c, uint64_t n) {
        if (on_exact_grid(y) && on_exact_grid(height) && y + double(n) * height < EXACT_SUMS_BELOW) {
            out.stretch({kind, a, b, c}, step_b, step_c, y, height, n);
            y += double(n) * height;
            return;
        }
        for (uint64_t k = 0; k < n; ++k)
            push(kind, height, a, b + static_cast<uint32_t>(k * step_b),
                 c + static_cast<uint32_t>(k * step_c));
    }

    // Extends the run of `kind` that ends at this row, or starts one. A split row marks both a removal
    // and an addition, so that run may lie one behind the last. Runs never reach across files (a gap and
    // a header lie between), so looking back within one stretch of files finds the same runs.
    void mark(uint8_t kind) { mark_at(kind, static_cast<uint32_t>(last_row())); }
    void mark_at(uint8_t kind, uint32_t row) {
        for (size_t back = 1; back <= 2; ++back) {
            std::optional<MarkerRun> run = out.marker(back);
            if (!run) break;
            if (run->kind == kind && run->end == row) {
                out.extend(back);
                return;
            }
        }
        out.add_marker({row, row + 1, kind});
    }

    // The `more` rows after row `row`, which was just marked `kind`, go on with its run: what marking
    // each of them would do, as the run of `kind` ending past `row` is one of the two latest.
    void mark_more(uint8_t kind, uint64_t row, uint64_t more) {
        if (more == 0) return;
        const auto end = static_cast<uint32_t>(row + 1);
        for (size_t back = 1; back <= 2; ++back) {
            std::optional<MarkerRun> run = out.marker(back);
            if (run && run->kind == kind && run->end == end)
                return out.extend(back, static_cast<uint32_t>(more));
        }
        assert(false && "the run the last row was marked in is one of the two latest");
    }

    // Notes the hunks that start at or before the lines a stretch of `n` rows stands for: row `first`
    // plus k stands for line `line` plus k. Each hunk gets the first such row at or past its first line,
    // as noting the hunks after every row would give it.
    void note_stretch(const FileModel& file, size_t& next_hunk, uint64_t first, uint64_t line, uint64_t n) {
        while (next_hunk < file.hunks.size() && file.hunks[next_hunk].first_line < line + n) {
            const uint64_t at = file.hunks[next_hunk].first_line;
            out.hunk_row(first + (at > line ? at - line : 0));
            ++next_hunk;
        }
    }

    void card(uint32_t c) {
        const std::vector<float>* heights = in.card_heights;
        float h = heights && c < heights->size() ? (*heights)[c] : 4 * lh;
        push(RowKind::CommentCard, h, c);
        const review::Comment& comment = comments[c].comment;
        if (comment.status == review::CommentStatus::Open) {
            auto row = static_cast<uint32_t>(last_row());
            out.comment_row(row);
            out.add_marker({row, row + 1,
                            comment.severity ? static_cast<uint8_t>(*comment.severity) : MARK_NO_SEVERITY});
        }
    }

    void line_cards(uint32_t file, uint64_t line) {
        if (cx.line_comments.empty()) return;  // most loads: no lookup for each of millions of lines
        auto it = cx.line_comments.find(uint64_t{file} << 32 | line);
        if (it != cx.line_comments.end())
            for (uint32_t c : it->second) card(c);
    }

    void file_rows(uint32_t f) {
        const FileModel& file = *files[f];
        push(RowKind::FileHeader, 38, f);
        out.file_row(last_row());
        if (in.collapsed && in.collapsed->contains(file.path)) {
            out.file_range(std::span<const Range>());
            push(RowKind::Gap, 7);
            return;
        }
        for (uint32_t c : cx.comments_of(f)) card(c);
        const bool regular = is_regular(file);
        const bool raster = file.file_kind && file.file_kind->category == binary::Category::Image;
        const bool svg = file.file_kind && file.file_kind->category == binary::Category::Svg;
        const bool preview =
            regular && !file.too_large && !file.lfs && ((raster && file.binary) || (svg && !file.binary));
        if (preview) {
            push(RowKind::Preview, 290, f);
        } else if (!regular || file.lines.empty()) {
            push(RowKind::FileNote, lh + 16, f);
        }
        HunkGap trailing;
        std::vector<HunkGap> runs = cx.runs(f, trailing);
        const bool hidden_ok = can_show_hidden(file);
        bool pending = false;
        if (!file.whole && in.expansions) {
            auto it = in.expansions->find(file.path);
            pending = it != in.expansions->end() && (it->second.whole || !it->second.ranges.empty());
        }
        const bool staging = runs.size() >= 2 && model::allows_line_staging(files, f);
        shown.clear();
        // Without line comments nothing stands between a file's line rows: they are laid out in blocks.
        const bool blocks = cx.line_comments.empty();
        size_t next_hunk = 0;
        auto note_hunks = [&](uint64_t at) {
            while (next_hunk < file.hunks.size() && file.hunks[next_hunk].first_line <= at) {
                out.hunk_row(last_row());
                ++next_hunk;
            }
        };
        for (size_t r = 0; r < runs.size(); ++r) {
            HunkGap& g = runs[r];
            g.file = f;
            g.is_first = r == 0;
            g.gap_above = hidden_ok && g.hidden_from < g.hidden_to;
            g.expansion_pending = pending;
            if (staging)
                for (uint64_t i = g.start; i < g.end && !g.stageable; ++i)
                    g.stageable = file.lines[i].kind != LineKind::Context;
            const bool tall = g.stageable || g.gap_above || g.header != NO_HEADER;
            const uint64_t start = g.start, end = g.end;
            push(RowKind::HunkHeader, tall ? lh + 8 : 4, out.gap(std::move(g)));
            note_hunks(start);
            shown.push_back({start, end});
            if (!in.split && blocks) {
                // Lines of one kind, one after the other, a block at a time: their rows and tops one by
                // one, their hunks and marker run once.
                for (uint64_t i = start; i < end;) {
                    const LineKind kind = file.lines[i].kind;
                    uint64_t j = i + 1;
                    while (j < end && file.lines[j].kind == kind) ++j;
                    const uint64_t first = out.next_row();
                    push_stretch(RowKind::UnifiedLine, lh, f, static_cast<uint32_t>(i), 0, 1, 0, j - i);
                    note_stretch(file, next_hunk, first, i, j - i);
                    if (kind != LineKind::Context) {
                        const uint8_t m = kind == LineKind::Added ? MARK_ADDED : MARK_REMOVED;
                        mark_at(m, static_cast<uint32_t>(first));
                        mark_more(m, first, j - i - 1);
                    }
                    i = j;
                }
                continue;
            }
            if (!in.split) {
                for (uint64_t i = start; i < end; ++i) {
                    push(RowKind::UnifiedLine, lh, f, static_cast<uint32_t>(i));
                    note_hunks(i);
                    LineKind kind = file.lines[i].kind;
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
                uint64_t removed = i;
                while (removed < end && file.lines[removed].kind == LineKind::Removed) ++removed;
                uint64_t added = removed;
                while (added < end && file.lines[added].kind == LineKind::Added) ++added;
                const uint64_t nr = removed - i, na = added - removed;
                if (blocks) {
                    // The pairs, then the longer side's rest: each a stretch whose payloads and noted
                    // lines count up by one a row, marked as its first row is.
                    const uint64_t pairs = std::min(nr, na), rest = std::max(nr, na) - pairs;
                    if (pairs > 0) {
                        const uint64_t first = out.next_row();
                        push_stretch(RowKind::SplitLine, lh, f, static_cast<uint32_t>(i),
                                     static_cast<uint32_t>(removed), 1, 1, pairs);
                        note_stretch(file, next_hunk, first, removed, pairs);
                        mark_at(MARK_REMOVED, static_cast<uint32_t>(first));
                        mark_at(MARK_ADDED, static_cast<uint32_t>(first));
                        mark_more(MARK_REMOVED, first, pairs - 1);
                        mark_more(MARK_ADDED, first, pairs - 1);
                    }
                    if (rest > 0) {
                        const uint64_t first = out.next_row();
                        const bool old_side = nr > na;
                        const uint64_t line = old_side ? i + pairs : removed + pairs;
                        const auto at = static_cast<uint32_t>(line);
                        push_stretch(RowKind::SplitLine, lh, f, old_side ? at : NO_LINE,
                                     old_side ? NO_LINE : at, old_side ? 1 : 0, old_side ? 0 : 1, rest);
                        note_stretch(file, next_hunk, first, line, rest);
                        const uint8_t m = old_side ? MARK_REMOVED : MARK_ADDED;
                        mark_at(m, static_cast<uint32_t>(first));
                        mark_more(m, first, rest - 1);
                    }
                    i = added;
                    continue;
                }
                for (uint64_t k = 0; k < std::max(nr, na); ++k) {
                    uint32_t o = k < nr ? static_cast<uint32_t>(i + k) : NO_LINE;
                    uint32_t a = k < na ? static_cast<uint32_t>(removed + k) : NO_LINE;
                    push(RowKind::SplitLine, lh, f, o, a);
                    note_hunks(a == NO_LINE ? o : o == NO_LINE ? a : std::max(o, a));
                    if (o != NO_LINE) mark(MARK_REMOVED);
                    if (a != NO_LINE) mark(MARK_ADDED);
                    if (o != NO_LINE) line_cards(f, o);
                    if (a != NO_LINE && a != o) line_cards(f, a);
                }
                i = added;
            }
        }
        if (hidden_ok && trailing.hidden_from < trailing.hidden_to) {
            trailing.gap_above = true;
            trailing.expansion_pending = pending;
            push(RowKind::TrailingExpander, lh + 8, out.gap(std::move(trailing)));
        }
        out.file_range(shown);
        push(RowKind::Gap, 14);
    }

    // A file's rows, after the heading of its group when it starts one.
    void file_block(uint32_t f) {
        if (in.model->shared && in.model->shared->grouped &&
            (f == 0 || files[f]->group != files[f - 1]->group)) {
            push(RowKind::GroupHeading, 40, static_cast<uint32_t>(files[f]->group.tag),
                 files[f]->group.index);
            out.group_row(last_row());
        }
        file_rows(f);
    }

    // What comes before the files: the commit card and the comments placed on no file.
    void opening() {
        if (in.commit_header) {
            push(RowKind::CommitHeader, in.header_height);
            if (files.empty()) push(RowKind::NoFiles, 38);
        }
        if (!cx.orphans.empty()) {
            push(RowKind::OrphanHeader, 38);
            if (in.show_orphan_comments) {
                for (uint32_t c : cx.orphans) card(c);
                push(RowKind::Gap, 14);
            }
        }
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

const std::vector<model::FileHandle>& no_files() {
    static const std::vector<model::FileHandle> empty;
    return empty;
}
const std::vector<LocatedComment>& no_comments() {
    static const std::vector<LocatedComment> empty;
    return empty;
}

}  // namespace

namespace {

// Below this many rows one thread lays a diff out sooner than several would start.
constexpr size_t PARALLEL_ROWS = 100'000;
constexpr size_t MAX_THREADS = 16;
// From this many rows on, the threads count the runs their rows make before laying them out.
constexpr size_t COUNTED_RUNS_ROWS = 1'000'000;
// A stretch's lists of this many bytes give their pages back once copied into the layout's.
constexpr size_t TRIMMED_BYTES = 512 * 1024;

// Whether every height a row can have is a multiple of 1/256 (whole pixels are): then stretches summed
// apart add up to the very tops that one pass from the top gives.
bool exact_heights(const RowInputs& in, float lh) {
    auto exact = [](float h) {
        if (!(h >= 0 && h < 65536)) return false;
        float scaled = h * 256;
        return scaled == std::floor(scaled);
    };
    if (!exact(lh) || !exact(4 * lh) || !exact(in.header_height)) return false;
    if (in.card_heights)
        for (float h : *in.card_heights)
            if (!exact(h)) return false;
    return true;
}

Tally& operator+=(Tally& a, const Tally& b) {
    a.rows += b.rows;
    a.hunk_rows += b.hunk_rows;
    a.comment_rows += b.comment_rows;
    a.markers += b.markers;
    a.gaps += b.gaps;
    a.group_rows += b.group_rows;
    a.ranges += b.ranges;
    a.height += b.height;
    return a;
}

// The files laid out by several threads: each counts what its stretch of files adds, the lists are sized
// once for the whole, and each writes its stretch where the stretches before it end. False, with the
// layout as it was, when the sums could come out other than one pass from the top gives them.
bool build_in_parallel(const Context& cx, RowLayout& out, double y, size_t weight, RowThreads mode) {
    const auto& files = cx.files;
    size_t threads =
        mode == RowThreads::Many
            ? std::min(MAX_THREADS, files.size())
            : std::min({ui::machine_threads(), MAX_THREADS, weight / (PARALLEL_ROWS / 2), files.size()});
    if (threads < 2 || !exact_heights(cx.in, cx.lh)) return false;
    // Stretches of about equal rows.
    std::vector<uint32_t> first(threads + 1, static_cast<uint32_t>(files.size()));
    first[0] = 0;
    size_t so_far = 0, k = 1;
    for (uint32_t f = 0; f < files.size() && k < threads; ++f) {
        if (f + 16 < files.size()) __builtin_prefetch(&files[f + 16]->lines);
        if (so_far >= weight * k / threads) first[k++] = f;
        so_far += files[f]->lines.size() + files[f]->hunks.size() + 5;
    }
    for (; k < threads; ++k) first[k] = static_cast<uint32_t>(files.size());

    std::vector<Tally> tallies(threads);
    ui::on_threads(threads, [&](size_t t) {
        Count count;
        count.runs = weight >= COUNTED_RUNS_ROWS;
        Emitter<Count> emit{cx, count};
        for (uint32_t f = first[t]; f < first[t + 1]; ++f) emit.file_block(f);
        count.t.height = emit.y;
        tallies[t] = count.tally();
    });
    Tally end{out.rows.size(), out.hunk_rows.size(),  out.comment_rows.size(),  out.markers.size(),
              out.gaps.size(), out.group_rows.size(), out.file_ranges.ranges(), y};
    std::vector<Tally> starts(threads);
    for (size_t t = 0; t < threads; ++t) {
        starts[t] = end;
        end += tallies[t];
    }
    if (!(end.height < EXACT_SUMS_BELOW)) return false;

    const size_t files_before = out.file_rows.size();
    ui::on_threads(5, [&](size_t list) {
        switch (list) {
        case 0: out.markers.resize(end.markers); break;
        case 1: out.gaps.resize(end.gaps); break;
        case 2:
            out.hunk_rows.resize(end.hunk_rows);
            out.comment_rows.resize(end.comment_rows);
            out.group_rows.resize(end.group_rows);
            break;
        case 3: out.file_rows.resize(files_before + files.size()); break;
        case 4: out.file_ranges.grow(files.size(), end.ranges - out.file_ranges.ranges()); break;
        }
    });
    // Each thread's lists on cache lines of their own: they grow with every row the thread lays out.
    struct alignas(64) Stretch {
        RowList rows;
        TopList tops;
    };
    std::vector<Stretch> stretches(threads);
    ui::on_threads(threads, [&](size_t t) {
        // Lists grown by doubling would each hold up to twice their runs, and every copy made on the way
        // at once with them: on a diff of millions of lines, tens of megabytes at the layout's peak.
        stretches[t].rows.reserve_runs(tallies[t].row_runs);
        stretches[t].tops.reserve_runs(tallies[t].top_runs);
        Fill fill{out,
                  starts[t],
                  starts[t].markers,
                  static_cast<uint32_t>(files_before + first[t]),
                  stretches[t].rows,
                  stretches[t].tops};
        Emitter<Fill> emit{cx, fill, starts[t].height};
        for (uint32_t f = first[t]; f < first[t + 1]; ++f) emit.file_block(f);
        assert(fill.at.rows == (t + 1 < threads ? starts[t + 1].rows : end.rows));
        assert(fill.at.markers == (t + 1 < threads ? starts[t + 1].markers : end.markers));
    });
    // The layout's lists made at their size (the runs of neighbouring stretches may join, never grow in
    // number), each stretch let go once it is in.
    size_t row_runs = out.rows.runs(), top_runs = out.tops.runs() + 1;
    for (const Stretch& stretch : stretches) {
        row_runs += stretch.rows.runs();
        top_runs += stretch.tops.runs();
    }
    out.rows.reserve_runs(row_runs);
    out.tops.reserve_runs(top_runs);
    for (Stretch& stretch : stretches) {
        out.rows.append(stretch.rows);
        out.tops.append(stretch.tops);
        const size_t held = stretch.rows.bytes() + stretch.tops.bytes();
        stretch = {};
        // The pages of a large stretch go back at once (well under a millisecond): the layout's lists fill
        // up as the stretches go, instead of both lying resident at the end, tens of megabytes on a large
        // diff.
        if (held >= TRIMMED_BYTES) ::malloc_trim(0);
    }
    out.tops.push(end.height);
    return true;
}

}  // namespace

std::shared_ptr<RowLayout> build_rows(const RowInputs& in) { return build_rows(in, RowThreads::Any); }

std::shared_ptr<RowLayout> build_rows(const RowInputs& in, RowThreads threads) {
    auto out = std::make_shared<RowLayout>();
    if (!in.model) return out;
    const auto& files = in.model->shared ? in.model->shared->files : no_files();
    const auto& comments = in.comments ? *in.comments : no_comments();
    Context cx(in, files, comments, line_height(in.font_size));
    cx.bucket(*out);
    Append append{*out};
    Emitter<Append> emit{cx, append};
    emit.opening();

    size_t weight = 0, heaviest = 0;
    for (size_t f = 0; f < files.size(); ++f) {
        // The models lie scattered in memory: read a few ahead, not one cache miss after the other.
        if (f + 16 < files.size()) __builtin_prefetch(&files[f + 16]->lines);
        const size_t w = files[f]->lines.size() + files[f]->hunks.size() + 5;
        weight += w;
        heaviest = std::max(heaviest, w);
    }
    // Threads lay a stretch out twice (to count it, then to fill it in): a file that holds most of the
    // rows is laid out sooner once, on this thread, than twice on another.
    const bool parallel =
        threads == RowThreads::Many ||
        (threads == RowThreads::Any && weight >= PARALLEL_ROWS && 3 * heaviest <= 2 * weight);
    if (parallel && build_in_parallel(cx, *out, emit.y, weight, threads)) {
#ifndef NDEBUG
        check_payloads(*out, files, comments.size());
#endif
        return out;
    }

    // Changed lines come in blocks between context lines, a run of removed then one of added lines each;
    // a comment card can split a run and adds its own. Reserving that many runs spares the marker list
    // its doublings, which at a few million lines were the layout's largest passing extra.
    size_t marker_runs = 2 * comments.size() + 1, hunks = 0;
    for (const auto& file : files) {
        hunks += file->hunks.size();
        size_t changed = size_t{file->added} + file->removed;
        size_t context = file->lines.size() - std::min(file->lines.size(), changed);
        marker_runs += std::min(changed, 2 * (context + file->hunks.size()));
    }
    out->markers.reserve(marker_runs);
    out->hunk_rows.reserve(hunks);
    out->gaps.reserve(hunks + files.size());
    out->file_rows.reserve(files.size());
    out->file_ranges.reserve(files.size(), hunks + files.size());
    for (uint32_t f = 0; f < files.size(); ++f) emit.file_block(f);
    out->tops.push(emit.y);
#ifndef NDEBUG
    check_payloads(*out, files, comments.size());
#endif
    return out;
}

std::string_view gap_header(const HunkGap& gap, const std::vector<model::FileHandle>& files) {
    if (gap.header == NO_HEADER || gap.file >= files.size() || !files[gap.file]) return {};
    return gap_header(gap, *files[gap.file]);
}

std::string_view gap_header(const HunkGap& gap, const FileModel& file) {
    if (gap.header >= file.hunks.size()) return {};
    return trim_left(file.hunks[gap.header].header);
}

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
    static constexpr const char* NAMES[] = {
        "CommitHeader", "GroupHeading", "NoFiles",    "OrphanHeader",     "FileHeader",
        "FileNote",     "Preview",      "HunkHeader", "TrailingExpander", "UnifiedLine",
        "SplitLine",    "CommentCard",  "Gap"};
    auto word = [](uint32_t v) { return v == NO_LINE ? std::string("-") : std::to_string(v); };
    std::string out;
    for (size_t i = 0; i < layout.rows.size(); ++i) {
        const Row& r = layout.rows[i];
        out += fmt::format("{} {} {} {} {} {:g} {:g}\n", i, NAMES[static_cast<uint32_t>(r.kind)], word(r.a),
                           word(r.b), word(r.c), layout.tops[i], layout.height(i));
    }
    return out;
}

}  // namespace tavrine::app::diff_view
