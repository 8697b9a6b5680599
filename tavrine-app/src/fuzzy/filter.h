// Filtering as a list's query is typed: the last query's matches are kept so that typing on searches only
// them, and scored on from what the last run worked out while only the last word grows.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "fuzzy/haystacks.h"
#include "fuzzy/matcher.h"
#include "fuzzy/pattern.h"

namespace tavrine::app::fuzzy {

// Keeps the last query's matches so that typing on narrows the search to them, and scores them from what
// the last run worked out while only the last word grows.
class Filter {
public:
    Filter();
    ~Filter();
    Filter(Filter&&) noexcept;
    Filter& operator=(Filter&&) noexcept;

    // Results in `matches()`: of all names in `names`, which must be the same snapshot between calls
    // until `reset`.
    void update(std::string_view query, const Haystacks& names, Matcher& matcher);
    void reset();
    // Readies what filtering `count` names with `matcher` works in (`Matcher::reserve`), for a list
    // that many keystrokes will filter.
    void reserve(size_t count, Matcher& matcher);

    [[nodiscard]] const Pattern& pattern() const { return pattern_; }
    [[nodiscard]] std::span<const Match> matches() const { return matches_; }

private:
    Pattern pattern_;
    bool valid_ = false;
    std::vector<Match> matches_;
    std::vector<uint32_t> candidates_;
    std::vector<uint32_t> in_order_;  // the indices of `matches_`, in name order
    std::unique_ptr<Carry> carry_;    // aligned with `in_order_`
};

}  // namespace tavrine::app::fuzzy
