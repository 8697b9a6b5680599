/*
 * Reads finished file models and changes none of them: it names groups, hashes content keys,
 * decides which files can be staged by line and finds the lines a comment spans. Line texts are
 * kept end to end with TABs expanded, so a line's source is rebuilt by cutting out its text and
 * undoing the expansions that its decoded tab map lists.
 */
#include "model/diff_model.h"

#include <fmt/format.h>

#include "services/i18n.h"
#include "services/siphash.h"

namespace tavrine::app::model {

namespace {
constexpr size_t READ_AHEAD = 16;
}  // namespace

std::string DiffSource::debug() const {
    switch (tag) {
    case Tag::None: return "None";
    case Tag::Staged: return "Staged";
    case Tag::Unstaged: return "Unstaged";
    case Tag::Working: return "Working";
    case Tag::Commit: return fmt::format("Commit({})", index);
    }
    return "None";
}

std::string group_label(DiffSource::Tag tag) {
    switch (tag) {
    case DiffSource::Tag::None: return t("group-conflicted");
    case DiffSource::Tag::Staged: return t("group-staged");
    case DiffSource::Tag::Unstaged: return t("group-unstaged");
    case DiffSource::Tag::Working: return t("uncommitted-changes");
    default: return {};
    }
}

std::string_view FileModel::line_text(size_t i) const {
    size_t start = lines[i].text_start;
    // No length is stored: starts 0, 5, 5 in a text of 9 bytes give [0, 5), an empty line and [5,
    // 9).
    size_t end = i + 1 < lines.size() ? lines[i + 1].text_start : text.size();
    return std::string_view(text).substr(start, end - start);
}

uint64_t fingerprint(const std::vector<FileHandle>& files) {
    std::vector<uint64_t> keys(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        // The models lie scattered in memory: asked for a few files ahead, a large diff's keys come in
        // side by side instead of one cache miss after the other.
        if (i + READ_AHEAD < files.size()) __builtin_prefetch(&files[i + READ_AHEAD]->content_key);
        keys[i] = files[i]->content_key;
    }
    return fingerprint(keys);
}

uint64_t fingerprint(std::span<const uint64_t> content_keys) {
    std::string bytes(content_keys.size() * 8, '\0');
    for (size_t i = 0; i < content_keys.size(); ++i) {
        uint64_t key = content_keys[i];
        // Least significant byte first, by shifting, so the result does not depend on the
        // machine's byte order.
        for (int b = 0; b < 8; ++b) bytes[i * 8 + b] = static_cast<char>((key >> (8 * b)) & 0xff);
    }
    return siphash13(bytes);
}

bool allows_line_staging(const std::vector<FileHandle>& files, size_t i) {
    const FileModel& file = *files.at(i);
    if (file.group.tag != DiffSource::Tag::Staged && file.group.tag != DiffSource::Tag::Unstaged)
        return false;
    if (file.binary || file.too_large || file.lfs) return false;
    if (!std::holds_alternative<PlainFile>(file.special()) || file.lines.empty()) return false;
    if (file.status != FileStatus::Added && file.status != FileStatus::Deleted &&
        file.status != FileStatus::Modified) {
        return false;
    }
    // A path listed twice in a row is a deletion and an addition: a patch of one would not apply alone.
    auto twin = [&](size_t j) { return files[j]->group == file.group && files[j]->path == file.path; };
    // Only the neighbours are compared, which relies on entries of one path and group standing
    // next to each other.
    if (i > 0 && twin(i - 1)) return false;
    if (i + 1 < files.size() && twin(i + 1)) return false;
    return true;
}

// Walks up from `hint` to a line numbered below `number`, then down to the first one at or past
// it. Lines with number 0 have none on this side and stop neither walk. With numbers 10, 0, 11,
// 12, `number` 11 and `hint` 3, the walk up stops at index 0 and the walk down at 2, giving {2,
// 4}.
std::pair<size_t, size_t> line_index_at(const FileModel& file, review::Side side, uint32_t number,
                                        size_t hint) {
    auto number_of = [&](size_t i) { return side == review::Side::Old ? file.old_no(i) : file.new_no(i); };
    size_t i = hint;
    while (i > 0) {
        --i;
        uint32_t n = number_of(i);
        if (n != 0 && n < number) break;
    }
    while (i < hint && (number_of(i) == 0 || number_of(i) < number)) ++i;
    return {i, hint + 1};
}

std::vector<TabEntry> tab_entries(const FileModel& file, size_t line) {
    std::vector<TabEntry> out;
    // The binary search needs `tab_lines` in ascending order; a line that held no TAB is not in it
    // and gives no entries.
    auto it = std::lower_bound(file.tab_lines().begin(), file.tab_lines().end(), line);
    if (it == file.tab_lines().end() || *it != line) return out;
    size_t k = static_cast<size_t>(it - file.tab_lines().begin());
    size_t pos = file.tab_offsets()[k];
    size_t stop = k + 1 < file.tab_offsets().size() ? file.tab_offsets()[k + 1] : file.tab_map().size();
    uint32_t end = 0;
    while (pos < stop) {
        uint64_t distance = 0;
        int shift = 0;
        // Seven bits a byte, lowest first, with the high bit set while more follow: 0x82 0x01 is 2
        // + (1 << 7) = 130.
        for (;;) {
            auto byte = static_cast<uint8_t>(file.tab_map()[pos++]);
            distance |= static_cast<uint64_t>(byte & 0x7f) << shift;
            shift += 7;
            if (!(byte & 0x80) || pos >= stop) break;
        }
        // An entry cut off before its width is dropped rather than completed from the next line's
        // bytes.
        if (pos >= stop) break;
        auto width = static_cast<uint8_t>(file.tab_map()[pos++]);
        // Distances count from the end of the previous TAB: entries (2, 2) and (1, 3) give [2, 4)
        // and [5, 8).
        uint32_t start = end + static_cast<uint32_t>(distance);
        end = start + width;
        out.push_back({start, end});
    }
    return out;
}

// `pos` is the display offset up to which the text is dealt with. With TABs at [2, 4) and [5, 8)
// in "ab  c   ", the range 3 to 6 skips the rest of the first TAB, copies "c" and adds the second
// TAB: "c\t".
std::string line_source_text(const FileModel& file, size_t line, size_t from, size_t to) {
    std::string_view text = file.line_text(line);
    auto entries = tab_entries(file, line);
    std::string out;
    size_t pos = from;
    bool any = false;
    for (const TabEntry& entry : entries) {
        if (!(entry.start < to && entry.end > from)) continue;
        any = true;
        if (entry.start >= from) {
            out.append(text.substr(pos, entry.start - pos));
            out += '\t';
        }
        // Held to `to`, so that a TAB reaching past the range leaves no tail to copy.
        pos = std::max(pos, std::min<size_t>(entry.end, to));
    }
    if (!any) return std::string(text.substr(from, to - from));
    if (pos < to) out.append(text.substr(pos, to - pos));
    return out;
}

}  // namespace tavrine::app::model
