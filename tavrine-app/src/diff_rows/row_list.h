// The two largest lists of a row layout, kept as runs: a diff of millions of lines has one row per line,
// but its line rows come in long stretches whose payloads count up one by one and whose tops grow by one
// line height each. Such a stretch is stored as one run, and an element is worked out from its run when
// read, so a layout costs a few tens of bytes per run instead of twenty per row.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

namespace tavrine::app::diff_view {

enum class RowKind : uint32_t {
    CommitHeader = 0,
    GroupHeading = 1,
    NoFiles = 2,
    OrphanHeader = 3,
    FileHeader = 4,
    FileNote = 5,
    Preview = 6,
    HunkHeader = 7,
    TrailingExpander = 8,
    UnifiedLine = 9,
    SplitLine = 10,
    CommentCard = 11,
    Gap = 12,
};

// Four words a row.
struct Row {
    RowKind kind = RowKind::Gap;
    uint32_t a = 0, b = 0, c = 0;
    bool operator==(const Row&) const = default;
};

// Sums of multiples of 1/256 below 2^44 are exact in a double, however they are grouped: tops and
// heights on that grid add up the same one by one or a stretch at a time.
inline constexpr double EXACT_SUMS_BELOW = 17592186044416.0;  // 2^44
[[nodiscard]] inline bool on_exact_grid(double v) {
    return v >= 0 && v < EXACT_SUMS_BELOW && v * 256 == std::floor(v * 256);
}

namespace detail {

// Row `first + k` is `base` with `k * step_b` added to `b` and `k * step_c` to `c` (each step 0 or 1).
struct RowRun {
    uint64_t first = 0;
    Row base;
    uint32_t count = 0;
    uint8_t step_b = 0, step_c = 0;
    [[nodiscard]] uint64_t end() const { return first + count; }
    [[nodiscard]] Row at(uint64_t i) const {
        const auto k = static_cast<uint32_t>(i - first);
        return {base.kind, base.a, base.b + k * step_b, base.c + k * step_c};
    }
};

struct TopRun {
    uint64_t first = 0;
    double start = 0;
    double step = 0;
    uint32_t count = 0;
    uint32_t skip = 0;  // steps taken before the first element (a run split in two)
    [[nodiscard]] uint64_t end() const { return first + count; }
    [[nodiscard]] double exact(uint64_t k) const { return start + double(k + skip) * step; }
    [[nodiscard]] float at(uint64_t i) const { return static_cast<float>(exact(i - first)); }
};

// A list of `Value`s kept as `Run`s sorted by their first element. Reading element `i` finds its run
// (the run read last is tried first, then the next one, then a binary search), so walking the list in
// order costs no search.
template <class Run, class Value>
class RunList {
public:
    using value_type = Value;
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Value;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Value;
        const_iterator() = default;
        const_iterator(const RunList* list, size_t run, uint64_t i) : list_(list), run_(run), i_(i) {}
        Value operator*() const { return list_->runs_[run_].at(i_); }
        const_iterator& operator++() {
            if (++i_ >= list_->runs_[run_].end()) ++run_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const const_iterator& other) const { return i_ == other.i_; }

    private:
        const RunList* list_ = nullptr;
        size_t run_ = 0;
        uint64_t i_ = 0;
    };
    using iterator = const_iterator;

    RunList() = default;
    RunList(const RunList& other) : runs_(other.runs_), size_(other.size_) {}
    RunList(RunList&& other) noexcept : runs_(std::move(other.runs_)), size_(other.size_) {}
    RunList& operator=(const RunList& other) {
        runs_ = other.runs_;
        size_ = other.size_;
        hint_.store(0, std::memory_order_relaxed);
        return *this;
    }
    RunList& operator=(RunList&& other) noexcept {
        runs_ = std::move(other.runs_);
        size_ = other.size_;
        hint_.store(0, std::memory_order_relaxed);
        return *this;
    }

    [[nodiscard]] size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] Value operator[](size_t i) const { return runs_[run_of(i)].at(i); }
    [[nodiscard]] Value back() const { return (*this)[size_ - 1]; }
    [[nodiscard]] const_iterator begin() const { return {this, 0, 0}; }
    [[nodiscard]] const_iterator end() const { return {this, runs_.size(), size_}; }
    // The heap the list holds.
    [[nodiscard]] size_t bytes() const { return runs_.capacity() * sizeof(Run); }
    [[nodiscard]] size_t runs() const { return runs_.size(); }
    // Room for this many runs in all.
    void reserve_runs(size_t n) { runs_.reserve(n); }
    // Lets every run but the last go, which is all that adding elements reads: a list kept only to count
    // the runs its elements make. Elements before the last run are not read afterwards.
    void keep_last_run() {
        if (runs_.size() < 2) return;
        runs_.erase(runs_.begin(), runs_.end() - 1);
        hint_.store(0, std::memory_order_relaxed);
    }

protected:
    [[nodiscard]] size_t run_of(uint64_t i) const {
        size_t h = hint_.load(std::memory_order_relaxed);
        if (h < runs_.size() && runs_[h].first <= i) {
            if (i < runs_[h].end()) return h;
            if (h + 1 < runs_.size() && i < runs_[h + 1].end()) {
                hint_.store(h + 1, std::memory_order_relaxed);
                return h + 1;
            }
        }
        auto it = std::upper_bound(runs_.begin(), runs_.end(), i,
                                   [](uint64_t value, const Run& run) { return value < run.first; });
        h = static_cast<size_t>(it - runs_.begin()) - 1;
        hint_.store(h, std::memory_order_relaxed);
        return h;
    }

    std::vector<Run> runs_;
    uint64_t size_ = 0;
    mutable std::atomic<size_t> hint_ = 0;
};

}  // namespace detail

// The rows of a layout.
class RowList : public detail::RunList<detail::RowRun, Row> {
public:
    // Appends `row`, as part of the last run when it is the row that run goes on with.
    void push_back(const Row& row) {
        if (!runs_.empty()) {
            Run& last = runs_.back();
            if (last.count > 1 && last.count < UINT32_MAX && last.at(size_) == row) {
                ++last.count;
                ++size_;
                return;
            }
        }
        start_run(row);
    }
    // Appends `n` rows: `first`, then each with `step_b` (0 or 1) added to `b` and `step_c` to `c`, as
    // pushing them one by one would.
    void push_stretch(const Row& first, uint8_t step_b, uint8_t step_c, uint64_t n);
    // Appends the rows of `other` after these.
    void append(const RowList& other);

    bool operator==(const RowList& other) const {
        return size_ == other.size_ && std::equal(begin(), end(), other.begin());
    }
    bool operator==(const std::vector<Row>& other) const {
        return size_ == other.size() && std::equal(begin(), end(), other.begin());
    }

private:
    using Run = detail::RowRun;
    void start_run(const Row& row);
};

// The tops of the rows, and one more: the total height. A run holds values that grow by one step each;
// an element is the single-precision value of its run's start plus its steps, summed in double as the
// layout sums its heights.
class TopList : public detail::RunList<detail::TopRun, float> {
public:
    // Appends the top `y` (stored as a float), as part of the last run when it is that run's next step.
    void push(double y) {
        if (!runs_.empty()) {
            Run& last = runs_.back();
            if (last.count > 1 && last.count < UINT32_MAX && last.exact(last.count) == y) {
                ++last.count;
                ++size_;
                return;
            }
        }
        start_run(y);
    }
    void push_back(float top) { push(double(top)); }
    // Appends `n` tops: `y`, then each `step` more than the one before (summed in double), as pushing
    // them one by one would.
    void push_steps(double y, double step, uint64_t n);
    // Appends the values of `other` after these.
    void append(const TopList& other);
    // The first of elements [0, n) that is greater than `y`, or `n` when none is: the elements grow.
    [[nodiscard]] size_t upper_bound(size_t n, float y) const;

    bool operator==(const TopList& other) const {
        return size_ == other.size_ && std::equal(begin(), end(), other.begin());
    }

private:
    using Run = detail::TopRun;
    void start_run(double y);
};

}  // namespace tavrine::app::diff_view
