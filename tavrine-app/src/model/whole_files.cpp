/*
 * Turns files shown as hunks into whole-file models. load_whole_files sorts the wanted files by
 * group, runs one diff per group with WHOLE_CONTEXT and matches each parsed file to its listed
 * entry. whole_file_model then builds the new model and finds the old hunks in it, giving nothing
 * when they do not fit. The new handles replace the old ones only after the group's diff has
 * succeeded.
 */
#include "model/whole_files.h"

#include <fmt/format.h>

#include <cstdio>
#include <map>

#include "model/content_key.h"
#include "model/diff_command.h"
#include "model/file_model.h"
#include "model/group_diff.h"

namespace tavrine::app::model {
namespace {

// Large enough that every line of a file lands in one hunk.
constexpr uint32_t WHOLE_CONTEXT = 16777216;

// Compares kind and both numbers, not text. Neither cursor may stand at the end of its lines.
bool same_line(const LineCursor& a, const LineCursor& b, const FileModel& fa, const FileModel& fb) {
    return fa.lines[a.index()].kind == fb.lines[b.index()].kind && a.numbers() == b.numbers();
}

}  // namespace

// A rename without edits has no hunks and so is not eligible, nor is a file that is already whole.
bool whole_eligible(const FileModel& file) {
    bool status = file.status == FileStatus::Modified || file.status == FileStatus::Renamed ||
                  file.status == FileStatus::Copied;
    return !file.whole && status && !file.untracked && !file.binary && !file.too_large && !file.lfs &&
           std::holds_alternative<PlainFile>(file.special()) && !file.hunks.empty();
}

std::optional<FileModel> whole_file_model(const FileModel& hunks, const FileDiff& whole_diff) {
    FileModel m = build_file_model(whole_diff, whole_content_key(hunks.content_key), 0, hunks.tab_width);
    // The new model takes the old one's place in the list, so it keeps the same key and group.
    m.key = hunks.key;
    m.group = hunks.group;
    std::vector<ModelHunk> carried;
    carried.reserve(hunks.hunks.size());
    // The first line of the whole model that no hunk has claimed yet; each search starts here, so
    // hunks must come in file order.
    size_t b = 0;
    for (const ModelHunk& hunk : hunks.hunks) {
        if (hunk.end_line > hunks.lines.size() || hunk.end_line <= hunk.first_line) return std::nullopt;
        const LineCursor first = hunks.cursor(hunk.first_line);
        LineCursor whole = m.cursor(b);
        while (!whole.done() && !same_line(whole, first, m, hunks)) {
            // Only unchanged lines may stand between two hunks.
            if (m.lines[whole.index()].kind != LineKind::Context) return std::nullopt;
            whole.next();
        }
        const size_t found = whole.index();
        if (found >= m.lines.size()) return std::nullopt;
        size_t count = hunk.end_line - hunk.first_line;
        if (found + count > m.lines.size()) return std::nullopt;
        // Both cursors advance together; the count check above keeps `whole` inside its lines.
        for (LineCursor part = first; part.index() < hunk.end_line; part.next(), whole.next()) {
            if (!same_line(whole, part, m, hunks)) return std::nullopt;
        }
        ModelHunk placed = hunk;
        placed.first_line = found;
        placed.end_line = found + count;
        carried.push_back(std::move(placed));
        b = found + count;
    }
    // A change left after the last hunk also means that the two diffs disagree.
    for (size_t k = b; k < m.lines.size(); ++k) {
        if (m.lines[k].kind != LineKind::Context) return std::nullopt;
    }
    m.hunks = std::move(carried);
    // The unchanged lines after the last hunk: 100 lines with the last hunk ending at 60 give 40.
    m.lines_below = static_cast<uint32_t>(m.lines.size() - b);
    m.whole = true;
    return m;
}

std::vector<size_t> load_whole_files(const Repo& repo, const Resolved& resolved,
                                     const std::vector<CommitSummary>* revisions, bool ignore_whitespace,
                                     std::vector<FileHandle>& files, const std::set<size_t>& indexes) {
    std::map<DiffSource, std::vector<size_t>> groups;
    for (size_t i : indexes) {
        if (i < files.size() && whole_eligible(*files[i])) groups[files[i]->group].push_back(i);
    }
    std::vector<size_t> replaced;
    for (const auto& [group, listed] : groups) {
        std::vector<std::string> paths;
        for (size_t i : listed) {
            paths.push_back(files[i]->path);
            // Limited to the new path alone, git would report a rename as an added file.
            if (files[i]->old_path()) paths.push_back(*files[i]->old_path());
        }
        Resolved g = group_resolved(resolved, group, revisions);
        // Replacements wait until the group's diff has succeeded: a failed group keeps all its hunk models.
        std::vector<std::pair<size_t, FileHandle>> made;
        // Each listed entry takes one parsed file at most, even when no model comes of it.
        std::vector<bool> taken(listed.size(), false);
        auto on_file = [&](FileDiff parsed) {
            std::string_view path = parsed.path();
            for (size_t k = 0; k < listed.size(); ++k) {
                if (taken[k] || files[listed[k]]->path != path) continue;
                taken[k] = true;
                if (auto model = whole_file_model(*files[listed[k]], parsed)) {
                    made.emplace_back(listed[k], std::make_shared<const FileModel>(std::move(*model)));
                }
                return;
            }
        };
        // The lambda gives TRY a Status to return, so a command that cannot be built is reported
        // like a failed run and the next group still gets its turn.
        Status ran = [&]() -> Status {
            auto args = TRY(diff_command(g, WHOLE_CONTEXT, ignore_whitespace, paths));
            return stream_with_retry(repo, args, on_file);
        }();
        if (!ran) {
            std::string line = "tavrine: loading whole files failed: " + ran.error().full() + "\n";
            std::fputs(line.c_str(), stderr);
            continue;
        }
        // Follows the order in which the diff delivered the files, so `replaced` need not be
        // ascending.
        for (auto& [i, model] : made) {
            files[i] = std::move(model);
            replaced.push_back(i);
        }
    }
    return replaced;
}

}  // namespace tavrine::app::model
