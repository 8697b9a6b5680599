// Folder ui/: the toolkit: actions, key map and dispatch, tasks, shaped text and the line cache, the text
// field, labels, scrollbars, tooltips, menus, popups, row index, hits.
// It may include the core, services/.
//
// The application's actions: named commands that key bindings, menu items, palette entries and buttons
// hand to the view that handles them. An action carries no data, so an `ActionId` is its whole value:
// two values are equal exactly when they name the same action. Every action has a qualified name,
// the namespace in snake_case and the name in CamelCase ("diff::NextHunk"), unique across the program.
#pragma once

#include "error.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

// Every action, namespace by namespace, in the order the program documents them.
// clang-format off
#define TAVRINE_ENUMERATE_ACTIONS(A)    \
    A(tavrine, Tab1)                    \
    A(tavrine, Tab2)                    \
    A(tavrine, Tab3)                    \
    A(tavrine, Tab4)                    \
    A(tavrine, Tab5)                    \
    A(tavrine, Tab6)                    \
    A(tavrine, Tab7)                    \
    A(tavrine, Tab8)                    \
    A(tavrine, Tab9)                    \
    A(tavrine, NextTab)                 \
    A(tavrine, PrevTab)                 \
    A(tavrine, CloseTab)                \
    A(tavrine, OpenRepo)                \
    A(tavrine, OpenCommandPalette)      \
    A(tavrine, SwitchBranch)            \
    A(tavrine, Refresh)                 \
    A(tavrine, Fetch)                   \
    A(tavrine, Pull)                    \
    A(tavrine, Push)                    \
    A(tavrine, StageAll)                \
    A(tavrine, UndoDiscard)             \
    A(tavrine, ToggleSidebar)           \
    A(tavrine, ToggleAllBranches)       \
    A(tavrine, FileHistory)             \
    A(tavrine, OpenSettings)            \
    A(tavrine, CheckForUpdates)         \
    A(tavrine, InstallCli)              \
    A(tavrine, About)                   \
    A(tavrine, OpenLicenses)            \
    A(tavrine, Quit)                    \
    A(diff, LineDown)                   \
    A(diff, LineUp)                     \
    A(diff, PageDown)                   \
    A(diff, PageUp)                     \
    A(diff, Top)                        \
    A(diff, Bottom)                     \
    A(diff, NextHunk)                   \
    A(diff, PrevHunk)                   \
    A(diff, NextFile)                   \
    A(diff, PrevFile)                   \
    A(diff, NextComment)                \
    A(diff, PrevComment)                \
    A(diff, ToggleLayout)               \
    A(diff, ToggleFile)                 \
    A(diff, CollapseAll)                \
    A(diff, ExpandAll)                  \
    A(diff, MoreContext)                \
    A(diff, ToggleWholeFile)            \
    A(diff, Copy)                       \
    A(diff, CopyNewSide)                \
    A(diff, SelectAll)                  \
    A(diff, ClearSelection)             \
    A(diff, StageSelection)             \
    A(diff, UnstageSelection)           \
    A(diff, DiscardSelection)           \
    A(diff, SubmitComment)              \
    A(diff, CancelComment)              \
    A(text_input, Left)                 \
    A(text_input, Right)                \
    A(text_input, WordLeft)             \
    A(text_input, WordRight)            \
    A(text_input, Home)                 \
    A(text_input, End)                  \
    A(text_input, Up)                   \
    A(text_input, Down)                 \
    A(text_input, SelectLeft)           \
    A(text_input, SelectRight)          \
    A(text_input, SelectWordLeft)       \
    A(text_input, SelectWordRight)      \
    A(text_input, SelectHome)           \
    A(text_input, SelectEnd)            \
    A(text_input, SelectUp)             \
    A(text_input, SelectDown)           \
    A(text_input, SelectAll)            \
    A(text_input, Backspace)            \
    A(text_input, Delete)               \
    A(text_input, DeleteWordLeft)       \
    A(text_input, DeleteToStart)        \
    A(text_input, Newline)              \
    A(text_input, Copy)                 \
    A(text_input, Cut)                  \
    A(text_input, Paste)                \
    A(text_input, ShowCharacterPalette) \
    A(commit_box, Commit)               \
    A(commit_box, NextField)            \
    A(commit_list, NextCommit)          \
    A(commit_list, PrevCommit)          \
    A(commit_list, ExtendNext)          \
    A(commit_list, ExtendPrev)          \
    A(commit_list, LeaveCommits)        \
    A(branch_picker, SelectNext)        \
    A(branch_picker, SelectPrev)        \
    A(branch_picker, Confirm)           \
    A(branch_picker, Cancel)            \
    A(branch_picker, ConfirmCompare)    \
    A(branch_picker, ConfirmWorktree)   \
    A(branch_picker, ShowInGraph)       \
    A(file_tree, SelectNext)            \
    A(file_tree, SelectPrev)            \
    A(file_tree, Confirm)               \
    A(file_tree, Cancel)                \
    A(settings, CloseSettings)
// clang-format on

namespace tavrine::app::ui {

namespace detail {
enum class ActionIndex : std::uint16_t {
#define TAVRINE_ACTION_INDEX(ns, name) ns##_##name,
    TAVRINE_ENUMERATE_ACTIONS(TAVRINE_ACTION_INDEX)
#undef TAVRINE_ACTION_INDEX
        count,
    no_action = count,  // the built-in no-op; not one of the application's actions
};
}  // namespace detail

class ActionId {
public:
    constexpr explicit ActionId(detail::ActionIndex index) : index_(index) {}

    // The qualified name, "diff::NextHunk".
    [[nodiscard]] std::string_view name() const;
    // The part before "::", "diff".
    [[nodiscard]] std::string_view name_space() const;
    // The built-in action that does nothing: a binding to it lets its keystroke through to a text field
    // and keeps the bindings of enclosing contexts from running.
    [[nodiscard]] constexpr bool is_no_op() const { return index_ == detail::ActionIndex::no_action; }
    [[nodiscard]] constexpr std::uint16_t index() const { return static_cast<std::uint16_t>(index_); }

    constexpr bool operator==(const ActionId&) const = default;

private:
    detail::ActionIndex index_;
};

namespace actions {
#define TAVRINE_DECLARE_ACTION(ns, name)                              \
    namespace ns {                                                    \
    inline constexpr ActionId name{detail::ActionIndex::ns##_##name}; \
    }
TAVRINE_ENUMERATE_ACTIONS(TAVRINE_DECLARE_ACTION)
#undef TAVRINE_DECLARE_ACTION

inline constexpr ActionId NoAction{detail::ActionIndex::no_action};
}  // namespace actions

// The registry: every application action in documented order (the no-op is not among them).
[[nodiscard]] std::span<const ActionId> all_actions();
// The action with this qualified name, if there is one.
[[nodiscard]] std::optional<ActionId> find_action(std::string_view qualified_name);
// Builds an action by name, as a dispatch by name does. Actions take no arguments: `arguments` (JSON
// text) is discarded whatever it holds. Fails only for a name that is not an action's.
[[nodiscard]] Result<ActionId> build_action(std::string_view qualified_name, std::string_view arguments = {});

}  // namespace tavrine::app::ui

template <>
struct std::hash<tavrine::app::ui::ActionId> {
    std::size_t operator()(tavrine::app::ui::ActionId id) const noexcept { return id.index(); }
};
