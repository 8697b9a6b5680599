// What the command palette offers: the window's commands with their key hints, and from the active tab
// its change filters, sidebar panes, local branches, the files of its loaded diff and its recent
// commits. The entries are a snapshot built each time the palette opens, from plain copies of the
// window's and the tab's state, so they are built and tested without a window.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "git/branch.h"
#include "git/history.h"
#include "loading/scope.h"
#include "sidebar/sidebar_model.h"
#include "ui/actions.h"
#include "ui/keymap.h"

namespace tavrine::app {

namespace palette_action {
struct Command {
    ui::ActionId action = ui::actions::NoAction;
    bool operator==(const Command&) const = default;
};
struct ShowChanges {
    Changes changes = Changes::All;
    bool operator==(const ShowChanges&) const = default;
};
struct Pane {
    SidebarPane pane = SidebarPane::Files;
    bool operator==(const Pane&) const = default;
};
struct Branch {
    std::string name;
    bool operator==(const Branch&) const = default;
};
struct File {
    std::string path;  // exactly as the loaded diff names it
    bool operator==(const File&) const = default;
};
struct Commit {
    std::string id;  // the full id
    bool operator==(const Commit&) const = default;
};
}  // namespace palette_action

using PaletteAction = std::variant<palette_action::Command, palette_action::ShowChanges, palette_action::Pane,
                                   palette_action::Branch, palette_action::File, palette_action::Commit>;

struct PaletteEntry {
    std::string label;                  // matched and highlighted
    std::optional<std::string> detail;  // matched after the label, never highlighted
    std::optional<std::string> keys;    // a command's key hint; never matched
    PaletteAction action;

    bool operator==(const PaletteEntry&) const = default;
};

// The commands in the order the palette lists them, each with the interface text of its label.
struct PaletteCommand {
    std::string_view label_id;
    ui::ActionId action;
};
[[nodiscard]] std::span<const PaletteCommand> palette_commands();

// What the palette reads of the active tab when it opens.
struct PaletteTab {
    std::optional<Changes> branch_changes;      // the branch scope's change set; none in any other scope
    bool knows_base = false;                    // a chosen or a default base
    bool sent_before = false;                   // feedback went to an agent before
    std::optional<std::string> current_branch;  // none while HEAD is detached
    std::span<const BranchInfo> branches;       // of the last metadata load, in its order
    std::span<const std::string> files;         // the loaded diff's paths, in its order
    std::span<const CommitSummary> commits;     // newest first
};

inline constexpr size_t PALETTE_COMMIT_LIMIT = 200;

// The key hint of the first binding of `action` in effect along `chain` (the binding focus's contexts,
// nearest first) that the program wrote without Control ("cmd-shift-]" reads "Ctrl+Shift+]"); none when
// there is no such binding.
[[nodiscard]] std::optional<std::string> palette_keys(const ui::Keymap& keymap, ui::ActionId action,
                                                      std::span<const ui::KeyContext> chain);

// The commands (with hints from `keymap` when there is one), then, with a tab, its entries.
[[nodiscard]] std::vector<PaletteEntry> build_palette_entries(const ui::Keymap* keymap,
                                                              std::span<const ui::KeyContext> chain,
                                                              const PaletteTab* tab);

// A label's text made safe to show: invalid UTF-8 replaced and control characters made visible. Text
// that needs neither is copied as it is.
[[nodiscard]] std::string palette_label(std::string_view text);

}  // namespace tavrine::app
