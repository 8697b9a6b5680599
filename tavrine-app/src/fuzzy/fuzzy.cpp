/*
 * Scores a single name by folding it into a temporary list of one, then asks the matcher first for
 * the score and then for the highlighted ranges.
 */
#include "fuzzy/fuzzy.h"

#include <algorithm>

#include "fuzzy/score.h"

namespace tavrine::app::fuzzy {

std::optional<WordMatch> match_text(std::string_view query, std::string_view name) {
    Pattern pattern = Pattern::parse(query);
    if (pattern.blank()) return std::nullopt;
    Haystacks names;
    names.add(name);
    Matcher matcher;
    auto score = matcher.score(pattern, names, 0);
    if (!score) return std::nullopt;
    WordMatch result;
    // Several words' scores can add up past 16 bits, so the sum is capped.
    result.score = detail::clamp_score(static_cast<int32_t>(std::min<uint32_t>(*score, UINT16_MAX)));
    matcher.highlights(pattern, names, 0, result.ranges);
    return result;
}

}  // namespace tavrine::app::fuzzy
