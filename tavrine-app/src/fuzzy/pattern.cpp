/*
 * Splits a query into words, derives from each word's own characters how strictly it matches, and
 * tells whether a longer query can only shrink an older one's matches.
 */
#include "fuzzy/pattern.h"

#include "fuzzy/fold.h"
#include "fuzzy/score.h"

namespace tavrine::app::fuzzy {

using namespace detail;

Atom Atom::make(std::string_view word, AtomKind kind) {
    Atom atom;
    atom.kind = kind;
    atom.text = std::string(word);
    atom.chars = decode(word);
    for (char32_t c : atom.chars) {
        if (c >= 128) atom.ascii = false;
        if (lower(c) != c) atom.ignore_case = false;
        if (strip_accent(c) != c) atom.ignore_accents = false;
        // Folded even when the word asks for case, so "A" and "a" set the same bit.
        atom.mask |= mask_bit(lower(strip_accent(c)));
    }
    return atom;
}

Pattern Pattern::parse(std::string_view query, AtomKind kind) {
    Pattern pattern;
    std::string word;
    auto finish = [&] {
        if (!word.empty()) pattern.atoms_.push_back(Atom::make(word, kind));
        word.clear();
    };
    for (size_t i = 0; i < query.size(); ++i) {
        char c = query[i];
        if (c == '\\' && i + 1 < query.size() && query[i + 1] == ' ') {
            word.push_back(' ');
            ++i;
        } else if (c == ' ') {
            finish();
        } else {
            word.push_back(c);
        }
    }
    finish();
    return pattern;
}

bool Pattern::narrows(const Pattern& older) const {
    // Also keeps the indexing below in range; a blank `older` is narrowed by every pattern.
    if (older.atoms_.size() > atoms_.size()) return false;
    for (size_t i = 0; i < older.atoms_.size(); ++i) {
        if (older.atoms_[i].kind != atoms_[i].kind) return false;
        if (!atoms_[i].text.starts_with(older.atoms_[i].text)) return false;
    }
    return true;
}

}  // namespace tavrine::app::fuzzy
