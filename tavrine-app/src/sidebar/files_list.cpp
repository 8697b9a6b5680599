/*
 * Works out what the Files pane shows, as functions that keep no state. matching_files turns a
 * filter into headings and file rows, taking the lower-cased paths from files_index, and
 * row_of_file finds a file among those rows again. The look functions take an index into the
 * model's files, the number a file row carries, and turn that file into display text. The last
 * group decides on the commit box from a CommitBoxInput alone.
 */
#include "sidebar/files_list.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <QString>

#include <algorithm>

#include "cards/file_chips.h"
#include "services/i18n.h"
#include "sidebar/files_index.h"
#include "sidebar/sidebar_model.h"
#include "ui/format.h"

namespace tavrine::app {

// " Src  Main.CPP" gives "src" and "main.cpp". Words are lower-cased by ICU, like the non-ASCII
// paths they are compared with.
std::vector<std::string> filter_words(std::string_view filter) {
    std::vector<std::string> words;
    auto text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(filter.data(), static_cast<int32_t>(filter.size())));
    icu::UnicodeString word;
    auto flush = [&] {
        // Leading, trailing and repeated spaces end up here with no word gathered.
        if (word.isEmpty()) return;
        std::string out;
        word.toLower().toUTF8String(out);
        words.push_back(std::move(out));
        word.remove();
    };
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        if (u_isUWhiteSpace(c))
            flush();
        else
            word.append(c);
        // Moves by whole code points, so a character stored as a surrogate pair isn't split.
        i = text.moveIndex32(i, 1);
    }
    // The last word has no space after it to end it.
    flush();
    return words;
}

std::vector<FileListRow> matching_files(const model::DiffModel& model, std::string_view filter) {
    std::vector<FileListRow> rows;
    if (!model.shared) return rows;
    const auto& files = model.shared->files;
    const auto& index = files_index(model);
    auto words = filter_words(filter);
    bool headers = model.shared->grouped && !is_file_history(model);
    std::optional<model::DiffSource> last;
    for (size_t i = 0; i < files.size(); ++i) {
        std::string_view path = index.lowered(i);
        // With no words this is true for every file, so a blank filter keeps them all.
        bool kept = std::all_of(words.begin(), words.end(),
                                [&](const std::string& w) { return path.find(w) != std::string_view::npos; });
        if (!kept) continue;
        const auto& group = files[i]->group;
        if (headers) {
            // Commits share one tag, so their index tells them apart. last is the group of the
            // last kept file, and a group whose files are all filtered out gets no heading. Files
            // of one group must stand together in the model, or its heading would repeat.
            bool new_group = !last || last->tag != group.tag ||
                             (group.tag == model::DiffSource::Tag::Commit && last->index != group.index);
            if (new_group) rows.emplace_back(file_row::Header{group});
        }
        last = group;
        rows.emplace_back(file_row::File{i});
    }
    return rows;
}

std::optional<size_t> row_of_file(const std::vector<FileListRow>& rows, uint64_t index) {
    // Headers sort with the file after them: they carry no index, so compare them as the next file's.
    size_t lo = 0, hi = rows.size();
    // Take the rows heading, 0, 1, heading, 4 and look for file 4. Row 2 holds 1, too small, so lo
    // becomes 3; row 4 holds 4, so hi becomes 4; row 3 is a heading read as file 4, so hi becomes
    // 3. Stepping over that heading gives row 4.
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        size_t probe = mid;
        while (probe < rows.size() && std::holds_alternative<file_row::Header>(rows[probe])) ++probe;
        if (probe == rows.size() || std::get<file_row::File>(rows[probe]).index >= index)
            hi = mid;
        else
            lo = probe + 1;
    }
    while (lo < rows.size() && std::holds_alternative<file_row::Header>(rows[lo])) ++lo;
    // A file the filter dropped ends at the next larger one: looking for 2 in those rows lands on
    // 4, and the result is none.
    if (lo < rows.size() && std::get<file_row::File>(rows[lo]).index == index) return lo;
    return std::nullopt;
}

std::string heading_text(const model::DiffSource& group) { return group_label(group.tag); }

// A conflict wins over the kind of change, and untracked counts only for an added file. The
// letters are literals, so the returned view outlives both arguments.
std::string_view status_letter(const model::FileModel& file, const std::set<std::string>& conflicted) {
    if (conflicted.contains(file.path)) return "!";
    switch (file.status) {
    case FileStatus::Added: return file.untracked ? "U" : "A";
    case FileStatus::Deleted: return "D";
    case FileStatus::Renamed: return "R";
    case FileStatus::Copied: return "C";
    default: return "M";
    }
}

// "src/ui/hits.h" gives "hits.h" and "src/ui".
NameAndFolder split_path(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {std::string(path), {}};
    return {std::string(path.substr(slash + 1)), std::string(path.substr(0, slash))};
}

std::optional<std::string> row_chip(const model::FileModel& file) {
    for (auto& chip : diff_view::file_chips(file)) {
        const auto& label = chip.label;
        // The second test is for the minus sign U+2212; a label that starts with a plain hyphen
        // doesn't match it.
        if (label.starts_with("+") || label.starts_with("\u2212") ||
            label.find("\u2192") != std::string::npos)
            return std::move(chip.label);
    }
    return std::nullopt;
}

// The model must have its shared data and index must lie within its files. Conflicted and
// collapsed are looked up by the raw path; only the name shown is sanitised. An empty current
// matches no row.
FileRowLook file_row_look(const model::DiffModel& model, uint64_t index,
                          const std::set<std::string>& conflicted, const std::set<std::string>& collapsed,
                          std::optional<uint64_t> current) {
    const auto& file = *model.shared->files[index];
    return FileRowLook{std::string(status_letter(file, conflicted)),
                       split_path(ui::sanitized(file.path)),
                       collapsed.contains(file.path),
                       current == index,
                       row_chip(file),
                       diff_view::size_delta_label(file)};
}

RevisionLook revision_look(const model::DiffModel& model, uint64_t index) {
    const auto& file = *model.shared->files[index];
    const auto& revisions = model.shared->revisions;
    RevisionLook look;
    using Tag = model::DiffSource::Tag;
    // A commit index beyond the revisions, or a model without them, falls through to the last case
    // and shows the path.
    if (file.group.tag == Tag::Commit && revisions && file.group.index < revisions->size()) {
        const auto& commit = (*revisions)[file.group.index];
        look.title = commit.subject.empty() ? t("commit-no-message") : ui::sanitized(commit.subject);
        look.author_time = commit.author_time;
    } else if (file.group.tag == Tag::Working) {
        look.title = t("uncommitted-changes");
        look.not_a_commit = true;
    } else {
        look.title = ui::sanitized(file.path);
        look.not_a_commit = true;
    }
    if (file.status == FileStatus::Renamed && file.old_path())
        look.renamed_from = ui::sanitized(*file.old_path());
    return look;
}

// Comments without a file, or with an index at or past files, are left out.
std::vector<uint64_t> file_comment_counts(const std::vector<model::LocatedComment>& comments, size_t files) {
    std::vector<uint64_t> counts(files, 0);
    for (const auto& c : comments)
        if (c.file_index && *c.file_index < files && c.comment.status == review::CommentStatus::Open &&
            c.comment.id != DRAFT_COMMENT_ID)
            ++counts[*c.file_index];
    return counts;
}

bool has_bottom_area(const CommitBoxInput& input) {
    if (input.compare_or_history) return false;
    // Outside a comparison or history, the area goes only when all three hold: nothing
    // uncommitted, not the uncommitted scope, and no amend under way.
    return !(input.uncommitted_count == 0 && !input.uncommitted_scope && !input.amend);
}

bool shows_commit_box(const CommitBoxInput& input, bool box_open) {
    return box_open && input.shows_uncommitted && has_bottom_area(input);
}

// The order ranks the cases: a merge comes before staged changes, and those before the count of
// all changes.
std::string open_button_label(const CommitBoxInput& input) {
    if (input.merging) return t("composer-merge");
    if (input.has_staged) return t("composer-staged");
    // Without a commit there is nothing to amend: the box can only start the first one.
    if (input.uncommitted_count == 0) return t(input.has_head ? "composer-amend" : "composer-title");
    return t("composer-all", {{"count", input.uncommitted_count}});
}

// A model without data gives 0 and 0.
LineTotals line_totals(const model::DiffModel& model) {
    LineTotals totals;
    if (!model.shared) return totals;
    for (const auto& file : model.shared->files) {
        totals.added += file->added;
        totals.removed += file->removed;
    }
    return totals;
}

}  // namespace tavrine::app
