#include "pickers/palette_entries.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <thread>

#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "text/text.h"
#include "ui/format.h"
#include "ui/on_threads.h"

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

// Whether the text is anything but well-formed UTF-8 free of what labels show otherwise: C0 controls,
// DEL, C1 controls (C2 80-9F) and the bidi embeddings, overrides (E2 80 AA-AE) and isolates (E2 81
// A6-A9). Most names are plain ASCII or accented letters: they are copied as they are.
bool needs_sanitizing(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F) return true;
            ++p;
            continue;
        }
        size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        if (length == 0 || c > 0xF4 || static_cast<size_t>(end - p) < length) return true;
        uint32_t code = c & (0xFF >> (length + 1));
        for (size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return true;
            code = (code << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return true;
        if ((code >= 0x80 && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
            (code >= 0x2066 && code <= 0x2069))
            return true;
        p += length;
    }
    return false;
}

bool in_effect(const ui::Binding& binding, std::span<const ui::KeyContext> chain) {
    if (binding.context.is_anywhere()) return true;
    return std::ranges::any_of(chain, [&](const ui::KeyContext& c) { return binding.context.matches(c); });
}

// The paths met so far, as indexes into the list, in an open-addressed table of their hashes: a diff of
// 100,000 files costs one allocation here rather than one per path.
class SeenPaths {
public:
    explicit SeenPaths(std::span<const std::string> paths) : paths_(paths) {
        size_t size = 16;
        while (size < paths.size() * 2) size *= 2;
        slots_.assign(size, EMPTY);
        mask_ = size - 1;
    }
    // False when an equal path was inserted before.
    bool insert(size_t index) {
        const std::string& path = paths_[index];
        size_t hash = std::hash<std::string_view>{}(path);
        for (size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
            if (slots_[slot] == EMPTY) {
                slots_[slot] = static_cast<uint32_t>(index);
                return true;
            }
            if (paths_[slots_[slot]] == path) return false;
        }
    }

private:
    static constexpr uint32_t EMPTY = UINT32_MAX;
    std::span<const std::string> paths_;
    std::vector<uint32_t> slots_;
    size_t mask_ = 0;
};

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

    // A path seen before is left out, then the entries of the others are made side by side on a long
    // list: each costs a few copies of short strings, which adds up over a large diff.
    SeenPaths seen(tab.files);
    std::vector<uint32_t> kept;
    kept.reserve(tab.files.size());
    for (size_t i = 0; i < tab.files.size(); ++i)
        if (seen.insert(i)) kept.push_back(static_cast<uint32_t>(i));
    const size_t base = out.size();
    out.resize(base + kept.size());
    auto make = [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) {
            const std::string& path = tab.files[kept[k]];
            size_t slash = path.rfind('/');
            PaletteEntry& entry = out[base + k];
            if (slash == std::string::npos) {
                entry.label = palette_label(path);
            } else {
                entry.label = palette_label(std::string_view(path).substr(slash + 1));
                entry.detail = palette_label(std::string_view(path).substr(0, slash));
            }
            entry.action = palette_action::File{path};
        }
    };
    constexpr size_t PER_THREAD = 8192, MAX_THREADS = 8;
    const size_t threads = std::min({ui::machine_threads(), MAX_THREADS, kept.size() / PER_THREAD});
    if (threads <= 1) {
        make(0, kept.size());
    } else {
        auto bounds = [&](size_t t) { return kept.size() * t / threads; };
        ui::on_threads(threads, [&](size_t t) { make(bounds(t), bounds(t + 1)); });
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
    if (!needs_sanitizing(text)) return std::string(text);
    return to_utf8(ui::sanitize_label(to_qstring(text::lossy_utf8(text))));
}

}  // namespace tavrine::app
