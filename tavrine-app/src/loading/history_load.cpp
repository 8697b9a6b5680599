/*
 * Builds one diff model from a file's uncommitted changes and the commits that touched it. The
 * history is read on its own thread while this one builds the uncommitted part; then a few workers
 * build the revisions' files. These are appended behind the uncommitted ones in history order, and
 * only then are files switched to their whole text, counted and fingerprinted, because those steps
 * work on the finished list.
 */
#include "loading/history_load.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "diff/file_history.h"
#include "git/paths.h"
#include "git/repo_state.h"
#include "model/content_key.h"
#include "model/diff_command.h"
#include "model/file_model.h"
#include "model/group_diff.h"
#include "model/whole_files.h"
#include "review/review.h"

namespace tavrine::app::model {

namespace {

// The revisions' files are built by at most this many threads, each given at least this many revisions.
constexpr size_t BUILD_WORKERS = 4;
constexpr size_t REVISIONS_A_WORKER = 16;

}  // namespace

Result<DiffModel> load_history_diff(const Repo& repo, const std::string& path,
                                    const std::optional<std::string>& rev,
                                    const std::optional<std::string>& branch, const LoadOptions& options) {
    auto start = std::chrono::steady_clock::now();
    // HEAD and the old name of a file staged as renamed, asked at once: both parts start from them.
    std::optional<Result<std::string>> head;
    std::optional<std::string> source;
    {
        // Joins at the end of this block, so `head` is set before it is read below.
        std::jthread asking_head([&] { head = state::rev_parse(repo, "HEAD"); });
        if (!rev) source = paths::staged_rename_source(repo, path);
    }
    Resolved resolved;
    // Without a HEAD commit the uncommitted part is compared with the empty tree, so the file
    // shows as wholly added.
    resolved.from = target::Endpoint::commit(*head ? **head : std::string(target::EMPTY_TREE));
    resolved.to = target::Endpoint::worktree();
    resolved.target = Target(Target::Worktree{});

    // The commits' history runs beside the uncommitted part. Without a revision to start from it
    // starts at HEAD, under the staged rename's old name; a repository without commits has none.
    HistoryOptions history_options;
    history_options.rev = rev;
    history_options.limit = HISTORY_LIMIT;
    history_options.context = options.context;
    history_options.ignore_whitespace = options.ignore_whitespace;
    // Begins as an empty success, which stands when no history is read. It must be declared before
    // the thread that writes it: an early return from a TRY below then joins that thread before
    // `history` and the options are destroyed.
    Result<FileHistory> history = FileHistory{};
    std::jthread reading_history;
    if (rev || *head)
        reading_history = std::jthread([&, followed = !rev && source ? *source : path] {
            history = file_history::followed_history(repo, followed, history_options);
        });

    std::vector<FileHandle> files;
    if (!rev) {
        std::vector<std::string> paths = {path};
        // With the new path alone git wouldn't see the old one disappear, and would report an
        // added file instead of a rename.
        if (source) paths.push_back(*source);
        auto args = TRY(diff_command(resolved, options.context, options.ignore_whitespace, paths));
        std::vector<size_t> sizes;
        auto add_history_file = [&](FileDiff file) {
            uint64_t key = history_content_key(resolved.from, resolved.to, file, options.tab_width);
            auto model = std::make_shared<FileModel>(file_model_from_diff(
                repo, DiffSource{DiffSource::Tag::Working}, file, key, options.tab_width, options.context));
            // Notes the position the file is about to take in `files`; sizes for these are filled
            // in together once the list is complete.
            if (model->binary || model->too_large) sizes.push_back(files.size());
            files.push_back(std::move(model));
        };
        {
            UntrackedListing untracked(repo, literal_pathspecs(paths));
            TRY(stream_with_retry(repo, args, add_history_file));
            for (FileDiff& file : untracked.files()) add_history_file(std::move(file));
        }
        fill_blob_sizes(repo, resolved, files, sizes);
    }
    if (reading_history.joinable()) reading_history.join();
    if (!history) return fail(std::move(history).error());

    // Each revision's files are built on their own, a few workers taking turns through the list.
    const size_t count = history->revisions.size();
    // One slot per revision: a worker writes only to the slots whose index it drew from `next`, so
    // no lock is needed and the history's order survives.
    std::vector<std::vector<FileHandle>> built(count);
    std::atomic<size_t> next = 0;
    auto build = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count;) {
            const FileRevision& revision = history->revisions[i];
            Resolved sides = revision.resolved();
            for (size_t j = 0; j < revision.files.size(); ++j) {
                const FileDiff& file = revision.files[j];
                uint64_t key = history_content_key(sides.from, sides.to, file, options.tab_width);
                FileModel model = build_file_model(file, key, options.context, options.tab_width);
                // The same path can occur in many revisions, so the key also carries the
                // revision's id and the file's position in it. NUL can't occur in a path, so the
                // parts can't run together.
                model.key = fmt::format("{}{}{}{}{}{}", '\0', revision.id, '\0', j, '\0', model.path);
                // The group is the revision's position, so `revisions` below must keep the order
                // of history->revisions.
                model.group = DiffSource::commit(static_cast<uint32_t>(i));
                fill_submodule_subjects(repo, model);
                built[i].push_back(std::make_shared<const FileModel>(std::move(model)));
            }
        }
    };
    {
        // This thread counts as one worker, so helpers start at 1: 10 revisions give 0 and no
        // helper, 40 give 2 and one helper, 200 give 12, capped to 4, and three helpers.
        const size_t workers = std::min<size_t>(BUILD_WORKERS, count / REVISIONS_A_WORKER);
        std::vector<std::jthread> helpers;
        for (size_t w = 1; w < workers; ++w) helpers.emplace_back(build);
        build();
    }
    auto revisions = std::make_shared<std::vector<CommitSummary>>();
    revisions->reserve(count);
    for (size_t i = 0; i < count; ++i) {
        for (FileHandle& file : built[i]) files.push_back(std::move(file));
        // Copies just the summary part of the revision, without its files.
        revisions->push_back(static_cast<const CommitSummary&>(history->revisions[i]));
    }

    // Positions are taken once the list is final, since load_whole_files and the highlighting
    // address files by index.
    std::set<size_t> whole;
    for (size_t i = 0; i < files.size(); ++i) {
        if (options.whole_file_keys.contains(files[i]->key)) whole.insert(i);
    }
    std::vector<size_t> replaced;
    if (!whole.empty())
        replaced = load_whole_files(repo, resolved, revisions.get(), options.ignore_whitespace, files, whole);

    auto shared = std::make_shared<DiffShared>();
    // Counted after whole files were put in, so their extra lines are included.
    for (const FileHandle& file : files) shared->total_lines += file->lines.size();
    shared->files = std::move(files);
    shared->repo = std::make_shared<const Repo>(repo);
    shared->to_worktree = true;
    shared->revisions = std::move(revisions);
    shared->grouped = true;
    if (!replaced.empty()) highlight_whole_files(repo, resolved, *shared, replaced, options.highlight);

    DiffModel model;
    model.review_branch = Store::for_branch(repo, branch.value_or("detached")).branch;
    // Has to come before `shared` is moved into the model.
    model.fingerprint = fingerprint(shared->files);
    model.shared = std::move(shared);
    model.resolved = std::move(resolved);
    auto elapsed = std::chrono::steady_clock::now() - start;
    model.load_time =
        std::max(std::chrono::nanoseconds(0), std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed));
    return model;
}

}  // namespace tavrine::app::model
