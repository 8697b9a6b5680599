#include "staging/stage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "diff/command.h"
#include "diff/complete.h"
#include "git/paths.h"
#include "git/repo.h"
#include "git/repo_state.h"
#include "process/files.h"
#include "text/records.h"
#include "text/text.h"

namespace tavrine::stage {
namespace {

constexpr std::string_view NO_NEWLINE_MARKER = "\\ No newline at end of file\n";

// The picked change lines by (kind, line), each standing for the first picked line in order with that
// pair: one lookup per raw line keeps picking every line of a large file linear.
class PickedIndex {
public:
    explicit PickedIndex(std::span<const PickedLine> picked) {
        lines_.reserve(picked.size());
        for (const PickedLine& line : picked) {
            if (line.kind == LineKind::Context) continue;
            lines_.try_emplace(key(line.kind, line.line), &line);
        }
    }
    [[nodiscard]] const PickedLine* find(LineKind kind, uint32_t line) const {
        auto it = lines_.find(key(kind, line));
        return it == lines_.end() ? nullptr : it->second;
    }
    // The distinct (kind, line) pairs of the picked changes.
    [[nodiscard]] size_t size() const { return lines_.size(); }

private:
    static uint64_t key(LineKind kind, uint32_t line) { return (static_cast<uint64_t>(kind) << 32) | line; }
    std::unordered_map<uint64_t, const PickedLine*> lines_;
};

struct Parsed {
    std::vector<std::string_view> header;
    std::vector<RawHunk> hunks;
};

// Where a hunk lies on one side of the file: the gap between lines it begins at (0 before the first
// line) and the number of that side's lines it holds.
struct Span {
    int64_t begin = 0;
    int64_t lines = 0;
};

// The two sides as the starts of the finished patch read them: the old side by git's count (a start of 0
// holding old lines names a line before the first), the new side by the lines the hunk holds.
std::pair<Span, Span> spans_of(const RawHunk& hunk) {
    Span old_side, new_side;
    for (const Line& line : hunk.lines) {
        old_side.lines += line.kind != '+' ? 1 : 0;
        new_side.lines += line.kind != '-' ? 1 : 0;
    }
    old_side.begin = int64_t{hunk.old_start} - (hunk.old_count != 0 ? 1 : 0);
    new_side.begin = int64_t{hunk.new_start} - (hunk.new_start != 0 && new_side.lines != 0 ? 1 : 0);
    return {old_side, new_side};
}

// Git prints the hunks of a file in order, each beginning past the lines of the one before on both
// sides, with an unchanged line between them. Bytes that do not (hunks out of order or overlapping, a
// hunk that starts before the first line) are no diff of git's: renumbering them would stage lines
// elsewhere than the user saw them.
Status check_hunk_order(std::span<const RawHunk> hunks) {
    std::optional<std::pair<Span, Span>> previous;
    for (const RawHunk& hunk : hunks) {
        auto spans = spans_of(hunk);
        if (spans.first.begin < 0) return fail("couldn't read git's hunk header");
        if (previous && (spans.first.begin <= previous->first.begin + previous->first.lines ||
                         spans.second.begin <= previous->second.begin + previous->second.lines))
            return fail("couldn't read git's hunk header");
        previous = spans;
    }
    return {};
}

Result<Parsed> parse(std::string_view raw) {
    Parsed parsed;
    RawHunk* hunk = nullptr;
    while (!raw.empty()) {
        size_t nl = raw.find('\n');
        std::string_view line = raw.substr(0, nl);
        raw.remove_prefix(nl == std::string_view::npos ? raw.size() : nl + 1);

        if (line.size() >= 3 && line.starts_with("@@ ")) {
            std::string rest = text::lossy_utf8(line.substr(3));
            std::string_view ranges = rest;
            if (size_t close = ranges.find(" @@"); close != std::string_view::npos)
                ranges = ranges.substr(0, close);
            auto words = owned_words(ranges);
            auto old_range = words.size() > 0 ? parse_signed_range(words[0], '-') : std::nullopt;
            auto new_range = words.size() > 1 ? parse_signed_range(words[1], '+') : std::nullopt;
            if (!old_range || !new_range) return fail("couldn't read git's hunk header");
            hunk = &parsed.hunks.emplace_back(
                RawHunk{old_range->start, old_range->count, new_range->start, new_range->count, {}});
            continue;
        }
        if (!hunk) {
            parsed.header.push_back(line);
            continue;
        }
        if (line.empty()) {
            hunk->lines.push_back(Line{{}, ' ', false});
        } else if (line[0] == ' ' || line[0] == '+' || line[0] == '-') {
            hunk->lines.push_back(Line{line.substr(1), static_cast<uint8_t>(line[0]), false});
        } else if (line[0] == '\\') {
            if (!hunk->lines.empty()) hunk->lines.back().no_newline = true;
        } else {
            return fail("git's diff has a combined or unexpected line (is the file in conflict?)");
        }
    }
    TRY(check_hunk_order(parsed.hunks));
    return parsed;
}

Status refuse_unsplittable(std::span<const std::string_view> header) {
    for (auto line : header) {
        if (line.starts_with("diff --cc") || line.starts_with("diff --combined")) {
            return fail("This file has conflicts; stage it whole once they're resolved");
        }
    }
    for (auto line : header) {
        if (line.starts_with("Binary files") || line.starts_with("GIT binary patch")) {
            return fail("A binary file can only be staged whole");
        }
    }
    return {};
}

// Whether git's line (without its marker) is still the text the user saw.
bool same_text(std::string_view raw_text, const PickedLine& picked) {
    if (raw_text.ends_with('\r')) raw_text.remove_suffix(1);
    return diff::decode_text(std::string(raw_text)) == picked.text;
}

struct Counters {
    size_t matched = 0;  // picked change lines found
    size_t changes = 0;  // '+' and '-' lines seen
    int64_t delta = 0;   // net line gain of the hunks kept so far
};

// What becomes of one change line: kept as it is, kept as context, or dropped.
std::optional<Line> kept_form(const Line& line, const PickedLine* picked, bool reverse) {
    if (picked) return line;
    // An unpicked line that the patch's base side holds stays as context.
    if ((line.kind == '+') == reverse) return Line{line.text, ' ', line.no_newline};
    return std::nullopt;
}

// The kept lines of one run, written in git's order (removals, then additions), put in pair order: the
// form of the i-th removal, then that of the i-th addition. Then, within each stretch of changes between
// two context lines, git's order again, which `git apply` reads alike.
void put_in_pair_order(std::vector<Line>& kept, size_t run_start, size_t removals,
                       std::span<const uint32_t> pairs, std::vector<Line>& scratch) {
    scratch.clear();
    size_t stretch = 0;  // where the current stretch of changes begins in scratch
    auto add = [&](const Line& line) {
        if (line.kind == ' ') {
            std::stable_partition(scratch.begin() + static_cast<ptrdiff_t>(stretch), scratch.end(),
                                  [](const Line& l) { return l.kind == '-'; });
            scratch.push_back(line);
            stretch = scratch.size();
        } else {
            scratch.push_back(line);
        }
    };
    const size_t total = kept.size() - run_start;
    size_t r = 0, a = removals;
    while (r < removals || a < total) {
        if (a == total || (r < removals && pairs[r] <= pairs[a])) {
            add(kept[run_start + r++]);
        } else {
            add(kept[run_start + a++]);
        }
    }
    std::stable_partition(scratch.begin() + static_cast<ptrdiff_t>(stretch), scratch.end(),
                          [](const Line& l) { return l.kind == '-'; });
    std::copy(scratch.begin(), scratch.end(), kept.begin() + static_cast<ptrdiff_t>(run_start));
}

// Keeps only the picked changes of one raw hunk (the others become context or go).
//
// Within one run of removals followed by additions, the i-th removal and the i-th addition are a pair:
// the addition replaced the removal in place. When only part of a run is picked, each pair is written
// removal first, then addition, so that a picked addition lands right after the place of its pair
// instead of after every unpicked removal turned context (forward), and a picked removal goes back
// before the addition that replaced it (reverse): the lines of both sides keep the file's order.
Result<std::vector<Line>> filter_lines(const RawHunk& raw, const PickedIndex& index, Direction direction,
                                       Counters& counters) {
    const bool reverse = direction == Direction::Reverse;
    uint32_t old_line = raw.old_start + (raw.old_count == 0 ? 1 : 0);
    uint32_t new_line = raw.new_start == 0 ? 1 : raw.new_start;
    std::vector<Line> kept;
    kept.reserve(raw.lines.size() + 1);
    std::vector<uint32_t> pairs;  // the pair number of each kept line of the current run
    std::vector<Line> scratch;
    const auto& lines = raw.lines;
    size_t i = 0;
    while (i < lines.size()) {
        if (lines[i].kind == ' ') {
            kept.push_back(lines[i++]);
            ++old_line, ++new_line;
            continue;
        }
        const size_t run_start = kept.size();
        pairs.clear();
        bool context = false;
        uint32_t removed = 0, added = 0;
        auto take = [&](const Line& line, LineKind kind, uint32_t number, uint32_t pair) -> Status {
            ++counters.changes;
            const PickedLine* picked = index.find(kind, number);
            if (picked && !same_text(line.text, *picked)) return fail(std::string(FILE_CHANGED));
            counters.matched += picked ? 1 : 0;
            if (auto form = kept_form(line, picked, reverse)) {
                context |= form->kind == ' ';
                kept.push_back(*form);
                pairs.push_back(pair);
            }
            return {};
        };
        for (; i < lines.size() && lines[i].kind == '-'; ++i, ++old_line)
            TRY(take(lines[i], LineKind::Removed, old_line, removed++));
        const size_t kept_removals = kept.size() - run_start;
        for (; i < lines.size() && lines[i].kind == '+'; ++i, ++new_line)
            TRY(take(lines[i], LineKind::Added, new_line, added++));
        // Without context inside the run, or with one side missing, git's order is already pair order.
        if (context && removed != 0 && added != 0)
            put_in_pair_order(kept, run_start, kept_removals, pairs, scratch);
    }
    return kept;
}

// A no-newline marker stays only where its side really ends; a context line whose two sides end
// differently becomes a removal and an addition. Whether a side goes on after a line is told by the last
// line that is on that side, so the repair is one pass however many lines carry the marker.
std::vector<Line> repair_no_newline(const std::vector<Line>& kept) {
    constexpr size_t NONE = SIZE_MAX;
    size_t last_old = NONE, last_new = NONE;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].kind != '+') last_old = i;
        if (kept[i].kind != '-') last_new = i;
    }
    std::vector<Line> out;
    out.reserve(kept.size() + 1);
    for (size_t i = 0; i < kept.size(); ++i) {
        const Line& line = kept[i];
        if (!line.no_newline) {
            out.push_back(line);
            continue;
        }
        const bool old_goes_on = last_old != NONE && last_old > i;
        const bool new_goes_on = last_new != NONE && last_new > i;
        if (line.kind == '+') {
            out.push_back(Line{line.text, '+', !new_goes_on});
        } else if (line.kind == '-') {
            out.push_back(Line{line.text, '-', !old_goes_on});
        } else if (old_goes_on == new_goes_on) {
            out.push_back(Line{line.text, ' ', !old_goes_on});
        } else {
            out.push_back(Line{line.text, '-', !old_goes_on});
            out.push_back(Line{line.text, '+', !new_goes_on});
        }
    }
    return out;
}

uint32_t clamp_start(int64_t value) { return value < 0 ? 0 : static_cast<uint32_t>(value); }

// The recounted hunk with its starts; forward keeps git's place on the old side and moves the new side by
// what earlier kept hunks add, reverse the same with the sides swapped.
RawHunk recount(const RawHunk& raw, std::vector<Line> lines, Direction direction, int64_t delta) {
    RawHunk hunk;
    for (const Line& line : lines) {
        if (line.kind != '+') ++hunk.old_count;
        if (line.kind != '-') ++hunk.new_count;
    }
    const uint32_t old_one = hunk.old_count != 0 ? 1 : 0;
    const uint32_t new_one = hunk.new_count != 0 ? 1 : 0;
    if (direction == Direction::Forward) {
        int64_t base = raw.old_count != 0 ? int64_t{raw.old_start} - 1 : int64_t{raw.old_start};
        hunk.old_start = clamp_start(base + old_one);
        hunk.new_start = clamp_start(std::max<int64_t>(base + delta, 0) + new_one);
    } else {
        int64_t base = raw.new_start;
        if (base != 0 && !raw.lines.empty() &&
            std::any_of(raw.lines.begin(), raw.lines.end(), [](const Line& l) { return l.kind != '-'; })) {
            --base;
        }
        hunk.old_start = clamp_start(std::max<int64_t>(base - delta, 0) + old_one);
        hunk.new_start = clamp_start(base + new_one);
    }
    hunk.lines = std::move(lines);
    return hunk;
}

// The three plain header lines, for a partial picking of a file that must survive (an added file
// unstaged in part, a deleted file staged in part).
void write_plain_header(std::span<const std::string_view> header, std::string& out) {
    auto path = header_path(header, "+++ ", "b/");
    if (!path) path = header_path(header, "--- ", "a/");
    std::string name = path.value_or("");
    std::string a, b;
    if (name.starts_with('"')) {
        std::string rest = name.substr(1);
        if (name.size() >= 3 && (name.compare(1, 2, "a/") == 0 || name.compare(1, 2, "b/") == 0)) {
            rest.erase(0, 2);
        }
        a = "\"a/" + rest;
        b = "\"b/" + rest;
    } else {
        a = "a/" + name;
        b = "b/" + name;
    }
    out += fmt::format("diff --git {} {}\n--- {}\n+++ {}\n", a, b, a, b);
}

void write_patch(std::span<const std::string_view> header, std::span<const RawHunk> hunks,
                 Direction direction, bool partial, std::string& out) {
    const std::string_view survives =
        direction == Direction::Forward ? "deleted file mode " : "new file mode ";
    const bool plain = partial && std::any_of(header.begin(), header.end(),
                                              [&](std::string_view l) { return l.starts_with(survives); });
    if (plain) {
        write_plain_header(header, out);
    } else {
        for (auto line : header) {
            if (partial && (line.starts_with("old mode ") || line.starts_with("new mode "))) continue;
            out += line;
            out += '\n';
        }
    }
    for (const RawHunk& hunk : hunks) {
        out += fmt::format("@@ -{},{} +{},{} @@\n", hunk.old_start, hunk.old_count, hunk.new_start,
                           hunk.new_count);
        for (const Line& line : hunk.lines) {
            out += static_cast<char>(line.kind);
            out += line.text;
            out += '\n';
            if (line.no_newline) out += NO_NEWLINE_MARKER;
        }
    }
}

std::optional<uint32_t> parse_u32(std::string_view text) {
    auto value = parse_unsigned(text);
    if (!value || *value > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(*value);
}

}  // namespace

std::optional<Range> parse_range(std::string_view word) {
    size_t comma = word.find(',');
    auto start = parse_u32(word.substr(0, comma));
    if (!start) return std::nullopt;
    if (comma == std::string_view::npos) return Range{*start, 1};
    auto count = parse_u32(word.substr(comma + 1));
    if (!count) return std::nullopt;
    return Range{*start, *count};
}

std::optional<Range> parse_signed_range(std::string_view word, char sign) {
    if (word.empty() || word[0] != sign) return std::nullopt;
    return parse_range(word.substr(1));
}

std::optional<std::string> header_path(std::span<const std::string_view> header_lines,
                                       std::string_view prefix, std::string_view side_prefix) {
    for (std::string_view line : header_lines) {
        if (!line.starts_with(prefix)) continue;
        std::string_view rest = line.substr(prefix.size());
        if (rest == "/dev/null") return std::nullopt;
        if (rest.ends_with('\t')) rest.remove_suffix(1);
        if (rest.starts_with(side_prefix)) rest.remove_prefix(side_prefix.size());
        return std::string(rest);
    }
    return std::nullopt;
}

Result<std::optional<std::string>> partial_patch(std::string_view raw, std::span<const PickedLine> picked,
                                                 Direction direction) {
    Parsed parsed = TRY(parse(raw));
    TRY(refuse_unsplittable(parsed.header));

    PickedIndex index(picked);
    Counters counters;
    std::vector<RawHunk> hunks;
    for (const RawHunk& raw_hunk : parsed.hunks) {
        std::vector<Line> kept = TRY(filter_lines(raw_hunk, index, direction, counters));
        if (std::none_of(kept.begin(), kept.end(), [](const Line& l) { return l.kind != ' '; })) continue;
        RawHunk hunk = recount(raw_hunk, repair_no_newline(kept), direction, counters.delta);
        counters.delta += int64_t{hunk.new_count} - int64_t{hunk.old_count};
        hunks.push_back(std::move(hunk));
    }
    if (index.size() != counters.matched) return fail(std::string(FILE_CHANGED));
    if (hunks.empty()) return std::nullopt;

    std::string out;
    out.reserve(raw.size() + 64);
    write_patch(parsed.header, hunks, direction, counters.matched != counters.changes, out);
    return out;
}

namespace {

// Whether two parsed diffs of one file hold the same hunks with the same kinds of lines in the same
// places, so that each line of one stands for the line at its place in the other.
bool same_shape(const Parsed& a, const Parsed& b) {
    if (a.hunks.size() != b.hunks.size()) return false;
    for (size_t h = 0; h < a.hunks.size(); ++h) {
        const RawHunk &x = a.hunks[h], &y = b.hunks[h];
        if (x.old_start != y.old_start || x.old_count != y.old_count || x.new_start != y.new_start ||
            x.new_count != y.new_count || x.lines.size() != y.lines.size())
            return false;
        for (size_t i = 0; i < x.lines.size(); ++i)
            if (x.lines[i].kind != y.lines[i].kind) return false;
    }
    return true;
}

}  // namespace

Result<std::vector<PickedLine>> unconverted_picks(std::string_view shown, std::string_view raw,
                                                  std::span<const PickedLine> picked) {
    std::vector<PickedLine> out(picked.begin(), picked.end());
    if (shown == raw) return out;
    auto converted = parse(shown);
    auto plain = parse(raw);
    // What cannot be read is left to partial_patch, which says why.
    if (!converted || !plain) return out;
    if (!same_shape(*converted, *plain)) return fail(std::string(CONVERTED_LINES));

    // The raw text of each change by its (kind, number), where the shown line still reads as picked.
    PickedIndex index(out);
    std::unordered_map<const PickedLine*, std::string_view> replacements;
    for (size_t h = 0; h < converted->hunks.size(); ++h) {
        const RawHunk& hunk = converted->hunks[h];
        uint32_t old_line = hunk.old_start + (hunk.old_count == 0 ? 1 : 0);
        uint32_t new_line = hunk.new_start == 0 ? 1 : hunk.new_start;
        for (size_t i = 0; i < hunk.lines.size(); ++i) {
            const Line& line = hunk.lines[i];
            const PickedLine* pick = nullptr;
            if (line.kind == '+') pick = index.find(LineKind::Added, new_line);
            if (line.kind == '-') pick = index.find(LineKind::Removed, old_line);
            if (line.kind != '+') ++old_line;
            if (line.kind != '-') ++new_line;
            if (pick && same_text(line.text, *pick))
                replacements.emplace(pick, plain->hunks[h].lines[i].text);
        }
    }
    for (PickedLine& pick : out) {
        // Every pick of a (kind, number) stands for the first one, which the index holds.
        const PickedLine* first = pick.kind == LineKind::Context ? nullptr : index.find(pick.kind, pick.line);
        auto it = first ? replacements.find(first) : replacements.end();
        if (it == replacements.end()) continue;
        std::string_view text = it->second;
        if (text.ends_with('\r')) text.remove_suffix(1);
        pick.text = diff::decode_text(std::string(text));
    }
    return out;
}

std::vector<std::string_view> lines_with_ends(std::string_view bytes) {
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        size_t nl = bytes.find('\n');
        size_t length = nl == std::string_view::npos ? bytes.size() : nl + 1;
        lines.push_back(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return lines;
}

Result<std::vector<uint32_t>> picked_file_lines(std::span<const std::string_view> lines,
                                                std::span<const PickedLine> picked) {
    std::vector<uint32_t> numbers;
    for (const PickedLine& line : picked) {
        if (line.kind != LineKind::Added) continue;
        if (line.line < 1 || line.line > lines.size()) return fail(std::string(FILE_CHANGED));
        std::string_view text = lines[line.line - 1];
        if (text.ends_with('\n')) text.remove_suffix(1);
        if (text.ends_with('\r')) text.remove_suffix(1);
        if (diff::decode_text(std::string(text)) != line.text) return fail(std::string(FILE_CHANGED));
        numbers.push_back(line.line);
    }
    if (numbers.empty()) return fail(std::string(NO_CHANGES_PICKED));
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

std::vector<std::string> split_nul(std::string_view bytes) {
    std::vector<std::string> out;
    for (auto piece : text::split(bytes, '\0')) {
        if (!piece.empty()) out.push_back(text::lossy_utf8(piece));
    }
    return out;
}

std::string git_spelling(const std::string& path) {
    if (path.starts_with('/')) return path;
    std::string out;
    for (auto part : split_fields(path, '/')) {
        if (part.empty() || part == ".") continue;
        if (!out.empty()) out += '/';
        out += part;
    }
    return out.empty() ? path : out;
}

std::vector<std::string> paths_except(std::span<const std::string> paths,
                                      std::span<const std::string> excluded) {
    std::unordered_set<std::string_view> skip(excluded.begin(), excluded.end());
    std::vector<std::string> out;
    for (const std::string& path : paths) {
        if (skip.insert(path).second) out.push_back(path);
    }
    return out;
}

}  // namespace tavrine::stage

namespace tavrine {
namespace {

// A failed git command as the short text a flash message shows.
Error summarized(const Error& error) { return Error(cmd::error_summary(error)); }

Status summarized(Result<std::string> result) {
    if (!result) return fail(summarized(result.error()));
    return {};
}

Args with_paths(Args args, std::span<const std::string> pathspecs) {
    args.insert(args.end(), pathspecs.begin(), pathspecs.end());
    return args;
}

// Puts paths back in conflict from the unmerged entries git recorded when they were resolved (its
// resolve-undo records): the stage-0 entry, if any, is removed and the recorded stages written back, in
// one update of the index. `update-index --unresolve` reads those records only while the path still has
// a stage-0 entry; for a path resolved by removing it (a side that deleted the file) it falls back to
// HEAD and MERGE_HEAD and fails, and during a cherry-pick or revert there is no MERGE_HEAD at all. Gives
// the paths that have no record, in their order.
Result<std::vector<std::string>> restore_recorded_conflicts(const Repo& repo,
                                                            std::span<const std::string> paths) {
    std::vector<std::string> pathspecs = literal_paths(paths);
    auto outputs = TRY(output_per_chunk(repo, {"ls-files", "--resolve-undo", "-z", "--"}, pathspecs));
    std::unordered_set<std::string_view> wanted(paths.begin(), paths.end());
    std::unordered_set<std::string> recorded;
    std::string input;
    for (const std::string& out : outputs) {
        for (std::string_view record : split_fields(out, '\0')) {
            size_t tab = record.find('\t');
            if (tab == std::string_view::npos) continue;
            std::string path(record.substr(tab + 1));
            auto fields = split_fields(record.substr(0, tab), ' ');
            if (fields.size() != 3 || !wanted.contains(path)) continue;
            if (recorded.insert(path).second) {
                input += fmt::format("0 {}\t{}", std::string(fields[1].size(), '0'), path);
                input += '\0';
            }
            input += record;
            input += '\0';
        }
    }
    if (!input.empty()) {
        Args args{"update-index", "-z", "--index-info"};
        auto out = repo.output_with_input(args, std::move(input));
        if (!out) return fail(summarized(out.error()));
        if (!out->success()) return fail(summarized(GitError::make(args, out->err).to_error()));
    }
    std::vector<std::string> unrecorded;
    for (const std::string& path : paths)
        if (!recorded.contains(path)) unrecorded.push_back(path);
    return unrecorded;
}

// The arguments split, keeping their order, into those equal to a resolved path and the rest.
std::pair<std::vector<std::string>, std::vector<std::string>> split_resolved(
    std::span<const std::string> paths, std::span<const std::string> resolved) {
    std::unordered_set<std::string_view> is_resolved(resolved.begin(), resolved.end());
    std::pair<std::vector<std::string>, std::vector<std::string>> out;
    for (const std::string& path : paths)
        (is_resolved.contains(path) ? out.first : out.second).push_back(path);
    return out;
}

bool has_commit(const Repo& repo) { return state::rev_parse(repo, "HEAD").has_value(); }

Result<std::string> read_untracked(const Repo& repo, std::string_view path) {
    auto full = repo.checked_worktree_path(path);
    Result<std::optional<std::string>> bytes = full ? files::read_file(*full) : fail(full.error());
    if (bytes && !*bytes) bytes = fail(Error::os(ENOENT));
    if (!bytes) return fail(bytes.error().context(fmt::format("couldn't read {}", path)));
    return std::move(**bytes);
}

// The new content of an untracked file: its picked lines in file order, each with its own line end.
Result<std::string> picked_content(std::string_view bytes, std::span<const stage::PickedLine> picked) {
    auto lines = stage::lines_with_ends(bytes);
    std::string content;
    for (uint32_t number : TRY(stage::picked_file_lines(lines, picked))) content += lines[number - 1];
    return content;
}

Status stage_untracked_lines(const Repo& repo, std::string_view path,
                             std::span<const stage::PickedLine> picked) {
    std::string bytes = TRY(read_untracked(repo, path));
    std::string content = TRY(picked_content(bytes, picked));
    std::string out = TRY(repo.run_with_input(
        {"hash-object", "-w", fmt::format("--path={}", path), "--stdin"}, std::move(content)));
    std::string id(text::trim(text::lossy_utf8(out)));

    std::string mode = "100644";
    struct stat st {};
    if (auto full = repo.checked_worktree_path(path);
        full && ::stat(full->c_str(), &st) == 0 && (st.st_mode & 0111)) {
        mode = "100755";
    }
    return summarized(
        repo.output({"update-index", "--add", "--cacheinfo", fmt::format("{},{},{}", mode, id, path)}));
}

bool exists_in(const std::string& folder, const char* name) {
    struct stat st {};
    return ::stat((folder + "/" + name).c_str(), &st) == 0;
}

// Whether a merge, cherry-pick or revert (or a squash) is under way, by the files git keeps meanwhile.
bool merge_like_operation(const Repo& repo) {
    for (const char* name : {"MERGE_HEAD", "CHERRY_PICK_HEAD", "REVERT_HEAD", "MERGE_MSG", "SQUASH_MSG"}) {
        if (exists_in(repo.git_dir, name)) return true;
    }
    return false;
}

}  // namespace

Result<std::string> stage::raw_file_diff(const Repo& repo, std::string_view path, stage::Changes changes) {
    // Exactly what partial_patch takes: three lines of context, no renames, no text conversion.
    auto command = changes == stage::Changes::Staged ? diff::Command::staged() : diff::Command::unstaged();
    command.context(3).renames(diff::Renames::Off).textconv(diff::Textconv::Off).path(path);
    return repo.output(command.args());
}

Result<std::vector<stage::PickedLine>> stage::raw_picks(const Repo& repo, std::string_view path,
                                                        stage::Changes changes, std::string_view raw,
                                                        std::span<const stage::PickedLine> picked) {
    std::vector<stage::PickedLine> as_given(picked.begin(), picked.end());
    if (!paths::textconv_paths(repo, std::vector<std::string>{std::string(path)}).front()) return as_given;
    // The diff as the view asked for it, but for the context, which moves no line.
    auto command = changes == stage::Changes::Staged ? diff::Command::staged() : diff::Command::unstaged();
    command.context(3).renames(diff::Renames::Off).textconv(diff::Textconv::On).path(path);
    auto shown = repo.output(command.args());
    // A conversion that fails made the view show the plain diff.
    if (!shown) return as_given;
    return stage::unconverted_picks(*shown, raw, picked);
}

Status stage::apply_cached(const Repo& repo, std::string patch, stage::Direction direction) {
    Args args{"apply", "--cached", "--recount", "--whitespace=nowarn"};
    if (direction == stage::Direction::Reverse) args.push_back("-R");
    args.push_back("-");
    auto out = repo.output_with_input(args, std::move(patch));
    if (!out) return fail(summarized(out.error()));
    if (!out->success()) return fail(summarized(GitError::make(args, out->err).to_error()));
    return {};
}

Status stage::stage_lines(const Repo& repo, std::string_view path, stage::Untracked untracked,
                          std::span<const stage::PickedLine> picked, stage::Unstage unstage) {
    const bool unstaging = unstage == stage::Unstage::Yes;
    if (untracked == stage::Untracked::Yes) {
        if (unstaging) return fail(fmt::format("{} isn't staged", path));
        return stage_untracked_lines(repo, path, picked);
    }
    std::string raw =
        TRY(stage::raw_file_diff(repo, path, unstaging ? stage::Changes::Staged : stage::Changes::Unstaged));
    if (raw.empty())
        return fail(fmt::format("{} has nothing to {} any more", path, unstaging ? "unstage" : "stage"));
    const auto direction = unstaging ? stage::Direction::Reverse : stage::Direction::Forward;
    auto lines = TRY(stage::raw_picks(
        repo, path, unstaging ? stage::Changes::Staged : stage::Changes::Unstaged, raw, picked));
    auto patch = TRY(stage::partial_patch(raw, lines, direction));
    if (!patch) return fail(std::string(stage::NO_CHANGES_PICKED));
    return stage::apply_cached(repo, std::move(*patch), direction);
}

Status stage::stage_paths(const Repo& repo, std::span<const std::string> paths) {
    if (paths.empty()) return {};
    return summarized(repo.output(with_paths({"add", "-A", "--"}, literal_paths(paths))));
}

Status stage::unstage_paths(const Repo& repo, std::span<const std::string> given) {
    // Spelled as git does, so that a resolved conflict is known by any spelling and gets its stages back.
    std::vector<std::string> paths;
    for (const std::string& path : given) paths.push_back(stage::git_spelling(path));
    auto resolved = TRY(paths::checked_resolved_paths(repo));
    auto [back_in_conflict, rest] = split_resolved(paths, resolved);
    TRY(stage::unresolve(repo, back_in_conflict));
    if (rest.empty()) return {};
    Args args = has_commit(repo) ? Args{"restore", "--staged", "--"}
                                 : Args{"rm", "--cached", "-r", "-q", "--ignore-unmatch", "--"};
    return summarized(repo.output(with_paths(std::move(args), literal_paths(rest))));
}

Status stage::stage_all(const Repo& repo) {
    auto conflicted = TRY(paths::checked_conflicted_paths(repo));
    if (conflicted.empty()) return summarized(repo.output({"add", "-A"}));
    auto paths = stage::split_nul(TRY(repo.output({"diff", "--name-only", "--no-renames", "-z"})));
    auto untracked = TRY(paths::untracked_paths(repo, {}));
    paths.insert(paths.end(), std::make_move_iterator(untracked.begin()),
                 std::make_move_iterator(untracked.end()));
    return stage::run_in_batches(repo, "add", "-A", stage::paths_except(paths, conflicted));
}

Status stage::unstage_all(const Repo& repo) {
    auto conflicted = TRY(paths::checked_conflicted_paths(repo));
    auto resolved = TRY(paths::checked_resolved_paths(repo));
    if (!has_commit(repo))
        return summarized(repo.output({"rm", "--cached", "-r", "-q", "--ignore-unmatch", "--", "."}));
    if (conflicted.empty() && resolved.empty() && !merge_like_operation(repo)) {
        return summarized(repo.output({"reset", "-q", "--"}));
    }
    auto staged =
        stage::split_nul(TRY(repo.output({"diff", "--cached", "--name-only", "--no-renames", "-z"})));
    auto [back_in_conflict, rest] = split_resolved(stage::paths_except(staged, conflicted), resolved);
    // A conflict resolved to what HEAD holds (our side kept, or a file HEAD lacks removed) is no staged
    // change, yet its resolution is staged all the same: it comes back too.
    for (std::string& path : stage::paths_except(resolved, back_in_conflict))
        back_in_conflict.push_back(std::move(path));
    TRY(stage::unresolve(repo, back_in_conflict));
    return stage::run_in_batches(repo, "restore", "--staged", rest);
}

Status stage::run_in_batches(const Repo& repo, std::string_view first, std::string_view second,
                             std::span<const std::string> paths) {
    for (auto batch : cmd::chunk_paths(paths)) {
        TRY(summarized(
            repo.output(with_paths({std::string(first), std::string(second), "--"}, literal_paths(batch)))));
    }
    return {};
}

Status stage::unresolve(const Repo& repo, std::span<const std::string> paths) {
    if (paths.empty()) return {};
    auto unrecorded = TRY(restore_recorded_conflicts(repo, paths));
    // "--unresolve" takes every argument after it as a plain path, "-n" included; a "--" there would be a
    // path too, and fail the run.
    for (auto batch : cmd::chunk_paths(unrecorded)) {
        TRY(summarized(repo.output(with_paths({"update-index", "--unresolve"}, batch))));
    }
    return {};
}

}  // namespace tavrine
