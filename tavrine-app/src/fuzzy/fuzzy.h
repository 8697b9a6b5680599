// Folder fuzzy/: the fuzzy matcher shared by the pickers, the palette and the file-history finder.
// It may include the core, services/, ui/.
//
// The fuzzy matcher shared by the branch picker, the command palette and the file-history finder, set up
// for paths: a query's words are matched as subsequences of each name, scored higher where they land on
// word starts and run together, and the highlighted characters come back as byte ranges of the name.
//
// The folder: the query (pattern), the folded names (haystacks), the scorer and the threaded walk over a
// list (matcher, filter), and what they share inside: folding, scores and codes, finding characters,
// the rows carried between keystrokes and the helping threads. Its users include this header alone. It
// sits below model/ and above services/ and ui/: it may include the core and those two, and includes
// only the core's text/ today.
#pragma once

#include <optional>
#include <string_view>

#include "fuzzy/filter.h"
#include "fuzzy/haystacks.h"
#include "fuzzy/matcher.h"
#include "fuzzy/pattern.h"

namespace tavrine::app::fuzzy {

// A single name matched without a snapshot (one-off checks and tests).
[[nodiscard]] std::optional<WordMatch> match_text(std::string_view query, std::string_view name);

}  // namespace tavrine::app::fuzzy
