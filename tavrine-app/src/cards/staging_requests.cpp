/*
 * Translates what the user points at into requests that hold paths or changed lines, reading the
 * model and the row layout without altering them. Hunk buttons go from a gap index through
 * hunk_request to hunk_lines, while a selection goes through picked_lines, or picked_line for a
 * single line. All of these build their lines with picked, so text and numbering agree between
 * them. Indexes may come from a layout or click that no longer fits the model, so they are checked
 * and yield an empty result when out of range.
 */
#include "cards/staging_requests.h"

#include <algorithm>

#include "services/i18n.h"
#include "ui/actions.h"

namespace tavrine::app::diff_view {

namespace {

using K = tavrine::LineKind;
using Tag = model::DiffSource::Tag;

// Context lines are never picked. Side 0 leaves out removed lines, side 1 added ones, and any
// other value takes both kinds.
bool on_side(K kind, uint8_t side) {
    if (kind == K::Context) return false;
    if (side == 0) return kind != K::Removed;
    if (side == 1) return kind != K::Added;
    return true;
}

// The numbers must belong to line i; nothing here checks that. An added line is known by its new
// number, a removed one by its old number.
stage::PickedLine picked(const model::FileModel& file, uint64_t i, model::LineNo numbers) {
    const model::ModelLine& line = file.lines[i];
    const size_t length = file.line_text(i).size();
    return {model::line_source_text(file, i, 0, length),
            line.kind == K::Added ? numbers.new_no : numbers.old_no, line.kind};
}

// On the selection's end line only what it covers counts: a selection that stops at the very start of a
// line leaves that line out, unless it takes whole lines.
bool end_covered(const model::FileModel& file, const DiffSelection& s, uint32_t f, uint32_t i) {
    const TextPos start = s.start(), end = s.end();
    // The partial-coverage test concerns the selection's last line only; every other line counts
    // as covered.
    if (f != end.file || i != end.line || s.line_mode) return true;
    const uint32_t length = uint32_t(file.line_text(i).size());
    // If the selection also starts on this line, coverage begins at its start byte. From byte 3 to
    // byte 3 covers nothing, from 3 to 5 covers two bytes.
    const uint32_t from = start.file == f && start.line == i ? std::min(start.byte, length) : 0;
    // An empty line compares 0 with 0 and is left out, so as an end line it is picked only in line
    // mode.
    return from < std::min(end.byte, length);
}

bool is_staged(const model::FileModel& file) { return file.group.tag == Tag::Staged; }

std::vector<std::string> paths_of(const model::FileModel& file) {
    std::vector<std::string> paths{file.path};
    // A rename is one change of two paths: both go together.
    if (file.old_path() && *file.old_path() != file.path) paths.push_back(*file.old_path());
    return paths;
}

std::optional<FileLines> hunk_request(const model::DiffModel& model, const RowLayout& rows, uint32_t gap) {
    // The gap index comes from the target and the file index from the layout, so each is checked
    // before use.
    if (gap >= rows.gaps.size()) return std::nullopt;
    const HunkGap& g = rows.gaps[gap];
    const auto& files = model.shared->files;
    if (g.file >= files.size()) return std::nullopt;
    const model::FileModel& file = *files[g.file];
    auto lines = hunk_lines(file, g.start, g.end);
    // A range with no changed lines gives no request rather than an empty one.
    if (lines.empty()) return std::nullopt;
    return file_lines(file, std::move(lines));
}

}  // namespace

std::vector<stage::PickedLine> hunk_lines(const model::FileModel& file, uint64_t first, uint64_t end) {
    std::vector<stage::PickedLine> out;
    // The cursor visits context lines too, as it carries the old and new numbers along. It stops
    // at the file's end even when the given end lies beyond it.
    for (model::LineCursor at = file.cursor(first); at.index() < end && !at.done(); at.next())
        if (file.lines[at.index()].kind != K::Context) out.push_back(picked(file, at.index(), at.numbers()));
    return out;
}

// Answers for one line what picked_lines gathers for a whole selection. Both have to apply the
// same rules, or a line could be reported as picked and yet be missing from the request.
std::optional<stage::PickedLine> picked_line(const model::FileModel& file,
                                             const std::vector<std::pair<uint64_t, uint64_t>>& shown,
                                             const DiffSelection& selection, uint32_t file_index,
                                             uint32_t line) {
    if (line >= file.lines.size() || !on_side(file.lines[line].kind, selection.side)) return std::nullopt;
    auto range = std::upper_bound(shown.begin(), shown.end(), uint64_t(line),
                                  [](uint64_t i, const auto& r) { return i < r.second; });
    if (range == shown.end() || line < range->first) return std::nullopt;
    const TextPos start = selection.start(), end = selection.end();
    const std::pair at(file_index, line);
    if (at < std::pair(start.file, start.line) || at > std::pair(end.file, end.line)) return std::nullopt;
    if (!end_covered(file, selection, file_index, line)) return std::nullopt;
    return picked(file, line, file.numbers(line));
}

std::vector<PickedFile> picked_lines(const std::vector<model::FileHandle>& files, const RowLayout& layout,
                                     const DiffSelection& selection) {
    std::vector<PickedFile> out;
    const TextPos start = selection.start(), end = selection.end();
    // The selection may reach past the loaded files or the layout's ranges; the loop stops at
    // whichever ends first.
    for (uint32_t f = start.file; f <= end.file && f < files.size() && f < layout.file_ranges.size(); ++f) {
        const model::FileModel& file = *files[f];
        // Must come before the subtraction below, which would wrap around for a file without
        // lines.
        if (file.lines.empty()) continue;
        const uint64_t last = file.lines.size() - 1;
        const uint64_t first_line = f == start.file ? start.line : 0;
        // An end line past the file is pulled back: with 30 lines, an end of 99 becomes 29.
        const uint64_t last_line = f == end.file && end.line < last ? end.line : last;
        PickedFile one{f, {}};
        model::LineCursor at = file.cursor();
        // The shown ranges are sorted: walk them beside the lines, so hidden stretches cost nothing.
        for (const auto& [from, to] : layout.file_ranges[f]) {
            if (to <= first_line) continue;
            if (from > last_line) break;
            // The range's end is exclusive but last_line is inclusive. Range [40, 60) with a
            // selection from 50 to 80 visits 50 to 59.
            for (uint64_t i = std::max(from, first_line); i < to && i <= last_line; ++i) {
                if (!on_side(file.lines[i].kind, selection.side)) continue;
                if (!end_covered(file, selection, f, uint32_t(i))) continue;
                // Lines are visited in rising order, so the one cursor only ever seeks forward
                // within a file.
                at.seek(i);
                one.lines.push_back(picked(file, i, at.numbers()));
            }
        }
        if (!one.lines.empty()) out.push_back(std::move(one));
    }
    return out;
}

std::optional<uint32_t> hunk_in_view(const RowLayout& layout, float scroll_offset, float viewport_height) {
    auto top = layout.row_at(scroll_offset);
    if (!top) return std::nullopt;
    // Searches upwards from the top row for the header that owns it. Testing r before decreasing
    // it lets row 0 be visited without the unsigned index wrapping.
    for (size_t r = *top + 1; r-- > 0;) {
        const Row& row = layout.rows[r];
        // For a hunk header, the row's field a is the index into the layout's gaps.
        if (row.kind == RowKind::HunkHeader) return row.a;
        // Lines and comment cards can lie inside a hunk. Any other kind of row means the top of
        // the view belongs to no hunk, so a header further up must not be used.
        if (row.kind != RowKind::UnifiedLine && row.kind != RowKind::SplitLine &&
            row.kind != RowKind::CommentCard)
            break;
    }
    const float bottom = scroll_offset + viewport_height;
    // A row starting exactly at the bottom edge is off screen: at offset 300 with a height of 200,
    // a header at 480 counts and one at 500 does not.
    for (size_t r = *top; r < layout.rows.size() && layout.top(r) < bottom; ++r)
        if (layout.rows[r].kind == RowKind::HunkHeader) return layout.rows[r].a;
    return std::nullopt;
}

bool takes_lines(const std::vector<model::FileHandle>& files, size_t i,
                 const std::set<std::string>* conflicted) {
    if (i >= files.size() || !model::allows_line_staging(files, i)) return false;
    // A null set means no conflicts are known, so only the line staging test decides.
    return !conflicted || !conflicted->contains(files[i]->path);
}

FileLines file_lines(const model::FileModel& file, std::vector<stage::PickedLine> lines) {
    return FileLines{file.path, std::move(lines), file.untracked};
}

std::optional<StagingOp> stage_op(const model::DiffModel& model, const RowLayout& rows,
                                  const StageTarget& target) {
    if (!model.shared) return std::nullopt;
    const auto& files = model.shared->files;
    if (const auto* one = std::get_if<OneFile>(&target)) {
        if (one->file >= files.size()) return std::nullopt;
        const model::FileModel& file = *files[one->file];
        // The flag is true for a staged file and turns the request into unstaging.
        return staging_op::Paths{is_staged(file), paths_of(file)};
    }
    if (const auto* hunk = std::get_if<OneHunk>(&target)) {
        auto lines = hunk_request(model, rows, hunk->gap);
        if (!lines) return std::nullopt;
        // hunk_request has already checked both indexes, so they are used directly here.
        const bool unstage = is_staged(*files[rows.gaps[hunk->gap].file]);
        return staging_op::Lines{unstage, {std::move(*lines)}};
    }
    // OneFile and OneHunk have returned above, which leaves AllFiles; a further kind of target
    // would make std::get throw. The files are not looked at, so this request is made even for an
    // empty group.
    return staging_op::All{std::get<AllFiles>(target).group == uint32_t(Tag::Staged)};
}

std::optional<StagingOp> discard_op(const model::DiffModel& model, const RowLayout& rows,
                                    const StageTarget& target) {
    if (!model.shared) return std::nullopt;
    const auto& files = model.shared->files;
    if (const auto* one = std::get_if<OneFile>(&target)) {
        if (one->file >= files.size()) return std::nullopt;
        // The 1 counts files, not paths: a rename puts two paths in the list and is still one
        // file.
        return staging_op::DiscardPaths{paths_of(*files[one->file]), DiscardWhat::Files, 1};
    }
    if (const auto* hunk = std::get_if<OneHunk>(&target)) {
        auto lines = hunk_request(model, rows, hunk->gap);
        if (!lines) return std::nullopt;
        return staging_op::DiscardLines{{std::move(*lines)}};
    }
    staging_op::DiscardPaths all{{}, DiscardWhat::WholeGroup, 0};
    for (const auto& file : files) {
        if (file->group.tag != Tag::Unstaged || std::holds_alternative<model::SubmoduleFile>(file->special()))
            continue;
        // A rename adds two paths but raises the file count once, so paths.size() cannot stand in
        // for files.
        for (auto& path : paths_of(*file)) all.paths.push_back(std::move(path));
        ++all.files;
    }
    // Also reached when the only unstaged entries are submodules: there is then nothing to
    // discard.
    if (all.paths.empty()) return std::nullopt;
    return all;
}

}  // namespace tavrine::app::diff_view
