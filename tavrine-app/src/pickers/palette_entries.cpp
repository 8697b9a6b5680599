#include "pickers/palette_entries.h"

#include <algorithm>
#include <unordered_set>

#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "text/text.h"
#include "ui/format.h"

namespace tavrine::app {

namespace {

namespace act = ui::actions;

constexpr PaletteCommand COMMANDS[] = {
    {"menu-switch-branch", act::tavrine::SwitchBranch},
    {"menu-file-history", act::tavrine::FileHistory},
    {"menu-fetch", act::tavrine::Fetch},
    {"menu-pull", act::tavrine::Pull},
    {"menu-push", act::tavrine::Push},
    {"menu-stage-all", act::tavrine::StageAll},
    {"menu-undo-discard", act::tavrine::UndoDiscard},
    {"menu-refresh", act::tavrine::Refresh},
    {"menu-next-hunk", act::diff::NextHunk},
    {"menu-prev-hunk", act::diff::PrevHunk},
    {"menu-next-file", act::diff::NextFile},
    {"menu-prev-file", act::diff::PrevFile},
    {"menu-next-comment", act::diff::NextComment},
    {"menu-prev-comment", act::diff::PrevComment},
    {"menu-toggle-layout", act::diff::ToggleLayout},
    {"menu-collapse-all", act::diff::CollapseAll},
    {"menu-expand-all", act::diff::ExpandAll},
    {"menu-more-context", act::diff::MoreContext},
    {"menu-whole-file", act::diff::ToggleWholeFile},
    {"menu-toggle-sidebar", act::tavrine::ToggleSidebar},
    {"menu-toggle-all-branches", act::tavrine::ToggleAllBranches},
    {"menu-open-repo", act::tavrine::OpenRepo},
    {"menu-close-tab", act::tavrine::CloseTab},
    {"menu-next-tab", act::tavrine::NextTab},
    {"menu-prev-tab", act::tavrine::PrevTab},
    {"menu-settings", act::tavrine::OpenSettings},
    {"menu-check-updates", act::tavrine::CheckForUpdates},
};

bool in_effect(const ui::Binding& binding, std::span<const ui::KeyContext> chain) {
    if (binding.context.is_anywhere()) return true;
    return std::ranges::any_of(chain, [&](const ui::KeyContext& c) { return binding.context.matches(c); });
}

void add_tab_entries(const PaletteTab& tab, std::vector<PaletteEntry>& out) {
    for (Changes value : {Changes::All, Changes::Committed, Changes::Uncommitted, Changes::SinceSend}) {
        if (tab.branch_changes == value) continue;
        if ((value == Changes::All || value == Changes::Committed) && !tab.knows_base) continue;
        if (value == Changes::SinceSend && !tab.sent_before) continue;
        out.push_back({t("palette-show", {{"what", changes_label(value)}}), std::nullopt, std::nullopt,
                       palette_action::ShowChanges{value}});
    }
    constexpr std::pair<SidebarPane, const char*> panes[] = {
        {SidebarPane::Files, "pane-files"},
        {SidebarPane::Comments, "pane-comments"},
        {SidebarPane::History, "pane-history"},
    };
    for (const auto& [pane, id] : panes)
        out.push_back({t("palette-sidebar-tab", {{"tab", t(id)}}), std::nullopt, std::nullopt,
                       palette_action::Pane{pane}});

    for (const BranchInfo& branch : tab.branches) {
        if (branch.is_remote || branch.name == tab.current_branch) continue;
        out.push_back(
            {palette_label(branch.name), std::nullopt, std::nullopt, palette_action::Branch{branch.name}});
    }

    std::unordered_set<std::string_view> seen;
    seen.reserve(tab.files.size());
    for (const std::string& path : tab.files) {
        if (!seen.insert(path).second) continue;
        size_t slash = path.rfind('/');
        PaletteEntry entry;
        if (slash == std::string::npos) {
            entry.label = palette_label(path);
        } else {
            entry.label = palette_label(std::string_view(path).substr(slash + 1));
            entry.detail = palette_label(std::string_view(path).substr(0, slash));
        }
        entry.action = palette_action::File{path};
        out.push_back(std::move(entry));
    }

    size_t commits = std::min(tab.commits.size(), PALETTE_COMMIT_LIMIT);
    for (const CommitSummary& commit : tab.commits.first(commits)) {
        out.push_back({palette_label(commit.subject),
                       commit.id.substr(0, std::min<size_t>(commit.id.size(), 7)), std::nullopt,
                       palette_action::Commit{commit.id}});
    }
}

}  // namespace

std::span<const PaletteCommand> palette_commands() { return COMMANDS; }

std::optional<std::string> palette_keys(const ui::Keymap& keymap, ui::ActionId action,
                                        std::span<const ui::KeyContext> chain) {
    // Every live binding carries Control here; a binding written with it ("ctrl-p" beside "cmd-p") is
    // the one that would need the other modifier elsewhere, so the written form decides.
    for (const ui::Binding& binding : keymap.bindings()) {
        if (binding.action != action || !in_effect(binding, chain)) continue;
        if (binding.written.find("ctrl-") != std::string::npos) continue;
        return binding.keystroke.hint();
    }
    return std::nullopt;
}

std::vector<PaletteEntry> build_palette_entries(const ui::Keymap* keymap,
                                                std::span<const ui::KeyContext> chain,
                                                const PaletteTab* tab) {
    std::vector<PaletteEntry> out;
    if (tab)
        out.reserve(std::size(COMMANDS) + 7 + tab->branches.size() + tab->files.size() +
                    std::min(tab->commits.size(), PALETTE_COMMIT_LIMIT));
    for (const PaletteCommand& command : COMMANDS) {
        std::optional<std::string> keys;
        if (keymap) keys = palette_keys(*keymap, command.action, chain);
        out.push_back(
            {t(command.label_id), std::nullopt, std::move(keys), palette_action::Command{command.action}});
    }
    if (tab) add_tab_entries(*tab, out);
    return out;
}

std::string palette_label(std::string_view text) {
    // Most names are printable ASCII: those need no decoding at all.
    bool plain = std::ranges::all_of(text, [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7F;
    });
    if (plain) return std::string(text);
    return to_utf8(ui::sanitize_label(to_qstring(text::lossy_utf8(text))));
}

}  // namespace tavrine::app
