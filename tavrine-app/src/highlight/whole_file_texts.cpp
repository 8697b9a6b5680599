#include "highlight/whole_file_texts.h"

#include <algorithm>

#include "diff/complete.h"
#include "git/repo.h"
#include "highlight/language.h"
#include "git/objects.h"

namespace tavrine::app {

std::string expand_tabs_by_code_points(std::string_view text, std::uint32_t tab_width) {
    if (text.find('\t') == std::string_view::npos || tab_width == 0) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::uint32_t column = 0;
    for (char c : text) {
        if (c == '\t') {
            std::uint32_t spaces = tab_width - column % tab_width;
            out.append(spaces, ' ');
            column += spaces;
        } else {
            out.push_back(c);
            if (c == '\n')
                column = 0;
            else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                ++column;
        }
    }
    return out;
}

std::vector<std::size_t> files_to_highlight(std::span<const WholeFile> files) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const WholeFile& f = files[i];
        if ((f.highlights && f.highlights->get()) || f.binary || !f.plain || f.lines.empty()) continue;
        auto slash = f.path.rfind('/');
        std::string_view base = slash == std::string::npos ? std::string_view(f.path)
                                                           : std::string_view(f.path).substr(slash + 1);
        if (language_for_path(f.path) || base.find('.') == std::string_view::npos) out.push_back(i);
    }
    return out;
}

std::string prepare_text(std::string bytes, std::uint32_t tab_width, const ExpandTabs& expand) {
    std::string text = diff::decode_text(std::move(bytes));
    std::string lf;
    if (text.find('\r') != std::string::npos) {
        lf.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf.push_back(text[i]);
        text.swap(lf);
    }
    return expand(text, tab_width);
}

namespace {

struct Entry {
    std::size_t slot;
    std::uint8_t side;
    std::optional<std::size_t> name;  // position in the batch's names
};

std::optional<std::string> object_name(const TextEndpoint& endpoint, const std::string& path) {
    switch (endpoint.kind) {
    case TextEndpoint::Kind::Index: return ":" + path;
    case TextEndpoint::Kind::Commit:
        if (endpoint.commit == EMPTY_TREE_ID) return std::nullopt;
        return endpoint.commit + ":" + path;
    case TextEndpoint::Kind::Worktree: return std::nullopt;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> shown_lines(const WholeFile& f, std::uint8_t side) {
    std::vector<std::uint8_t> shown;
    for (auto& line : f.lines) {
        std::uint32_t n = side == 0 ? line.old_no : line.new_no;
        if (n == 0) continue;
        if (shown.size() < n) shown.resize(n, 0);
        shown[n - 1] = 1;
    }
    return shown;
}

}  // namespace

std::vector<HighlightJob> read_whole_texts(const Repo& repo, std::span<const WholeFile> files,
                                           std::span<const std::size_t> indexes, const ExpandTabs& expand) {
    std::vector<Entry> entries;
    std::vector<std::string> names;
    for (std::size_t slot = 0; slot < indexes.size(); ++slot) {
        const WholeFile& f = files[indexes[slot]];
        bool all_added = std::all_of(f.lines.begin(), f.lines.end(), [](auto& l) { return l.old_no == 0; });
        bool all_removed = std::all_of(f.lines.begin(), f.lines.end(), [](auto& l) { return l.new_no == 0; });
        bool want[2] = {f.lines.empty() || !all_added, f.lines.empty() || !all_removed};
        for (std::uint8_t side = 0; side < 2; ++side) {
            if (!want[side]) continue;
            const std::string& path = side == 0 && f.old_path ? *f.old_path : f.path;
            Entry e{slot, side, std::nullopt};
            if (auto name = object_name(f.endpoints[side], path)) {
                e.name = names.size();
                names.push_back(std::move(*name));
            }
            entries.push_back(e);
        }
    }

    std::vector<std::optional<std::string>> answers;
    if (!names.empty()) {
        auto batch = objects::cat_batch(repo, names, NO_LIMIT, MAX_WHOLE_TEXT);
        if (batch) answers = std::move(*batch);  // a failed batch leaves every object without content
    }
    answers.resize(names.size());

    std::vector<HighlightJob> jobs;
    for (auto& e : entries) {
        const WholeFile& f = files[indexes[e.slot]];
        std::optional<std::string> content;
        if (e.name) {
            content = std::move(answers[*e.name]);
        } else if (e.side == 1 && f.endpoints[1].kind == TextEndpoint::Kind::Worktree) {
            // One byte past the limit tells a file that is too large from one that is exactly at it.
            content = objects::read_worktree_head(repo, f.path, MAX_WHOLE_TEXT + 1);
            if (content && content->size() > MAX_WHOLE_TEXT) content.reset();
        }
        if (!content) continue;
        jobs.push_back({f.path, prepare_text(std::move(*content), f.tab_width, expand),
                        shown_lines(f, e.side), e.slot, e.side});
    }

    return jobs;
}

Status load_texts_and_highlight(const Repo& repo, std::span<const WholeFile> files,
                                std::span<const std::size_t> indexes, const ExpandTabs& expand,
                                const HighlightOptions& options) {
    auto results = highlight_jobs(read_whole_texts(repo, files, indexes, expand), options);
    if (!results) return std::unexpected(results.error());
    std::vector<FileHighlights> cells(indexes.size());
    for (auto& r : *results)
        if (r.slot < cells.size() && r.side < 2) cells[r.slot].sides[r.side] = std::move(r.runs);
    for (std::size_t slot = 0; slot < indexes.size(); ++slot)
        if (HighlightCell* cell = files[indexes[slot]].highlights) (void)cell->set(std::move(cells[slot]));
    return {};
}

}  // namespace tavrine::app
