// Forward declarations of the core's types that headers of other modules name, so that those headers
// stay light.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "error.h"

namespace tavrine {

class Repo;
// A git command line after "git".
using Args = std::vector<std::string>;
struct CommitSummary;
struct HeadState;
struct Target;
struct Resolved;
struct FileHistory;

// The diff model (model.h) and its reader (streamed.h).
namespace diff {
enum class Textconv : uint8_t;
}
class LineReader;
struct FileDiff;
struct Hunk;
struct DiffLine;

// Line and path staging (stage.h).
namespace stage {
struct PickedLine;
enum class Direction : bool;
// Which changes of a file a diff shows: the work tree against the index, or the index against HEAD.
enum class Changes : bool { Unstaged, Staged };
enum class Untracked : bool { No, Yes };
enum class Unstage : bool { No, Yes };
}  // namespace stage

// Discard with backups, undo discard and conflict resolution (discard.h).
namespace discard {
struct Undo;
struct Leftover;
enum class Store : bool;
// Which side of a conflict to keep: ours (stage 2) or theirs (stage 3).
enum class Side : bool { Ours, Theirs };
}  // namespace discard

}  // namespace tavrine
