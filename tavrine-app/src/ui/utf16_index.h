// The one map between byte offsets into UTF-8 text and UTF-16 code units, for the input method and for
// Qt's text layout. It keeps a checkpoint every few hundred bytes, so that a conversion walks a short
// stretch instead of the text from its start, and an edit shifts the checkpoints instead of rebuilding.
//
// A UTF-16 bound inside a character (between the halves of a surrogate pair) maps to the byte after
// that character, a byte bound inside a character to the UTF-16 offset after it, a bound beyond the
// text to the text's end. Bytes that are not UTF-8 (labels show raw paths) map one to one onto
// U+FFFD, as `to_qstring` decodes them, so offsets agree with the QString that Qt lays out.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tavrine::app {

class Utf16Index {
public:
    Utf16Index() = default;
    explicit Utf16Index(std::string_view text) { reset(text); }

    // Builds the checkpoints of `text`.
    void reset(std::string_view text);
    // After `text` had its bytes [start, old_end) replaced by `inserted`; `removed_utf16` is the UTF-16
    // length of what was removed. `text` is the text after the edit. Edits keep characters whole.
    void edit(std::string_view text, std::size_t start, std::size_t old_end, std::string_view inserted,
              std::size_t removed_utf16);

    [[nodiscard]] std::size_t to_utf16(std::string_view text, std::size_t byte) const;
    [[nodiscard]] std::size_t to_byte(std::string_view text, std::size_t utf16) const;
    [[nodiscard]] std::size_t utf16_length() const { return utf16_length_; }

    // The UTF-16 length of a piece of UTF-8.
    [[nodiscard]] static std::size_t utf16_length(std::string_view utf8);
    // The bytes of the character at `pos` (1 for a byte that starts no valid sequence) and its UTF-16
    // units.
    struct Step {
        std::size_t bytes;
        std::size_t units;
    };
    [[nodiscard]] static Step step(std::string_view text, std::size_t pos);
    // Calls `visit(byte, utf16)` for every character of `text` in order, then once for its end.
    template <typename F>
    static void for_each_character(std::string_view text, F&& visit) {
        std::size_t utf16 = 0;
        for (std::size_t pos = 0; pos < text.size();) {
            visit(pos, utf16);
            Step s = step(text, pos);
            pos += s.bytes;
            utf16 += s.units;
        }
        visit(text.size(), utf16);
    }

private:
    struct Mark {
        std::size_t byte;
        std::size_t utf16;
    };
    // Adds checkpoints for [from, to) of `text`, `from` a character boundary with UTF-16 offset `u16`.
    void seed(std::string_view text, std::size_t from, std::size_t u16, std::size_t to,
              std::vector<Mark>& out) const;
    // The character boundary where the offset on `axis` (a field of `Mark`) reaches `target`, walked
    // from the last checkpoint before it.
    [[nodiscard]] Mark walk_to(std::string_view text, std::size_t Mark::*axis, std::size_t target) const;

    std::vector<Mark> marks_;  // ascending in both fields; the first is {0, 0}
    std::size_t utf16_length_ = 0;
    bool ascii_ = true;  // every byte one code unit: both maps are the identity
};

}  // namespace tavrine::app
