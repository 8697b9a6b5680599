// A query as the matcher reads it: words split at spaces, each with what it asks of case and accents and
// the mask of the characters it needs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrine::app::fuzzy {

enum class AtomKind : uint8_t { Fuzzy, Substring };

// One word of a query. Smart case: a word without upper-case letters matches either case. Smart accents:
// a word without accented letters also matches accented ones.
struct Atom {
    std::u32string chars;
    AtomKind kind = AtomKind::Fuzzy;
    bool ignore_case = true;
    bool ignore_accents = true;
    bool ascii = true;
    uint64_t mask = 0;  // as Haystacks::Name::mask
    std::string text;   // the word as typed, unescaped

    [[nodiscard]] static Atom make(std::string_view word, AtomKind kind = AtomKind::Fuzzy);
};

// A query split into words at spaces; a backslash right before a space keeps that space in the word and
// empty words are dropped. No other character is special.
class Pattern {
public:
    Pattern() = default;
    [[nodiscard]] static Pattern parse(std::string_view query, AtomKind kind = AtomKind::Fuzzy);

    [[nodiscard]] bool blank() const { return atoms_.empty(); }
    [[nodiscard]] std::span<const Atom> atoms() const { return atoms_; }
    // Whether every name this pattern matches is also matched by `older`, so a filter may search only
    // the older matches: each older word is a prefix of the word at its place (`a\` followed by a space
    // turns the word "a\" into "a ", which is not).
    [[nodiscard]] bool narrows(const Pattern& older) const;

private:
    std::vector<Atom> atoms_;
};

}  // namespace tavrine::app::fuzzy
