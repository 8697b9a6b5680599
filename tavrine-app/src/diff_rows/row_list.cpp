#include "diff_rows/row_list.h"

#include <cmath>

namespace tavrine::app::diff_view {
namespace {

// The step from `from` to `to` when it is 0 or 1.
std::optional<uint8_t> step_of(uint32_t from, uint32_t to) {
    if (to == from) return 0;
    if (to == from + 1) return 1;
    return std::nullopt;
}

}  // namespace

// The row after a run of one, or one no run goes on with.
void RowList::start_run(const Row& row) {
    if (!runs_.empty()) {
        Run& last = runs_.back();
        if (last.count == 1 && row.kind == last.base.kind && row.a == last.base.a) {
            auto sb = step_of(last.base.b, row.b), sc = step_of(last.base.c, row.c);
            if (sb && sc) {
                last.step_b = *sb;
                last.step_c = *sc;
                ++last.count;
                ++size_;
                return;
            }
        }
    }
    runs_.push_back({size_, row, 1, 0, 0});
    ++size_;
}

void RowList::push_stretch(const Row& first, uint8_t step_b, uint8_t step_c, uint64_t n) {
    // The first two go as any row does, which starts or goes on with a run; the rest go on with it at
    // once when it steps as they do.
    auto nth = [&](uint64_t k) {
        return Row{first.kind, first.a, first.b + static_cast<uint32_t>(k * step_b),
                   first.c + static_cast<uint32_t>(k * step_c)};
    };
    uint64_t k = 0;
    for (; k < n && k < 2; ++k) push_back(nth(k));
    if (k < n && !runs_.empty()) {
        Run& last = runs_.back();
        const uint64_t rest = n - k;
        if (last.count > 1 && uint64_t{last.count} + rest < UINT32_MAX && last.at(size_) == nth(k) &&
            last.step_b == step_b && last.step_c == step_c) {
            last.count += static_cast<uint32_t>(rest);
            size_ += rest;
            return;
        }
    }
    for (; k < n; ++k) push_back(nth(k));
}

void RowList::append(const RowList& other) {
    for (const Run& run : other.runs_) {
        // The first row may go on with the last run; the rest of its run then starts one of its own.
        const uint64_t before = size_;
        push_back(run.base);
        if (run.count == 1) continue;
        if (runs_.back().first == before) {
            Run& copied = runs_.back();
            copied.count = run.count;
            copied.step_b = run.step_b;
            copied.step_c = run.step_c;
            size_ = before + run.count;
        } else {
            Run rest = run;
            rest.first = size_;
            rest.base = run.at(run.first + 1);
            rest.count = run.count - 1;
            runs_.push_back(rest);
            size_ += rest.count;
        }
    }
}

void TopList::start_run(double y) {
    if (!runs_.empty()) {
        Run& last = runs_.back();
        if (last.count == 1 && last.skip == 0) {
            const double step = y - last.start;
            if (step >= 0 && last.start + step == y) {
                last.step = step;
                ++last.count;
                ++size_;
                return;
            }
        } else if (last.count == 1 && last.exact(1) == y) {
            ++last.count;
            ++size_;
            return;
        }
    }
    runs_.push_back({size_, y, 0, 1, 0});
    ++size_;
}

void TopList::push_steps(double y, double step, uint64_t n) {
    uint64_t k = 0;
    for (; k < n && k < 2; ++k) {
        push(y);
        y += step;
    }
    if (k == n || runs_.empty()) return;
    // When every value involved lies on the 1/256 grid below 2^44, the running sum and the run's own
    // start plus steps are both exact: the run goes on with every value exactly when it goes on with
    // the next one at this step.
    Run& last = runs_.back();
    const uint64_t rest = n - k;
    if (last.count > 1 && uint64_t{last.count} + rest < UINT32_MAX && last.step == step && on_exact_grid(y) &&
        on_exact_grid(step) && on_exact_grid(last.start) && y + double(rest) * step < EXACT_SUMS_BELOW &&
        last.exact(last.count) == y) {
        last.count += static_cast<uint32_t>(rest);
        size_ += rest;
        return;
    }
    for (; k < n; ++k) {
        push(y);
        y += step;
    }
}

void TopList::append(const TopList& other) {
    for (const Run& run : other.runs_) {
        const uint64_t before = size_;
        push(run.exact(0));
        if (run.count == 1) continue;
        if (runs_.back().first == before) {
            runs_.back() = run;
            runs_.back().first = before;
            size_ = before + run.count;
        } else {
            // The first value went on with the last run; the others stand as they stood.
            Run rest = run;
            rest.first = size_;
            rest.count = run.count - 1;
            rest.skip = run.skip + 1;
            runs_.push_back(rest);
            size_ += rest.count;
        }
    }
}

size_t TopList::upper_bound(size_t n, float y) const {
    n = std::min<size_t>(n, size_);
    if (n == 0) return 0;
    // The last run whose first element is at or below `y`; the answer lies in it, or is where it ends.
    size_t lo = 0, hi = runs_.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (runs_[mid].first < n && runs_[mid].at(runs_[mid].first) <= y) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo == 0) return 0;
    const Run& run = runs_[lo - 1];
    uint64_t a = run.first, b = std::min<uint64_t>(run.end(), n);
    while (a < b) {
        uint64_t mid = a + (b - a) / 2;
        if (run.at(mid) <= y) {
            a = mid + 1;
        } else {
            b = mid;
        }
    }
    return static_cast<size_t>(a);
}

}  // namespace tavrine::app::diff_view
