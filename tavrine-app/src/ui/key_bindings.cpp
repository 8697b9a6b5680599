/*
 * Builds the key tables and registers them in one keymap. bind_keys adds the text field bindings
 * first, then each list from view_bindings, and last a set derived from the final list, which
 * pairs single-key shortcuts with NoAction inside text fields. A binding joins a keystroke in text
 * form, an action and a context, and the window-wide commands have an empty context.
 */
#include "ui/key_bindings.h"

#include <string>

namespace tavrine::app::ui {
namespace {

namespace a = actions;

// The primary modifier as the notation writes it; the profile says what it becomes.
constexpr std::string_view primary = "cmd";

// Plain concatenation: the suffix brings its own dash, so "cmd" and "-enter" give "cmd-enter".
std::string join(std::string_view modifier, std::string_view suffix) {
    return std::string(modifier) + std::string(suffix);
}

}  // namespace

// `word` is the modifier that makes a key act on whole words, given without a dash: "alt" yields
// "alt-left", "alt-backspace" and "alt-shift-left". The entries written with `primary` or a
// literal "cmd" do not depend on it.
std::vector<KeyBinding> text_input_bindings(std::string_view word) {
    namespace t = a::text_input;
    const std::string field = "TextInput";
    // Enter and the vertical arrows are bound only where the context also has multiline. A
    // single-line field gets no entry for them here, which leaves "enter" free for a context
    // around it, such as NextField in CommitBox.
    const std::string multiline = "TextInput && multiline";
    // Some actions have several keystrokes: Home has "home", "cmd-left" and "ctrl-a", End has
    // "end", "cmd-right" and "ctrl-e". Replacing such an action means changing each of its
    // entries.
    return {
        {"backspace", t::Backspace, field},
        {"shift-backspace", t::Backspace, field},
        {"delete", t::Delete, field},
        {join(word, "-backspace"), t::DeleteWordLeft, field},
        {"left", t::Left, field},
        {"right", t::Right, field},
        {join(word, "-left"), t::WordLeft, field},
        {join(word, "-right"), t::WordRight, field},
        {"shift-left", t::SelectLeft, field},
        {"shift-right", t::SelectRight, field},
        {join(word, "-shift-left"), t::SelectWordLeft, field},
        {join(word, "-shift-right"), t::SelectWordRight, field},
        {join(primary, "-a"), t::SelectAll, field},
        {"home", t::Home, field},
        {"end", t::End, field},
        {"shift-home", t::SelectHome, field},
        {"shift-end", t::SelectEnd, field},
        {join(primary, "-v"), t::Paste, field},
        {join(primary, "-c"), t::Copy, field},
        {join(primary, "-x"), t::Cut, field},
        {"enter", t::Newline, multiline},
        {"shift-enter", t::Newline, multiline},
        {"up", t::Up, multiline},
        {"down", t::Down, multiline},
        {"shift-up", t::SelectUp, multiline},
        {"shift-down", t::SelectDown, multiline},
        {"cmd-backspace", t::DeleteToStart, field},
        {"cmd-left", t::Home, field},
        {"cmd-right", t::End, field},
        {"cmd-shift-left", t::SelectHome, field},
        {"cmd-shift-right", t::SelectEnd, field},
        {"ctrl-a", t::Home, field},
        {"ctrl-e", t::End, field},
        {"ctrl-cmd-space", t::ShowCharacterPalette, field},
    };
}

std::vector<std::vector<KeyBinding>> view_bindings() {
    namespace app = a::tavrine;
    namespace d = a::diff;
    namespace bp = a::branch_picker;
    namespace ft = a::file_tree;
    namespace cl = a::commit_list;
    const std::string commit_enter = join(primary, "-enter");

    // Enter only moves to the next field, as Tab does; committing takes "cmd-enter".
    std::vector<KeyBinding> commit_box = {
        {commit_enter, a::commit_box::Commit, "CommitBox"},
        {"enter", a::commit_box::NextField, "CommitBox"},
        {"tab", a::commit_box::NextField, "CommitBox"},
    };
    // Letters double the arrows, and shift extends where the plain key moves. Enter and Escape
    // both leave the list.
    std::vector<KeyBinding> commit_list = {
        {"down", cl::NextCommit, "CommitList"},       {"j", cl::NextCommit, "CommitList"},
        {"up", cl::PrevCommit, "CommitList"},         {"k", cl::PrevCommit, "CommitList"},
        {"shift-down", cl::ExtendNext, "CommitList"}, {"shift-j", cl::ExtendNext, "CommitList"},
        {"shift-up", cl::ExtendPrev, "CommitList"},   {"shift-k", cl::ExtendPrev, "CommitList"},
        {"enter", cl::LeaveCommits, "CommitList"},    {"escape", cl::LeaveCommits, "CommitList"},
    };
    // The modifier on Enter selects among four actions, so none of these entries can stand in for
    // another. "ctrl-p" is also Push in main_list, under the empty context.
    std::vector<KeyBinding> branch_picker = {
        {"down", bp::SelectNext, "BranchPicker"},
        {"up", bp::SelectPrev, "BranchPicker"},
        {"ctrl-n", bp::SelectNext, "BranchPicker"},
        {"ctrl-p", bp::SelectPrev, "BranchPicker"},
        {"enter", bp::Confirm, "BranchPicker"},
        {join(primary, "-enter"), bp::ConfirmCompare, "BranchPicker"},
        {"alt-enter", bp::ConfirmWorktree, "BranchPicker"},
        {"shift-enter", bp::ShowInGraph, "BranchPicker"},
        {"escape", bp::Cancel, "BranchPicker"},
    };
    std::vector<KeyBinding> file_tree = {
        {"down", ft::SelectNext, "FileTree"},   {"up", ft::SelectPrev, "FileTree"},
        {"ctrl-n", ft::SelectNext, "FileTree"}, {"ctrl-p", ft::SelectPrev, "FileTree"},
        {"enter", ft::Confirm, "FileTree"},     {"escape", ft::Cancel, "FileTree"},
    };
    // Uses the branch picker's actions under its own context, so a new meaning for bp::SelectNext
    // or bp::Confirm reaches both. The file tree has separate actions.
    std::vector<KeyBinding> command_palette = {
        {"down", bp::SelectNext, "CommandPalette"},   {"up", bp::SelectPrev, "CommandPalette"},
        {"ctrl-n", bp::SelectNext, "CommandPalette"}, {"ctrl-p", bp::SelectPrev, "CommandPalette"},
        {"enter", bp::Confirm, "CommandPalette"},     {"escape", bp::Cancel, "CommandPalette"},
    };
    // Many commands are written twice, with "cmd" and with "ctrl", and both entries have to change
    // together; "cmd-q" has no such partner. The same key may serve several contexts: "escape" has
    // a different action in Settings, DiffView and Composer. A single-key entry added here also
    // gets a NoAction entry for text fields, while one added only to another list does not.
    std::vector<KeyBinding> main_list = {
        // Window-wide commands.
        {"cmd-k", app::OpenCommandPalette, ""},
        {"ctrl-k", app::OpenCommandPalette, ""},
        {"cmd-o", app::OpenRepo, ""},
        {"ctrl-o", app::OpenRepo, ""},
        {"cmd-w", app::CloseTab, ""},
        {"ctrl-w", app::CloseTab, ""},
        {"ctrl-tab", app::NextTab, ""},
        {"ctrl-shift-tab", app::PrevTab, ""},
        {"cmd-shift-]", app::NextTab, ""},
        {"cmd-shift-[", app::PrevTab, ""},
        {"cmd-b", app::ToggleSidebar, ""},
        {"ctrl-b", app::ToggleSidebar, ""},
        {"cmd-r", app::Refresh, ""},
        {"ctrl-r", app::Refresh, ""},
        {"f5", app::Refresh, ""},
        {"cmd-shift-b", app::SwitchBranch, ""},
        {"ctrl-shift-b", app::SwitchBranch, ""},
        {"cmd-shift-a", app::ToggleAllBranches, ""},
        {"ctrl-shift-a", app::ToggleAllBranches, ""},
        {"cmd-shift-h", app::FileHistory, ""},
        {"ctrl-shift-h", app::FileHistory, ""},
        {"cmd-shift-t", app::Fetch, ""},
        {"ctrl-shift-t", app::Fetch, ""},
        {"cmd-shift-p", app::Pull, ""},
        {"ctrl-shift-p", app::Pull, ""},
        {"cmd-p", app::Push, ""},
        {"ctrl-p", app::Push, ""},
        {"cmd-shift-s", app::StageAll, ""},
        {"ctrl-shift-s", app::StageAll, ""},
        {"cmd-q", app::Quit, ""},
        {"cmd-,", app::OpenSettings, ""},
        {"ctrl-,", app::OpenSettings, ""},
        // The settings panel.
        {"escape", a::settings::CloseSettings, "Settings"},
        // Tab switching; only tabs 1-3 have an "alt" alternative.
        {"cmd-1", app::Tab1, ""},
        {"cmd-2", app::Tab2, ""},
        {"cmd-3", app::Tab3, ""},
        {"cmd-4", app::Tab4, ""},
        {"cmd-5", app::Tab5, ""},
        {"cmd-6", app::Tab6, ""},
        {"cmd-7", app::Tab7, ""},
        {"cmd-8", app::Tab8, ""},
        {"cmd-9", app::Tab9, ""},
        {"alt-1", app::Tab1, ""},
        {"alt-2", app::Tab2, ""},
        {"alt-3", app::Tab3, ""},
        // The diff view.
        {"j", d::LineDown, "DiffView"},
        {"down", d::LineDown, "DiffView"},
        {"k", d::LineUp, "DiffView"},
        {"up", d::LineUp, "DiffView"},
        {"space", d::PageDown, "DiffView"},
        {"pagedown", d::PageDown, "DiffView"},
        {"shift-space", d::PageUp, "DiffView"},
        {"pageup", d::PageUp, "DiffView"},
        {"home", d::Top, "DiffView"},
        {"g", d::Top, "DiffView"},
        {"end", d::Bottom, "DiffView"},
        {"shift-g", d::Bottom, "DiffView"},
        {"n", d::NextHunk, "DiffView"},
        {"p", d::PrevHunk, "DiffView"},
        {"]", d::NextFile, "DiffView"},
        {"[", d::PrevFile, "DiffView"},
        {"c", d::NextComment, "DiffView"},
        {"shift-c", d::PrevComment, "DiffView"},
        {"u", d::ToggleLayout, "DiffView"},
        {"x", d::ToggleFile, "DiffView"},
        {"shift-x", d::CollapseAll, "DiffView"},
        {"e", d::ExpandAll, "DiffView"},
        {"m", d::MoreContext, "DiffView"},
        {"w", d::ToggleWholeFile, "DiffView"},
        {"cmd-c", d::Copy, "DiffView"},
        {"ctrl-c", d::Copy, "DiffView"},
        {"cmd-shift-c", d::CopyNewSide, "DiffView"},
        {"ctrl-shift-c", d::CopyNewSide, "DiffView"},
        {"cmd-a", d::SelectAll, "DiffView"},
        {"ctrl-a", d::SelectAll, "DiffView"},
        {"escape", d::ClearSelection, "DiffView"},
        {"s", d::StageSelection, "DiffView"},
        {"shift-s", d::UnstageSelection, "DiffView"},
        {"d", d::DiscardSelection, "DiffView"},
        {"cmd-z", app::UndoDiscard, "DiffView"},
        {"ctrl-z", app::UndoDiscard, "DiffView"},
        // The comment composer.
        {"cmd-enter", d::SubmitComment, "Composer"},
        {"ctrl-enter", d::SubmitComment, "Composer"},
        {"escape", d::CancelComment, "Composer"},
    };
    // main_list has to stay last, because bind_keys reads it through back(); a new list belongs
    // before it.
    return {commit_box, commit_list, branch_picker, file_tree, command_palette, main_list};
}

// Goes through the bindings whatever their context and gives those that would type a character a
// NoAction entry in TextInput. "j", "shift-g" and "space" qualify; "pagedown" and "ctrl-b" do not.
std::vector<KeyBinding> derive_text_input_bindings(std::span<const KeyBinding> main_list) {
    std::vector<KeyBinding> derived;
    for (const KeyBinding& binding : main_list) {
        auto keystroke = Keystroke::parse(binding.keystroke);
        if (!keystroke) continue;  // registration reports it with the binding itself
        // Shift is not tested, because shift with a letter still types a character.
        bool plain = !keystroke->has(Modifier::ctrl) && !keystroke->has(Modifier::alt) &&
                     !keystroke->has(Modifier::cmd) && !keystroke->has(Modifier::fn);
        // Named keys are longer than one character, so "home" and "escape" drop out; "space" is
        // named but types a character, hence the exception.
        bool short_key = keystroke->key.size() == 1 || keystroke->key == "space";
        // UndoDiscard gets an entry despite its modifiers, which adds "cmd-z" and "ctrl-z" to the
        // derived set.
        if ((plain && short_key) || binding.action == actions::tavrine::UndoDiscard)
            derived.push_back({keystroke->text(), actions::NoAction, "TextInput"});
    }
    return derived;
}

Status bind_text_input_keys(Keymap& keymap) {
    // The word modifier is read once, here, so the keymap must already have its profile; a later
    // change would not alter these bindings.
    auto bindings = text_input_bindings(keymap.profile().word_modifier);
    return keymap.add(bindings);
}

Status bind_keys(Keymap& keymap) {
    TRY(bind_text_input_keys(keymap));
    auto additions = view_bindings();
    for (const auto& addition : additions) TRY(keymap.add(addition));
    // Reads main_list while `additions` still owns it; the span passed in does not keep the
    // bindings alive.
    auto derived = derive_text_input_bindings(additions.back());
    return keymap.add(derived);
}

}  // namespace tavrine::app::ui
