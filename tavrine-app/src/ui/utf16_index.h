// The one map between byte offsets into UTF-8 text and UTF-16 code units, for the input method and for
// Qt's text layout. It keeps a checkpoint every few hundred bytes, so that a conversion walks a short
// stretch instead of the text from its start, and an edit shifts the checkpoints instead of rebuilding.
//
// A UTF-16 bound inside a character (between the halves of a surrogate pair) maps to the byte after
// that character, a byte bound inside a character to the UTF-16 offset after it, a bound beyond the
// text to the text's end.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tavrine::app {

class Utf16Index {
public:
    Utf16Index() = default;
    explicit Utf16Index(std::string_view text) { reset(text); }

    // Builds the checkpoints of `text` (valid UTF-8).
    void reset(std::string_view text);
    // After `text` had its bytes [start, old_end) replaced by `inserted`; `removed_utf16` is the UTF-16
    // length of what was removed. `text` is the text after the edit.
    void edit(std::string_view text, std::size_t start, std::size_t old_end, std::string_view inserted,
              std::size_t removed_utf16);

    [[nodiscard]] std::size_t to_utf16(std::string_view text, std::size_t byte) const;
    [[nodiscard]] std::size_t to_byte(std::string_view text, std::size_t utf16) const;
    [[nodiscard]] std::size_t utf16_length() const { return utf16_length_; }

    // The UTF-16 length of a piece of UTF-8.
    [[nodiscard]] static std::size_t utf16_length(std::string_view utf8);

private:
    struct Mark {
        std::size_t byte;
        std::size_t utf16;
    };
    // Adds checkpoints for [from, to) of `text`, `from` a character boundary with UTF-16 offset `u16`.
    void seed(std::string_view text, std::size_t from, std::size_t u16, std::size_t to,
              std::vector<Mark>& out) const;

    std::vector<Mark> marks_;  // ascending in both fields; the first is {0, 0}
    std::size_t utf16_length_ = 0;
    bool ascii_ = true;  // every byte one code unit: both maps are the identity
};

}  // namespace tavrine::app
