// Forward declarations of the core's types, so that headers (git.h above all) stay light.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "error.h"

namespace tavrine {

class Repo;
struct CommitSummary;
struct WorktreeStatus;
struct HeadState;
struct OperationState;
struct CommitDetails;
struct CommitFile;
struct Signature;
class ObjectStream;

// Review targets (target.h).
struct Target;
struct Resolved;
struct BranchInfo;
struct TagInfo;
struct TagAnnotation;
struct Refs;
struct FileHistory;
struct FileRevision;
struct HistoryOptions;
namespace diff {
enum class Textconv : uint8_t;
}
class LineReader;
struct FileDiff;
struct Hunk;
struct DiffLine;

// Stashes and worktrees (worktree.h).
struct Stash;
enum class Track : bool { No, Yes };
enum class Force : bool { No, Yes };

// Line and path staging (stage.h), commit and undo commit (commit.h).
namespace stage {
struct PickedLine;
enum class Direction : bool;
// Which changes of a file a diff shows: the work tree against the index, or the index against HEAD.
enum class Changes : bool { Unstaged, Staged };
enum class Untracked : bool { No, Yes };
enum class Unstage : bool { No, Yes };
}  // namespace stage
struct CommitFailure;
struct UndoneCommit;
// The new HEAD commit's id, or why there is none (an Error carrying a CommitFailure).
using CommitOutcome = Result<std::string>;
enum class Amend : bool { No, Yes };
enum class SkipHooks : bool { No, Yes };
enum class Pushed : bool { No, Yes };

// Discard with backups, undo discard and conflict resolution (discard.h).
namespace discard {
struct Blob;
struct Undo;
struct Leftover;
enum class Store : bool;
// Which side of a conflict to keep: ours (stage 2) or theirs (stage 3).
enum class Side : bool { Ours, Theirs };
}  // namespace discard

// Fetch, pull and push (remote.h).
struct SyncError;
struct SyncOptions;
struct NetworkOutput;
struct RemoteConfig;
enum class PullMode : uint8_t;
// A fetch, pull or push's value, or an Error carrying the SyncError that classifies it.
template <class T>
using SyncResult = Result<T>;
// Called on the operation's thread with "Waiting for another fetch to finish" or "<phase> <n>%".
using Progress = std::function<void(const std::string&)>;

}  // namespace tavrine
