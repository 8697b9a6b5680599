#include "fuzzy/carry.h"

#include <span>

namespace tavrine::app::fuzzy::detail {

Growth growth(const Pattern& older, const Pattern& newer) {
    const std::span<const Atom> was = older.atoms(), now = newer.atoms();
    auto same = [](const Atom& a, const Atom& b) { return a.kind == b.kind && a.text == b.text; };
    if (was.empty() || now.size() < was.size() || now.size() > was.size() + 1) return {};
    if (!std::equal(was.begin(), was.end() - 1, now.begin(), same)) return {};
    const Atom &before = was.back(), &after = now[was.size() - 1];
    if (now.size() == was.size() + 1) return same(before, after) ? Growth{true, 0, true} : Growth{};
    if (same(before, after)) return {true, 0, false};
    // The rows kept are of the same word in the same name as compared, so the word must grow within its
    // kind and keep its case.
    const bool rows = after.kind == AtomKind::Fuzzy && after.ascii && before.kind == AtomKind::Fuzzy &&
                      before.ascii && before.ignore_case == after.ignore_case &&
                      after.text.starts_with(before.text);
    if (!rows) return {};
    return {true, static_cast<uint32_t>(after.chars.size() - before.chars.size()), false};
}

}  // namespace tavrine::app::fuzzy::detail
