/*
 * Orders paths, filters lists of them and turns a flat listing into the rows the finder draws.
 * `finish_load` builds the entries, packs them through `index_entries` and lets `rebuild_rows`
 * walk them into `rows`; typing in the query field or toggling a folder repeats just the walk.
 * Entries refer to each other by index, and a folder gets its index before whatever it holds, so
 * marks can be carried from files up to their folders in one backward pass. `selected` is a
 * position in `rows`, not an entry, so the methods here that rebuild the rows set it again
 * afterwards.
 */
#include "model/file_tree.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <unordered_map>

#include "services/i18n.h"
#include "text/text.h"
#include "ui/text_input.h"

namespace tavrine::app {
namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The code point at `i` (a byte that is not valid UTF-8 stands for itself) and its length in bytes.
char32_t decode(std::string_view s, size_t i, size_t& length) {
    auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    size_t bad = 0;
    size_t n = text::sequence_length(s, i, bad);
    if (n == 0) {
        length = 1;
        return lead;
    }
    length = n;
    // The lead byte keeps 5, 4 or 3 payload bits for a sequence of 2, 3 or 4 bytes, and each
    // further byte adds 6. "é" is C3 A9: C3 & 1f = 3, then 3 << 6 | 29 gives E9.
    char32_t c = lead & (n == 2 ? 0x1f : n == 3 ? 0x0f : 0x07);
    for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    return c;
}

// Lower-case form of one character: ASCII and Latin-1 letters by their fixed offset, everything from
// U+0100 up by its full Unicode mapping (which may be several characters).
struct Folded {
    std::array<char32_t, 4> chars{};
    size_t size = 0;
};
Folded fold(char32_t c) {
    Folded out;
    if (c < 256) {
        // 192 to 222 are the Latin-1 capitals, 32 below their small letters (É 201, é 233). 215 is
        // the multiplication sign, which has no case and sits in the middle of them.
        if ((c >= 'A' && c <= 'Z') || (c >= 192 && c <= 222 && c != 215)) c += 32;
        out.chars[0] = c;
        out.size = 1;
        return out;
    }
    UChar src[2];
    int32_t src_len = 0;
    U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(c));
    UChar dst[8];
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale is ICU's root, so the order of files does not change with the user's
    // language. One character can become two: U+0130 turns into "i" and a combining dot.
    int32_t len = u_strToLower(dst, 8, src, src_len, "", &status);
    // A mapping that fails or does not fit leaves the character standing for itself, so the
    // comparison still has something to compare.
    if (U_FAILURE(status) || len > 8) {
        out.chars[0] = c;
        out.size = 1;
        return out;
    }
    for (int32_t k = 0; k < len && out.size < out.chars.size();) {
        UChar32 cp;
        U16_NEXT(dst, k, len, cp);
        out.chars[out.size++] = static_cast<char32_t>(cp);
    }
    return out;
}

// Walks both components in step. At each position two digit runs compare by value, two ASCII bytes
// by their lower case, and any other pair by the folded code points. Equal here does not mean
// identical: "A02" and "a2" tie, and `compare_tree_paths` has to settle it.
std::strong_ordering compare_component(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[j]);
        if (is_digit(ca) && is_digit(cb)) {
            size_t ra = i, rb = j;
            while (ra < a.size() && is_digit(a[ra])) ++ra;
            while (rb < b.size() && is_digit(b[rb])) ++rb;
            // Without its leading zeros the longer run is the larger number, and runs of equal
            // length compare like text, so no number is ever converted and none can overflow.
            // "file9" and "file10" have runs of 1 and 2 digits, which puts "file9" first.
            size_t za = i, zb = j;
            while (za < ra && a[za] == '0') ++za;
            while (zb < rb && b[zb] == '0') ++zb;
            if (auto c = (ra - za) <=> (rb - zb); c != 0) return c;
            if (auto c = a.substr(za, ra - za).compare(b.substr(zb, rb - zb)); c != 0) {
                return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
            }
            // Equal values may have been written with different lengths ("02" and "2"), so each
            // side skips its own run.
            i = ra;
            j = rb;
            continue;
        }
        if (ca < 0x80 && cb < 0x80) {
            unsigned char la = (ca >= 'A' && ca <= 'Z') ? ca + 32 : ca;
            unsigned char lb = (cb >= 'A' && cb <= 'Z') ? cb + 32 : cb;
            if (la != lb) return la <=> lb;
            ++i;
            ++j;
            continue;
        }
        size_t na = 0, nb = 0;
        Folded fa = fold(decode(a, i, na));
        Folded fb = fold(decode(b, j, nb));
        for (size_t k = 0; k < fa.size && k < fb.size; ++k) {
            if (fa.chars[k] != fb.chars[k]) return fa.chars[k] <=> fb.chars[k];
        }
        // One folding is the beginning of the other here; the shorter sorts first.
        if (fa.size != fb.size) return fa.size <=> fb.size;
        i += na;
        j += nb;
    }
    // At least one side is used up. The one with text left sorts later, and 0 against 0 is a tie.
    return (a.size() - i == 0 ? 0 : 1) <=> (b.size() - j == 0 ? 0 : 1);
}

}  // namespace

std::strong_ordering compare_tree_paths(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    for (;;) {
        // A start equal to the size is still a component, the empty one after a trailing "/"; past
        // the size there is none left. The step of `ea + 1` below moves beyond the end once `find`
        // has run out of slashes.
        bool a_done = i > a.size(), b_done = j > b.size();
        if (a_done || b_done) {
            if (a_done != b_done) return a_done ? std::strong_ordering::less : std::strong_ordering::greater;
            break;
        }
        size_t ea = std::min(a.find('/', i), a.size());
        size_t eb = std::min(b.find('/', j), b.size());
        // Comparing whole components keeps a folder's files together: "a/b" comes before "a-b"
        // since "a" is the beginning of "a-b", while plain bytes would put "-" before "/".
        if (auto c = compare_component(a.substr(i, ea - i), b.substr(j, eb - j)); c != 0) return c;
        i = ea + 1;
        j = eb + 1;
    }
    // Paths that differ just in case or leading zeros get a fixed order from their bytes, so equal
    // is returned for identical paths alone.
    int c = a.compare(b);
    return c < 0   ? std::strong_ordering::less
           : c > 0 ? std::strong_ordering::greater
                   : std::strong_ordering::equal;
}

namespace {

// Lowers the text as a whole with the root locale. Filter and paths both go through here, so they
// are folded by the same rules.
std::string lower_case(std::string_view text) {
    auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string out;
    unicode.toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::vector<std::string> filter_words(std::string_view filter) {
    std::vector<std::string> words;
    std::string lowered = lower_case(filter);
    std::string_view rest = lowered;
    size_t i = 0, start = 0;
    bool in_word = false;
    while (i < rest.size()) {
        size_t length = 0;
        char32_t c = decode(rest, i, length);
        // Unicode white space separates words as well, such as the no-break space, which is why
        // the text is decoded instead of split by bytes.
        bool space = u_isUWhiteSpace(static_cast<UChar32>(c));
        if (space && in_word) words.emplace_back(rest.substr(start, i - start));
        if (!space && !in_word) start = i;
        in_word = !space;
        i += length;
    }
    // The last word has no space after it to close it in the loop.
    if (in_word) words.emplace_back(rest.substr(start));
    return words;
}

// Bytes outside A to Z stay as they are and the length never changes, so `named_as` can line the
// query up with the end of a path by counting bytes.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// How closely the path is the file the query names (letters of either case): 2 when the query is the
// whole path, 1 when it is the name or the path from a folder on, else 0. A query of several words names
// no file.
char named_as(std::string_view path, const std::string& lowered_query) {
    if (lowered_query.empty() || lowered_query.size() > path.size()) return 0;
    if (lowered_query.find_first_of(" \t") != std::string::npos) return 0;
    // Where the query would start if the path ended with it. In "src/ui/Main.cpp" (15 bytes)
    // "main.cpp" starts at 7, right after a "/", and gives 1; "ain.cpp" starts at 8, after "M",
    // and gives 0. A query that brings its own "/" needs none before it.
    const size_t at = path.size() - lowered_query.size();
    if (at > 0 && path[at - 1] != '/' && lowered_query.front() != '/') return 0;
    if (ascii_lower(path.substr(at)) != lowered_query) return 0;
    return at == 0 ? 2 : 1;
}

}  // namespace

std::vector<size_t> matching_files(std::span<const model::FileHandle> files, std::string_view filter) {
    auto words = filter_words(filter);
    std::vector<size_t> out;
    out.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        if (!words.empty()) {
            std::string path = lower_case(files[i]->path);
            // The words may occur in any order and may overlap: "tree SRC" keeps
            // "src/model/file_tree.cpp".
            bool all = std::all_of(words.begin(), words.end(), [&](const std::string& word) {
                return path.find(word) != std::string::npos;
            });
            if (!all) continue;
        }
        out.push_back(i);
    }
    return out;
}

std::vector<FileTreeEntry> build_tree_entries(std::span<const std::string> paths) {
    // The root takes index 0, and `parent` defaults to 0, so it is its own parent and index 0 also
    // serves as the starting folder of each path.
    std::vector<FileTreeEntry> entries(1);
    entries[0].is_folder = true;
    entries.reserve(paths.size() + paths.size() / 4 + 1);
    std::unordered_map<std::string_view, size_t> folders;
    folders.reserve(paths.size() / 4 + 1);
    for (const auto& path : paths) {
        size_t folder = 0, start = 0;
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
            // Keyed by a view into the listing itself: the paths outlive the map.
            std::string_view folder_path(path.data(), slash);
            // `entries.size()` is the index the folder will get if it is new, so nothing may be
            // appended before it is pushed below. For "a/b/c.txt" alone, "a" becomes 1, "a/b" 2
            // and the file 3.
            auto [it, added] = folders.try_emplace(folder_path, entries.size());
            if (added) {
                FileTreeEntry entry;
                entry.name = path.substr(start, slash - start);
                entry.path = std::string(folder_path);
                entry.parent = folder;
                entry.is_folder = true;
                entries[folder].children.push_back(entries.size());
                entries.push_back(std::move(entry));
            }
            folder = it->second;
            start = slash + 1;
        }
        FileTreeEntry file;
        file.name = path.substr(start);
        file.path = path;
        file.parent = folder;
        entries[folder].children.push_back(entries.size());
        entries.push_back(std::move(file));
    }
    // Sorting waits until all entries exist and reorders just the child indexes. The entries
    // themselves stay where they are, as `parent` and `children` point at them by position.
    for (auto& entry : entries) {
        if (entry.children.size() < 2) continue;
        std::stable_sort(entry.children.begin(), entry.children.end(), [&](size_t a, size_t b) {
            const auto& x = entries[a];
            const auto& y = entries[b];
            if (x.is_folder != y.is_folder) return x.is_folder;
            return compare_tree_paths(x.name, y.name) < 0;
        });
    }
    return entries;
}

// A path without "/" gives an empty set; the root is not listed.
std::set<std::string> folders_above(std::string_view path) {
    std::set<std::string> out;
    for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
        out.emplace(path.substr(0, slash));
    return out;
}

FileTree::FileTree(std::optional<std::string> current, QObject* parent)
    : QObject(parent), current_path(std::move(current)) {
    query_input = new TextInput(t("history-find"), Lines::Single);
    query_input->setObjectName("history-find");
    if (current_path) expanded = folders_above(*current_path);
    // The tree is the connection's context object, so the slot cannot run once the tree is gone.
    connect(query_input, &TextInput::text_changed, this, [this] { on_query_changed(); });
}

// Whether every word occurs in path `index`: plain byte searches where both are ASCII, the matcher
// (which knows accents and wider case rules) otherwise.
bool FileTree::path_matches(const fuzzy::Pattern& pattern, size_t index) {
    const auto& name = paths_.name(index);
    bool ascii_name = name.wide_start == UINT32_MAX;
    for (const auto& atom : pattern.atoms()) {
        // A cheap rejection: a name lacking any bit the word's mask asks for cannot hold the word,
        // and its text is not searched.
        if ((atom.mask & ~name.mask) != 0) return false;
        if (atom.ascii && ascii_name) {
            std::string_view text = atom.ignore_case ? paths_.lowered(index) : paths_.text(index);
            if (text.find(atom.text) == std::string_view::npos) return false;
            continue;
        }
        if (!matcher_.score(atom, paths_, index)) return false;
    }
    return true;
}

// Blanks between words stay. A field holding nothing but blanks counts as no query, so the tree is
// shown unfiltered.
std::string FileTree::query() const {
    std::string_view text = query_input->text();
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

void FileTree::on_query_changed() {
    // Must come before the rebuild, which reads this set to decide which folders are open.
    closed_in_query.clear();
    rebuild_rows();
    size_t pick = 0;
    if (entries && !query().empty()) {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (!(*entries)[rows[i].entry].is_folder) {
                pick = i;
                break;
            }
        }
    }
    selected = rows.empty() ? 0 : std::min(pick, rows.size() - 1);
    pending_scroll = TreeScroll{selected, false};
    request_redraw();
}

void FileTree::move_selection(int64_t step) {
    if (rows.empty()) return;
    auto count = static_cast<int64_t>(rows.size());
    // `step % count` lies between -count and count, and adding `count` keeps the sum from going
    // negative. With 5 rows and row 0 selected, -1 gives 4 and -7 gives 3.
    int64_t moved = (static_cast<int64_t>(selected) + step % count + count) % count;
    selected = static_cast<size_t>(moved);
    pending_scroll = TreeScroll{selected, false};
    request_redraw();
}

FileTree::~FileTree() { delete query_input; }

void FileTree::index_entries() {
    const auto& list = *entries;
    paths_.clear();
    path_entries_.clear();
    // The remembered matches are positions in `paths_`, so they mean nothing once it is refilled.
    last_pattern_.reset();
    last_matches_.clear();
    size_t bytes = 0;
    for (const auto& entry : list) bytes += entry.is_folder ? 0 : entry.path.size();
    paths_.reserve(list.size(), bytes);
    parents_.resize(entries->size());
    folders_.resize(entries->size());
    for (size_t i = 0; i < entries->size(); ++i) {
        parents_[i] = static_cast<uint32_t>(list[i].parent);
        folders_[i] = list[i].is_folder;
    }
    for (size_t i = 1; i < entries->size(); ++i) {
        if (list[i].is_folder) continue;
        // These two grow together: position k in `paths_` belongs to entry `path_entries_[k]`.
        // Folders are left out, so the two numberings differ.
        paths_.add(list[i].path);
        path_entries_.push_back(i);
    }
}

void FileTree::rebuild_rows() {
    rows.clear();
    if (!entries) return;
    // Covers entries that were set without `finish_load`. A new listing of the same size would
    // pass this check, which is why `finish_load` indexes on its own.
    if (parents_.size() != entries->size()) index_entries();
    const auto& list = *entries;
    std::string typed = query();
    bool filtering = !typed.empty();
    if (filtering) {
        // Files holding every word, then every folder above one of them: a child always sits after its
        // parent in the list, so one pass from the end carries the marks up.
        auto pattern = fuzzy::Pattern::parse(typed, fuzzy::AtomKind::Substring);
        marked_.assign(list.size(), 0);
        std::vector<uint32_t> matches;
        auto consider = [&](uint32_t i) {
            if (!path_matches(pattern, i)) return;
            matches.push_back(i);
            marked_[path_entries_[i]] = 1;
        };
        // A query that narrows the last one can match nothing the last one missed, so its matches
        // are all that need testing.
        if (last_pattern_ && pattern.narrows(*last_pattern_)) {
            for (uint32_t i : last_matches_) consider(i);
        } else {
            for (size_t i = 0; i < paths_.size(); ++i) consider(static_cast<uint32_t>(i));
        }
        // Only the matches are looked at for an exact name, so a keystroke stays a pass over them.
        exact_.assign(list.size(), 0);
        const std::string wanted = ascii_lower(typed);
        for (uint32_t i : matches) exact_[path_entries_[i]] = named_as(paths_.text(i), wanted);
        last_pattern_ = std::move(pattern);
        last_matches_ = std::move(matches);
        // From the end, each entry is final before it is passed to its parent: file 3 marks folder
        // 2, which marks 1, which marks the root. It stops before 0, the root being its own
        // parent.
        for (size_t i = list.size(); i-- > 1;) {
            if (marked_[i]) marked_[parents_[i]] = 1;
            exact_[parents_[i]] = std::max(exact_[parents_[i]], exact_[i]);
        }
    }
    // Depth first without recursion: a deep tree must not run out of stack.
    struct Level {
        const std::vector<size_t>* children;
        size_t next;
    };
    // A folder that leads to an exact name lists those children first; the rest keep their order.
    std::deque<std::vector<size_t>> reordered;  // grows without moving what the stack points at
    auto children_of = [&](size_t folder) -> const std::vector<size_t>* {
        const auto& children = list[folder].children;
        if (!filtering || !exact_[folder]) return &children;
        std::vector<size_t> ordered(children);
        std::stable_sort(ordered.begin(), ordered.end(),
                         [&](size_t a, size_t b) { return exact_[a] > exact_[b]; });
        reordered.push_back(std::move(ordered));
        return &reordered.back();
    };
    // The root gets no row: its children are the first level, so one level on the stack means
    // depth 0.
    std::vector<Level> stack{{children_of(0), 0}};
    while (!stack.empty()) {
        // This reference dies when the stack grows, so it must not be used after the push at the
        // end of the loop.
        auto& level = stack.back();
        if (level.next == level.children->size()) {
            stack.pop_back();
            continue;
        }
        size_t index = (*level.children)[level.next++];
        // Skipping an unmarked folder skips all below it, since its children are never pushed.
        if (filtering && !marked_[index]) continue;
        auto depth = static_cast<uint32_t>(stack.size() - 1);
        // A file's row needs nothing of its entry: only folders are looked at, which keeps a walk over
        // 100,000 files within the packed arrays.
        if (!folders_[index]) {
            rows.push_back({index, depth, false});
            continue;
        }
        const auto& entry = list[index];
        // The two sets have opposite senses: with a query a folder is open unless listed, without
        // one it is closed unless listed.
        bool open = filtering ? !closed_in_query.contains(entry.path) : expanded.contains(entry.path);
        rows.push_back({index, depth, open});
        if (open) stack.push_back({children_of(index), 0});
    }
    request_redraw();
}

void FileTree::finish_load(const Result<std::vector<std::string>>& listing) {
    if (!listing) {
        error = listing.error().full();
    } else {
        error.reset();
        entries = build_tree_entries(*listing);
        index_entries();
    }
    rebuild_rows();
    size_t candidate = 0;
    if (current_path && entries) {
        // The file may have no row, for instance when a typed query hides it; row 0 is taken then.
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& entry = (*entries)[rows[i].entry];
            if (!entry.is_folder && entry.path == *current_path) {
                candidate = i;
                break;
            }
        }
    }
    selected = rows.empty() ? 0 : std::min(candidate, rows.size() - 1);
    pending_scroll = TreeScroll{candidate, true};
    request_redraw();
}

void FileTree::activate(size_t row) {
    if (!entries || row >= rows.size()) return;
    const auto& entry = (*entries)[rows[row].entry];
    if (!entry.is_folder) {
        // The handler may close the finder: nothing of the tree is touched after this.
        emit raised(file_tree_event::Chosen{entry.path});
        return;
    }
    // While filtering, folders start open and a closed one opens again with the next query; what the
    // user opened before comes back with no query.
    auto& toggled = query().empty() ? expanded : closed_in_query;
    // `erase` returns 0 when the folder was not in the set, and then it is inserted: one line
    // toggles in either sense.
    if (!toggled.erase(entry.path)) toggled.insert(entry.path);
    rebuild_rows();
    // Toggling a folder changes rows after it and none before, so `row` still names the same
    // folder.
    selected = rows.empty() ? 0 : std::min(row, rows.size() - 1);
    pending_scroll = TreeScroll{selected, false};
    request_redraw();
}

}  // namespace tavrine::app
