// Reads the whole old and new texts of a diff's files (one cat-file batch, work-tree files from disk),
// prepares them as the diff's lines are prepared, highlights them in parallel and stores the runs of the
// shown lines in each file's highlight cell.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "highlight/highlight_runs.h"
#include "highlight/highlight_worker.h"

namespace tavrine {
class Repo;
}

namespace tavrine::app {

inline constexpr std::size_t MAX_WHOLE_TEXT = 4'194'304;
inline constexpr std::string_view EMPTY_TREE_ID = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

// Where one side of a file's group comes from.
struct TextEndpoint {
    enum class Kind : std::uint8_t { Commit, Index, Worktree };
    Kind kind = Kind::Worktree;
    std::string commit;  // for Commit
};

// The line numbers of one diff line; 0 where the line has none on that side (added, removed).
struct ShownLine {
    std::uint32_t old_no = 0;
    std::uint32_t new_no = 0;
};

// What highlighting needs of one changed file.
struct WholeFile {
    std::string path;
    std::optional<std::string> old_path;
    std::array<TextEndpoint, 2> endpoints;  // the group's old and new side
    std::vector<ShownLine> lines;
    std::uint32_t tab_width = 4;
    bool binary = false;
    bool plain = true;  // not a submodule, link or other special entry
    HighlightCell* highlights = nullptr;
};

// TAB expansion of a whole text at a tab width; the diff model supplies the one its lines use.
using ExpandTabs = std::function<std::string(std::string_view text, std::uint32_t tab_width)>;
// Columns counted in code points, restarting after each LF.
[[nodiscard]] std::string expand_tabs_by_code_points(std::string_view text, std::uint32_t tab_width);

// The files still without runs that are worth highlighting, ascending.
[[nodiscard]] std::vector<std::size_t> files_to_highlight(std::span<const WholeFile> files);

// The text a side's bytes are highlighted as: decoded, CR LF made LF, TABs expanded.
[[nodiscard]] std::string prepare_text(std::string bytes, std::uint32_t tab_width, const ExpandTabs& expand);

// The highlight jobs of the listed files' wanted sides whose text could be read, in list order.
[[nodiscard]] std::vector<HighlightJob> read_whole_texts(
    const Repo& repo, std::span<const WholeFile> files, std::span<const std::size_t> indexes,
    const ExpandTabs& expand = expand_tabs_by_code_points);

// Sets the highlight cell of every listed file that was unset. A worker failure fails the call and
// sets no cell.
[[nodiscard]] Status load_texts_and_highlight(const Repo& repo, std::span<const WholeFile> files,
                                              std::span<const std::size_t> indexes,
                                              const ExpandTabs& expand = expand_tabs_by_code_points,
                                              const HighlightOptions& options = {});

}  // namespace tavrine::app
