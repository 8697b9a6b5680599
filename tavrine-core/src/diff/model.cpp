#include "diff/model.h"

#include <cstring>
#include <functional>

namespace tavrine {

DiffLines::DiffLines(std::initializer_list<DiffLine> lines) {
    for (const DiffLine& line : lines) push_back(line);
}

DiffLine DiffLines::operator[](size_t index) const {
    const Record& r = records_[index];
    size_t start = index == 0 ? 0 : end_of(index - 1);
    DiffLine line;
    line.text = std::string_view(text_.data() + start, end_of(index) - start);
    for (Side side : SIDES) {
        if (r.flags & (HAS_LINE << index_of(side))) line.line(side) = r.line[index_of(side)];
    }
    line.no_newline = (r.flags & NO_NEWLINE) != 0;
    line.kind = r.kind;
    return line;
}

void DiffLines::push_back(const DiffLine& line) {
    // The text may point into this very buffer (a line copied from another of its lines).
    size_t from = text_.size();
    if (!line.text.empty()) {
        const char* src = line.text.data();
        // std::less gives a total order also over pointers into different objects.
        std::less<const char*> before;
        if (!before(src, text_.data()) && before(src, text_.data() + text_.size())) {
            size_t offset = static_cast<size_t>(src - text_.data());
            text_.resize(from + line.text.size());
            std::memmove(text_.data() + from, text_.data() + offset, line.text.size());
        } else {
            text_.insert(text_.end(), line.text.begin(), line.text.end());
        }
    }
    size_t end = text_.size();
    Record r;
    r.end = static_cast<uint32_t>(end);
    r.end_high = static_cast<uint16_t>(end >> 32);
    r.kind = line.kind;
    for (Side side : SIDES) {
        if (const auto& number = line.line(side)) {
            r.line[index_of(side)] = *number;
            r.flags |= static_cast<uint8_t>(HAS_LINE << index_of(side));
        }
    }
    if (line.no_newline) r.flags |= NO_NEWLINE;
    records_.push_back(r);
}

void DiffLines::set_no_newline(size_t index, bool value) {
    auto& flags = records_[index].flags;
    flags = value ? (flags | NO_NEWLINE) : (flags & ~NO_NEWLINE);
}

void DiffLines::clear() {
    text_.clear();
    records_.clear();
}

void DiffLines::reserve(size_t lines, size_t text_bytes) {
    records_.reserve(lines);
    text_.reserve(text_bytes);
}

void DiffLines::trim() {
    if (text_.capacity() - text_.size() > text_.size() / 8) text_.shrink_to_fit();
    if (records_.capacity() - records_.size() > records_.size() / 8) records_.shrink_to_fit();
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

namespace diff {

bool link_or_submodule(const FileDiff& file) {
    for (const auto* mode : {&file.old_mode, &file.new_mode}) {
        if (*mode && (**mode == SYMLINK_MODE || **mode == SUBMODULE_MODE)) return true;
    }
    return false;
}

}  // namespace diff
}  // namespace tavrine
