// The file tree's order of paths, shared by the tree and by every list of a diff's files, so that both
// show the same files in the same order.
#pragma once

#include <compare>
#include <string_view>

namespace tavrine::app {

// Component by component (fewer components first); inside a component letters compare without regard
// to case and runs of ASCII digits by their value ("file9" before "file10"); when everything compares
// equal, the plain bytes decide ("Readme" before "readme", "a02" before "a2").
[[nodiscard]] std::strong_ordering compare_tree_paths(std::string_view a, std::string_view b);

}  // namespace tavrine::app
