#include "operations/commit_jobs.h"

#include "diff_view/diff_view.h"
#include "git/mutation_gate.h"
#include "operations/commit_drafts.h"
#include "operations/staging_jobs.h"
#include "services/global.h"
#include "services/i18n.h"
#include "services/state.h"
#include "sidebar/commit_box.h"
#include "staging/stage.h"
#include "ui/keymap.h"
#include "ui/text_input.h"

namespace tavrine::app {

std::string commit_failure_title(const CommitFailure& failure) {
    return t(failure.hooks ? "commit-failed-hook" : "commit-failed");
}

std::optional<std::string> commit_failure_text(const std::optional<CommitFailure>& failure) {
    if (!failure) return std::nullopt;
    return commit_failure_title(*failure) + "\n\n" + failure->message;
}

// -- the repository view's side: the box

// -- committing

// -- undoing the last commit

}  // namespace tavrine::app
