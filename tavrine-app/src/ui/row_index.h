// Where each row of a virtual list (or of the diff) lies: the rows' heights with their prefix sums, so
// that painting finds the first visible row by binary search and hit-testing finds the row under a
// point through the same `row_rect`. Positions are doubles from the content's top (Qt's sign: down).
#pragma once

#include <QRectF>

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tavrine::app::ui {

// The sums are kept in a Fenwick tree: changing one row's height costs O(log n) and so does every
// position query, so a row that grows (a comment card measured late, an expanded hunk) never costs a
// pass over all rows. Building from a list is O(n). Heights are never negative, and are kept to
// 1/65536 px so that the sums are exact.
class RowIndex {
public:
    RowIndex() = default;
    explicit RowIndex(std::span<const double> heights) { assign(heights); }

    void assign(std::span<const double> heights);     // O(n)
    void push_back(double height);                    // O(log n)
    void set_height(std::size_t row, double height);  // O(log n)
    void clear();

    [[nodiscard]] std::size_t size() const { return heights_.size(); }
    [[nodiscard]] bool empty() const { return heights_.empty(); }
    [[nodiscard]] double height(std::size_t row) const { return heights_[row]; }
    // The sum of the heights of the rows before `row`; `top(size())` is the content's height.
    [[nodiscard]] double top(std::size_t row) const;
    [[nodiscard]] double total_height() const { return top(size()); }

    // The first row whose bottom lies below `y` (a row of no height is never it); size() when `y` is at
    // or past the content's end, 0 above its top.
    [[nodiscard]] std::size_t first_visible(double y) const;
    // The rows that meet [top, bottom): [first, end).
    [[nodiscard]] std::pair<std::size_t, std::size_t> visible(double top, double bottom) const;
    // The row under `y`: top(row) <= y < top(row) + height(row); none outside the content.
    [[nodiscard]] std::optional<std::size_t> row_at(double y) const;
    // The row's rectangle in content coordinates, `width` wide: what painting fills and hit-testing
    // asks, so the two never disagree.
    [[nodiscard]] QRectF row_rect(std::size_t row, double width) const;

private:
    std::vector<double> heights_;
    std::vector<double> tree_;  // tree_[i - 1] sums the heights of rows [i - lowbit(i), i)
};

}  // namespace tavrine::app::ui
