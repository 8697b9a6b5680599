#include "operations/sync_jobs.h"

#include <QPointer>

#include <fmt/format.h>

#include "git/mutation_gate.h"
#include "git/repo_state.h"
#include "git/worktree.h"
#include "services/i18n.h"
#include "text/text.h"
#include "ui/task.h"

namespace tavrine::app {

namespace {

// A stash that failed because there was nothing to stash: the changes in the way went meanwhile, or are
// of a kind git does not stash. Told by the work tree itself, not by the wording of the failure.
}  // namespace

// -- the repository view's side

namespace {

// What one run keeps between its progress texts; shared with the frame timer that shows them.
}  // namespace

}  // namespace tavrine::app
