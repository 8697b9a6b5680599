/*
 * Turns git's diff output, fed in one line at a time, into FileDiff values. Grammar::line sends a
 * line to hunk_line while the open hunk's remaining counts are not both zero, and otherwise treats
 * it as a header. The open hunk's lines gather in open_lines_ and reach the file's last Hunk only
 * in finish_hunk, so code that needs them earlier must look there. A new "diff --git " line or
 * end() completes the current file and hands it to on_finished_; without end() the last file is
 * not delivered. The free functions at the top cut headers, ranges and quoted paths and keep no
 * state.
 */
#include "diff/parse.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "text/records.h"
#include "text/text.h"

namespace tavrine::diff {
namespace {

// The version line of a Git LFS pointer, up to and including "/spec/" (40 bytes).
constexpr std::string_view LFS_VERSION = "version https://git-lfs.github.com/spec/";

// The first `N` words of the text (pieces between runs of Unicode white space, as owned_words cuts them);
// fewer when the text has fewer. ASCII text, what git prints here, is cut without copying; other text
// goes through owned_words, whose words `storage` then keeps.
template <size_t N>
size_t first_words(std::string_view text, std::string_view (&words)[N], std::vector<std::string>& storage) {
    // In this branch the words are views into `storage`, so the caller must keep it as long as it
    // uses them. In the ASCII branch they point into `text` itself.
    if (!tavrine::text::is_ascii(text)) {
        storage = owned_words(text);
        size_t n = std::min(N, storage.size());
        for (size_t k = 0; k < n; ++k) words[k] = storage[k];
        return n;
    }
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t n = 0, i = 0;
    while (n < N) {
        while (i < text.size() && space(text[i])) ++i;
        if (i == text.size()) break;
        size_t start = i;
        while (i < text.size() && !space(text[i])) ++i;
        words[n++] = text.substr(start, i - start);
    }
    return n;
}

// UTF-8 continuation bytes have the form 10xxxxxx, so any other byte starts a character. The end
// of the text counts as a boundary too.
bool char_boundary(std::string_view text, size_t at) {
    return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// The end of a quoted part that opens at text[0]: the index of its closing quote.
std::optional<size_t> closing_quote(std::string_view text) {
    for (size_t i = 1; i < text.size(); ++i) {
        // The byte after a backslash is skipped, so an escaped quote inside the name does not end
        // it.
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i;
        }
    }
    return std::nullopt;
}

void strip_prefix(std::string& path, std::string_view prefix) {
    if (std::string_view(path).starts_with(prefix)) path.erase(0, prefix.size());
}

// Larger values are refused rather than cut down, so a range with an oversized number makes the
// whole hunk header unreadable.
std::optional<uint32_t> parse_u32(std::string_view text) {
    auto value = parse_unsigned(text);
    if (!value || *value > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(*value);
}

// "start" or "start,count" of one hunk range, its sign already removed.
bool parse_range(std::string_view word, uint32_t& start, uint32_t& count) {
    // "12,0" gives start 12 and count 0, while "12" alone gives count 1. `start` may already be
    // written when the count turns out unreadable, so the outputs count only after a true result.
    size_t comma = word.find(',');
    auto first = parse_u32(word.substr(0, comma));
    if (!first) return false;
    start = *first;
    count = 1;
    if (comma == std::string_view::npos) return true;
    auto second = parse_u32(word.substr(comma + 1));
    if (!second) return false;
    count = *second;
    return true;
}

std::optional<std::string> object_id(std::string_view part) {
    if (part.find_first_not_of('0') == std::string_view::npos) return std::nullopt;  // empty or all zeros
    return std::string(part);
}

// path = parse_side_path(text, prefix), without a new string when the path is already that text (as
// it is after most file headers).
void set_side_path(std::optional<std::string>& path, std::string_view text, std::string_view prefix) {
    // The excluded forms (trailing tab, quotes, /dev/null) are those where parse_side_path does
    // more than remove the prefix. With path "src/x.c", the line "--- a/src/x.c" ends here without
    // an allocation.
    if (path && text.starts_with(prefix) && text.substr(prefix.size()) == *path && !text.ends_with('\t') &&
        !text.starts_with('"') && text != "/dev/null") {
        return;
    }
    path = parse_side_path(text, prefix);
}

// Stopping at zero matters because a wrapped count would be 4294967295, and line() would then take
// the following file headers for hunk text.
uint32_t saturating_decrement(uint32_t value) { return value == 0 ? 0 : value - 1; }

// Room for the records of a hunk's lines is made ahead for a hunk of this many lines, and for at most
// the larger count.
constexpr size_t RESERVED_FROM_LINES = 4096;
// At 16 bytes a record this is at most 64 MiB reserved on the word of one header.
constexpr size_t MAX_RESERVED_LINES = size_t(1) << 22;

// The LFS pointer test over every line of every hunk; on success the file becomes an LFS entry.
void mark_lfs(FileDiff& file) {
    // The results stay in locals until every line has passed, so each early return leaves the file
    // as an ordinary text diff. One line that no pointer would hold is enough to return.
    bool version_seen = false;
    std::optional<uint64_t> old_size, new_size;
    for (const Hunk& hunk : file.hunks) {
        for (const DiffLine& line : hunk.lines) {
            std::string_view text = line.text;
            if (text.starts_with(LFS_VERSION)) {
                version_seen = true;
            } else if (text.starts_with("size ")) {
                auto size = parse_unsigned(text::trim(text.substr(5)));
                if (!size) return;
                // A context line sets both sizes. A removed "size 12" and an added "size 40" give
                // old size 12 and new size 40.
                if (line.kind != LineKind::Added) old_size = size;
                if (line.kind != LineKind::Removed) new_size = size;
            } else if (!text.starts_with("oid sha256:") && !text.starts_with("ext-")) {
                return;
            }
        }
    }
    // This also covers a file without hunks, where the loop saw nothing.
    if (!version_seen) return;
    file.lfs = true;
    file.old_size = old_size;
    file.new_size = new_size;
    file.hunks.clear();
    file.added = file.removed = 0;
}

}  // namespace

bool valid_utf8(std::string_view bytes) { return tavrine::text::is_ascii(bytes) || text::is_utf8(bytes); }

// Each byte from 0x80 up becomes two UTF-8 bytes: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 |
// 0x29). Every byte has a result, so this cannot fail.
std::string decode_latin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// Text not enclosed in double quotes comes back unchanged. The escapes are first collected as raw
// bytes and made UTF-8 only at the end, because an octal escape gives a single byte: \303\251 is
// 0xC3 0xA9, one character that would be broken if each byte were converted alone.
std::string unquote(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
    std::string_view inner = text.substr(1, text.size() - 2);
    std::string bytes;
    bytes.reserve(inner.size());
    for (size_t i = 0; i < inner.size(); ++i) {
        char c = inner[i];
        // A backslash in the last position has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 == inner.size()) {
            bytes += c;
            continue;
        }
        char next = inner[++i];
        switch (next) {
        case 'a': bytes += '\a'; break;
        case 'b': bytes += '\b'; break;
        case 'f': bytes += '\f'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        case 'v': bytes += '\v'; break;
        default:
            if (next >= '0' && next <= '7') {
                // `i` stands on the first digit, and the view is shorter than three near the end
                // of the text. "303" gives 3*64 + 0*8 + 3 = 195; "777" would be 511, which fits no
                // byte, and becomes '?'.
                std::string_view digits = inner.substr(i, 3);
                unsigned value = 0;
                bool octal = true;
                for (char d : digits) {
                    if (d < '0' || d > '7') octal = false;
                    value = value * 8 + static_cast<unsigned>(d - '0');
                }
                bytes += octal && value <= 255 ? static_cast<char>(value) : '?';
                // One less than the digits read, since the loop's own ++i steps over the last.
                i += digits.size() - 1;
            } else {
                bytes += next;
            }
        }
    }
    return text::lossy_utf8(bytes);
}

std::optional<std::pair<std::string, std::string>> split_git_header_paths(std::string_view text) {
    if (text.starts_with('"')) {
        // Quotes make the end of the old path certain. The new path may be quoted or plain, and
        // the prefixes are removed after unquoting because they stand inside the quotes.
        auto close = closing_quote(text);
        if (!close) return std::nullopt;
        std::string old_path = unquote(text.substr(0, *close + 1));
        std::string_view rest = text::trim_start(text.substr(*close + 1));
        std::string new_path;
        if (rest.starts_with('"')) {
            auto second = closing_quote(rest);
            if (!second) return std::nullopt;
            new_path = unquote(rest.substr(0, *second + 1));
        } else {
            new_path = std::string(rest);
        }
        strip_prefix(old_path, "a/");
        strip_prefix(new_path, "b/");
        return std::pair{std::move(old_path), std::move(new_path)};
    }
    // Unquoted paths may contain spaces, so the case of equal names is solved by length: "a/" + n
    // + " b/" + n is 2n + 5 bytes, always odd. "a/my x.c b/my x.c" has 17 bytes, so n is 6 and
    // both halves read "my x.c".
    if (text.size() >= 5 && text.size() % 2 == 1) {
        size_t n = (text.size() - 5) / 2;
        if (char_boundary(text, 2) && char_boundary(text, 2 + n) && char_boundary(text, 2 + n + 3) &&
            text.substr(2, n) == text.substr(text.size() - n)) {
            std::string path(text.substr(2, n));
            std::string same = path;
            return std::pair{std::move(path), std::move(same)};
        }
    }
    // The names differ here, as in a rename: "a/old.c b/new.c" is cut at its first " b/" into
    // "old.c" and "new.c". Rename, copy, "---" and "+++" lines that follow replace these paths.
    size_t split = text.find(" b/");
    if (split == std::string_view::npos) return std::nullopt;
    std::string old_path(text.substr(0, split));
    strip_prefix(old_path, "a/");
    return std::pair{std::move(old_path), std::string(text.substr(split + 3))};
}

// git ends a name containing spaces with a tab on these lines. The tabs must go first, or unquote
// would not see the closing quote and /dev/null would not match. The prefix goes last, since it is
// inside the quotes.
std::optional<std::string> parse_side_path(std::string_view text, std::string_view prefix) {
    while (text.ends_with('\t')) text.remove_suffix(1);
    if (text == "/dev/null") return std::nullopt;
    std::string path = unquote(text);
    strip_prefix(path, prefix);
    return path;
}

// Expects the text after the opening "@@ ". "-10,3 +12,4 @@ int main()" gives the ranges 10,3 and
// 12,4 and the section "int main()".
std::optional<HunkHeader> parse_hunk_header(std::string_view text) {
    HunkHeader header;
    std::string_view ranges = text;
    // The first " @@" closes the ranges, so a section that contains another one stays whole.
    // Without any, all the text is read as ranges and the section stays empty.
    size_t close = text.find(" @@");
    if (close != std::string_view::npos) {
        ranges = text.substr(0, close);
        header.section = std::string(text::trim_start(text.substr(close + 3)));
    }
    std::string_view words[2];
    std::vector<std::string> storage;
    if (first_words(ranges, words, storage) < 2 || !words[0].starts_with('-') || !words[1].starts_with('+'))
        return std::nullopt;
    if (!parse_range(words[0].substr(1), header.old_start, header.old_count) ||
        !parse_range(words[1].substr(1), header.new_start, header.new_count)) {
        return std::nullopt;
    }
    return header;
}

namespace {

// The status is settled before mark_lfs runs, because that may clear the hunks: a pointer file
// with both a new mode and new content must still end as Modified. Links and submodules keep their
// hunks and get no file type.
void finish_in_place(FileDiff& file) {
    if (file.status == FileStatus::ModeChanged && !file.hunks.empty()) file.status = FileStatus::Modified;
    if (link_or_submodule(file)) return;
    file.file_type = binary::by_extension(file.path());
    mark_lfs(file);
}

}  // namespace

// The same completion that finish_current applies to each parsed file, for a value held by the
// caller.
FileDiff finish_file(FileDiff file) {
    finish_in_place(file);
    return file;
}

void Grammar::line(std::string_view bytes) {
    // The counts are tested before the text, because hunk text can look like a header: a removed
    // line "-- x" arrives as "--- x".
    if (current_ && (old_remaining_ || new_remaining_)) {
        hunk_line(bytes);
    } else if (bytes.size() >= 2 && bytes[0] == '\\' && bytes[1] == ' ') {
        // The no-newline mark of a hunk's last line comes when both counts are already zero, so it
        // is handled here and not in hunk_line.
        DiffLines* lines = last_lines();
        if (lines && !lines->empty()) lines->set_no_newline(lines->size() - 1, true);
    } else {
        header_line(bytes);
    }
}

void Grammar::hunk_line(std::string_view bytes) {
    FileDiff& file = *current_;
    if (!hunk_open_) {  // cannot happen: the counts are only set together with a new hunk
        old_remaining_ = new_remaining_ = 0;
        return;
    }
    // An empty line stands for an empty context line, whose leading space git leaves out under
    // diff.suppressBlankEmpty.
    char marker = bytes.empty() ? ' ' : bytes[0];
    std::string_view rest = bytes.empty() ? bytes : bytes.substr(1);
    // One CR is removed, so lines of CRLF files are kept without it, and a change of line ends
    // alone shows the same text on both sides.
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    std::string decoded;
    if (!valid_utf8(rest)) {
        // `rest` points into `decoded` from here on, so `decoded` must live until append has
        // copied the text. Only this line is read as Latin-1; other lines of the file keep their
        // own decoding.
        decoded = decode_latin1(rest);
        rest = decoded;
        file.not_utf8 = true;
    }
    DiffLines& lines = open_lines_;
    switch (marker) {
    case '+':
        // The counter holds the number of the next line on its side, so it is used first and then
        // advanced. The 0 for the other side is ignored by append for this kind.
        lines.append(rest, LineKind::Added, 0, new_counter_++);
        new_remaining_ = saturating_decrement(new_remaining_);
        ++file.added;
        break;
    case '-':
        lines.append(rest, LineKind::Removed, old_counter_++, 0);
        old_remaining_ = saturating_decrement(old_remaining_);
        ++file.removed;
        break;
    case '\\':
        // Inside the counts the mark belongs to the line just before it, such as the old side's
        // last line with added lines still to come. It uses up neither count.
        if (!lines.empty()) lines.set_no_newline(lines.size() - 1, true);
        break;
    // Any other first byte is dropped like the space of a context line, and the line counts on
    // both sides.
    default:
        lines.append(rest, LineKind::Context, old_counter_++, new_counter_++);
        old_remaining_ = saturating_decrement(old_remaining_);
        new_remaining_ = saturating_decrement(new_remaining_);
    }
    // The comparison is for equality, so a file reaches this point once. file_lines_ runs across
    // all hunks of the file and starts again at zero when the file is finished or dropped.
    if (marker != '\\' && ++file_lines_ == partial_lines_) hand_partial();
}

void Grammar::header_line(std::string_view bytes) {
    std::string decoded;  // only for a line that is not valid UTF-8
    std::string_view line = bytes;
    if (!valid_utf8(bytes)) {
        decoded = text::lossy_utf8(bytes);
        line = decoded;
    }
    if (line.starts_with("diff --git ")) {
        // Finishing must come first: it delivers the previous file, which emplace would otherwise
        // overwrite.
        finish_current();
        current_.emplace();
        if (auto paths = split_git_header_paths(line.substr(11))) {
            current_->old_path = std::move(paths->first);
            current_->new_path = std::move(paths->second);
        } else {
            // Both paths are set to empty text rather than left absent, since absence means an
            // added or deleted file. Later header lines fill in the names.
            current_->old_path.emplace();
            current_->new_path.emplace();
        }
        return;
    }
    // Without a current file, everything before the first "diff --git " line, such as a commit
    // message, is passed over.
    if (!current_ || line.size() < 3) return;
    if (line.starts_with("@@ ")) {
        start_hunk(line.substr(3));
        return;
    }
    if (line.size() == 3) return;

    FileDiff& file = *current_;
    // The result is a view into `line`, and so perhaps into `decoded`; each branch below copies
    // what it keeps.
    auto rest_after = [&](std::string_view prefix) -> std::optional<std::string_view> {
        if (!line.starts_with(prefix)) return std::nullopt;
        return line.substr(prefix.size());
    };
    if (auto rest = rest_after("--- ")) {
        set_side_path(file.old_path, *rest, "a/");
    } else if (auto rest = rest_after("+++ ")) {
        set_side_path(file.new_path, *rest, "b/");
    } else if (auto rest = rest_after("new file mode ")) {
        file.status = FileStatus::Added;
        // The "diff --git" line names the path on both sides even for a new file, so the old one
        // is taken away again here. Deleted files do the same with the new path.
        file.old_path.reset();
        file.new_mode = std::string(*rest);
    } else if (auto rest = rest_after("deleted file mode ")) {
        file.status = FileStatus::Deleted;
        file.new_path.reset();
        file.old_mode = std::string(*rest);
    } else if (auto rest = rest_after("old mode ")) {
        file.old_mode = std::string(*rest);
        // This status is provisional: a rename or copy line replaces it, and finish_in_place turns
        // it into Modified when hunks follow.
        if (file.status == FileStatus::Modified) file.status = FileStatus::ModeChanged;
    } else if (auto rest = rest_after("new mode ")) {
        file.new_mode = std::string(*rest);
    } else if (auto rest = rest_after("rename from ")) {
        file.status = FileStatus::Renamed;
        // Rename and copy lines carry no "a/" or "b/" prefix, so only the quoting is undone. A
        // directory really named "a" must stay in the path.
        file.old_path = unquote(*rest);
    } else if (auto rest = rest_after("rename to ")) {
        file.status = FileStatus::Renamed;
        file.new_path = unquote(*rest);
    } else if (auto rest = rest_after("copy from ")) {
        file.status = FileStatus::Copied;
        file.old_path = unquote(*rest);
    } else if (auto rest = rest_after("copy to ")) {
        file.status = FileStatus::Copied;
        file.new_path = unquote(*rest);
    } else if (auto rest = rest_after("index ")) {
        std::string_view words[2];
        std::vector<std::string> storage;
        const size_t count = first_words(*rest, words, storage);
        if (count >= 1) {
            std::string_view ids = words[0];
            size_t dots = ids.find("..");
            if (dots != std::string_view::npos) {
                file.old_id = object_id(ids.substr(0, dots));
                file.new_id = object_id(ids.substr(dots + 2));
            }
        }
        // git puts a mode on the index line only when both sides share it, so "1a2b3c4..5d6e7f8
        // 100644" fills both modes. Modes already read from their own lines are kept.
        if (count >= 2) {
            if (!file.old_mode) file.old_mode = std::string(words[1]);
            if (!file.new_mode) file.new_mode = std::string(words[1]);
        }
    } else if (auto rest = rest_after("similarity index ")) {
        std::string_view number = *rest;
        while (number.ends_with('%')) number.remove_suffix(1);
        // "95%" gives 95. A number that is unreadable or does not fit the field leaves the
        // similarity absent.
        auto value = parse_unsigned(number);
        file.similarity =
            value && *value <= 255 ? std::optional<uint8_t>(static_cast<uint8_t>(*value)) : std::nullopt;
    } else if (line.starts_with("Binary files ") || line.starts_with("GIT binary patch")) {
        file.binary = true;
    }
}

DiffLines* Grammar::last_lines() {
    if (!current_ || current_->hunks.empty()) return nullptr;
    // While a hunk is open its entry in `hunks` has no lines yet; they are in open_lines_.
    return hunk_open_ ? &open_lines_ : &current_->hunks.back().lines;
}

void Grammar::finish_hunk() {
    if (!hunk_open_) return;
    // Clearing the flag makes a second call do nothing, which matters because both start_hunk and
    // finish_current call this.
    hunk_open_ = false;
    if (!current_ || current_->hunks.empty()) return;
    DiffLines& lines = current_->hunks.back().lines;
    // A large hunk gives its own storage instead of a copy, so that the room kept for the next hunk
    // stays small.
    constexpr size_t LARGE = 1 << 18;
    // The test is on capacity, not on the lines' size, so the buffer kept between hunks stays
    // within 256 KiB. Below that, the copy takes exactly the room it needs and clear() keeps the
    // buffer for the next hunk.
    if (open_lines_.capacity_bytes() > LARGE) {
        lines = std::move(open_lines_);
        lines.trim();
        open_lines_ = DiffLines();
    } else {
        lines = open_lines_;
        open_lines_.clear();
    }
}

void Grammar::start_hunk(std::string_view rest) {
    auto header = parse_hunk_header(rest);
    // The header is read before anything changes, so an unreadable one leaves the previous hunk
    // and the counters as they were.
    if (!header) return;
    finish_hunk();
    // With a count of 0, git names the line before the change, so the next line is one further.
    // "-5,0 +6,2" sets both counters to 6, and the added lines get the numbers 6 and 7.
    old_counter_ = header->old_start + (header->old_count == 0 ? 1 : 0);
    new_counter_ = header->new_start + (header->new_count == 0 ? 1 : 0);
    // Nonzero counts switch line() to reading hunk text. The hunk's text ends when both are zero;
    // a context line lowers both.
    old_remaining_ = header->old_count;
    new_remaining_ = header->new_count;
    // A long hunk's header says how many lines it holds at least (all of them when it only adds or only
    // removes): room for their records is made at once, so that they are not moved as the hunk grows and
    // its texts need not move down to them when it ends. A header is believed only up to a bound.
    const size_t at_least =
        std::min<size_t>(std::max(header->old_count, header->new_count), MAX_RESERVED_LINES);
    if (at_least >= RESERVED_FROM_LINES) open_lines_.reserve(at_least, open_lines_.text_bytes());
    // Files of one diff tend to have alike numbers of hunks: room for as many as the last file had saves
    // growing the list one step at a time (finishing gives back what stays unused).
    if (current_->hunks.empty())
        current_->hunks.reserve(std::min<size_t>(std::max<size_t>(last_hunk_count_, 1), 64));
    Hunk& hunk = current_->hunks.emplace_back();
    hunk.section = std::move(header->section);
    hunk.old_start = header->old_start;
    hunk.old_count = header->old_count;
    hunk.new_start = header->new_start;
    hunk.new_count = header->new_count;
    hunk_open_ = true;
}

// `lines` is the number of hunk lines of one file after which a partial value is handed out. An
// empty `take` turns this off, and an empty `wanted` means yes.
void Grammar::set_partial(size_t lines, std::function<bool()> wanted, std::function<void(FileDiff)> take) {
    partial_lines_ = lines;
    partial_wanted_ = std::move(wanted);
    partial_take_ = std::move(take);
}

// Hands out a copy of the file as read so far, while parsing goes on with the original. `wanted`
// is asked after the cheaper tests and before any copying. The last hunk may hold fewer lines than
// its header counts, and the LFS test has not run.
void Grammar::hand_partial() {
    if (!partial_take_ || !current_ || !hunk_open_ || current_->binary) return;
    if (link_or_submodule(*current_)) return;
    if (partial_wanted_ && !partial_wanted_()) return;
    FileDiff part;
    part.old_path = current_->old_path;
    part.new_path = current_->new_path;
    part.status = current_->status;
    part.old_mode = current_->old_mode;
    part.new_mode = current_->new_mode;
    part.old_id = current_->old_id;
    part.new_id = current_->new_id;
    part.similarity = current_->similarity;
    part.hunks = current_->hunks;  // the open one's lines are still in open_lines_
    part.hunks.back().lines = open_lines_;
    part.added = current_->added;
    part.removed = current_->removed;
    part.not_utf8 = current_->not_utf8;
    // finish_in_place has not run on this copy, so its status rule is applied here; a hunk is
    // open, so the content has changed.
    if (part.status == FileStatus::ModeChanged) part.status = FileStatus::Modified;
    part.file_type = binary::by_extension(part.path());
    partial_take_(std::move(part));
}

void Grammar::finish_current() {
    // Both resets come before the early return, so the next file starts from zero even when there
    // was no current one.
    old_remaining_ = new_remaining_ = 0;
    file_lines_ = 0;
    if (!current_) return;
    // The hunk must be closed before finish_in_place, whose LFS test reads the lines from `hunks`.
    finish_hunk();
    // Small slack is left alone: 15 hunks in room for 16 stay (1 is not more than 15 / 8 = 1),
    // while 40 in room for 64 are shrunk.
    if (current_->hunks.capacity() - current_->hunks.size() > current_->hunks.size() / 8) {
        current_->hunks.shrink_to_fit();
    }
    finish_in_place(*current_);
    last_hunk_count_ = current_->hunks.size();
    on_finished_(std::move(*current_));
    // Moving out of an optional leaves it engaged, so it is emptied explicitly; otherwise later
    // lines would be added to a file already handed over.
    current_.reset();
}

void Grammar::end() { finish_current(); }

// Discards the file without calling on_finished_. With no current file and both counts at zero,
// its remaining lines are passed over until the next "diff --git " line.
void Grammar::drop_current() {
    current_.reset();
    file_lines_ = 0;
    hunk_open_ = false;
    open_lines_.clear();
    old_remaining_ = new_remaining_ = 0;
}

}  // namespace tavrine::diff
