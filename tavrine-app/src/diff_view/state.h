// The plain values the diff view keeps beside its rows: a place in the diff that survives a rebuild, a
// pending reveal, the line selection carried across loads and the expander directions.
#pragma once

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
    bool operator==(const RevealFile&) const = default;
};
struct RevealComment {
    std::string id;
    bool operator==(const RevealComment&) const = default;
};
using RevealRequest = std::variant<RevealFile, RevealComment>;

// Lines selected across the diff: file and line indexes with byte offsets in the display text.
struct DiffSelection {
    uint32_t anchor_file = 0, anchor_line = 0, anchor_byte = 0;
    uint32_t head_file = 0, head_line = 0, head_byte = 0;
    uint8_t side = 2;  // 0 new side of a split layout, 1 old side, 2 unified
    bool line_mode = false;
    bool operator==(const DiffSelection&) const = default;
};

struct SelectionDrag {
    enum class State : uint8_t { Idle, Selecting };
    State state = State::Idle;
    uint32_t anchor_file = 0;  // the file where the drag started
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
