// The tab's operations that write the index, and the reloads that follow each of them. The index stamp
// the operation left is kept, so that the watcher's later report of that very write changes nothing.
#include "diff_view/diff_view.h"
#include "repo_view/repo_view.h"

namespace tavrine::app {

void RepoView::run_index_operation(std::function<Status(const Repo&)> operation,
                                   std::function<void(Status)> done) {
    diff_view->staging_busy = true;
    using Outcome = std::pair<Status, std::optional<IndexStamp>>;
    staging_task = ui::spawn(
        this,
        [repo = repo, operation = std::move(operation)] {
            Status outcome = operation(repo);
            // Taken at once, before another program can write the index again.
            std::optional<IndexStamp> stamp = index_stamp(repo.git_dir);
            return Outcome{std::move(outcome), stamp};
        },
        [this, done = std::move(done)](Outcome outcome) {
            diff_view->staging_busy = false;
            // A failed operation may still have written the index.
            staging_finished(outcome.second);
            if (done) done(std::move(outcome.first));
        });
}

void RepoView::staging_finished(std::optional<IndexStamp> stamp) {
    own_index_stamp = stamp;
    ++full_change_count;
    generation = next_generation();
    refresh_status({});
    if (shows_uncommitted(scope_target())) load_scope(InPlace::Yes);
}

}  // namespace tavrine::app
