// Commit selection in the history list: one commit, or a range from the anchor to the moving end, and
// the per-commit counts of open review comments the rows show.
#include <algorithm>

#include "git/repo_state.h"
#include "repo_view/repo_view.h"
#include "review/review.h"
#include "services/i18n.h"

namespace tavrine::app {

namespace {
// Scans the list from its start and gives the row of the first commit with this full id, or none
// when the list doesn't hold it.
std::optional<size_t> position(const std::vector<CommitSummary>& commits, const std::string& id) {
    auto it = std::find_if(commits.begin(), commits.end(), [&](auto& c) { return c.id == id; });
    if (it == commits.end()) return std::nullopt;
    return static_cast<size_t>(it - commits.begin());
}
}  // namespace

// Turns the two end ids into rows, lets graph::range pick the rows that belong between them, and
// returns the ids of those rows. The result is none when an end isn't in the loaded list or
// graph::range finds no range; select_commit then leaves the shown scope alone.
std::optional<Ids> commit_range_members(const std::vector<CommitSummary>& commits, const std::string& newest,
                                        const std::string& oldest) {
    auto i = position(commits, newest);
    auto j = position(commits, oldest);
    if (!i || !j) return std::nullopt;
    auto members = graph::range(commits, *i, *j);
    if (!members) return std::nullopt;
    Ids ids;
    for (size_t k : *members) ids.insert(commits[k].id);
    return ids;
}

void RepoView::select_commit(size_t index, bool extend) {
    // The local handle has to outlive `picked`, which is a reference into this list.
    auto commits = meta.commits;
    if (index >= commits->size()) return;
    const std::string& picked = (*commits)[index].id;
    std::string newest = picked, oldest = picked;
    // The anchor is stored as an id, so its row is looked up afresh in the present list; an anchor
    // no longer listed counts as no anchor.
    std::optional<size_t> anchor = selected_commit ? position(*commits, *selected_commit) : std::nullopt;
    // Lower rows are newer. With the anchor on row 5, extending to row 2 gives newest 2 and oldest
    // 5; extending next to row 8 gives 5 and 8, because the anchor stays put. Any other pick is a
    // single commit and becomes the new anchor.
    if (extend && anchor && *anchor != index) {
        newest = (*commits)[std::min(*anchor, index)].id;
        oldest = (*commits)[std::max(*anchor, index)].id;
    } else {
        selected_commit = picked;
    }
    auto members = commit_range_members(*commits, newest, oldest);
    if (!members) {
        flash_message(t("flash-not-ancestor", {{"newest", short_id(newest)}, {"oldest", short_id(oldest)}}));
        return;
    }
    // Set only once the range is accepted, so a refused extension keeps the previous moving end
    // and members.
    range_end = picked;
    selected_range = std::make_shared<const Ids>(std::move(*members));
    Scope wanted = scope::Commits{newest, oldest};
    // Picking the range already shown ends here and loads nothing again.
    if (wanted == scope) return;
    scope = std::move(wanted);
    load_scope(InPlace::No);
    request_redraw();
}

// Steps from the moving end, not from the anchor, so that repeated extending steps grow or shrink
// the range. With no known moving end the first step picks row 0, whatever its direction.
void RepoView::move_commit_selection(int64_t step, bool extend) {
    const auto& commits = *meta.commits;
    if (commits.empty()) return;
    std::optional<size_t> current = range_end ? position(commits, *range_end) : std::nullopt;
    size_t next = 0;
    if (current) {
        // Clamped while still signed: row 3 with step -10 gives 0, where a negative number cast to
        // size_t would become huge and land on the last row. With 6 rows, row 3 and step 10 gives
        // 5.
        int64_t moved = std::max<int64_t>(static_cast<int64_t>(*current) + step, 0);
        next = std::min(static_cast<size_t>(moved), commits.size() - 1);
        // At the edge of the list nothing changes, unless another kind of scope is shown: then the
        // same commit is selected again to bring it up.
        if (std::holds_alternative<scope::Commits>(scope) && next == *current) return;
    }
    select_commit(next, extend);
    history_list.reveal_row = next;
    request_redraw();
}

std::map<std::string, uint64_t> open_commit_comment_counts(const std::vector<review::Comment>& comments) {
    std::map<std::string, uint64_t> counts;
    for (const auto& comment : comments) {
        if (comment.status != review::CommentStatus::Open || !comment.target) continue;
        const std::string& target = *comment.target;
        if (target.size() < 7 || !target.starts_with("commit:")) continue;
        // The prefix "commit:" has 7 characters, so "commit:ab12cd3" counts under "ab12cd3".
        ++counts[target.substr(7)];
    }
    return counts;
}

// Rekeys counts from abbreviated ids to the full ids of the list. Keys under 7 characters, and
// those that match no listed commit, stay as they are.
std::map<std::string, uint64_t> widen_counts(const std::map<std::string, uint64_t>& counts,
                                             const std::vector<CommitSummary>& commits) {
    std::map<std::string, uint64_t> out;
    for (const auto& [key, count] : counts) {
        std::string id = key;
        if (key.size() > 6) {
            auto it =
                std::find_if(commits.begin(), commits.end(), [&](auto& c) { return c.id.starts_with(key); });
            if (it != commits.end()) id = it->id;
        }
        // Added, not assigned, since two keys can widen to one commit: 2 under its short id and 1
        // under its full id make 3.
        out[id] += count;
    }
    return out;
}

void RepoView::reload_review() {
    // Numbers the reloads in starting order; the number is both the task's key and what
    // apply_comment_counts compares.
    uint64_t sequence = ++review_sequence_;
    Repo copy = repo;
    review_tasks_.emplace(sequence, ui::spawn(
                                        this,
                                        [copy] {
                                            auto branch = state::current_branch(copy);
                                            auto store = Store::for_branch(copy, branch.value_or("detached"));
                                            auto comments = store.load();
                                            if (!comments) return std::map<std::string, uint64_t>{};
                                            return open_commit_comment_counts(*comments);
                                        },
                                        [this, sequence](std::map<std::string, uint64_t> counts) {
                                            apply_comment_counts(sequence, std::move(counts));
                                        }));
}

void RepoView::apply_comment_counts(uint64_t sequence, std::map<std::string, uint64_t> counts) {
    // Dropped before the order check, so that an outdated reload leaves no entry behind either.
    review_tasks_.erase(sequence);
    // Reloads may finish out of order; an older one must not undo what a newer one showed.
    if (sequence < review_applied_sequence_) return;
    review_applied_sequence_ = sequence;
    // Widened against the list held now, which may have changed since the reload began.
    auto widened = widen_counts(counts, *meta.commits);
    // Equal counts keep the shared map in place and save a redraw.
    if (widened == *comment_counts) return;
    comment_counts = std::make_shared<const std::map<std::string, uint64_t>>(std::move(widened));
    request_redraw();
}

}  // namespace tavrine::app
