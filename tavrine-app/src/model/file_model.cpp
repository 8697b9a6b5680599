#include "model/file_model.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <thread>

#include "diff/complete.h"
#include "diff/inline.h"
#include "git/repo_state.h"
#include "text/text.h"
#include "ui/hidden_chars.h"
#include "ui/on_threads.h"

namespace tavrine::app::model {
namespace {

using Kind = DiffSource::Tag;

void append_leb128(std::string& out, uint64_t value) {
    do {
        auto byte = static_cast<uint8_t>(value & 0x7f);
        value >>= 7;
        if (value) byte |= 0x80;
        out += static_cast<char>(byte);
    } while (value);
}

size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xe) return 3;
    if ((lead >> 3) == 0x1e) return 4;
    return 1;
}

// Appends `text` expanded to `out`; with `tab_map`, one entry per TAB.
void expand_into(std::string& out, std::string_view text, uint64_t width, std::string* tab_map) {
    uint64_t column = 0;
    size_t since_tab = out.size();
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            uint64_t spaces = width - column % width;
            if (tab_map) {
                append_leb128(*tab_map, out.size() - since_tab);
                *tab_map += static_cast<char>(spaces);
            }
            out.append(spaces, ' ');
            since_tab = out.size();
            column += spaces;
            ++i;
        } else if (c == '\n') {
            out += '\n';
            column = 0;
            ++i;
        } else {
            size_t n = std::min(utf8_length(c), text.size() - i);
            out.append(text.substr(i, n));
            column += 1;
            i += n;
        }
    }
}

// The display offset of byte `offset` of a line that holds TABs.
uint32_t display_offset(std::string_view text, size_t offset, uint64_t width) {
    uint64_t column = 0;
    size_t display = 0;
    for (size_t i = 0; i < offset && i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            uint64_t spaces = width - column % width;
            display += spaces;
            column += spaces;
            ++i;
        } else {
            size_t n = std::min(utf8_length(c), text.size() - i);
            display += n;
            column += 1;
            i += n;
        }
    }
    return static_cast<uint32_t>(display);
}

// The model's record of a diff line whose text starts at `text_start` of the model's text.
ModelLine model_line(const DiffLine& line, uint32_t text_start) {
    return ModelLine{text_start, line.kind, static_cast<uint8_t>(line.no_newline ? 1 : 0)};
}

LineNo numbers_of(const DiffLine& line) { return {line.old_line.value_or(0), line.new_line.value_or(0)}; }

// The marks of line `index`, whose text is kept as it is.
void keep_marks(FileModel& m, uint32_t index, const inline_diff::Ranges& ranges) {
    for (const auto& r : ranges) {
        m.span_lines.push_back(index);
        m.spans.emplace_back(static_cast<uint32_t>(r.start), static_cast<uint32_t>(r.end));
    }
}

// A text of this many bytes is copied and looked through by a few threads, a stretch each.
constexpr size_t PARALLEL_BYTES = size_t(1) << 22;

size_t byte_threads(size_t bytes) {
    const size_t wanted = std::min<size_t>(8, bytes / (PARALLEL_BYTES / 2));
    return wanted < 2 ? 1 : std::min(ui::machine_threads(), wanted);
}

// Appends `text` to `out` when it holds no TAB, and says whether it did and whether the text is ASCII
// (unknown for a short text, which is only looked at for TABs). A text of megabytes going into room
// reserved for it is copied by a few threads, each looking through the stretch it copies and touching
// its share of `room` (memory about to be filled, so that its pages are not first met one at a time
// later), while `beside` (when given) runs on one more; it runs in every case.
struct Appended {
    bool appended = false;
    std::optional<bool> ascii;
};
Appended append_untabbed(std::string& out, std::string_view text, std::span<std::byte> room,
                         const std::function<void()>& beside) {
    const size_t threads = byte_threads(text.size());
    if (threads < 2 || out.capacity() - out.size() < text.size()) {
        if (beside) beside();
        if (!text.empty() && std::memchr(text.data(), '\t', text.size())) return {};
        out.append(text);
        return {true, std::nullopt};
    }
    const size_t at = out.size();
    std::vector<char> tab(threads, 0), ascii(threads, 0);
    out.resize_and_overwrite(at + text.size(), [&](char* buffer, size_t size) {
        ui::on_threads(threads + (beside ? 1 : 0), [&](size_t t) {
            if (t == threads) return beside();
            const size_t from = text.size() * t / threads, to = text.size() * (t + 1) / threads;
            const std::string_view part = text.substr(from, to - from);
            std::memcpy(buffer + at + from, part.data(), part.size());
            tab[t] = std::memchr(part.data(), '\t', part.size()) != nullptr;
            ascii[t] = tavrine::text::is_ascii(part);
            const size_t room_from = room.size() * t / threads, room_to = room.size() * (t + 1) / threads;
            if (room_to > room_from) std::memset(room.data() + room_from, 0, room_to - room_from);
        });
        // With a TAB the lines are expanded one by one instead: nothing was appended.
        return std::find(tab.begin(), tab.end(), 1) != tab.end() ? at : size;
    });
    if (out.size() == at && !text.empty()) return {};
    return {true, std::find(ascii.begin(), ascii.end(), 0) == ascii.end()};
}

bool text_is_ascii(std::string_view text) {
    const size_t threads = byte_threads(text.size());
    if (threads < 2) return tavrine::text::is_ascii(text);
    std::vector<char> ascii(threads, 0);
    ui::on_threads(threads, [&](size_t t) {
        const size_t from = text.size() * t / threads, to = text.size() * (t + 1) / threads;
        ascii[t] = tavrine::text::is_ascii(text.substr(from, to - from));
    });
    return std::all_of(ascii.begin(), ascii.end(), [](char a) { return a != 0; });
}

// A byte order mark opening the file is how some editors save every file, not something to point at.
// `ascii`: whether the text is known to be ASCII, when it is known.
bool file_holds_hidden_chars(const FileModel& m, std::optional<bool> ascii) {
    // The lines' texts lie one after the other in `text`: when the whole of it holds none (ASCII never
    // does), no line does, and a large file is not looked at line by line.
    if (ascii ? *ascii : text_is_ascii(m.text)) return false;
    if (!ui::holds_hidden_chars(m.text)) return false;
    for (LineCursor at = m.cursor(); !at.done(); at.next()) {
        std::string_view line = m.line_text(at.index());
        const LineNo n = at.numbers();
        if ((n.old_no == 1 || n.new_no == 1) && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        if (ui::holds_hidden_chars(line)) return true;
    }
    return false;
}

// A hunk of this many lines without a TAB has its model lines made by a few threads.
constexpr size_t PARALLEL_LINES = 1 << 17;

// The lines of a hunk without TABs, whose texts were appended to `m.text` at `base`: what the line
// loop of build_file_model makes of them, each thread making a stretch of them in place.
// `m.lines` already has room made for them, past `first`.
void add_lines_in_parallel(FileModel& m, size_t first, const DiffLines& lines, size_t base,
                           const std::vector<inline_diff::LineRanges>& marks) {
    const size_t n = lines.size();
    const size_t threads =
        std::min(ui::machine_threads(), std::clamp<size_t>(n / (PARALLEL_LINES / 2), 1, 8));
    ui::on_threads(threads, [&](size_t t) {
        for (size_t k = n * t / threads, end = n * (t + 1) / threads; k < end; ++k) {
            m.lines[first + k] = model_line(lines[k], static_cast<uint32_t>(base + lines.text_start(k)));
        }
    });
    for (const auto& mark : marks) keep_marks(m, static_cast<uint32_t>(first + mark.line), mark.ranges);
    for (size_t k = 0; k < n; ++k) m.numbering.add(first + k, lines.kind(k), numbers_of(lines[k]));
}

}  // namespace

Resolved group_resolved(const Resolved& scope, DiffSource group,
                        const std::vector<CommitSummary>* revisions) {
    Resolved out = scope;
    switch (group.tag) {
    case Kind::Staged: out.to = target::Endpoint::index(); break;
    case Kind::Unstaged: out.from = target::Endpoint::index(); break;
    case Kind::Commit:
        if (revisions && group.index < revisions->size()) {
            const CommitSummary& rev = (*revisions)[group.index];
            out.from = target::Endpoint::commit(rev.parents.empty() ? std::string(target::EMPTY_TREE)
                                                                    : rev.parents.front());
            out.to = target::Endpoint::commit(rev.id);
        }
        break;
    default: break;
    }
    return out;
}

std::pair<target::Endpoint, target::Endpoint> group_endpoints(const Resolved& scope, DiffSource group,
                                                              const std::vector<CommitSummary>* revisions) {
    Resolved r = group_resolved(scope, group, revisions);
    return {std::move(r.from), std::move(r.to)};
}

std::string expand_tabs(std::string_view text, uint64_t tab_width) {
    if (text.empty() || !std::memchr(text.data(), '\t', text.size())) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    expand_into(out, text, tab_width, nullptr);
    return out;
}

std::string submodule_commit(std::string_view line) {
    constexpr std::string_view PREFIX = "Subproject commit ";
    constexpr std::string_view DIRTY = "-dirty";
    while (line.starts_with(PREFIX)) line.remove_prefix(PREFIX.size());
    while (line.ends_with(DIRTY)) line.remove_suffix(DIRTY.size());
    return std::string(line);
}

FileModel build_file_model(const FileDiff& file, uint64_t content_key, uint32_t context, uint64_t tab_width) {
    FileModel m;
    size_t total_lines = 0, total_bytes = 0;
    for (const Hunk& hunk : file.hunks) {
        total_lines += hunk.lines.size();
        total_bytes += hunk.lines.text_bytes();
    }
    m.lines.reserve(total_lines);
    m.hunks.reserve(file.hunks.size());
    m.text.reserve(total_bytes);

    // How much of the text is known to be ASCII, from the long hunks' copies: the rest is looked at
    // at the end.
    size_t ascii_from = 0;
    bool ascii = true;
    uint32_t previous_end = 1;
    for (const Hunk& hunk : file.hunks) {
        const bool long_hunk = hunk.lines.size() >= PARALLEL_LINES;
        // A long hunk's inline marks are found beside the copy of its text.
        std::vector<inline_diff::LineRanges> marks;
        if (!long_hunk) marks = inline_diff::hunk_inline_marks(hunk.lines);
        ModelHunk mh;
        mh.header = hunk.section;
        mh.first_line = m.lines.size();
        mh.end_line = mh.first_line + hunk.lines.size();
        mh.old_start = hunk.old_start + (hunk.old_count == 0 ? 1 : 0);
        mh.old_end = mh.old_start + hunk.old_count;
        mh.hidden_above = mh.old_start >= previous_end ? mh.old_start - previous_end : 0;
        previous_end = mh.old_end;
        m.hunks.push_back(std::move(mh));

        // A hunk without a TAB keeps its texts as they are: they go over in one copy.
        const std::string_view hunk_text = hunk.lines.text();
        const size_t hunk_base = m.text.size(), first = m.lines.size();
        std::function<void()> beside;
        std::span<std::byte> room;
        if (long_hunk) {
            beside = [&] { marks = inline_diff::hunk_inline_marks(hunk.lines); };
            // The line list's reserved room, which the lines are about to fill.
            if (m.lines.capacity() >= first + hunk.lines.size())
                room = {reinterpret_cast<std::byte*>(m.lines.data() + first),
                        hunk.lines.size() * sizeof(ModelLine)};
        }
        const Appended appended = append_untabbed(m.text, hunk_text, room, beside);
        const bool tabs = !appended.appended;
        if (appended.ascii) {
            ascii =
                ascii && *appended.ascii &&
                tavrine::text::is_ascii(std::string_view(m.text).substr(ascii_from, hunk_base - ascii_from));
            ascii_from = m.text.size();
        }
        if (long_hunk && !tabs) {
            m.lines.resize(first + hunk.lines.size());
            add_lines_in_parallel(m, first, hunk.lines, hunk_base, marks);
            continue;
        }
        size_t next_mark = 0;
        for (size_t k = 0; k < hunk.lines.size(); ++k) {
            DiffLine line = hunk.lines[k];
            auto index = static_cast<uint32_t>(m.lines.size());
            const inline_diff::Ranges* ranges = nullptr;
            if (next_mark < marks.size() && marks[next_mark].line == k) ranges = &marks[next_mark++].ranges;
            if (!tabs) {
                if (ranges) keep_marks(m, index, *ranges);
                m.numbering.add(index, line.kind, numbers_of(line));
                m.lines.push_back(
                    model_line(line, static_cast<uint32_t>(hunk_base + hunk.lines.text_start(k))));
                continue;
            }
            auto text_start = static_cast<uint32_t>(m.text.size());
            if (!line.text.empty() && std::memchr(line.text.data(), '\t', line.text.size())) {
                FileRarities& rare = m.rarities.set();
                rare.tab_lines.push_back(index);
                rare.tab_offsets.push_back(static_cast<uint32_t>(rare.tab_map.size()));
                expand_into(m.text, line.text, tab_width, &rare.tab_map);
                if (ranges) {
                    for (const auto& r : *ranges) {
                        m.span_lines.push_back(index);
                        m.spans.emplace_back(display_offset(line.text, r.start, tab_width),
                                             display_offset(line.text, r.end, tab_width));
                    }
                }
            } else {
                m.text.append(line.text);
                if (ranges) keep_marks(m, index, *ranges);
            }
            m.numbering.add(index, line.kind, numbers_of(line));
            m.lines.push_back(model_line(line, text_start));
        }
    }
    if (m.text.size() > MAX_FILE_TEXT) {
        // Where a line starts no longer fits its model line: the file is shown as too large to show.
        m.lines = {};
        m.numbering.clear();
        m.hunks = {};
        m.text = {};
        m.span_lines = {};
        m.spans = {};
        m.rarities.reset();
        m.too_large = true;
    }
    m.text.shrink_to_fit();
    if (m.rarities.held()) m.tab_map().shrink_to_fit();
    // Marks are appended as they are found: what they hold is given back at the end.
    m.span_lines.shrink_to_fit();
    m.spans.shrink_to_fit();
    m.numbering.shrink_to_fit();
    std::optional<bool> known_ascii;
    if (ascii_from > 0 && ascii_from <= m.text.size())
        known_ascii = ascii && tavrine::text::is_ascii(std::string_view(m.text).substr(ascii_from));
    m.hidden_chars = file_holds_hidden_chars(m, known_ascii);

    bool ends_in_file =
        file.hunks.empty() || file.status == FileStatus::Added || file.status == FileStatus::Deleted;
    if (!ends_in_file) {
        const DiffLines& last = file.hunks.back().lines;
        uint32_t trailing = 0;
        for (size_t k = last.size(); k > 0 && last[k - 1].kind == LineKind::Context; --k) ++trailing;
        ends_in_file = trailing < context;
    }
    if (ends_in_file) m.lines_below = 0;

    auto first_line_of = [&](LineKind kind) -> std::optional<std::string> {
        for (const Hunk& hunk : file.hunks) {
            for (const DiffLine& line : hunk.lines) {
                if (line.kind == kind) return std::string(line.text);
            }
        }
        return std::nullopt;
    };
    auto mode_is = [&](std::string_view mode) { return file.old_mode == mode || file.new_mode == mode; };
    if (mode_is(diff::SYMLINK_MODE)) {
        m.special() = SymlinkFile{first_line_of(LineKind::Removed), first_line_of(LineKind::Added)};
    } else if (mode_is(diff::SUBMODULE_MODE)) {
        SubmoduleFile sub;
        if (auto old_line = first_line_of(LineKind::Removed))
            sub.old_side = SubmoduleSide{submodule_commit(*old_line), {}};
        if (auto new_line = first_line_of(LineKind::Added))
            sub.new_side = SubmoduleSide{submodule_commit(*new_line), {}};
        m.special() = std::move(sub);
    }

    m.path = std::string(file.path());
    if ((file.status == FileStatus::Renamed || file.status == FileStatus::Copied) && file.old_path) {
        m.old_path() = file.old_path;
    }
    if (file.old_size) m.old_size() = file.old_size;
    if (file.new_size) m.new_size() = file.new_size;
    m.set_old_mode(file.old_mode);
    m.set_new_mode(file.new_mode);
    m.set_old_oid(file.old_id);
    m.set_new_oid(file.new_id);
    m.file_kind = file.file_type;
    m.added = file.added;
    m.removed = file.removed;
    m.binary = file.binary;
    m.untracked = file.untracked;
    m.not_utf8 = file.not_utf8;
    m.too_large = m.too_large || file.too_large;
    m.lfs = file.lfs;
    m.status = file.status;
    m.tab_width = tab_width;
    m.content_key = content_key;
    return m;
}

std::string key_text(DiffSource group, std::string_view path) {
    std::string key;
    if (group.tag == Kind::Staged) key.append("\0staged\0", 8);
    if (group.tag == Kind::Working) key.append("\0working\0", 9);
    key.append(path);
    return key;
}

void fill_submodule_subjects(const Repo& repo, FileModel& model) {
    if (!std::holds_alternative<SubmoduleFile>(std::as_const(model).special())) return;
    auto* sub = std::get_if<SubmoduleFile>(&model.special());
    for (auto* side : {&sub->old_side, &sub->new_side}) {
        // Only a real object id goes to git: the line came from the diff text, which a repository controls.
        if (*side && target::is_object_id((*side)->commit)) {
            (*side)->subject = state::submodule_subject(repo, model.path, (*side)->commit);
        }
    }
}

FileModel file_model_from_diff(const Repo& repo, DiffSource group, const FileDiff& file, uint64_t content_key,
                               uint64_t tab_width, uint32_t context) {
    FileModel m = build_file_model(file, content_key, context, tab_width);
    m.key = key_text(group, m.path);
    m.group = group;
    fill_submodule_subjects(repo, m);
    return m;
}

void fill_blob_sizes(const Repo& repo, const Resolved& group, std::vector<FileHandle>& files,
                     std::span<const size_t> indexes) {
    if (indexes.empty()) return;
    std::vector<diff::SizeQuery> queries;
    queries.reserve(indexes.size());
    for (size_t i : indexes) {
        const FileModel& f = *files[i];
        diff::SizeQuery q;
        q.old_id = f.old_oid();
        q.new_id = f.new_oid();
        if (f.status != FileStatus::Deleted) q.path = f.path;
        queries.push_back(std::move(q));
    }
    auto sizes = diff::blob_sizes(repo, diff::new_side_of(group.to), queries);
    for (size_t k = 0; k < indexes.size() && k < sizes.size(); ++k) {
        FileHandle& handle = files[indexes[k]];
        bool fills_old = !handle->old_size() && sizes[k].first;
        bool fills_new = !handle->new_size() && sizes[k].second;
        if (!fills_old && !fills_new) continue;
        FileModel* model = nullptr;
        if (handle.use_count() == 1) {
            // Built by this load and held nowhere else, so nobody can be reading it.
            model = const_cast<FileModel*>(handle.get());
        } else {
            // Already handed out (the early snapshot): its readers keep that model as it is, and this
            // load's list gets a copy with the sizes.
            auto copy = std::make_shared<FileModel>(*handle);
            model = copy.get();
            handle = std::move(copy);
        }
        if (fills_old) model->old_size() = sizes[k].first;
        if (fills_new) model->new_size() = sizes[k].second;
    }
}

}  // namespace tavrine::app::model
