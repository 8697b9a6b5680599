#include "diff/model.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

namespace tavrine {

DiffLines::DiffLines(std::initializer_list<DiffLine> lines) {
    for (const DiffLine& line : lines) push_back(line);
}

DiffLines::DiffLines(const DiffLines& other) {
    if (other.size_ == 0) return;
    block_ = static_cast<char*>(std::malloc(other.size_ * sizeof(Record) + other.text_size_));
    if (!block_) throw std::bad_alloc();
    size_ = record_capacity_ = other.size_;
    text_size_ = text_capacity_ = other.text_size_;
    std::memcpy(block_, other.block_, size_ * sizeof(Record));
    if (text_size_) std::memcpy(text_begin(), other.text_begin(), text_size_);
}

DiffLines::DiffLines(DiffLines&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      record_capacity_(std::exchange(other.record_capacity_, 0)),
      text_size_(std::exchange(other.text_size_, 0)),
      text_capacity_(std::exchange(other.text_capacity_, 0)) {}

DiffLines& DiffLines::operator=(const DiffLines& other) {
    if (this != &other) *this = DiffLines(other);
    return *this;
}

DiffLines& DiffLines::operator=(DiffLines&& other) noexcept {
    if (this != &other) {
        std::free(block_);
        block_ = std::exchange(other.block_, nullptr);
        size_ = std::exchange(other.size_, 0);
        record_capacity_ = std::exchange(other.record_capacity_, 0);
        text_size_ = std::exchange(other.text_size_, 0);
        text_capacity_ = std::exchange(other.text_capacity_, 0);
    }
    return *this;
}

DiffLines::~DiffLines() { std::free(block_); }

DiffLine DiffLines::operator[](size_t index) const {
    const Record& r = records()[index];
    size_t start = index == 0 ? 0 : end_of(index - 1);
    DiffLine line;
    line.text = std::string_view(text_begin() + start, end_of(index) - start);
    for (Side side : SIDES) {
        if (r.flags & (HAS_LINE << index_of(side))) line.line(side) = r.line[index_of(side)];
    }
    line.no_newline = (r.flags & NO_NEWLINE) != 0;
    line.kind = r.kind;
    return line;
}

namespace {

// From this much text a hunk's block grows through realloc; below it, as a fresh block the lines are
// copied into (the heap then keeps small blocks as it always has).
constexpr size_t REMAPPED_TEXT = size_t(1) << 20;

}  // namespace

void DiffLines::relocate(size_t record_capacity, size_t text_capacity) {
    if (record_capacity == 0 && text_capacity == 0) {
        std::free(block_);
        block_ = nullptr;
        record_capacity_ = text_capacity_ = 0;
        return;
    }
    if (block_ && record_capacity == record_capacity_ && text_capacity_ >= REMAPPED_TEXT) {
        // Only the text of a large hunk changes its room, and it ends the block: the heap moves a block
        // this large by remapping its pages, instead of this copying megabytes at every doubling.
        auto* block =
            static_cast<char*>(std::realloc(block_, record_capacity * sizeof(Record) + text_capacity));
        if (!block) throw std::bad_alloc();
        block_ = block;
        text_capacity_ = text_capacity;
        return;
    }
    auto* block = static_cast<char*>(std::malloc(record_capacity * sizeof(Record) + text_capacity));
    if (!block) throw std::bad_alloc();
    if (block_) {
        std::memcpy(block, block_, size_ * sizeof(Record));
        if (text_size_) std::memcpy(block + record_capacity * sizeof(Record), text_begin(), text_size_);
        std::free(block_);
    }
    block_ = block;
    record_capacity_ = record_capacity;
    text_capacity_ = text_capacity;
}

void DiffLines::grow(size_t lines, size_t bytes) {
    size_t records = record_capacity_, text = text_capacity_;
    if (size_ + lines > records) records = std::max({records * 2, size_ + lines, size_t{8}});
    if (text_size_ + bytes > text) text = std::max({text * 2, text_size_ + bytes, size_t{256}});
    relocate(records, text);
}

void DiffLines::push_back(const DiffLine& line) {
    // The text may point into this very buffer (a line copied from another of its lines): keep where.
    std::string_view text = line.text;
    std::less<const char*> before;  // a total order also over pointers into different objects
    const bool own = !text.empty() && block_ && !before(text.data(), text_begin()) &&
                     before(text.data(), text_begin() + text_size_);
    const size_t offset = own ? static_cast<size_t>(text.data() - text_begin()) : 0;
    if (size_ == record_capacity_ || text.size() > text_capacity_ - text_size_) grow(1, text.size());
    if (own) {
        std::memmove(text_begin() + text_size_, text_begin() + offset, text.size());
    } else if (!text.empty()) {
        std::memcpy(text_begin() + text_size_, text.data(), text.size());
    }
    text_size_ += text.size();
    Record r;
    r.end = static_cast<uint32_t>(text_size_);
    r.end_high = static_cast<uint16_t>(text_size_ >> 32);
    r.kind = line.kind;
    for (Side side : SIDES) {
        if (const auto& number = line.line(side)) {
            r.line[index_of(side)] = *number;
            r.flags |= static_cast<uint8_t>(HAS_LINE << index_of(side));
        }
    }
    if (line.no_newline) r.flags |= NO_NEWLINE;
    records()[size_++] = r;
}

void DiffLines::set_no_newline(size_t index, bool value) {
    auto& flags = records()[index].flags;
    flags = value ? (flags | NO_NEWLINE) : (flags & ~NO_NEWLINE);
}

void DiffLines::clear() { size_ = text_size_ = 0; }

void DiffLines::reserve(size_t lines, size_t text_bytes) {
    if (lines <= record_capacity_ && text_bytes <= text_capacity_) return;
    relocate(std::max(lines, record_capacity_), std::max(text_bytes, text_capacity_));
}

void DiffLines::trim() {
    if (record_capacity_ - size_ <= size_ / 8 && text_capacity_ - text_size_ <= text_size_ / 8) return;
    if (size_ == 0 && text_size_ == 0) return relocate(0, 0);
    // The texts move down to where the records end (unless the records' room was their size already),
    // then the block is cut to that size: no second block of the whole size is written while the first
    // still holds everything.
    if (text_size_ && record_capacity_ != size_)
        std::memmove(block_ + size_ * sizeof(Record), text_begin(), text_size_);
    record_capacity_ = size_;
    text_capacity_ = text_size_;
    // A block that cannot be cut stays as large as it was, and still holds the lines where they are.
    if (void* cut = std::realloc(block_, size_ * sizeof(Record) + text_size_))
        block_ = static_cast<char*>(cut);
}

bool DiffLines::operator==(const DiffLines& other) const {
    if (size() != other.size()) return false;
    for (size_t i = 0; i < size(); ++i) {
        if ((*this)[i] != other[i]) return false;
    }
    return true;
}

bool Hunk::complete() const {
    uint32_t old_side = 0, new_side = 0;
    for (const DiffLine& line : lines) {
        if (line.kind != LineKind::Added) ++old_side;
        if (line.kind != LineKind::Removed) ++new_side;
    }
    return old_side == old_count && new_side == new_count;
}

std::string_view FileDiff::path() const {
    if (new_path) return *new_path;
    if (old_path) return *old_path;
    return {};
}

size_t FileDiff::line_count() const {
    size_t lines = 0;
    for (const Hunk& hunk : hunks) lines += hunk.lines.size();
    return lines;
}

namespace diff {

bool link_or_submodule(const FileDiff& file) {
    for (const auto* mode : {&file.old_mode, &file.new_mode}) {
        if (*mode && (**mode == SYMLINK_MODE || **mode == SUBMODULE_MODE)) return true;
    }
    return false;
}

}  // namespace diff
}  // namespace tavrine
