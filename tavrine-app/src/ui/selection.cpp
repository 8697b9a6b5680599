/*
 * Moves the cursor end of a text selection while its anchor stays, or collapses both ends to one
 * offset.
 */
#include "ui/selection.h"

#include <utility>

namespace tavrine::app {

void TextSelection::move_to(std::size_t offset) {
    range = {offset, offset};
    reversed = false;
}

void TextSelection::extend_to(std::size_t offset) {
    if (reversed)
        range.start = offset;
    else
        range.end = offset;
    // Anchor 5 with the cursor moved from 8 to 2 gives 5..2, swapped to 2..5 with reversed set.
    if (range.end < range.start) {
        std::swap(range.start, range.end);
        reversed = !reversed;
    }
}

}  // namespace tavrine::app
