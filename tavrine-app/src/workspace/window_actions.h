// The window's answers to the `tavrine::` actions: switching, cycling, closing and opening tabs, the
// sidebar, the settings panel and the palette, the about box, the licences page, the command link,
// the update check, and the repository commands that run on the active tab.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace tavrine::app {

class RepoView;
class Workspace;

// The tab commands whose work belongs to views that are not part of the window: each runs on the
// active tab's view. An empty fetch, pull or push runs the view's own; any other empty one makes its
// action do nothing.
struct TabCommands {
    std::function<void(RepoView&)> fetch;
    std::function<void(RepoView&)> pull;  // both of its options off
    std::function<void(RepoView&)> push;
    std::function<void(RepoView&)> open_branch_picker;       // in switch mode
    std::function<void(Workspace&)> toggle_command_palette;  // the window's own palette when empty
};

// The tab cycling of NextTab and PrevTab over `count` tabs; none without tabs.
[[nodiscard]] std::optional<size_t> next_tab(size_t active, size_t count);
[[nodiscard]] std::optional<size_t> previous_tab(size_t active, size_t count);

// Registers the window's handlers on the workspace (its key context is "Workspace"), each of which
// finds it gone as a no-op through the Qt object's lifetime.
void install_window_actions(Workspace& workspace);

}  // namespace tavrine::app
