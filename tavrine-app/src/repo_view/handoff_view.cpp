/*
 * Asks check_handoff for the handoff status on a spawned task, stores the answer on the view and
 * keeps the recheck timer running while something is waiting.
 */
#include "operations/handoff.h"

#include <QGuiApplication>

#include <algorithm>

#include "repo_view/repo_view.h"
#include "review/feedback.h"
#include "review/review.h"
#include "review/spool.h"
#include "services/i18n.h"
#include "ui/format.h"

namespace tavrine::app {

void RepoView::refresh_handoff() {
    std::optional<std::optional<std::string>> head;
    // An empty outer value means the metadata is not loaded yet.
    if (meta.meta_loaded) head = meta.current_branch;
    handoff_checking_ = true;
    handoff_task = ui::spawn(
        this, [repo = repo, target = scope_target(), head] { return check_handoff(repo, target, head); },
        [this](HandoffStatus found) { apply_handoff(std::move(found)); });
}

void RepoView::apply_handoff(HandoffStatus found) {
    ++handoff_checks_applied_;
    handoff_checking_ = false;
    if (found.waiting.empty()) {
        handoff_recheck.stop();
    } else {
        handoff_recheck.start(handoff_recheck_delay);
    }
    // The whole status is replaced next, so the view's own `sending` flag is carried over first.
    found.sending = handoff.sending;
    handoff = std::move(found);
    request_redraw();
}

void RepoView::go_back_to_review() {
    if (is_branch(scope, last_changes)) return;
    scope = scope::Branch{last_changes};
    load_scope(InPlace::No);
    request_redraw();
}

}  // namespace tavrine::app
