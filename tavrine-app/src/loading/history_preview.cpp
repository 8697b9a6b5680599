#include "loading/history_preview.h"

#include <chrono>
#include <future>
#include <utility>
#include <vector>

#include "git/graph.h"
#include "git/history.h"

namespace tavrine::app {

namespace {

// How long the rest of a load waits for the first screen before starting beside it.
constexpr auto HEAD_START = std::chrono::milliseconds(50);

}  // namespace

HistoryPreview history_preview(const Repo& repo, const std::optional<std::string>& branch) {
    // The walk starts at HEAD itself, so its first record is HEAD's commit: no query of HEAD goes
    // before it. Without a commit git fails, and there is nothing to show.
    const std::vector<std::string> revs = {"--end-of-options", branch ? *branch : "HEAD"};
    std::vector<CommitSummary> commits;
    if (auto listed = history::history(repo, revs, FIRST_SCREEN_COMMITS)) commits = std::move(*listed);
    std::optional<std::string> head;
    if (!branch && !commits.empty()) head = commits.front().id;
    commits = graph::sort(std::move(commits), head);
    graph::Layout layout = graph::layout(commits, head);
    return {std::make_shared<const std::vector<CommitSummary>>(std::move(commits)),
            std::make_shared<const graph::Layout>(std::move(layout))};
}

std::jthread start_history_preview(const Repo& repo, std::optional<std::string> branch,
                                   const FirstScreen& first_screen) {
    std::promise<void> handed_over;
    std::future<void> done = handed_over.get_future();
    std::jthread reader(
        [&repo, &first_screen, branch = std::move(branch), handed_over = std::move(handed_over)]() mutable {
            HistoryPreview shown = history_preview(repo, branch);
            if (!shown.commits->empty()) first_screen(std::move(shown));
            handed_over.set_value();
        });
    done.wait_for(HEAD_START);
    return reader;
}

}  // namespace tavrine::app
