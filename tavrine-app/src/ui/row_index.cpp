#include "ui/row_index.h"

#include <bit>
#include <cassert>
#include <cmath>

namespace tavrine::app::ui {
namespace {

std::size_t lowbit(std::size_t i) { return i & (~i + 1); }

// Heights are kept as whole multiples of 1/65536 px, far below anything visible: sums of such doubles
// are exact (up to 2^37 px of content), so every order of adding gives the same tops, the tops never
// decrease, and a point on an edge belongs to one row whichever way it was found.
constexpr double UNITS = 65536;
double quantize(double height) { return std::round(height * UNITS) / UNITS; }

}  // namespace

void RowIndex::assign(std::span<const double> heights) {
    heights_.clear();
    heights_.reserve(heights.size());
    for (double h : heights) heights_.push_back(quantize(h));
    tree_ = heights_;
    // Each node hands its sum to its parent once: linear.
    for (std::size_t i = 1; i <= tree_.size(); ++i) {
        std::size_t parent = i + lowbit(i);
        if (parent <= tree_.size()) tree_[parent - 1] += tree_[i - 1];
    }
}

void RowIndex::push_back(double height) {
    assert(height >= 0);
    height = quantize(height);
    heights_.push_back(height);
    const std::size_t i = heights_.size();
    // The new node covers [i - lowbit(i), i): its own height plus its children's sums.
    double sum = height;
    for (std::size_t child = i - 1; child > i - lowbit(i); child -= lowbit(child)) sum += tree_[child - 1];
    tree_.push_back(sum);
}

void RowIndex::set_height(std::size_t row, double height) {
    assert(row < heights_.size() && height >= 0);
    height = quantize(height);
    const double delta = height - heights_[row];
    heights_[row] = height;
    if (delta == 0) return;
    for (std::size_t i = row + 1; i <= tree_.size(); i += lowbit(i)) tree_[i - 1] += delta;
}

void RowIndex::clear() {
    heights_.clear();
    tree_.clear();
}

double RowIndex::top(std::size_t row) const {
    assert(row <= heights_.size());
    double sum = 0;
    for (std::size_t i = row; i > 0; i -= lowbit(i)) sum += tree_[i - 1];
    return sum;
}

std::size_t RowIndex::first_visible(double y) const {
    const std::size_t n = tree_.size();
    if (n == 0 || y < 0) return 0;
    // Descend to the largest count of rows whose summed height is at most `y`.
    std::size_t pos = 0;
    double rest = y;
    for (std::size_t step = std::bit_floor(n); step > 0; step >>= 1) {
        if (pos + step <= n && tree_[pos + step - 1] <= rest) {
            pos += step;
            rest -= tree_[pos - 1];
        }
    }
    return pos;
}

std::pair<std::size_t, std::size_t> RowIndex::visible(double top_y, double bottom_y) const {
    const std::size_t first = first_visible(top_y);
    std::size_t end = first;
    // Walking the visible rows' heights costs what is on screen, not a lookup per row.
    for (double y = first < size() ? top(first) : 0; end < size() && y < bottom_y; ++end) y += heights_[end];
    return {first, end};
}

std::optional<std::size_t> RowIndex::row_at(double y) const {
    if (y < 0) return std::nullopt;
    const std::size_t row = first_visible(y);
    if (row >= size()) return std::nullopt;
    return row;
}

QRectF RowIndex::row_rect(std::size_t row, double width) const { return {0, top(row), width, heights_[row]}; }

}  // namespace tavrine::app::ui
