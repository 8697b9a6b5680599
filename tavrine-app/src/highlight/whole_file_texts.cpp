/*
 * Picks the files of a diff that can be coloured, fetches the full text of their sides and stores
 * the resulting runs. read_whole_texts works in two passes: the first turns wanted sides into
 * names for a single git batch, the second pairs the answers, or the work-tree file, with those
 * sides and makes jobs. Slot and side travel with a job through the worker, so
 * load_texts_and_highlight can put results back whatever order they come in. A file's cell takes
 * one value, so both sides are gathered before it is set.
 */
#include "highlight/whole_file_texts.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>

#include "diff/complete.h"
#include "git/objects.h"
#include "git/repo.h"
#include "git/target.h"
#include "highlight/language.h"
#include "model/file_model.h"

namespace tavrine::app {

namespace {

// Whether the file is worth highlighting, with the language its path names.
bool worth_highlighting(const model::FileModel& f, std::optional<std::size_t>& language) {
    if (f.highlights.get() || f.binary || !std::holds_alternative<model::PlainFile>(f.special()) ||
        f.lines.empty()) {
        return false;
    }
    language = language_for_path(f.path);
    if (language) return true;
    auto slash = f.path.rfind('/');
    std::string_view base =
        slash == std::string::npos ? std::string_view(f.path) : std::string_view(f.path).substr(slash + 1);
    // When no language is known for the path, src/Makefile still passes, with `language` left
    // empty, while src/notes.xyz doesn't.
    return base.find('.') == std::string_view::npos;
}

}  // namespace

bool worth_highlighting(const model::FileModel& f) {
    std::optional<std::size_t> language;
    return worth_highlighting(f, language);
}

std::vector<std::size_t> files_to_highlight(const model::DiffShared& shared,
                                            std::vector<std::size_t>* languages) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < shared.files.size(); ++i) {
        std::optional<std::size_t> language;
        if (!worth_highlighting(*shared.files[i], language)) continue;
        out.push_back(i);
        if (languages && language &&
            std::find(languages->begin(), languages->end(), *language) == languages->end())
            languages->push_back(*language);
    }
    return out;
}

std::string prepare_text(std::string bytes, std::uint64_t tab_width) {
    std::string text = diff::decode_text(std::move(bytes));
    if (text.find('\r') != std::string::npos) {
        std::string lf;
        lf.reserve(text.size());
        // A CR goes only when an LF follows it: "a\r\nb\rc" becomes "a\nb\rc", so a lone CR stays
        // part of its line.
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf.push_back(text[i]);
        text.swap(lf);
    }
    return model::expand_tabs(text, tab_width);
}

namespace {

// One wanted side of one file: `slot` is the file's position in `indexes`, `side` is 0 for old and
// 1 for new. `name` stays empty when git isn't asked, as for a work-tree file.
struct Entry {
    std::size_t slot;
    std::uint8_t side;
    std::optional<std::size_t> name;  // position in the batch's names
};

// The name git resolves to the file's blob: ":path" for the index, "id:path" for a commit. The
// empty tree holds no files and the work tree has no object, so neither gets a name.
std::optional<std::string> object_name(const target::Endpoint& endpoint, const std::string& path) {
    switch (endpoint.kind) {
    case target::Endpoint::Kind::Index: return ":" + path;
    case target::Endpoint::Kind::Commit:
        if (endpoint.id == target::EMPTY_TREE) return std::nullopt;
        return endpoint.id + ":" + path;
    case target::Endpoint::Kind::Worktree: return std::nullopt;
    }
    return std::nullopt;
}

// A full object id that names an object: not the all-zero id of a missing side.
bool names_an_object(std::string_view id) {
    return target::is_object_id(id) && id.find_first_not_of('0') != std::string_view::npos;
}

std::vector<std::uint8_t> shown_lines(const model::FileModel& f, std::uint8_t side) {
    std::vector<std::uint8_t> shown;
    for (model::LineCursor at = f.cursor(); !at.done(); at.next()) {
        std::uint32_t n = side == 0 ? at.old_no() : at.new_no();
        if (n == 0) continue;
        if (shown.size() < n) shown.resize(n, 0);
        shown[n - 1] = 1;
    }
    return shown;
}

}  // namespace

std::vector<HighlightJob> read_whole_texts(const Repo& repo, const Resolved& resolved,
                                           const model::DiffShared& shared,
                                           std::span<const std::size_t> indexes) {
    std::vector<Entry> entries;
    std::vector<std::string> names;
    std::unordered_map<std::string, std::size_t> name_index;
    std::vector<std::array<target::Endpoint, 2>> endpoints(indexes.size());
    for (std::size_t slot = 0; slot < indexes.size(); ++slot) {
        const model::FileModel& f = *shared.files[indexes[slot]];
        auto [from, to] = model::group_endpoints(resolved, f.group, shared.revisions.get());
        endpoints[slot] = {std::move(from), std::move(to)};
        bool all_added = true, all_removed = true;
        for (model::LineCursor at = f.cursor(); !at.done() && (all_added || all_removed); at.next()) {
            all_added = all_added && at.old_no() == 0;
            all_removed = all_removed && at.new_no() == 0;
        }
        // A side without a single shown line isn't read: in a new file each line has old number 0,
        // which gives {false, true}. A file without lines leaves both flags true, so it needs its
        // own test, or neither side would be read.
        bool want[2] = {f.lines.empty() || !all_added, f.lines.empty() || !all_removed};
        for (std::uint8_t side = 0; side < 2; ++side) {
            if (!want[side]) continue;
            const std::string& path = side == 0 && f.old_path() ? *f.old_path() : f.path;
            Entry e{slot, side, std::nullopt};
            if (auto name = object_name(endpoints[slot][side], path)) {
                // The blob's own id, when the diff gave it: a blob that stands on both sides of
                // neighbouring revisions is read once.
                const std::optional<std::string> oid = side == 0 ? f.old_oid() : f.new_oid();
                // Replaces a name but never supplies one: a work-tree side is read from disk even
                // if the diff gave an id for it.
                if (oid && names_an_object(*oid)) name = *oid;
                // names.size() is the position a new name is about to take. For a name already
                // listed, try_emplace keeps the earlier position and both entries share one
                // answer.
                auto [at, added] = name_index.try_emplace(*name, names.size());
                if (added) names.push_back(std::move(*name));
                e.name = at->second;
            }
            entries.push_back(e);
        }
    }

    std::vector<std::optional<std::string>> answers;
    if (!names.empty()) {
        auto batch = objects::cat_batch(repo, names, NO_LIMIT, MAX_WHOLE_TEXT);
        if (batch) answers = std::move(*batch);  // a failed batch leaves every object without content
    }
    // Pads with empty answers, so that each entry's `name` is a valid position even after a failed
    // batch.
    answers.resize(names.size());

    std::vector<HighlightJob> jobs;
    for (auto& e : entries) {
        const model::FileModel& f = *shared.files[indexes[e.slot]];
        std::optional<std::string> content;
        if (e.name) {
            // Copied, not moved: another entry may point at the same answer.
            content = answers[*e.name];
        } else if (e.side == 1 && endpoints[e.slot][1].kind == target::Endpoint::Kind::Worktree) {
            // One byte past the limit tells a file that is too large from one that is exactly at it.
            content = objects::read_worktree_head(repo, f.path, MAX_WHOLE_TEXT + 1);
            if (content && content->size() > MAX_WHOLE_TEXT) content.reset();
        }
        // An empty file still has content and makes a job; a side that couldn't be read, or is too
        // large, makes none.
        if (!content) continue;
        jobs.push_back(
            {f.path, prepare_text(std::move(*content), f.tab_width), shown_lines(f, e.side), e.slot, e.side});
    }
    return jobs;
}

Status load_texts_and_highlight(const Repo& repo, const Resolved& resolved, const model::DiffShared& shared,
                                std::span<const std::size_t> indexes, const HighlightOptions& options) {
    auto results = highlight_jobs(read_whole_texts(repo, resolved, shared, indexes), options);
    if (!results) return std::unexpected(results.error());
    // One cell for each listed file; a side that brings no runs keeps its null pointer.
    std::vector<model::Highlights> cells(indexes.size());
    for (auto& r : *results) {
        if (r.slot >= cells.size() || r.side > 1 || !r.runs) continue;
        auto runs = std::make_shared<const HighlightRuns>(std::move(*r.runs));
        (r.side == 0 ? cells[r.slot].first : cells[r.slot].second) = std::move(runs);
    }
    // Files without runs get their cell set too, so that worth_highlighting doesn't choose them
    // again.
    for (std::size_t slot = 0; slot < indexes.size(); ++slot)
        (void)shared.files[indexes[slot]]->highlights.set(std::move(cells[slot]));
    return {};
}

}  // namespace tavrine::app
