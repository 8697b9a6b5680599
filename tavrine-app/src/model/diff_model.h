// Folder model/: the loaded diff: files, hunks, lines, inline changes, comment places, the file tree.
// It may include the core, services/, ui/, fuzzy/.
//
// The application's own form of a loaded diff: what the diff view draws, the sidebar lists and the
// staging and comment code work on. Built once off the main thread, then shared read-only between the
// loaders, the cache, the views and background tasks; only the highlight runs are filled in later, once.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <compare>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "diff/binary.h"
#include "diff/model.h"
#include "git/history.h"
#include "git/repo.h"
#include "git/target.h"
#include "review/comments.h"
#include "text/records.h"

namespace tavrine::app {

// The syntax colours of one side of a file; defined by the highlighting.
struct HighlightRuns;

namespace model {

// A value written at most once while other threads may read it; readers see nothing until it is set.
// One pointer wide: every file model of a large diff holds one.
template <class T>
class SetOnce {
public:
    SetOnce() = default;
    // A copy holds what the cell holds now (a model copied to give it what its shared original lacks).
    SetOnce(const SetOnce& other) {
        if (const T* value = other.get()) value_.store(new T(*value), std::memory_order_release);
    }
    // Only an unset cell is moved (a model is moved while it is built, before anyone reads it).
    SetOnce(SetOnce&&) noexcept {}
    SetOnce& operator=(SetOnce&&) noexcept { return *this; }
    ~SetOnce() { delete value_.load(std::memory_order_acquire); }

    [[nodiscard]] const T* get() const { return value_.load(std::memory_order_acquire); }
    // False, dropping `value`, when the cell was set already.
    bool set(T value) const {
        if (get()) return false;
        auto* made = new T(std::move(value));
        const T* expected = nullptr;
        if (value_.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return true;
        delete made;
        return false;
    }

private:
    mutable std::atomic<const T*> value_ = nullptr;
};

// Where a file's diff comes from and the group it is listed under; files are ordered by it (tag, then
// the revision index, which only Commit uses).
struct DiffSource {
    enum class Tag : uint32_t { None = 0, Staged = 1, Unstaged = 2, Working = 3, Commit = 4 };
    Tag tag = Tag::None;
    uint32_t index = 0;  // the revision of a Commit group; 0 for every other tag

    [[nodiscard]] static DiffSource commit(uint32_t index) { return {Tag::Commit, index}; }
    // "None", "Staged", ..., "Commit(3)": used inside element ids.
    [[nodiscard]] std::string debug() const;
    bool operator==(const DiffSource&) const = default;
    auto operator<=>(const DiffSource&) const = default;
};

// The localised heading of a group; empty for Commit and any other tag.
[[nodiscard]] std::string group_label(DiffSource::Tag tag);

// 4 bytes per line beside its text: a large diff keeps every line. Where the text starts, the kind and
// the no-newline mark share one word, which leaves room for 512 MiB of text in one file. A line's numbers
// are not kept with it: they follow from the lines before it and are read through its file model.
struct ModelLine {
    ModelLine() = default;
    explicit ModelLine(uint32_t text_start, LineKind kind = LineKind::Context, uint32_t no_newline = 0)
        : text_start(text_start), kind(kind), no_newline(no_newline) {}

    uint32_t text_start : 29 = 0;
    LineKind kind : 2 = LineKind::Context;
    uint32_t no_newline : 1 = 0;
};
static_assert(sizeof(ModelLine) == 4, "a model line stays at 4 bytes");

// A line's old and new number; 0 on a side the line has none.
struct LineNo {
    uint32_t old_no = 0;
    uint32_t new_no = 0;
    bool operator==(const LineNo&) const = default;
};

// The line numbers of a file's lines. Going down a hunk, each line's numbers follow from the one before
// it: a context line moves both sides on by one, an added line the new side, a removed line the old side.
// So only the places where that count starts afresh (a hunk's first line, whatever else does not follow)
// are kept, with the running count at the start of every block of lines, and a line's numbers are counted
// from the nearest of them: a few bytes per hunk and per block instead of eight per line.
class LineNumbering {
public:
    static constexpr size_t BLOCK = 64;

    // The next line's numbers, for lines `index` 0, 1, 2, ... in order, of kind `kind`.
    void add(size_t index, LineKind kind, LineNo numbers);
    // The numbers of line `i` of `lines`, the lines they were added for.
    [[nodiscard]] LineNo at(std::span<const ModelLine> lines, size_t i) const;
    void clear() { *this = LineNumbering(); }
    // Gives back the room reserved beyond what is kept.
    void shrink_to_fit();
    // Heap bytes held.
    [[nodiscard]] size_t capacity_bytes() const;

private:
    friend class LineCursor;
    struct Count {
        uint32_t old_no = 1, new_no = 1;
    };
    // A line the count starts afresh at; `numbers` holds its count. With ODD set in `line` the line's
    // numbers are not what any count gives its kind (a number on a side the kind has none): `numbers`
    // holds them as they are, and the count goes over the line as over any other of its kind.
    struct Mark {
        uint32_t line = 0;
        Count count;
    };
    static constexpr uint32_t ODD = uint32_t{1} << 31;
    // The running count at the start of block b (from 1; block 0 starts at the first mark, if any, or at
    // line 1 of both sides) and the first mark at or after that start.
    struct Block {
        Count count;
        uint32_t first_mark = 0;
    };

    // Where line `i` stands: the count it gets, the first mark past it, its numbers when it is odd.
    struct Place {
        Count count;
        size_t next_mark = 0;
        std::optional<LineNo> odd;
    };
    [[nodiscard]] Place place(std::span<const ModelLine> lines, size_t i) const;

    static void step(Count& count, LineKind kind) {
        count.old_no += kind != LineKind::Added;
        count.new_no += kind != LineKind::Removed;
    }
    static LineNo numbers_of(const Count& count, LineKind kind) {
        return {kind == LineKind::Added ? 0 : count.old_no, kind == LineKind::Removed ? 0 : count.new_no};
    }

    std::vector<Block> blocks_;
    std::vector<Mark> marks_;
    Count next_;  // while lines are added: the count the next line gets
};

// Walks the lines of a file model in order with their numbers, each step a few instructions where
// reading a line's numbers afresh counts from the nearest mark.
class LineCursor {
public:
    LineCursor(std::span<const ModelLine> lines, const LineNumbering& numbering, size_t index = 0);
    [[nodiscard]] size_t index() const { return index_; }
    [[nodiscard]] bool done() const { return index_ >= lines_.size(); }
    [[nodiscard]] LineNo numbers() const;
    [[nodiscard]] uint32_t old_no() const { return numbers().old_no; }
    [[nodiscard]] uint32_t new_no() const { return numbers().new_no; }
    void next();
    // Moves to line `i` (of the lines, or their end): a step at a time when it lies a little ahead.
    void seek(size_t i);

private:
    std::span<const ModelLine> lines_;
    const LineNumbering* numbering_ = nullptr;
    size_t index_ = 0;
    size_t mark_ = 0;  // the first mark past the current line
    LineNumbering::Count count_;
    std::optional<LineNo> odd_;  // the current line's numbers, when kept as they are
};

// The most text a file model holds: a file's lines beyond it are not shown (the file is too large).
inline constexpr size_t MAX_FILE_TEXT = size_t{1} << 29;

struct ModelHunk {
    std::string header;  // git's section text after the hunk header, often a function signature
    uint64_t first_line = 0;
    uint64_t end_line = 0;   // one past the hunk's last line in `lines`
    uint32_t old_start = 0;  // the first old line at or after the hunk (old start + 1 for an insertion)
    uint32_t old_end = 0;
    uint32_t hidden_above = 0;  // old lines folded away between the previous hunk (or line 1) and this one
};

struct SubmoduleSide {
    std::string commit;
    std::optional<std::string> subject;
    bool operator==(const SubmoduleSide&) const = default;
};
struct PlainFile {
    bool operator==(const PlainFile&) const = default;
};
struct SymlinkFile {
    std::optional<std::string> old_target;
    std::optional<std::string> new_target;
    bool operator==(const SymlinkFile&) const = default;
};
struct SubmoduleFile {
    std::optional<SubmoduleSide> old_side;
    std::optional<SubmoduleSide> new_side;
    bool operator==(const SubmoduleFile&) const = default;
};
// What a file shows instead of text lines.
using FileSpecial = std::variant<PlainFile, SymlinkFile, SubmoduleFile>;

// What few files have, kept apart from the rest of a file model so that an ordinary file's record stays
// small: a large diff holds one per file.
struct FileRarities {
    std::optional<uint64_t> old_size, new_size;
    std::optional<std::string> old_path;  // renamed or copied files only
    // Per line that held a TAB: the line and where its entries start in `tab_map`. An entry is an
    // unsigned LEB128 distance from the end of the previous TAB's spaces (or the line start) to the
    // TAB's first space, then one byte: how many spaces it became.
    std::vector<uint32_t> tab_lines, tab_offsets;
    std::string tab_map;
    FileSpecial special;
    // Modes (old, new) and blob ids (old, new) that are not what git prints: kept here as they are.
    std::array<std::optional<std::string>, 4> odd_texts;
};

// An optional short text kept in place: a mode of up to `N` bytes, or an id of up to `N` lowercase hex
// digits packed two to a byte (for `N` above 8). A text of any other form is not held (`fits` says so).
template <size_t N>
class PackedText {
public:
    static constexpr bool HEX = N > 8;
    [[nodiscard]] static bool fits(std::string_view text) {
        if (text.size() > N) return false;
        if constexpr (HEX) {
            for (char c : text)
                if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        }
        return true;
    }
    // Only a text that fits.
    void set(std::optional<std::string_view> text) {
        state_ = text ? static_cast<uint8_t>(text->size() + 1) : 0;
        bytes_.fill(0);
        if (!text) return;
        for (size_t i = 0; i < text->size(); ++i) {
            if constexpr (HEX) {
                const char c = (*text)[i];
                const auto digit = static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
                bytes_[i / 2] |= static_cast<uint8_t>(i % 2 ? digit : digit << 4);
            } else {
                bytes_[i] = static_cast<uint8_t>((*text)[i]);
            }
        }
    }
    void mark_odd() {
        state_ = ODD;
        bytes_.fill(0);
    }
    [[nodiscard]] bool odd() const { return state_ == ODD; }
    [[nodiscard]] std::optional<std::string> get() const {
        if (state_ == 0 || state_ == ODD) return std::nullopt;
        std::string out(state_ - 1u, '\0');
        for (size_t i = 0; i < out.size(); ++i) {
            if constexpr (HEX) {
                const uint8_t digit = i % 2 ? bytes_[i / 2] & 0xf : bytes_[i / 2] >> 4;
                out[i] = "0123456789abcdef"[digit];
            } else {
                out[i] = static_cast<char>(bytes_[i]);
            }
        }
        return out;
    }

private:
    static constexpr uint8_t ODD = 0xff;
    std::array<uint8_t, HEX ? (N + 1) / 2 : N> bytes_{};
    uint8_t state_ = 0;  // 0: absent; ODD: held elsewhere; else the length plus 1
};

// A value held on the heap only once it is written to; until then it reads as a default value. Copies
// hold copies.
template <class T>
class OnDemand {
public:
    OnDemand() = default;
    OnDemand(const OnDemand& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    OnDemand& operator=(const OnDemand& other) {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    OnDemand(OnDemand&&) noexcept = default;
    OnDemand& operator=(OnDemand&&) noexcept = default;

    [[nodiscard]] const T& get() const {
        static const T none{};
        return value_ ? *value_ : none;
    }
    // The value to write to, made when there is none.
    T& set() {
        if (!value_) value_ = std::make_unique<T>();
        return *value_;
    }
    void reset() { value_.reset(); }
    [[nodiscard]] bool held() const { return value_ != nullptr; }

private:
    std::unique_ptr<T> value_;
};

using SideRuns = std::shared_ptr<const HighlightRuns>;
// Old side, new side; a side is absent when its text was not read or its highlighting failed.
using Highlights = std::pair<SideRuns, SideRuns>;

// One file shown. Immutable once handed out, except `highlights`, set once.
// Invariants: `text_start` never decreases; spans and tab entries lie within their line; hunks lie in
// `lines` in order without overlap and, unless `whole`, cover all of them.
struct FileModel {
    std::string path;  // new path, else old path, else empty
    // Identity within its model: the path, or for Staged "\0staged\0<path>", for Working
    // "\0working\0<path>", for Commit "\0<commit id>\0<position in that revision>\0<path>".
    std::string key;
    std::vector<ModelLine> lines;
    LineNumbering numbering;  // the lines' numbers: read them with numbers(), old_no(), new_no(), cursor()
    std::vector<ModelHunk> hunks;
    std::string text;                                  // every line's text end to end, TABs expanded
    std::vector<uint32_t> span_lines;                  // per inline change span: its line
    std::vector<std::pair<uint32_t, uint32_t>> spans;  // per span: display byte range within the line
    // The modes git printed and the blob ids (40 or 64 hex digits): read and written through old_mode(),
    // set_old_mode() and the like.
    std::array<PackedText<7>, 2> modes;
    std::array<PackedText<64>, 2> oids;
    // Lines of the file below the last hunk held in `lines` (0: the diff reaches the file's end); absent
    // when the file may go on unseen.
    std::optional<uint32_t> lines_below;
    DiffSource group;
    std::optional<binary::FileType> file_kind;
    uint64_t tab_width = 4;
    uint64_t content_key = 0;  // what the model was built from; a later load reuses it on a match
    SetOnce<Highlights> highlights;
    uint32_t added = 0, removed = 0;
    bool binary = false, untracked = false, not_utf8 = false, too_large = false, lfs = false;
    bool whole = false;  // holds every line of the file
    // Some line holds a character that reorders or hides text (ui/hidden_chars.h), a leading byte order
    // mark aside.
    bool hidden_chars = false;
    FileStatus status = FileStatus::Modified;

    // Sizes, the former path, the tab map and what a link or a submodule shows: read on a constant
    // model; on a model being built, reading makes room for them as writing does.
    OnDemand<FileRarities> rarities;
    [[nodiscard]] const std::optional<uint64_t>& old_size() const { return rarities.get().old_size; }
    [[nodiscard]] const std::optional<uint64_t>& new_size() const { return rarities.get().new_size; }
    [[nodiscard]] const std::optional<std::string>& old_path() const { return rarities.get().old_path; }
    [[nodiscard]] const std::vector<uint32_t>& tab_lines() const { return rarities.get().tab_lines; }
    [[nodiscard]] const std::vector<uint32_t>& tab_offsets() const { return rarities.get().tab_offsets; }
    [[nodiscard]] const std::string& tab_map() const { return rarities.get().tab_map; }
    [[nodiscard]] const FileSpecial& special() const { return rarities.get().special; }
    std::optional<uint64_t>& old_size() { return rarities.set().old_size; }
    std::optional<uint64_t>& new_size() { return rarities.set().new_size; }
    std::optional<std::string>& old_path() { return rarities.set().old_path; }
    std::vector<uint32_t>& tab_lines() { return rarities.set().tab_lines; }
    std::vector<uint32_t>& tab_offsets() { return rarities.set().tab_offsets; }
    std::string& tab_map() { return rarities.set().tab_map; }
    FileSpecial& special() { return rarities.set().special; }

    [[nodiscard]] std::optional<std::string> old_mode() const { return packed(modes[0], 0); }
    [[nodiscard]] std::optional<std::string> new_mode() const { return packed(modes[1], 1); }
    [[nodiscard]] std::optional<std::string> old_oid() const { return packed(oids[0], 2); }
    [[nodiscard]] std::optional<std::string> new_oid() const { return packed(oids[1], 3); }
    void set_old_mode(std::optional<std::string_view> mode) { pack(modes[0], 0, mode); }
    void set_new_mode(std::optional<std::string_view> mode) { pack(modes[1], 1, mode); }
    void set_old_oid(std::optional<std::string_view> oid) { pack(oids[0], 2, oid); }
    void set_new_oid(std::optional<std::string_view> oid) { pack(oids[1], 3, oid); }

    // Line `i`'s expanded text.
    [[nodiscard]] std::string_view line_text(size_t i) const;

private:
    template <size_t N>
    [[nodiscard]] std::optional<std::string> packed(const PackedText<N>& text, size_t odd) const {
        return text.odd() ? rarities.get().odd_texts[odd] : text.get();
    }
    template <size_t N>
    void pack(PackedText<N>& text, size_t odd, std::optional<std::string_view> value) {
        if (!value || PackedText<N>::fits(*value)) {
            text.set(value);
            if (rarities.held()) rarities.set().odd_texts[odd].reset();
        } else {
            text.mark_odd();
            rarities.set().odd_texts[odd] = std::string(*value);
        }
    }

public:
    // Line `i`'s numbers.
    [[nodiscard]] LineNo numbers(size_t i) const { return numbering.at(lines, i); }
    [[nodiscard]] uint32_t old_no(size_t i) const { return numbers(i).old_no; }
    [[nodiscard]] uint32_t new_no(size_t i) const { return numbers(i).new_no; }
    // The lines from `i` on, in order, with their numbers.
    [[nodiscard]] LineCursor cursor(size_t i = 0) const { return LineCursor(lines, numbering, i); }
    // Appends a line.
    void add_line(LineNo numbers, uint32_t text_start, LineKind kind = LineKind::Context,
                  bool no_newline = false) {
        numbering.add(lines.size(), kind, numbers);
        lines.emplace_back(text_start, kind, no_newline ? 1u : 0u);
    }
};
using FileHandle = std::shared_ptr<const FileModel>;

// How a comment's place was found again.
enum class AnchorState : uint8_t { Unchanged = 0, Relocated = 1, NotFound = 2 };

// A review comment of a loaded diff with the file and the line it is shown under.
struct LocatedComment {
    std::optional<uint64_t> file_index;  // absent: no file of the diff has its path
    std::optional<uint64_t> line_index;  // the line carrying its last line; absent outside the diff
    review::Comment comment;
    uint32_t located_line = 0;
    uint32_t located_end_line = 0;
    AnchorState anchor_state = AnchorState::NotFound;
};

// What views and tasks share of a loaded diff.
struct DiffShared {
    std::vector<FileHandle> files;
    std::shared_ptr<const Repo> repo;
    bool to_worktree = false;
    uint64_t total_lines = 0;
    std::shared_ptr<const std::vector<CommitSummary>> revisions;  // a file history's revisions only
    // Filled after loading by whoever needs them; the loaders leave them empty.
    std::array<SetOnce<std::shared_ptr<const void>>, 2> derived;
    bool grouped = false;
    std::optional<bool> has_conflicts;  // complete loads of a work-tree scope only
};

struct DiffModel {
    Resolved resolved;
    std::vector<LocatedComment> comments;
    std::string review_branch;
    std::chrono::nanoseconds load_time{0};
    std::shared_ptr<const DiffShared> shared;
    uint64_t fingerprint = 0;
};

// SipHash-1-3 (keys 0) of the files' content keys in order, 8 little-endian bytes each.
[[nodiscard]] uint64_t fingerprint(const std::vector<FileHandle>& files);
// The same of the content keys themselves, in the files' order.
[[nodiscard]] uint64_t fingerprint(std::span<const uint64_t> content_keys);

// Whether hunks and lines of file `i` can be staged or unstaged on their own. `i` must be in range.
[[nodiscard]] bool allows_line_staging(const std::vector<FileHandle>& files, size_t i);

// The range [start, end) of line indexes a comment on one side spans, whose last line is at `hint` and
// whose first line number is `number`. `hint` must be a valid line index.
[[nodiscard]] std::pair<size_t, size_t> line_index_at(const FileModel& file, review::Side side,
                                                      uint32_t number, size_t hint);

// The source text of `line` between display offsets `from` and `to` (character boundaries, from <= to),
// TAB expansion undone: a range ending inside a TAB's spaces gives the TAB, one starting inside gives none.
[[nodiscard]] std::string line_source_text(const FileModel& file, size_t line, size_t from, size_t to);

// One decoded tab map entry: the TAB's spaces at [start, end) of the line's expanded text.
struct TabEntry {
    uint32_t start = 0;
    uint32_t end = 0;
    bool operator==(const TabEntry&) const = default;
};
[[nodiscard]] std::vector<TabEntry> tab_entries(const FileModel& file, size_t line);

}  // namespace model
}  // namespace tavrine::app
