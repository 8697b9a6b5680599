// A text selection as byte offsets into UTF-8 text: `start <= end` always holds, and when they are equal
// nothing is selected and the offset is the cursor. `reversed` says the cursor sits at the start (the
// selection was made leftwards or upwards); the other end is the anchor.
#pragma once

#include <cstddef>

namespace tavrine::app {

struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;

    [[nodiscard]] bool empty() const { return start == end; }
    [[nodiscard]] std::size_t size() const { return end - start; }
    bool operator==(const ByteRange&) const = default;
};

struct TextSelection {
    ByteRange range;
    bool reversed = false;

    [[nodiscard]] bool empty() const { return range.empty(); }
    [[nodiscard]] std::size_t cursor() const { return reversed ? range.start : range.end; }
    [[nodiscard]] std::size_t anchor() const { return reversed ? range.end : range.start; }

    // Collapses to `offset`.
    void move_to(std::size_t offset);
    // Moves the cursor end to `offset`, keeping the anchor; crossing the anchor flips `reversed`.
    void extend_to(std::size_t offset);

    bool operator==(const TextSelection&) const = default;
};

}  // namespace tavrine::app
