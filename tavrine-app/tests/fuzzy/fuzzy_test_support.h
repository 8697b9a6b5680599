// Shared by the matcher's tests and benchmarks: a plain reference for what filtering a list must give.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzzy/fuzzy.h"

namespace tavrine::app::fuzzy::test {

// The matches and scores of filtering `names` by `query`, worked out instead one name at a time with
// highlights, which read the names' characters themselves rather than what filtering keeps of them.
// Without `prechecked` every name is matched, whatever its letters, so a wrong letter mask shows too.
inline std::vector<Match> one_at_a_time(const Pattern& pattern, const Haystacks& names, Matcher& matcher,
                                        bool prechecked = true) {
    std::vector<Match> expected;
    for (uint32_t i = 0; i < names.size(); ++i) {
        uint32_t total = 0;
        bool all = true;
        for (const Atom& atom : pattern.atoms()) {
            std::optional<WordMatch> one;
            if (!prechecked || (atom.mask & ~names.name(i).mask) == 0) one = matcher.match(atom, names, i);
            if (!one) {
                all = false;
                break;
            }
            total += one->score;
        }
        if (all) expected.push_back({i, total});
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Match& a, const Match& b) { return a.score > b.score; });
    return expected;
}

}  // namespace tavrine::app::fuzzy::test
