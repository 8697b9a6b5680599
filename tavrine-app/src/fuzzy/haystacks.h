// The names of one snapshot of a list as the matcher reads them, folded when the list is made so that no
// keystroke folds a name again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrine::app::fuzzy {

class Matcher;
namespace detail {
struct Snapshot;
}  // namespace detail

// Names folded for matching, kept for one snapshot of a list. Every name keeps one byte per character of
// its ASCII-folded form with its word-start bonus, so that ASCII words, nearly every word typed, compare
// bytes in every name. The code points of the names that are not ASCII, in their case- and accent-folded
// forms, are worked out only when a word with such letters first asks for them.
class Haystacks {
public:
    void reserve(size_t count, size_t bytes);
    void add(std::string_view name);
    // Adds the names of `part` after these, as though each had been added here: long lists are folded
    // in parts side by side and joined.
    void append(const Haystacks& part);
    void clear();

    [[nodiscard]] size_t size() const { return names_.size(); }
    [[nodiscard]] std::string_view text(size_t index) const;
    // Changes whenever a name is added or the list cleared, and differs between lists: what a filter run
    // kept for the next holds only while this stays. Not to be asked from two threads at once.
    [[nodiscard]] uint64_t version() const;

    struct Name {
        uint32_t bytes_start = 0;
        uint32_t bytes_length = 0;
        uint32_t wide_start = 0;  // into the per-code-point arrays; UINT32_MAX for an ASCII name
        uint32_t wide_length = 0;
        uint64_t mask = 0;  // which folded characters occur, a bit per letter or digit: a cheap first check
        // Per letter a to z, two bits: the best word-start bonus where it occurs in the folded name, so a
        // query of one letter is scored without reading the name.
        uint64_t letters = 0;
        // Characters as ASCII words see them: the bytes of an ASCII name, else its code points.
        [[nodiscard]] uint32_t ascii_length() const {
            return wide_start == UINT32_MAX ? bytes_length : wide_length;
        }
    };
    [[nodiscard]] const Name& name(size_t index) const { return names_[index]; }
    // The bytes of an ASCII name in lower case (what its ASCII words compare against).
    [[nodiscard]] std::string_view lowered(size_t index) const {
        return std::string_view(folded_).substr(names_[index].bytes_start, names_[index].bytes_length);
    }

    // The code points of every name that is not ASCII, one form of four: bit 0 set folds case, bit 1
    // strips accents. Each name's stretch starts at its `wide_start` and ends in a 0.
    [[nodiscard]] const char32_t* form(unsigned which) const;

private:
    friend class Matcher;
    friend struct detail::Snapshot;

    // Searched 64 bytes at a time, so these end in that many zero bytes: a search from any place in a
    // name stays within them.
    static constexpr size_t PADDING = 64;

    std::string bytes_;
    // Per character of every name, from its `bytes_start`: the character lower-cased with its accents
    // stripped when that is ASCII, else 0x80 (for an ASCII name simply its bytes in lower case).
    std::string folded_;
    // The same characters as filtering reads them: each folded character together with what a match there
    // earns for landing on a word start, worked out once here instead of on every keystroke, in one byte.
    std::string codes_;
    // Per code point of the names that are not ASCII, from their `wide_start`: the character with its
    // accents stripped when that is ASCII, else 0x80, for ASCII words that ask for case.
    std::string narrow_;
    std::vector<Name> names_;
    // What filtering reads of every name before its characters, 16 bytes a name apart from the rest, so
    // that a keystroke over a long list reads no more of each than it needs: where its codes start, how
    // many there are (`Name::ascii_length`) and its `Name::mask`.
    struct Hot {
        uint32_t start = 0;
        uint32_t length = 0;
        uint64_t mask = 0;
        static Hot of(const Name& name) { return {name.bytes_start, name.ascii_length(), name.mask}; }
    };
    std::vector<Hot> hot_;
    mutable std::array<std::u32string, 4> forms_;
    mutable unsigned built_ = 0;    // which `forms_` are current
    mutable uint64_t version_ = 0;  // 0 until asked after a change
    void changed();
};

}  // namespace tavrine::app::fuzzy
