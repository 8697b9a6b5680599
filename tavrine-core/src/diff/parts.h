// A diff of many files read as several diffs of disjoint parts of the tree that git prints side by side:
// git makes a diff's patches on one thread, so a large diff is ready sooner when each of a few git
// processes makes the patches of some of its files. The parts are contiguous stretches of the diff's
// own file order and are read back in that order, so that what the caller gets is what the whole diff
// would have given, file by file.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diff/command.h"
#include "diff/model.h"
#include "diff/stream.h"
#include "error.h"
#include "forward.h"

namespace tavrine::diff {

// One entry of a diff's listing ("--name-status -z"): its status letter and its path.
struct ListedPath {
    char status = 0;
    std::string path;
};

// The entries of `git diff --name-status -z` output; none when it is not such a listing.
[[nodiscard]] std::vector<ListedPath> parse_listing(std::string_view output);

// How `listed` (a diff's files in its order) is cut into at most `parts` contiguous stretches of about
// `min_files` files or more: where each begins, and for every stretch but the last the paths (folders or
// files, each matched literally with everything below it) that match its files and no other listed file; the
// last stretch is everything those leave out. Empty when the diff is not cut: too few files, an order that is
// not the paths' byte order (a configured order file), an unmerged path, or both added and deleted files,
// which git might pair into renames only when it sees them in one diff.
struct PartsPlan {
    std::vector<std::vector<std::string>> paths;  // of every stretch but the last
    std::vector<size_t> begins;                   // where each stretch but the first begins in the listing
};
[[nodiscard]] PartsPlan plan_parts(std::span<const ListedPath> listed, size_t parts, size_t min_files);
// `listed` cut in two right after its entry `last` (a file much larger than the rest, say): the paths of
// the first stretch, under the same rules. Empty when nothing follows that entry or the diff is not cut.
[[nodiscard]] PartsPlan plan_after(std::span<const ListedPath> listed, size_t last);

// One name of the work tree or of a commit's tree, as a stretch's path: a folder weighs as many as it has
// entries in the work tree, a file or a folder the commit lacks (new, or not tracked at all) one.
struct TreeHead {
    std::string path;
    bool folder = false;
    size_t weight = 1;
};
// A diff from a commit to the work tree cut before git prints anything: `heads` (the names at one depth,
// none below another) in the diff's path order, cut into at most `parts` contiguous stretches of about
// equal weight. For every stretch: its paths, and where it begins in that order (a folder's path with a
// "/"). Empty when the names do not cut.
struct HeadsPlan {
    std::vector<std::vector<std::string>> paths;
    std::vector<std::string> begins;
};
[[nodiscard]] HeadsPlan plan_heads(std::vector<TreeHead> heads, size_t parts);
// The names at the top of the work tree and of the commit `base`'s tree, folders replaced level by level
// by what they hold while there are fewer than two names for each of `parts` (at most three levels down,
// and no more than 256 names): every path that the diff from `base` to the work tree can show is one of
// them or below one. Nothing when git could not list a tree.
[[nodiscard]] std::optional<std::vector<TreeHead>> worktree_heads(const Repo& repo, const std::string& base,
                                                                  size_t parts);

// stream_diff_with_retry of `whole` (which must not be limited to paths), made quicker for a large diff:
// once git's diff has given `min_files` files its listing is asked for beside it, and once that is there the
// files that diff has not reached yet are cut into at most `parts` stretches of at least `min_files` files
// (plan_parts) whose diffs run at once; the whole diff is stopped where the first of them begins, and
// the stretches are read back in their order. The caller gets the files, in the same order, that the
// whole diff would have given. When a stretch fails, `whole` runs again as stream_diff_with_retry would,
// skipping the files already delivered. `stretches`, when given, gets how many stretches gave files.
// A diff to the work tree goes on beside its stretches, and the share of a stretch it overtakes comes
// from it instead; while a stretch has nothing yet to give, `partial`'s `ahead` sees what the later
// ones read. One from a commit to the work tree, in a repository whose index holds `parts` times
// `min_files` files or more, is cut before git prints anything (worktree_heads, plan_heads), checked
// beside its stretches, and given by the whole diff alone when the check finds that the cut could differ;
// its whole diff runs beside the stretches only once one of them is slow (`slow`).
// The stretches are started only while the whole diff, at the pace it has kept, has well more ahead of it
// than the listing took (each stretch's git does the listing's work again before its first patch), unless
// `by_pace` is false.
// A file whose hunk still has `large_lines` lines ahead of the whole diff's reader makes git print it long
// after the files that follow could be ready: the listing is then asked for at once, and the files after
// that one are read by one more diff while the whole diff prints it (plan_after); the whole diff stops
// once that file has ended.
inline constexpr size_t LARGE_FILE_LINES = size_t(1) << 18;
// When a stretch of a diff cut before git prints anything is slow: still at it `slack` more than twice as
// long after the stretches began as half of them took to end, or `latest` after they began.
struct SlowStretch {
    std::chrono::milliseconds slack{20};
    std::chrono::milliseconds latest{1000};
};
[[nodiscard]] Status stream_diff_split(const Repo& repo, const Command& whole, size_t parts, size_t min_files,
                                       SeenPaths& seen, size_t& counter,
                                       const std::function<void(FileDiff)>& on_file,
                                       const PartialFiles* partial = nullptr, size_t* stretches = nullptr,
                                       bool by_pace = true, size_t large_lines = LARGE_FILE_LINES,
                                       const SlowStretch& slow = {});

}  // namespace tavrine::diff
