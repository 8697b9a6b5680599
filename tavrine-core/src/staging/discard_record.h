// The durable record of a discard of whole files while it changes the work tree: a ref on a commit of the
// saved files and a small file in the git folder naming each path with what was saved and what the
// discard leaves there. Both exist from before the first file changes until the discard returns, so a
// process killed part-way leaves enough behind to undo it (discard::leftover_discards) or restore by hand.
#pragma once

#include <span>
#include <string>

#include "error.h"
#include "forward.h"
#include "staging/discard.h"

namespace tavrine::discard {

struct RecordName {
    std::string name;  // "<seconds>-<pid>-<n>", the record file's name
    std::string ref;   // refs/tavrine/discard/<name>
};

[[nodiscard]] RecordName new_record_name();

// Writes the record, each backup's `after` being what the discard will leave at its path.
[[nodiscard]] Status write_record(const Repo& repo, const RecordName& name, std::span<const Backup> backups);

// Removes the record file and the ref. A failure is not reported: a record left behind is only offered
// for undo again, and undo never writes over a path that changed since.
void remove_record(const Repo& repo, const RecordName& name);

}  // namespace tavrine::discard
