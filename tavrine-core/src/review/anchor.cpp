/*
 * Records a block of lines with up to three lines of context on each side, and later finds where
 * it went in a changed file. Anchor::capture cuts the lines to a budget. Anchor::locate compares
 * the old place first, then takes candidate starts from the indexes in anchor::Lines, exact before
 * whitespace-squashed, and ranks them by context and distance. File and anchor lines must be cut
 * to the same budget, or equal lines would not match.
 */
#include "review/anchor.h"

#include <algorithm>

#include "text/records.h"

namespace tavrine {
namespace anchor {

// The views point into `text`, which must outlive them. A final line break adds no empty line:
// "a\n\nb\n" gives "a", "" and "b", and empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string_view line;
        if (nl == std::string_view::npos) {
            line = text.substr(start);
            start = text.size();
        } else {
            line = text.substr(start, nl - start);
            if (line.ends_with('\r')) line.remove_suffix(1);
            start = nl + 1;
        }
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
}

std::string squash_whitespace(std::string_view text) {
    std::string out;
    for (auto& word : owned_words(text)) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

// Block plus context is the same count that capture passes as last - first, so both arrive at the
// same budget.
size_t line_budget(const Anchor& anchor) {
    return line_budget(anchor.lines.size() + anchor.before.size() + anchor.after.size());
}

// Callers ask for one budget line after line, so the last entry is remembered. This relies on
// cuts_ keeping its entries in place when another budget is added. Though const, it changes the
// cache.
Lines::Cut& Lines::cut_for(size_t budget) const {
    if (budget != last_budget_) {
        last_cut_ = &cuts_[budget];
        last_budget_ = budget;
    }
    return *last_cut_;
}

std::string_view Lines::squashed(size_t i, size_t budget) const {
    Cut& c = cut_for(budget);
    if (c.squashed.empty()) {
        c.squashed.resize(raw_.size());
        c.squashed_done.resize(raw_.size());
    }
    // A flag apart from the text, because a blank line squashes to an empty string and would look
    // undone.
    if (!c.squashed_done[i]) {
        c.squashed[i] = squash_whitespace(line(i, budget));
        c.squashed_done[i] = true;
    }
    return c.squashed[i];
}

std::span<const uint32_t> Lines::exact_starts(std::string_view cut_text, size_t budget) const {
    Cut& c = cut_for(budget);
    if (!c.exact_index) {
        c.exact_index.emplace();
        // Going up through the file keeps each list of starts ascending, which locate depends on.
        for (size_t i = 0; i < raw_.size(); ++i)
            (*c.exact_index)[line(i, budget)].push_back(static_cast<uint32_t>(i));
    }
    auto it = c.exact_index->find(cut_text);
    return it == c.exact_index->end() ? std::span<const uint32_t>() : std::span<const uint32_t>(it->second);
}

std::span<const uint32_t> Lines::squashed_starts(std::string_view squashed_text, size_t budget) const {
    Cut& c = cut_for(budget);
    if (!c.squashed_index) {
        // The squashed forms are made first: the index views them, and they must not move after.
        for (size_t i = 0; i < raw_.size(); ++i) (void)squashed(i, budget);
        c.squashed_index.emplace();
        for (size_t i = 0; i < raw_.size(); ++i)
            (*c.squashed_index)[squashed(i, budget)].push_back(static_cast<uint32_t>(i));
    }
    auto it = c.squashed_index->find(squashed_text);
    return it == c.squashed_index->end() ? std::span<const uint32_t>()
                                         : std::span<const uint32_t>(it->second);
}

}  // namespace anchor

namespace {

enum class Mode { Exact, Squashed };

// Prepares the anchor's lines once, so that each candidate start compares ready strings. It holds
// references and views, so the anchor and the file must outlive it.
struct Search {
    const Anchor& anchor;
    const anchor::Lines& file;
    size_t budget;
    std::vector<std::string_view> lines_cut;
    std::vector<std::string> lines_squashed, before_squashed, after_squashed;

    Search(const Anchor& a, const anchor::Lines& f) : anchor(a), file(f), budget(anchor::line_budget(a)) {
        for (auto& l : a.lines) lines_cut.push_back(anchor::cut(l, budget));
        // Cut first and squashed second, as Lines::squashed does; the other order could keep
        // different text of a long line.
        for (auto& l : a.lines) lines_squashed.push_back(anchor::squash_whitespace(anchor::cut(l, budget)));
        for (auto& l : a.before) before_squashed.push_back(anchor::squash_whitespace(anchor::cut(l, budget)));
        for (auto& l : a.after) after_squashed.push_back(anchor::squash_whitespace(anchor::cut(l, budget)));
    }

    [[nodiscard]] size_t n() const { return anchor.lines.size(); }

    [[nodiscard]] bool matches(size_t s, Mode mode) const {
        if (s + n() > file.size()) return false;
        for (size_t k = 0; k < n(); ++k) {
            bool equal = mode == Mode::Exact ? file.line(s + k, budget) == lines_cut[k]
                                             : file.squashed(s + k, budget) == lines_squashed[k];
            if (!equal) return false;
        }
        return true;
    }

    // Counts agreeing context lines outward from the block, each side stopping at its first
    // mismatch. With a, b, c recorded before the block and x, b, c now above it, that side scores
    // 2. Three lines on each side make 6 the most a captured anchor can reach.
    [[nodiscard]] int context_score(size_t s) const {
        int score = 0;
        for (size_t k = 0; k < before_squashed.size() && k < s; ++k) {
            if (file.squashed(s - 1 - k, budget) != before_squashed[before_squashed.size() - 1 - k]) break;
            ++score;
        }
        for (size_t k = 0; k < after_squashed.size() && s + n() + k < file.size(); ++k) {
            if (file.squashed(s + n() + k, budget) != after_squashed[k]) break;
            ++score;
        }
        return score;
    }
};

// Blocks made only of blank lines or a lone "}" are not distinctive; one line of three or more
// bytes after trimming is enough.
bool distinctive(const Anchor& anchor) {
    for (auto& line : anchor.lines) {
        if (trim_unicode(line).size() >= 3) return true;
    }
    return false;
}

anchor::Placement lost(size_t file_lines, uint32_t line, uint32_t end_line) {
    uint32_t last = static_cast<uint32_t>(std::max<size_t>(file_lines, 1));
    uint32_t first = line == 0 ? 1 : std::min(line, last);
    uint32_t end = end_line < first ? first : std::min(end_line, last);
    return {first, end, anchor::Outcome::Lost};
}

}  // namespace

Anchor Anchor::capture(std::span<const std::string_view> file, uint32_t line, uint32_t end_line) {
    size_t n = file.size();
    size_t start = std::min(static_cast<size_t>(line > 0 ? line - 1 : 0), n);
    // Lines are numbered from 1 with the end included: 5 to 6 of 20 gives start 4, stop 6, with
    // context from 1 to 9. A reversed range becomes an empty block, which locate reports as Lost.
    size_t stop = std::max(std::min(static_cast<size_t>(end_line), n), start);
    size_t first = start >= 3 ? start - 3 : 0, last = std::min(stop + 3, n);
    size_t budget = anchor::line_budget(last - first);
    Anchor anchor;
    for (size_t i = start; i < stop; ++i) anchor.lines.emplace_back(anchor::cut(file[i], budget));
    for (size_t i = first; i < start; ++i) anchor.before.emplace_back(anchor::cut(file[i], budget));
    for (size_t i = stop; i < last; ++i) anchor.after.emplace_back(anchor::cut(file[i], budget));
    return anchor;
}

anchor::Placement Anchor::locate(std::span<const std::string_view> file, uint32_t line,
                                 uint32_t end_line) const {
    // These indexes last for this one call; to place several anchors in one file, build one Lines
    // and use the other overload.
    return locate(anchor::Lines(file), line, end_line);
}

anchor::Placement Anchor::locate(const anchor::Lines& file, uint32_t line, uint32_t end_line) const {
    size_t n = lines.size();
    size_t N = file.size();
    if (n == 0) return lost(N, line, end_line);
    size_t e = line > 0 ? line - 1 : 0;
    auto placed = [&](size_t s, anchor::Outcome outcome) {
        return anchor::Placement{static_cast<uint32_t>(s + 1), static_cast<uint32_t>(s + n), outcome};
    };
    // The common case, an unchanged place, is one comparison of the block.
    if (e + n <= N) {
        size_t budget = anchor::line_budget(*this);
        bool exact = true;
        for (size_t k = 0; k < n && exact; ++k)
            exact = file.line(e + k, budget) == anchor::cut(lines[k], budget);
        if (exact) return placed(e, anchor::Outcome::InPlace);
    }
    if (N < n) return lost(N, line, end_line);

    Search search(*this, file);
    // A faint block may occur in many places, so it counts only where at least one context line
    // agrees. The check of the old place above asks for no context.
    bool faint = !distinctive(*this);
    auto counts = [&](size_t s, Mode mode) {
        return search.matches(s, mode) && (!faint || search.context_score(s) >= 1);
    };

    // Only starts whose first line matches can match; the index gives them in ascending order.
    auto starts = [&](Mode m) {
        return m == Mode::Exact ? file.exact_starts(search.lines_cut[0], search.budget)
                                : file.squashed_starts(search.lines_squashed[0], search.budget);
    };
    std::optional<size_t> first;
    Mode mode = Mode::Exact;
    // Squashed matching is tried only when no exact match counts, so an exact match far away beats
    // a nearer one with changed spacing.
    for (Mode m : {Mode::Exact, Mode::Squashed}) {
        for (uint32_t s : starts(m)) {
            if (s + n <= N && counts(s, m)) {
                first = s;
                break;
            }
        }
        if (first) {
            mode = m;
            break;
        }
    }
    if (!first) return lost(N, line, end_line);

    auto distance = [&](size_t s) { return s > e ? s - e : e - s; };
    size_t best = *first;
    int best_score = search.context_score(best);
    for (uint32_t s : starts(mode)) {
        if (s <= best || s + n > N || !counts(s, mode)) continue;
        int score = search.context_score(s);
        // More context wins, then the shorter distance. On a full tie the later start wins: with e
        // at 10 and equal scores at 8 and 12, 12 is taken.
        if (score > best_score || (score == best_score && distance(s) <= distance(best))) {
            best = s;
            best_score = score;
        }
    }
    // The old place can still win here when its text differs only in whitespace.
    return placed(best, best == e ? anchor::Outcome::InPlace : anchor::Outcome::Relocated);
}

}  // namespace tavrine
