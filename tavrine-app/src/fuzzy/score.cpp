/*
 * Bounds from above what a pattern can score, adding up the best case of its words.
 */
#include "fuzzy/score.h"

#include "fuzzy/pattern.h"

namespace tavrine::app::fuzzy::detail {

uint32_t top_score(const Pattern& pattern) {
    uint64_t top = 0;
    for (const Atom& atom : pattern.atoms()) {
        const uint64_t m = atom.chars.size();
        if (m == 0) continue;
        // The first character gives 16 + 9 * 2 = 34, each further one 25: three give 84.
        const uint64_t word = SCORE_MATCH + MAX_BONUS * FIRST_CHAR_MULTIPLIER +
                              (m - 1) * uint64_t(SCORE_MATCH + std::max(MAX_BONUS, BONUS_CONSECUTIVE));
        top += std::min<uint64_t>(word, std::numeric_limits<uint16_t>::max());
    }
    return static_cast<uint32_t>(std::min<uint64_t>(top, UINT32_MAX));
}

}  // namespace tavrine::app::fuzzy::detail
