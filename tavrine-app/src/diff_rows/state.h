// The plain values the diff view keeps beside its rows: a place in the diff that survives a rebuild, a
// pending reveal, the line selection carried across loads and the expander directions.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tavrine::app {

// A place in the diff independent of row indexes: a line of a file on one side, or the file's header,
// with the anchored row's distance below the top of the viewport.
struct ScrollAnchor {
    enum class Kind : uint8_t { OldLine = 0, NewLine = 1, Header = 2 };
    std::string path;
    uint32_t line = 0;
    Kind kind = Kind::Header;
    float offset = 0;
    bool operator==(const ScrollAnchor&) const = default;
};

struct RevealFile {
    std::string path;
    // The file's identity in its model (`FileModel::key`) when one of several files with that path is
    // meant (a staged and an unstaged copy, the revisions of a file's history); empty: the first one.
    std::string key;
    bool operator==(const RevealFile&) const = default;
};
struct RevealComment {
    std::string id;
    bool operator==(const RevealComment&) const = default;
};
using RevealRequest = std::variant<RevealFile, RevealComment>;

// A place in a diff line: file index, line index and byte offset in the line's display text.
struct TextPos {
    uint32_t file = 0, line = 0, byte = 0;
    auto operator<=>(const TextPos&) const = default;
};

// Lines selected across the diff: file and line indexes with byte offsets in the display text. Kept as
// made, so the anchor may lie after the head; readers order the ends with `start` and `end`.
struct DiffSelection {
    uint32_t anchor_file = 0, anchor_line = 0, anchor_byte = 0;
    uint32_t head_file = 0, head_line = 0, head_byte = 0;
    uint8_t side = 2;  // 0 new side of a split layout, 1 old side, 2 unified
    // Made by whole lines: it includes the end of its last line.
    bool line_mode = false;
    bool operator==(const DiffSelection&) const = default;

    [[nodiscard]] TextPos anchor() const { return {anchor_file, anchor_line, anchor_byte}; }
    [[nodiscard]] TextPos head() const { return {head_file, head_line, head_byte}; }
    [[nodiscard]] TextPos start() const { return std::min(anchor(), head()); }
    [[nodiscard]] TextPos end() const { return std::max(anchor(), head()); }
    [[nodiscard]] bool empty() const { return anchor() == head() && !line_mode; }
    static DiffSelection between(TextPos anchor, TextPos head, uint8_t side, bool line_mode) {
        return {anchor.file, anchor.line, anchor.byte, head.file, head.line, head.byte, side, line_mode};
    }
};

enum class Granularity : uint8_t { Character = 0, Word = 1, Line = 2 };

// A press on the diff's text and its drag. A single click in the gutter waits as `PendingCopy` with the
// line's location, copied on release unless the drag leaves the line first.
struct SelectionDrag {
    enum class State : uint8_t { Idle, Dragging, PendingCopy };
    State state = State::Idle;
    std::string pending;  // PendingCopy only
    // The unit (character, word or line) under the press: a drag grows from one of its ends.
    TextPos anchor_start, anchor_end;
    float pointer_x = 0, pointer_y = 0;  // the last pointer position, widget coordinates
    float press_y = 0;                   // content y of the press
    Granularity granularity = Granularity::Character;
    uint8_t side = 2;
    bool operator==(const SelectionDrag&) const = default;
};

// Which hidden lines an expander shows: the 20 above the run below, the 20 below the run above, both, or
// the whole stretch.
enum class ExpandKind : uint8_t { Above = 0, Below = 1, Both = 2, All = 3 };

// An expander whose stretch must stay in place once its file arrives with its whole text.
struct PendingExpansion {
    std::string path;
    uint32_t hidden_from = 0, hidden_to = 0;
    float offset = 0;
    bool operator==(const PendingExpansion&) const = default;
};

}  // namespace tavrine::app
