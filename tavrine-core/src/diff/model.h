// Folder diff/: the one diff command builder, the streaming parser, completing diffs, binary kinds, changed
// ranges inside lines, file history.
// It may include text/, process/, git/.
//
// The parsed form of a diff: files, their hunks and the hunks' lines, as plain values. The parser builds
// them from git's output, the completion steps refine them, and the application builds its display model
// from them. Line texts are kept compactly: all lines of a hunk share one byte buffer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diff/binary.h"
#include "error.h"
#include "forward.h"

namespace tavrine {
namespace target {
struct Endpoint;
}

enum class FileStatus : uint8_t {
    Added = 0,
    Deleted = 1,
    Modified = 2,
    Renamed = 3,
    Copied = 4,
    ModeChanged = 5,
};

// The two sides of a diff, usable as an index (0 old, 1 new), so that code showing both sides side by
// side has one path for either.
enum class Side : uint8_t { Old = 0, New = 1 };
inline constexpr Side SIDES[] = {Side::Old, Side::New};
[[nodiscard]] constexpr size_t index_of(Side side) { return static_cast<size_t>(side); }

enum class LineKind : uint8_t {
    Context = 0,  // on both sides
    Added = 1,    // only on the new side
    Removed = 2,  // only on the old side
};

// One line of a hunk. As read from a Hunk's `lines`, `text` points into the hunk's shared buffer: it
// stays valid while the hunk lives and its lines are not changed (moving the hunk keeps it valid). Copy
// it into a std::string to keep it longer.
struct DiffLine {
    std::string_view text;             // without git's marker and without the line end
    std::optional<uint32_t> old_line;  // Context and Removed lines
    std::optional<uint32_t> new_line;  // Context and Added lines
    bool no_newline = false;           // on its side the file ends right after this line, without a LF
    LineKind kind = LineKind::Context;

    // The line's number on one side; present on the sides the line is on.
    [[nodiscard]] const std::optional<uint32_t>& line(Side side) const {
        return side == Side::Old ? old_line : new_line;
    }
    [[nodiscard]] std::optional<uint32_t>& line(Side side) { return side == Side::Old ? old_line : new_line; }
    // Whether the line is on that side (Context on both, Removed old only, Added new only).
    [[nodiscard]] bool on(Side side) const {
        return kind == LineKind::Context || kind == (side == Side::Old ? LineKind::Removed : LineKind::Added);
    }

    bool operator==(const DiffLine&) const = default;
};

// The lines of one hunk: a random-access sequence of DiffLine values over one text buffer, about 16
// bytes per line beside the text itself (a large file of short lines must not cost a heap string each).
class DiffLines {
public:
    class iterator {
    public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::input_iterator_tag;
        using value_type = DiffLine;
        using difference_type = std::ptrdiff_t;
        using reference = DiffLine;

        iterator() = default;
        iterator(const DiffLines* lines, size_t index) : lines_(lines), index_(index) {}
        DiffLine operator*() const { return (*lines_)[index_]; }
        DiffLine operator[](difference_type n) const { return (*lines_)[index_ + n]; }
        iterator& operator++() { return ++index_, *this; }
        iterator operator++(int) { return {lines_, index_++}; }
        iterator& operator--() { return --index_, *this; }
        iterator operator--(int) { return {lines_, index_--}; }
        iterator& operator+=(difference_type n) { return index_ += n, *this; }
        iterator& operator-=(difference_type n) { return index_ -= n, *this; }
        friend iterator operator+(iterator it, difference_type n) { return it += n; }
        friend iterator operator+(difference_type n, iterator it) { return it += n; }
        friend iterator operator-(iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const iterator& a, const iterator& b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        bool operator==(const iterator& other) const { return index_ == other.index_; }
        auto operator<=>(const iterator& other) const { return index_ <=> other.index_; }

    private:
        const DiffLines* lines_ = nullptr;
        size_t index_ = 0;
    };

    DiffLines() = default;
    DiffLines(std::initializer_list<DiffLine> lines);
    // A copy holds exactly its lines, without the room the original had reserved.
    DiffLines(const DiffLines& other);
    DiffLines(DiffLines&& other) noexcept;
    DiffLines& operator=(const DiffLines& other);
    DiffLines& operator=(DiffLines&& other) noexcept;
    ~DiffLines();

    [[nodiscard]] size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] DiffLine operator[](size_t index) const;
    [[nodiscard]] DiffLine front() const { return (*this)[0]; }
    [[nodiscard]] DiffLine back() const { return (*this)[size() - 1]; }
    [[nodiscard]] iterator begin() const { return {this, 0}; }
    [[nodiscard]] iterator end() const { return {this, size()}; }
    // Bytes of text held for all lines.
    [[nodiscard]] size_t text_bytes() const { return text_size_; }
    // The texts of all lines one after the other, without separators.
    [[nodiscard]] std::string_view text() const { return {text_begin(), text_size_}; }
    [[nodiscard]] LineKind kind(size_t index) const { return records()[index].kind; }
    // Where line `index`'s text starts in text().
    [[nodiscard]] size_t text_start(size_t index) const { return index == 0 ? 0 : end_of(index - 1); }
    // The lines' kinds, numbers, marks and where their texts end, as bytes: two lists of lines are equal
    // exactly when their record bytes and their text() are, so hashing both stands for hashing each line.
    [[nodiscard]] std::string_view record_bytes() const { return {block_, size_ * sizeof(Record)}; }

    // Appends a copy of the line (its text is copied into the buffer).
    void push_back(const DiffLine& line);
    // Appends a line numbered on the sides its kind puts it on (`old_line` for Context and Removed,
    // `new_line` for Context and Added), without the no-newline mark. `text` must not point into these
    // lines' own buffer.
    void append(std::string_view text, LineKind kind, uint32_t old_line, uint32_t new_line) {
        if (size_ == record_capacity_ || text.size() > text_capacity_ - text_size_) grow(1, text.size());
        if (!text.empty()) std::memcpy(text_begin() + text_size_, text.data(), text.size());
        text_size_ += text.size();
        Record& r = records()[size_++];
        r.end = static_cast<uint32_t>(text_size_);
        r.end_high = static_cast<uint16_t>(text_size_ >> 32);
        r.kind = kind;
        r.flags = 0;
        r.line[0] = r.line[1] = 0;
        if (kind != LineKind::Added) r.line[0] = old_line, r.flags |= HAS_LINE;
        if (kind != LineKind::Removed) r.line[1] = new_line, r.flags |= HAS_LINE << 1;
    }
    void set_no_newline(size_t index, bool value);
    // Removes every line and keeps the room reserved.
    void clear();
    void reserve(size_t lines, size_t text_bytes);
    // Gives back room reserved beyond what the lines hold, when it is more than an eighth of it. The
    // lines stay in their block, which only shrinks: a hunk of tens of megabytes is not copied whole.
    void trim();
    // Bytes held for the lines, room reserved beyond them included.
    [[nodiscard]] size_t capacity_bytes() const { return record_capacity_ * sizeof(Record) + text_capacity_; }

    bool operator==(const DiffLines& other) const;

private:
    // A line's text ends at `end` (48 bits: `end` and `end_high`) and starts where the previous line's ends.
    struct Record {
        uint32_t end = 0;
        uint32_t line[2] = {0, 0};  // by Side
        uint16_t end_high = 0;
        LineKind kind = LineKind::Context;
        uint8_t flags = 0;
    };
    static_assert(sizeof(Record) == 16, "a line record stays at 16 bytes");
    // HAS_LINE << side: the line has a number on that side.
    static constexpr uint8_t HAS_LINE = 1, NO_NEWLINE = 4;

    [[nodiscard]] Record* records() const { return reinterpret_cast<Record*>(block_); }
    [[nodiscard]] char* text_begin() const { return block_ + record_capacity_ * sizeof(Record); }
    [[nodiscard]] size_t end_of(size_t index) const {
        const Record& r = records()[index];
        return r.end | (static_cast<size_t>(r.end_high) << 32);
    }
    // Makes room for `lines` more lines and `bytes` more text bytes, at least doubling what runs short.
    void grow(size_t lines, size_t bytes);
    // Moves the lines into one block of exactly the given room.
    void relocate(size_t record_capacity, size_t text_capacity);

    // One heap block per hunk: the line records, then the text bytes. Moving the lines moves only the
    // pointer, so the texts stay where they are.
    char* block_ = nullptr;
    size_t size_ = 0, record_capacity_ = 0;
    size_t text_size_ = 0, text_capacity_ = 0;
};

struct Hunk {
    std::string section;  // what follows the closing " @@", leading white space removed
    DiffLines lines;
    uint32_t old_start = 0;
    uint32_t old_count = 0;  // 1 when the header gives no count
    uint32_t new_start = 0;
    uint32_t new_count = 0;

    [[nodiscard]] uint32_t start(Side side) const { return side == Side::Old ? old_start : new_start; }
    [[nodiscard]] uint32_t count(Side side) const { return side == Side::Old ? old_count : new_count; }
    // Whether the lines reach both header counts exactly.
    [[nodiscard]] bool complete() const;
    bool operator==(const Hunk&) const = default;
};

// Seconds and nanoseconds since the Unix epoch, as the file system gives them.
using FileTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// One file of a diff. Invariants of a finished value: `added`/`removed` count the Added/Removed lines of
// `hunks`; `binary`, `lfs` and `too_large` values have no hunks; an `untracked` value is `Added`, without
// old path, old mode or object ids; with `not_utf8` every text is still valid UTF-8 (the line's bytes were
// read as Latin-1).
struct FileDiff {
    std::optional<std::string> old_path;  // absent for an added file; no "a/" prefix
    std::optional<std::string> new_path;  // absent for a deleted file; no "b/" prefix
    FileStatus status = FileStatus::Modified;
    std::optional<std::string> old_mode;  // as git prints it: "100644", "120000" link, "160000" submodule
    std::optional<std::string> new_mode;
    std::optional<std::string> old_id;  // absent when git printed only zeros
    std::optional<std::string> new_id;
    std::optional<uint8_t> similarity;  // percent, renames and copies
    std::vector<Hunk> hunks;
    uint32_t added = 0;
    uint32_t removed = 0;
    bool binary = false;
    bool untracked = false;  // made from a work-tree file git does not track, not parsed
    bool not_utf8 = false;   // some line was not UTF-8 and was read as Latin-1
    bool too_large = false;  // untracked and larger than UNTRACKED_LIMIT: no hunks
    bool lfs = false;        // both sides are Git LFS pointers; the pointer text is not kept as lines
    std::optional<uint64_t> old_size;
    std::optional<uint64_t> new_size;
    std::optional<FileTime> modified_at;  // untracked files only
    std::optional<binary::FileType> file_type;

    // The fields of one side, by reference: `file.side(Side::New).path` is `file.new_path`.
    template <class Text, class Size>
    struct SideFields {
        Text& path;
        Text& mode;
        Text& id;
        Size& size;
    };
    using SideRef = SideFields<std::optional<std::string>, std::optional<uint64_t>>;
    using ConstSideRef = SideFields<const std::optional<std::string>, const std::optional<uint64_t>>;
    [[nodiscard]] SideRef side(Side s) {
        return s == Side::Old ? SideRef{old_path, old_mode, old_id, old_size}
                              : SideRef{new_path, new_mode, new_id, new_size};
    }
    [[nodiscard]] ConstSideRef side(Side s) const {
        return s == Side::Old ? ConstSideRef{old_path, old_mode, old_id, old_size}
                              : ConstSideRef{new_path, new_mode, new_id, new_size};
    }

    // `new_path`, else `old_path`, else "": the name kinds and filters go by.
    [[nodiscard]] std::string_view path() const;
    // The lines of all its hunks.
    [[nodiscard]] size_t line_count() const;
    bool operator==(const FileDiff&) const = default;
};

namespace diff {

// Untracked text files larger than this are not read (shown as too large).
inline constexpr uint64_t UNTRACKED_LIMIT = 33554432;
// The first bytes of a content that every binary and kind test looks at.
inline constexpr size_t HEAD_LIMIT = 8000;

inline constexpr std::string_view SYMLINK_MODE = "120000";
inline constexpr std::string_view SUBMODULE_MODE = "160000";

// Whether either side's mode is a symbolic link or a submodule.
[[nodiscard]] bool link_or_submodule(const FileDiff& file);

// Where a diff's new side is read from: git's objects, or the work tree (the target's new endpoint is
// the work tree).
enum class NewSide : uint8_t { Objects, Worktree };
[[nodiscard]] NewSide new_side_of(const target::Endpoint& to);
// Whether git may have applied text-conversion filters (off when "--no-textconv" was passed).
enum class Textconv : uint8_t { Off, On };

}  // namespace diff
}  // namespace tavrine
