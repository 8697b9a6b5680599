// Folder diff_rows/: the diff's flat rows, its view state, text metrics, and lines built, cached and painted;
// the events the diff view sends.
// It may include the core, services/, ui/, fuzzy/, model/, highlight/, preview/.
//
// The diff as one flat, virtual list of rows: commit card, group headings, file headers, notes, previews,
// hunk headers, lines, comment cards and spacers, with their summed tops and the indexes that navigation,
// the overview markers and the line-number gutter read. Rebuilt whole on every content change, never
// patched, and shared behind a reference-counted pointer so a reader keeps the layout it started with.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diff_rows/row_list.h"
#include "model/diff_model.h"

namespace tavrine::app::diff_view {

inline constexpr uint32_t NO_LINE = 0xFFFFFFFF;

inline constexpr uint32_t NO_HEADER = 0xFFFFFFFF;

// One shown run of a file's lines with the hidden stretch above it, or a trailing expander's stretch.
struct HunkGap {
    // The hunk of the file whose section names the run (gap_header reads it), or NO_HEADER. A diff of a
    // hundred thousand hunks holds no copy of their texts.
    uint32_t header = NO_HEADER;
    uint64_t start = 0, end = 0;
    uint32_t hidden_from = 0, hidden_to = 0;  // old line numbers, [from, to); NO_LINE: to the unknown end
    uint32_t file = 0;
    bool is_first = false;
    bool gap_above = false;
    bool expansion_pending = false;
    bool stageable = false;
    bool operator==(const HunkGap&) const = default;
};

// Rows, like every row index a payload holds, fit 32 bits.
struct MarkerRun {
    uint32_t first = 0, end = 0;
    uint8_t kind = 0;  // 0-3 comment severity, 0xFF no severity, 4 added, 5 removed
    bool operator==(const MarkerRun&) const = default;
};
inline constexpr uint8_t MARK_ADDED = 4, MARK_REMOVED = 5, MARK_NO_SEVERITY = 0xFF;

// Hidden context the user asked to see in one file: sorted, disjoint old-line ranges, or the whole file.
struct FileExpansion {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    bool whole = false;
    // Adds [from, to), merging ranges that overlap or touch.
    void insert(uint32_t from, uint32_t to);
    bool operator==(const FileExpansion&) const = default;
};

// The allocator of the layout's largest lists: `resize` leaves the new elements unwritten, so that the
// threads laying a large diff out, which assign every element, are the first to touch its memory, side
// by side, instead of one thread writing zeros over a hundred megabytes first. Whoever grows such a list
// with `resize` assigns each new element; every other way of adding elements constructs them as usual.
template <class T>
struct Unfilled : std::allocator<T> {
    static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);
    using value_type = T;
    template <class U>
    struct rebind {
        using other = Unfilled<U>;
    };
    Unfilled() = default;
    template <class U>
    Unfilled(const Unfilled<U>&) noexcept {}
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const Unfilled<U>&) const noexcept {
        return true;
    }
};

// Such a list holds what a plain one with the same elements holds.
template <class T>
bool operator==(const std::vector<T, Unfilled<T>>& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// The overview's runs, four bytes each: a diff of millions of lines has millions of them. A run's word
// holds the low 16 bits of its first row, its length (13 bits) and its kind (3 bits); the high bits of
// the first row are kept once for each block of 64 runs, as those of the first run set in it. A run that
// does not fit so (a high part other than its block's, a length of 8,191 rows or more, a kind of no code)
// is kept whole beside the list. Elements are read by value; `set` may be called for different elements
// from several threads at once.
class MarkerList {
public:
    using value_type = MarkerRun;
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = MarkerRun;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = MarkerRun;
        const_iterator() = default;
        const_iterator(const MarkerList* list, size_t i) : list_(list), i_(i) {}
        MarkerRun operator*() const { return (*list_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) { return {list_, i_++}; }
        bool operator==(const const_iterator& other) const { return i_ == other.i_; }

    private:
        const MarkerList* list_ = nullptr;
        size_t i_ = 0;
    };
    using iterator = const_iterator;

    MarkerList() = default;
    MarkerList(std::initializer_list<MarkerRun> runs) {
        for (const MarkerRun& r : runs) push_back(r);
    }
    MarkerList(const MarkerList& other) : words_(other.words_), highs_(other.highs_), whole_(other.whole_) {}
    MarkerList& operator=(const MarkerList& other) {
        words_ = other.words_;
        highs_ = other.highs_;
        whole_ = other.whole_;
        return *this;
    }

    [[nodiscard]] size_t size() const { return words_.size(); }
    [[nodiscard]] bool empty() const { return words_.empty(); }
    [[nodiscard]] MarkerRun operator[](size_t i) const {
        const uint32_t word = words_[i];
        const uint32_t code = word >> 29;
        if (code == WHOLE) {
            std::lock_guard hold(whole_lock_);
            return whole_.at(i);
        }
        // Set before this run was, by whichever thread set the block's first run.
        const uint32_t high = std::atomic_ref<uint32_t>(const_cast<uint32_t&>(highs_[i / BLOCK]))
                                  .load(std::memory_order_relaxed);
        const uint32_t first = high << 16 | (word & 0xFFFF);
        return {first, first + (word >> 16 & LONG), KINDS[code]};
    }
    [[nodiscard]] const_iterator begin() const { return {this, 0}; }
    [[nodiscard]] const_iterator end() const { return {this, words_.size()}; }

    void push_back(const MarkerRun& run) {
        words_.push_back(0);
        if (highs_.size() * BLOCK < words_.size()) highs_.push_back(UNSET);
        set(words_.size() - 1, run);
    }
    // Room for `n` runs, each of the new ones assigned with `set` before it is read.
    void resize(size_t n) {
        words_.resize(n);
        highs_.resize((n + BLOCK - 1) / BLOCK, UNSET);
    }
    void reserve(size_t n) {
        words_.reserve(n);
        highs_.reserve((n + BLOCK - 1) / BLOCK);
    }
    void set(size_t i, const MarkerRun& run) {
        const uint32_t length = run.end - run.first, high = run.first >> 16;
        const uint32_t code = code_of(run.kind);
        // The block's high part: the first run set in it gives it.
        std::atomic_ref<uint32_t> block(highs_[i / BLOCK]);
        uint32_t held = block.load(std::memory_order_relaxed);
        if (held == UNSET && block.compare_exchange_strong(held, high, std::memory_order_relaxed))
            held = high;
        if (code != WHOLE && length < LONG && held == high) {
            words_[i] = code << 29 | length << 16 | (run.first & 0xFFFF);
            return;
        }
        words_[i] = WHOLE << 29;
        std::lock_guard hold(whole_lock_);
        whole_[i] = run;
    }
    [[nodiscard]] size_t bytes() const {
        return words_.capacity() * sizeof(uint32_t) + highs_.capacity() * sizeof(uint32_t) +
               whole_.size() * (sizeof(MarkerRun) + 2 * sizeof(void*));
    }

    bool operator==(const MarkerList& other) const {
        return size() == other.size() && std::equal(begin(), end(), other.begin());
    }
    bool operator==(const std::vector<MarkerRun>& other) const {
        return size() == other.size() && std::equal(begin(), end(), other.begin());
    }

private:
    static constexpr size_t BLOCK = 64;
    static constexpr uint32_t LONG = 0x1FFF, WHOLE = 7, UNSET = 0xFFFFFFFF;
    static constexpr uint8_t KINDS[7] = {0, 1, 2, 3, MARK_ADDED, MARK_REMOVED, MARK_NO_SEVERITY};
    static uint32_t code_of(uint8_t kind) {
        for (uint32_t c = 0; c < WHOLE; ++c)
            if (KINDS[c] == kind) return c;
        return WHOLE;
    }
    std::vector<uint32_t, Unfilled<uint32_t>> words_;
    std::vector<uint32_t> highs_;  // per block: the high 16 bits of its runs' first rows, or UNSET
    std::unordered_map<size_t, MarkerRun> whole_;
    mutable std::mutex whole_lock_;
};

// The line index ranges [from, to) each file shows, in line order: the lists of all files one after the
// other in one block, which a diff of a hundred thousand files holds without a list of its own for each.
class FileRanges {
public:
    using Range = std::pair<uint64_t, uint64_t>;

    [[nodiscard]] size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
    // The ranges of all files.
    [[nodiscard]] size_t ranges() const { return ranges_.size(); }
    [[nodiscard]] std::span<const Range> operator[](size_t file) const {
        return {ranges_.data() + starts_[file], ranges_.data() + starts_[file + 1]};
    }
    // The next file's ranges.
    void push_back(std::span<const Range> shown) {
        if (starts_.empty()) starts_.push_back(0);
        ranges_.insert(ranges_.end(), shown.begin(), shown.end());
        starts_.push_back(ranges_.size());
    }
    void reserve(size_t files, size_t ranges) {
        starts_.reserve(files + 1);
        ranges_.reserve(ranges);
    }
    // Room for `files` more files holding `ranges` more ranges, which `set` fills in, each file once, in
    // any order of stretches.
    void grow(size_t files, size_t ranges) {
        if (starts_.empty()) starts_.push_back(0);
        starts_.resize(starts_.size() + files, ranges_.size() + ranges);
        ranges_.resize(ranges_.size() + ranges);
    }
    // File `file`'s ranges, at `at` in the whole list: where the files before it end.
    void set(size_t file, size_t at, std::span<const Range> shown) {
        starts_[file] = at;
        std::copy(shown.begin(), shown.end(), ranges_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    bool operator==(const FileRanges&) const = default;

private:
    std::vector<Range> ranges_;
    std::vector<size_t> starts_;  // file f's ranges are [starts_[f], starts_[f + 1])
};

struct RowLayout {
    RowList rows;
    TopList tops;  // one more than rows: the last is the total height
    std::vector<uint64_t> file_rows;
    std::vector<uint64_t> hunk_rows;
    std::vector<uint64_t> comment_rows;
    MarkerList markers;
    std::vector<HunkGap> gaps;
    std::vector<uint64_t> group_rows;
    FileRanges file_ranges;
    std::unordered_map<uint64_t, uint8_t> comment_lines;  // (file << 32 | line) -> 1 old side, 2 new side
    // Overview markers rasterised by the element for one viewport height; empty after a rebuild.
    struct OverviewCache {
        std::mutex lock;
        float height = 0;
        std::vector<uint8_t> pixels;
    };
    mutable OverviewCache overview;

    [[nodiscard]] float total_height() const { return tops.empty() ? 0.f : tops.back(); }
    [[nodiscard]] float top(size_t row) const { return tops[row]; }
    [[nodiscard]] float height(size_t row) const { return tops[row + 1] - tops[row]; }
    // The last row whose top is at or above `y`, at most the last row; none without rows.
    [[nodiscard]] std::optional<size_t> row_at(double y) const;
    [[nodiscard]] uint8_t comment_flags(uint32_t file, uint32_t line) const;
};
using LayoutHandle = std::shared_ptr<const RowLayout>;

// Everything a rebuild reads besides the model.
struct RowInputs {
    std::shared_ptr<const model::DiffModel> model;
    const std::vector<model::LocatedComment>* comments = nullptr;
    const std::set<std::string>* collapsed = nullptr;
    const std::map<std::string, FileExpansion>* expansions = nullptr;
    const std::vector<float>* card_heights = nullptr;
    bool split = false;
    bool show_orphan_comments = false;
    bool commit_header = false;
    float header_height = 0;
    float font_size = 13;
};

[[nodiscard]] float line_height(float font_size);
[[nodiscard]] std::shared_ptr<RowLayout> build_rows(const RowInputs& in);
// `One` lays every row out on this thread; `Any` lets a large diff's files be laid out by several
// threads at once, to the same layout; `Many` does so at any size, where the heights allow it.
enum class RowThreads { Any, One, Many };
[[nodiscard]] std::shared_ptr<RowLayout> build_rows(const RowInputs& in, RowThreads threads);

// Whether file `i` can show context its diff left out: a modified, renamed or copied regular text file
// with hunks that is not binary, too large, an LFS pointer or untracked.
[[nodiscard]] bool can_show_hidden(const model::FileModel& file);
[[nodiscard]] bool is_regular(const model::FileModel& file);

// Digits the line-number gutter reserves: of the largest line number in the diff, at least 3. Cached in
// the model, so each load computes it once.
[[nodiscard]] uint32_t gutter_digits(const model::DiffModel* model);

// What the gap's header shows: the section of the hunk it names, without its leading white space; empty
// when it names none, or when `files` are not the ones the gap was laid out from.
[[nodiscard]] std::string_view gap_header(const HunkGap& gap, const std::vector<model::FileHandle>& files);
// The same of the gap's file.
[[nodiscard]] std::string_view gap_header(const HunkGap& gap, const model::FileModel& file);
// A row's file, when the row belongs to one that the model has.
[[nodiscard]] std::optional<uint32_t> row_file(const RowLayout& layout, const model::DiffModel* model,
                                               size_t row);

// "index kind a b c top height" per row, for golden comparisons.
[[nodiscard]] std::string dump_rows(const RowLayout& layout);

}  // namespace tavrine::app::diff_view
