// Which tab is on screen: the active one runs what was put off while it was away and catches up with
// HEAD; the others keep watching and refreshing their status, and give their diff back after a while.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>

namespace tavrine::app {

class RepoView;

// A tab in the background this long gives its diff back; a refused attempt is tried again as long.
inline constexpr std::chrono::seconds IDLE_UNLOAD_AFTER{120};

// Marks `tabs[active]` active and every other tab background; call at start-up, after opening a tab and
// on every tab switch. An `active` past the end leaves every tab in the background.
void refresh_active_tab(std::span<RepoView* const> tabs, std::size_t active);

}  // namespace tavrine::app
