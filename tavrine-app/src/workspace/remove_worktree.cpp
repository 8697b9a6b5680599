/*
 * Builds the warning for removing a worktree, asks the user, then runs the removal through a
 * spawned task and closes the matching tab on success. The prompt text and the force flag are
 * derived together from one reading of the tab's state, so what the user agreed to is what runs.
 * Everything after the prompt works on copies and guarded pointers, since the tab or the workspace
 * may be gone by then.
 */
#include "workspace/remove_worktree.h"

#include <QPointer>

#include "git/remote.h"
#include "git/worktree.h"
#include "repo_view/repo_view.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "text/text.h"
#include "ui/task.h"
#include "workspace/workspace.h"

namespace tavrine::app {

// Uncommitted files outrank the branch: with 3 of them the dirty text is used and force is set,
// even when a branch is checked out. The lossy path is for display; the removal itself uses the
// repository's own work tree path.
WorktreeRemoval worktree_removal(const std::string& work_tree, uint64_t uncommitted_count,
                                 const std::optional<std::string>& branch) {
    const std::string path = text::lossy_utf8(work_tree);
    WorktreeRemoval removal;
    removal.force = uncommitted_count > 0;
    QString detail, confirm;
    if (uncommitted_count > 0) {
        detail = tq("worktree-remove-detail-dirty",
                    {{"count", static_cast<int64_t>(uncommitted_count)}, {"path", path}});
        confirm = tq("worktree-remove-lose-changes");
    } else if (!branch) {
        detail = tq("worktree-remove-detail", {{"path", path}});
        confirm = tq("worktree-remove");
    } else {
        detail = tq("worktree-remove-detail-branch", {{"branch", *branch}, {"path", path}});
        confirm = tq("worktree-remove");
    }
    removal.prompt =
        PromptRequest{"worktree-remove-prompt", tq("app-name"),      tq("worktree-remove-title"), detail,
                      {confirm, tq("cancel")},  PromptLevel::Warning};
    return removal;
}

Status remove_worktree_job(const Repo& repo, bool force) {
    return worktree::remove_worktree(repo, repo.workdir, force ? Force::Yes : Force::No);
}

void confirm_remove_worktree(Workspace& workspace, RepoView& view) {
    // The counts of the moment of the click: what changes in the folder later moves neither the
    // prompt nor the force flag.
    WorktreeRemoval removal =
        worktree_removal(view.repo.workdir, view.meta.changed_count, view.meta.current_branch);
    QPointer<Workspace> self(&workspace);
    QPointer<RepoView> tab(&view);
    Repo repo = view.repo;
    const bool force = removal.force;
    // An empty answer also compares unequal to 0, so dismissing the prompt counts as cancelling.
    auto answer = [self, tab, repo, force](std::optional<int> chosen) {
        if (!self || chosen != 0) return;
        // The task belongs to the workspace, not to the tab: closing the tab meanwhile must not stop
        // the removal, and the result still has to reach the window.
        auto task = std::make_shared<ui::Task>();
        *task = ui::spawn(
            self.data(), [repo, force] { return remove_worktree_job(repo, force); },
            [self, tab, task](Status outcome) mutable {
                if (!self) return;
                if (!outcome) {
                    self->toasts.show(t("toast-worktree-remove-failed"),
                                      remote::redact_urls(outcome.error().full()));
                    self->update();
                } else {
                    // The tab is looked up by pointer because its index may have changed while git
                    // ran. A tab closed meanwhile leaves a null pointer, which matches nothing.
                    for (size_t i = 0; i < self->tabs.size(); ++i) {
                        if (self->tabs[i] == tab.data() && tab) {
                            self->close_tab(i);
                            break;
                        }
                    }
                }
                task.reset();
            });
    };
    workspace.prompt(std::move(removal.prompt), std::move(answer));
    workspace.update();
}

}  // namespace tavrine::app
