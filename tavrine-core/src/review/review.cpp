#include "review/review.h"

#include "git/target.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <latch>
#include <map>
#include <span>
#include <system_error>
#include <thread>

#include <sys/mman.h>

#include "process/files.h"
#include "review/agent_lines.h"
#include "review/comments.h"
#include "review/log_line.h"
#include "review/spool.h"
#include "text/records.h"
#include "text/strict_json.h"
#include "text/text.h"

namespace tavrine {

namespace fs = std::filesystem;

namespace {

bool closed_to_us(const Error& error) {
    int code = files::os_code(error);
    return code == EACCES || code == EPERM || code == EROFS;
}

// Whether `rev` names a commit. Kept to the one git call the store needs.
bool names_commit(const Repo& repo, const std::string& rev) {
    return repo.output({"rev-parse", "--verify", "--quiet", rev + "^{commit}"}).has_value();
}

// The checked-out branch; nothing when HEAD is detached or git fails.
std::optional<std::string> current_branch(const Repo& repo) {
    auto out = repo.text({"symbolic-ref", "--quiet", "--short", "HEAD"});
    if (!out) return std::nullopt;
    std::string name(text::trim(*out));
    if (name.empty()) return std::nullopt;
    return name;
}

// A read of one file of the pass: its bytes and where they came from.
struct LogText {
    std::string path;
    std::string bytes;
};

}  // namespace

Store Store::for_branch(const Repo& repo, std::string branch) {
    std::string name = review::log_name(branch);
    return Store{
        .main_log = (fs::path(repo.common_dir) / "tavrine" / "reviews" / name).string(),
        .branch = std::move(branch),
        .spool = (fs::path(repo.workdir) / review::LOCAL_DIR / "spool" / name).string(),
        .repo = repo,
        .via = std::nullopt,
    };
}

namespace {

// The store of the branch b of a three-dot range a...b (`range_end`), else of the current branch.
Store store_for(const Repo& repo, std::string_view range_end,
                std::optional<std::optional<std::string>> known_current) {
    if (!range_end.empty()) {
        std::string end(range_end);
        if (names_commit(repo, "refs/heads/" + end)) return Store::for_branch(repo, end);
        if (names_commit(repo, "refs/remotes/" + end)) {
            size_t slash = end.find('/');
            return Store::for_branch(repo, slash == std::string::npos ? end : end.substr(slash + 1));
        }
    }
    std::optional<std::string> current = known_current ? *known_current : current_branch(repo);
    return Store::for_branch(repo, current.value_or("detached"));
}

}  // namespace

Store Store::for_target(const Repo& repo, const Target& target,
                        std::optional<std::optional<std::string>> known_current) {
    auto* range = std::get_if<Target::ThreeDot>(&target);
    return store_for(repo, range ? std::string_view(range->right) : std::string_view(),
                     std::move(known_current));
}

Store Store::for_target(const Repo& repo, std::string_view target_arg,
                        std::optional<std::optional<std::string>> known_current) {
    size_t dots = target_arg.find("...");
    return store_for(repo, dots == std::string_view::npos ? std::string_view() : target_arg.substr(dots + 3),
                     std::move(known_current));
}

Error Store::unwritable_error(std::string_view main_log, const Error& main_error, std::string_view spool,
                              const Error& spool_error) {
    return Error(
        fmt::format("can't write the review: {} ({}) and {} ({}). If an agent sandbox blocks writes, "
                    "allow one of these paths",
                    main_log, main_error.message(), spool, spool_error.message()));
}

// Appends `line` to the main log, else to the spool when the main log is closed to this process. An empty
// line writes nothing but tells whether one of the two could be written.
Status Store::append_line(std::string_view line) const {
    auto to_main = review::append_to_file(main_log, line);
    if (to_main) {
        if (!line.empty()) review::write_readme(main_log);
        return {};
    }
    if (!closed_to_us(to_main.error()))
        return fail(to_main.error().context(fmt::format("writing {}", main_log)));
    // A spool's lines are read as an agent's, whatever they say (agent_lines.h): the person's events
    // never go there, where they would be skipped as no agent's.
    if (!via) return fail(to_main.error().context(fmt::format("writing {}", main_log)));
    auto to_spool = review::ensure_local_dir(spool);
    if (to_spool) to_spool = review::append_to_file(spool, line);
    if (!to_spool) return fail(unwritable_error(main_log, to_main.error(), spool, to_spool.error()));
    return {};
}

static_assert(review::LONGEST_LINE < strict_json::MAX_TEXT_BYTES);

Status Store::append(const review::Event& event) const {
    std::string line = LoggedEvent{event, review::now_us()}.encode_line();
    if (line.size() > review::LONGEST_LINE) {
        return fail(
            fmt::format("the {} is too long for the review log: {} bytes, and a line holds at most {}",
                        review::name(event.op()), line.size(), review::LONGEST_LINE));
    }
    return append_line(line);
}

Status Store::check_writable() const { return append_line(""); }

namespace {

// The sorting key of one event: (ts, ts_us), an absent ts_us counting as 0.
struct OrderKey {
    int64_t ts = 0;
    uint64_t ts_us = 0;
};

// How far ahead of the reader's clock an event may be dated and still be ordered by its own time. A
// line dated further ahead (a forged hand-off, say) would otherwise stay last for ever and hide every
// later event behind it.
constexpr int64_t PLAUSIBLE_AHEAD_SECONDS = 24 * 60 * 60;

// A fast hash of a whole text, eight bytes at a time (lines run to hundreds of bytes, and every one of a
// pass is hashed).
size_t text_hash(std::string_view text) {
    constexpr uint64_t k = 0x9E3779B97F4A7C15ULL;
    uint64_t h = text.size() * k;
    const char* at = text.data();
    size_t left = text.size();
    auto mix = [&](uint64_t word) {
        h = (h ^ word) * k;
        h ^= h >> 29;
    };
    for (; left >= 8; at += 8, left -= 8) {
        uint64_t word;
        std::memcpy(&word, at, 8);
        mix(word);
    }
    if (left > 0) {
        uint64_t word = 0;
        std::memcpy(&word, at, left);
        mix(word);
    }
    return static_cast<size_t>(h ^ (h >> 32));
}

// Texts viewed in place (lines of the files read, ids of the events read), each with a number, by open
// addressing, so that a pass over many lines makes no allocation per line. The texts must outlive the
// map. It grows as it fills.
class ViewMap {
public:
    static constexpr uint32_t NONE = UINT32_MAX;

    explicit ViewMap(size_t expected = 0) { rebuild(capacity_for(expected)); }

    // Adds the text with `value` unless it is present; true when it was added.
    bool insert(std::string_view text, uint32_t value = 0) {
        return insert_hashed(text, static_cast<uint32_t>(text_hash(text)), value);
    }
    // The same with the text's hash (`hash_of`) worked out already.
    bool insert_hashed(std::string_view text, uint32_t hash, uint32_t value = 0) {
        Slot& slot = find(text, hash);
        if (slot.data) return false;
        slot = {text.data(), static_cast<uint32_t>(text.size()), hash, value};
        if (++used_ * 2 > slots_.size()) rebuild(slots_.size() * 2);
        return true;
    }
    // Sets the text's value, adding it when missing.
    void assign(std::string_view text, uint32_t value) {
        uint32_t hash = static_cast<uint32_t>(text_hash(text));
        Slot& slot = find(text, hash);
        if (slot.data) {
            slot.value = value;
            return;
        }
        slot = {text.data(), static_cast<uint32_t>(text.size()), hash, value};
        if (++used_ * 2 > slots_.size()) rebuild(slots_.size() * 2);
    }
    [[nodiscard]] static uint32_t hash_of(std::string_view text) {
        return static_cast<uint32_t>(text_hash(text));
    }
    // Asks the processor to fetch the slot where a text of this hash is looked for first: the table is
    // large, and its slots are visited in no order.
    void prefetch(uint32_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }
    // The text's value; NONE when it is missing.
    [[nodiscard]] uint32_t get(std::string_view text) {
        Slot& slot = find(text, static_cast<uint32_t>(text_hash(text)));
        return slot.data ? slot.value : NONE;
    }

private:
    struct Slot {
        const char* data = nullptr;
        uint32_t size = 0;
        uint32_t hash = 0;
        uint32_t value = 0;
    };
    static size_t capacity_for(size_t items) {
        size_t size = 16;
        while (size < items * 2) size *= 2;
        return size;
    }
    // The slot holding the text, or the empty slot where it would go.
    Slot& find(std::string_view text, uint32_t hash) {
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (!slot.data) return slot;
            if (slot.hash == hash && slot.size == text.size() &&
                std::memcmp(slot.data, text.data(), text.size()) == 0) {
                return slot;
            }
        }
    }
    void rebuild(size_t size) {
        std::vector<Slot> old(size);
        old.swap(slots_);
        mask_ = size - 1;
        for (auto& slot : old) {
            if (!slot.data) continue;
            for (size_t i = slot.hash & mask_;; i = (i + 1) & mask_) {
                if (!slots_[i].data) {
                    slots_[i] = slot;
                    break;
                }
            }
        }
    }
    std::vector<Slot> slots_;
    size_t mask_ = 0;
    size_t used_ = 0;
};

// A line made only of Unicode white space (or nothing). Lines of the format start with "{", so the
// trim is asked only of the rare other ones.
bool blank(std::string_view line) {
    return line.empty() || (line.front() != '{' && trim_unicode(line).empty());
}

size_t count_lines(std::string_view bytes) {
    size_t lines = 1;
    const char* at = bytes.data();
    const char* end = at + bytes.size();
    while ((at = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at))))) {
        ++lines;
        ++at;
    }
    return lines;
}

// The spool copies of the log `name` in the given folders, in their order; for each folder its spool,
// then the spools a fold has taken under a private name (their lines may not have reached the main log
// yet).
std::vector<LogText> read_spools(std::vector<review::LocalFolder>& folders, const std::string& name) {
    std::vector<LogText> out;
    for (auto& folder : folders) {
        if (auto bytes = folder.read(name))
            out.push_back({(fs::path(folder.path()) / name).string(), std::move(*bytes)});
        for (auto& file : folder.files()) {
            if (review::folded_log(file) != name) continue;
            if (auto bytes = folder.read(file))
                out.push_back({(fs::path(folder.path()) / file).string(), std::move(*bytes)});
        }
    }
    return out;
}

// The events of a long log fill tens of megabytes of fresh memory, and each 4 KiB page of it costs a
// page fault when first written: a hundred thousand events took ten thousand faults. Where the system
// offers huge pages, the block's whole 2 MiB pages are asked to be backed by them (a hint; nothing
// changes when it is refused).
void prefer_huge_pages(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t HUGE_PAGE = uintptr_t{2} << 20;
    auto start = reinterpret_cast<uintptr_t>(data);
    uintptr_t begin = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    uintptr_t end = (start + bytes) & ~(HUGE_PAGE - 1);
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// One distinct line of a pass: where it stands (file index, 1-based line number), its text, and the slot
// its event is read into.
struct PassLine {
    std::string_view text;
    uint32_t file;
    uint32_t number;
    uint32_t slot;
};

struct LineResult {
    bool read = false;
    std::optional<uint64_t> ts_us;
};

// Lines are read on a few threads when there are enough of them to repay starting one: each line is
// read on its own, into its own slot, so the result does not depend on how they are shared out.
constexpr size_t LINES_PER_THREAD = 4096;
constexpr unsigned MAX_THREADS = 8;

void read_range(std::span<const PassLine> lines, std::span<review::Event> events,
                std::span<LineResult> results) {
    strict_json::Document doc;
    for (size_t i = 0; i < lines.size(); ++i)
        results[i].read = review::read_line(doc, lines[i].text, events[i], results[i].ts_us);
}

// Reads the lines into the events and results of the same places.
void read_lines(std::span<const PassLine> lines, std::span<review::Event> events,
                std::span<LineResult> results) {
    size_t parts = std::min<size_t>({lines.size() / LINES_PER_THREAD + 1, MAX_THREADS,
                                     std::max(1u, std::thread::hardware_concurrency())});
    // Shared out by bytes, not by lines: an add line is several times a reply's length.
    size_t bytes = 0;
    for (auto& line : lines) bytes += line.text.size();
    std::vector<std::thread> threads;
    size_t begin = 0, done = 0;
    for (size_t part = 1; part < parts; ++part) {
        size_t end = begin;
        const size_t target = bytes * part / parts;
        while (end < lines.size() && done < target) done += lines[end++].text.size();
        try {
            threads.emplace_back(read_range, lines.subspan(begin, end - begin),
                                 events.subspan(begin, end - begin), results.subspan(begin, end - begin));
        } catch (const std::system_error&) {
            // No thread to be had: this one reads the range itself.
            read_range(lines.subspan(begin, end - begin), events.subspan(begin, end - begin),
                       results.subspan(begin, end - begin));
        }
        begin = end;
    }
    read_range(lines.subspan(begin), events.subspan(begin), results.subspan(begin));
    for (auto& thread : threads) thread.join();
}

// One line of the main log as cut, with its hash for the duplicate rule.
struct CutLine {
    std::string_view text;
    uint32_t hash = 0;
};

// A piece of the main log that one thread cuts and reads: whole lines, `first` the index of its first.
struct Piece {
    size_t begin = 0, end = 0;
    uint32_t first = 0, count = 0;
};

// The main log shared out by bytes into up to `parts` pieces that each start at a line's start, with
// the number of lines of each (a last piece without "\n" is a line; a final "\n" ends the last one).
std::vector<Piece> pieces_of(std::string_view bytes, size_t parts) {
    std::vector<Piece> pieces;
    const char* data = bytes.data();
    size_t begin = 0;
    uint32_t first = 0;
    for (size_t part = 1; part <= parts && begin < bytes.size(); ++part) {
        size_t end = bytes.size();
        if (part < parts) {
            size_t want = std::max(begin, bytes.size() * part / parts);
            if (want == 0) want = 1;
            const void* nl = std::memchr(data + want - 1, '\n', bytes.size() - (want - 1));
            end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - data) + 1 : bytes.size();
        }
        if (end <= begin) continue;
        uint32_t count = 0;
        for (const char* at = data + begin;
             (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(data + end - at))));
             ++at) {
            ++count;
        }
        if (data[end - 1] != '\n') ++count;
        pieces.push_back({begin, end, first, count});
        first += count;
        begin = end;
    }
    return pieces;
}

// Cuts a piece into its lines (from out[piece.first] on), each with its hash, by the rules of reading a line:
// a "\r" just before the "\n" is dropped.
void cut_piece(std::string_view bytes, const Piece& piece, CutLine* out) {
    const char* at = bytes.data() + piece.begin;
    const char* end = bytes.data() + piece.end;
    out += piece.first;
    while (at < end) {
        const char* nl = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        const char* stop = nl ? nl : end;
        std::string_view line(at, static_cast<size_t>(stop - at));
        if (nl && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = nl ? nl + 1 : end;
        *out++ = {line, ViewMap::hash_of(line)};
    }
}

// How many pieces the main log is read in: one for every quarter megabyte or so, so that a short log
// starts no thread.
constexpr size_t BYTES_PER_PIECE = 256 * 1024;
size_t piece_count(size_t bytes) {
    return std::min<size_t>(
        {bytes / BYTES_PER_PIECE + 1, MAX_THREADS, std::max(1u, std::thread::hardware_concurrency())});
}

// The few fields of an event that order and fold it, for a pass that reads the rest only of the
// comments it is asked for.
struct Brief {
    review::Op op = review::Op::Add;
    review::CommentStatus status = review::CommentStatus::Open;
    int64_t ts = 0;
    std::string id;
};

// What one pass over a branch's files gave: the lines that count, in reading order, and their events,
// read in full into `events` or only as `briefs`, each in the slot of its line.
struct Pass {
    std::deque<LogText> files;
    std::deque<std::string> taken_texts;  // spool lines as taken (agent_lines.h)
    std::vector<PassLine> lines;
    std::vector<review::Event> events;
    std::vector<Brief> briefs;
    // The places in `lines` of the lines that give events, in reading order, and their order keys.
    std::vector<uint32_t> kept;
    std::vector<OrderKey> keys;
    // The adds by id, with their place in `kept`.
    ViewMap added;
};

// Reads the line into the event, or only its brief through a scratch event, so that nothing of it
// stays but the brief.
struct LineReader {
    std::vector<review::Event>* events;  // null: briefs only
    std::vector<Brief>* briefs;
    strict_json::Document doc;
    review::Event scratch;

    bool read(std::string_view text, uint32_t slot, std::optional<uint64_t>& ts_us) {
        if (events) return review::read_line(doc, text, (*events)[slot], ts_us);
        if (!review::read_line(doc, text, scratch, ts_us)) return false;
        Brief& brief = (*briefs)[slot];
        brief.op = scratch.op();
        brief.ts = scratch.ts();
        brief.id = scratch.id();
        if (auto* status = std::get_if<review::StatusEvent>(&scratch)) brief.status = status->status;
        return true;
    }
};

// Orders the events 0..n-1 (their keys, ops and ids given by place) as review::merge does, returning
// the places in merged order. `adds` gives, for a comment id, the place of the add that a same-second
// event pulls forward (the last add of the id in sorted order).
template <class OpAt, class IdAt>
std::vector<uint32_t> merge_order(const std::vector<OrderKey>& keys, OpAt op_at, IdAt id_at, ViewMap& adds) {
    using review::Op;
    // Sorting keys, not the events themselves: an event is large to move. The reading position breaks
    // ties, which makes the sort stable.
    struct Key {
        int64_t ts;
        uint64_t ts_us;
        uint32_t index;
        auto operator<=>(const Key&) const = default;
    };
    const size_t n = keys.size();
    std::vector<Key> sorted;
    sorted.reserve(n);
    for (size_t i = 0; i < n; ++i) sorted.push_back(Key{keys[i].ts, keys[i].ts_us, static_cast<uint32_t>(i)});
    // Logs are written in time order, so the keys mostly come sorted already: then there is nothing to do.
    if (!std::is_sorted(sorted.begin(), sorted.end())) std::sort(sorted.begin(), sorted.end());

    // Where each event stands in sorted order, to find an add's position from its reading index.
    std::vector<uint32_t> rank(n);
    for (size_t p = 0; p < n; ++p) rank[sorted[p].index] = static_cast<uint32_t>(p);

    std::vector<bool> emitted(n, false);
    std::vector<uint32_t> order;
    order.reserve(n);
    auto emit = [&](size_t p) {
        emitted[p] = true;
        order.push_back(sorted[p].index);
    };
    for (size_t p = 0; p < n; ++p) {
        if (emitted[p]) continue;
        Op op = op_at(sorted[p].index);
        if (op == Op::Reply || op == Op::Status || op == Op::Edit) {
            // An add of the same second that sorts later (a smaller or missing ts_us) comes first.
            if (uint32_t index = adds.get(id_at(sorted[p].index)); index != ViewMap::NONE) {
                size_t q = rank[index];
                if (q > p && !emitted[q] && sorted[q].ts == sorted[p].ts) emit(q);
            }
        }
        emit(p);
    }
    return order;
}

// Puts the events in the given order in place, following each cycle of the permutation once.
void permute(std::vector<review::Event>& events, const std::vector<uint32_t>& order) {
    const size_t n = events.size();
    std::vector<bool> placed(n, false);
    for (size_t i = 0; i < n; ++i) {
        if (placed[i] || order[i] == i) continue;
        review::Event held = std::move(events[i]);
        size_t j = i;
        for (;;) {
            placed[j] = true;
            size_t from = order[j];
            if (from == i) {
                events[j] = std::move(held);
                break;
            }
            events[j] = std::move(events[from]);
            j = from;
        }
    }
}

// Orders events as review::merge does (see merge_order).
std::vector<review::Event> merge_by(std::vector<review::Event> events, const std::vector<OrderKey>& keys,
                                    ViewMap& adds) {
    // The order is settled before any event is moved: `adds` views the events' ids.
    auto order = merge_order(
        keys, [&](uint32_t i) { return events[i].op(); },
        [&](uint32_t i) -> std::string_view { return events[i].id(); }, adds);
    permute(events, order);
    return events;
}

std::atomic<uint64_t> reads{0};

// One pass over the main log and every spool (see Store::events); `briefs_only` reads only the briefs.
Result<Pass> read_pass(const Store& store, std::vector<std::string>* warnings, bool briefs_only) {
    reads.fetch_add(1, std::memory_order_relaxed);
    Pass out;
    auto& files = out.files;
    // The spools are read on a thread of their own while the main log is read and cut into lines:
    // reading them asks git which files it tracks, once per work tree.
    std::string name = review::log_name(store.branch);
    std::vector<review::LocalFolder> folders;
    for (auto& root : review::worktree_roots(store.repo)) {
        if (auto folder = review::LocalFolder::open(root, "spool")) folders.push_back(std::move(*folder));
    }
    std::vector<LogText> spools;
    std::jthread spool_reader;  // joined at the latest when the call returns
    if (!folders.empty()) {
        try {
            spool_reader = std::jthread([&] { spools = read_spools(folders, name); });
        } catch (const std::system_error&) {
            spools = read_spools(folders, name);
        }
    }

    // A deque, so that adding the spools moves no text that lines already view.
    auto read_main = files::read_file(store.main_log);
    if (!read_main) return fail(read_main.error().context(fmt::format("reading {}", store.main_log)));
    if (auto& main = *read_main) files.push_back({store.main_log, std::move(*main)});

    // The main log is cut, hashed and read in pieces on several threads at once, each line into the
    // slot of its place; meanwhile this thread makes the slots. Then the duplicate rule picks the lines
    // that count, in reading order.
    std::string_view main_bytes = files.empty() ? std::string_view() : std::string_view(files[0].bytes);
    const std::vector<Piece> pieces = pieces_of(main_bytes, piece_count(main_bytes.size()));
    const uint32_t main_lines = pieces.empty() ? 0 : pieces.back().first + pieces.back().count;
    std::vector<CutLine> cut(main_lines);
    std::vector<review::Event>* events = briefs_only ? nullptr : &out.events;
    std::vector<LineResult> results;
    auto resize = [&](size_t slots) {
        if (events) {
            events->resize(slots);
        } else {
            out.briefs.resize(slots);
        }
        results.resize(slots);
    };
    {
        std::latch slots_made(1);
        auto work = [&](const Piece& piece) {
            cut_piece(main_bytes, piece, cut.data());
            slots_made.wait();
            LineReader reader{events, &out.briefs, {}, {}};
            for (uint32_t i = piece.first; i < piece.first + piece.count; ++i) {
                if (blank(cut[i].text)) continue;
                results[i].read = reader.read(cut[i].text, i, results[i].ts_us);
            }
        };
        std::vector<std::thread> threads;
        std::vector<const Piece*> left;  // pieces no thread could be started for
        for (size_t k = 1; k < pieces.size(); ++k) {
            try {
                threads.emplace_back(work, std::cref(pieces[k]));
            } catch (const std::system_error&) {
                left.push_back(&pieces[k]);
            }
        }
        // The spools' lines get slots after the main log's, so they are counted before the slots are
        // made: the events must not move once read.
        if (spool_reader.joinable()) spool_reader.join();
        size_t spool_lines = 0;
        for (auto& spool : spools) spool_lines += count_lines(spool.bytes);
        if (events) {
            events->reserve(main_lines + 2 * spool_lines);
            prefer_huge_pages(events->data(), (main_lines + 2 * spool_lines) * sizeof(review::Event));
        }
        resize(main_lines);
        slots_made.count_down();
        if (!pieces.empty()) work(pieces[0]);
        for (auto* piece : left) work(*piece);
        for (auto& thread : threads) thread.join();
    }

    // The pass's distinct lines, in reading order: each line's slot in `seen` is fetched a few lines
    // ahead of its look-up, since the table is large and visited in no order.
    auto& pass = out.lines;
    pass.reserve(main_lines);
    ViewMap seen(main_lines);
    {
        constexpr size_t AHEAD = 8;
        for (size_t i = 0; i < std::min<size_t>(AHEAD, cut.size()); ++i) seen.prefetch(cut[i].hash);
        for (size_t i = 0; i < cut.size(); ++i) {
            if (i + AHEAD < cut.size()) seen.prefetch(cut[i + AHEAD].hash);
            std::string_view line = cut[i].text;
            if (blank(line) || !seen.insert_hashed(line, cut[i].hash)) continue;
            pass.push_back({line, 0, static_cast<uint32_t>(i + 1), static_cast<uint32_t>(i)});
        }
    }
    cut = {};
    const auto first_spool = static_cast<uint32_t>(files.size());
    for (auto& spool : spools) files.push_back(std::move(spool));

    // Spool lines are agents' (agent_lines.h): each is taken as its agent's event, written again so, and
    // that line counts for the duplicate rule too, since a fold moves it into the main log in that form.
    // The texts live in a deque, so that the views of the pass stay valid as it grows.
    auto& taken_texts = out.taken_texts;
    struct Refused {
        size_t count = 0;
        uint32_t first = 0;
    };
    std::map<std::pair<uint32_t, review::SpoolRefusal>, Refused> refused;
    auto refuse = [&](uint32_t file, review::SpoolRefusal why, uint32_t number) {
        Refused& r = refused[{file, why}];
        if (r.count++ == 0 || number < r.first) r.first = number;
    };
    strict_json::Document spool_doc;
    size_t spool_pass = 0;
    const size_t main_pass = pass.size();
    for (uint32_t f = first_spool; f < files.size(); ++f) {
        std::string_view bytes = files[f].bytes;
        uint32_t number = 0;
        for (std::string_view line : line_slices(bytes)) {
            ++number;
            if (blank(line) || !seen.insert(line)) continue;
            auto spool = review::take_spool_line(spool_doc, line);
            if (!spool.taken) {
                if (spool.refused) {
                    refuse(f, *spool.refused, number);
                } else {
                    // unreadable: skipped below like any other
                    pass.push_back({line, f, number, static_cast<uint32_t>(main_lines + spool_pass++)});
                }
                continue;
            }
            std::string& text = taken_texts.emplace_back(std::move(spool.taken->text));
            if (text != line && !seen.insert(text)) continue;
            pass.push_back({text, f, number, static_cast<uint32_t>(main_lines + spool_pass++)});
        }
    }

    // The spools' lines are read after the main log's, each into its own slot too, so that no event
    // moves until the merge puts them in order (unless lines gave none), and views of their ids stay
    // valid.
    if (spool_pass > 0) {
        resize(main_lines + spool_pass);
        std::span spool_lines = std::span(pass).subspan(main_pass);
        if (events) {
            read_lines(spool_lines, std::span(*events).subspan(main_lines),
                       std::span(results).subspan(main_lines));
        } else {
            LineReader reader{nullptr, &out.briefs, {}, {}};
            for (auto& line : spool_lines)
                results[line.slot].read = reader.read(line.text, line.slot, results[line.slot].ts_us);
        }
    }
    auto op_of = [&](uint32_t slot) { return events ? (*events)[slot].op() : out.briefs[slot].op; };
    auto id_of = [&](uint32_t slot) -> std::string_view {
        return events ? std::string_view((*events)[slot].id()) : std::string_view(out.briefs[slot].id);
    };
    auto ts_of = [&](uint32_t slot) { return events ? (*events)[slot].ts() : out.briefs[slot].ts; };

    // The adds taken so far by id, with their place: a later add of the same id (a spool's copy of a
    // main log's comment id) must not replace the comment the first one made, whatever time it claims.
    // So each id has one add, which is the one the merge pulls forward. Sized for a log of one add in
    // four lines, as a long review has (it grows past that).
    auto& added = out.added;
    added = ViewMap(pass.size() / 4);
    auto& keys = out.keys;
    keys.reserve(pass.size());
    // Which lines of the pass give events; a line that gives none leaves its place to the next one that
    // does.
    auto& kept = out.kept;
    kept.reserve(pass.size());
    const int64_t horizon = review::now() + PLAUSIBLE_AHEAD_SECONDS;
    size_t not_utf8 = 0, first_bad = 0;
    // A line dated implausibly far ahead is ordered as of the line before it in its file: logs only
    // grow at their end, so that is when it was written, as near as the reader can tell.
    OrderKey last;
    auto warn = [&](uint32_t file) {
        if (not_utf8 > 0 && warnings) {
            warnings->push_back(fmt::format(
                "skipped {} line{} of {} that {} not valid UTF-8 (first: line {})", not_utf8,
                not_utf8 == 1 ? "" : "s", files[file].path, not_utf8 == 1 ? "is" : "are", first_bad));
        }
        not_utf8 = 0;
        last = {};
    };
    std::vector<uint32_t> spool_edits;  // places in `kept`
    uint32_t file = 0;
    for (size_t i = 0; i < pass.size(); ++i) {
        while (pass[i].file != file) warn(file++);
        const uint32_t slot = pass[i].slot;
        if (!results[slot].read) {
            // Skipped like any unreadable line, so that one bad byte hides one line, not the review;
            // but reported, since no writer of the format produces it.
            if (!text::is_utf8(pass[i].text) && not_utf8++ == 0) first_bad = pass[i].number;
            continue;
        }
        const review::Op op = op_of(slot);
        if (op == review::Op::Add && !added.insert(id_of(slot), static_cast<uint32_t>(kept.size()))) continue;
        OrderKey key{ts_of(slot), results[slot].ts_us.value_or(0)};
        if (key.ts > horizon) key = last;
        last = key;
        if (op == review::Op::Edit && pass[i].file >= first_spool)
            spool_edits.push_back(static_cast<uint32_t>(kept.size()));
        keys.push_back(key);
        kept.push_back(static_cast<uint32_t>(i));
    }
    while (file < files.size()) warn(file++);

    // An agent's edit from a spool changes only a comment that agent made: its add is known only now.
    // A pass of briefs reads the two lines in full for it.
    if (!spool_edits.empty()) {
        std::vector<bool> drop(kept.size(), false);
        strict_json::Document doc;
        auto full = [&](uint32_t place) {
            if (events) return (*events)[pass[kept[place]].slot];
            review::Event event;
            std::optional<uint64_t> ts_us;
            (void)review::read_line(doc, pass[kept[place]].text, event, ts_us);
            return event;
        };
        for (uint32_t k : spool_edits) {
            const review::Event edit = full(k);
            uint32_t at = added.get(edit.id());
            std::optional<review::Event> add;
            if (at != ViewMap::NONE) add = full(at);
            if (review::edits_own_comment(edit, add ? &*add : nullptr)) continue;
            drop[k] = true;
            refuse(pass[kept[k]].file, review::SpoolRefusal::OthersComment, pass[kept[k]].number);
        }
        size_t to = 0;
        for (size_t k = 0; k < kept.size(); ++k) {
            if (drop[k]) continue;
            kept[to] = kept[k];
            keys[to] = keys[k];
            ++to;
        }
        // The adds' places moved down with the lines dropped before them.
        if (to < kept.size()) {
            kept.resize(to);
            keys.resize(to);
            added = ViewMap(to);
            for (size_t k = 0; k < to; ++k) {
                uint32_t slot = pass[kept[k]].slot;
                if (op_of(slot) == review::Op::Add) added.insert(id_of(slot), static_cast<uint32_t>(k));
            }
        }
    }
    if (warnings) {
        for (auto& [where, r] : refused)
            warnings->push_back(
                review::spool_warning(where.second, r.count, files[where.first].path, r.first));
    }
    return out;
}

}  // namespace

Result<std::vector<review::Event>> Store::events(std::vector<std::string>* warnings) const {
    auto pass = TRY(read_pass(*this, warnings, false));
    auto& read = pass.events;
    // The events that count move down over the slots of the lines that gave none. Moving an event
    // moves the ids `added` views (a short one lives inside the event), so the table is made again
    // when any moved; a log whose only such line is its last needs neither.
    bool moved = false;
    for (size_t k = 0; k < pass.kept.size(); ++k) {
        if (uint32_t slot = pass.lines[pass.kept[k]].slot; slot != k) {
            read[k] = std::move(read[slot]);
            moved = true;
        }
    }
    read.resize(pass.kept.size());
    if (moved) {
        pass.added = ViewMap(read.size());
        for (size_t k = 0; k < read.size(); ++k) {
            if (read[k].op() == review::Op::Add) pass.added.insert(read[k].id(), static_cast<uint32_t>(k));
        }
    }
    return merge_by(std::move(read), pass.keys, pass.added);
}

Result<std::vector<review::Comment>> Store::load_with_status(review::CommentStatus status,
                                                             std::vector<std::string>* warnings) const {
    using review::Op;
    auto pass = TRY(read_pass(*this, warnings, true));
    auto brief = [&](uint32_t place) -> const Brief& {
        return pass.briefs[pass.lines[pass.kept[place]].slot];
    };
    auto order = merge_order(
        pass.keys, [&](uint32_t k) { return brief(k).op; },
        [&](uint32_t k) -> std::string_view { return brief(k).id; }, pass.added);

    // The fold of the briefs, which tells each comment's last status: the first add of an id makes the
    // comment, a status event of a known comment sets it.
    ViewMap comment_of(pass.kept.size() / 4);  // id -> index in `statuses`
    std::vector<review::CommentStatus> statuses;
    for (uint32_t k : order) {
        const Brief& b = brief(k);
        if (b.op == Op::Add) {
            if (comment_of.insert(b.id, static_cast<uint32_t>(statuses.size())))
                statuses.push_back(review::CommentStatus::Open);
        } else if (b.op == Op::Status) {
            if (uint32_t c = comment_of.get(b.id); c != ViewMap::NONE) statuses[c] = b.status;
        }
    }
    // The events of the comments asked for, read in full and folded in merged order; the fold ignores
    // the others' events, so leaving them out changes none of these comments.
    std::vector<review::Event> chosen;
    strict_json::Document doc;
    for (uint32_t k : order) {
        const Brief& b = brief(k);
        if (b.op == Op::Handoff || b.op == Op::Ack) continue;
        uint32_t c = comment_of.get(b.id);
        if (c == ViewMap::NONE || statuses[c] != status) continue;
        std::optional<uint64_t> ts_us;
        if (!review::read_line(doc, pass.lines[pass.kept[k]].text, chosen.emplace_back(), ts_us))
            chosen.pop_back();  // read once already, so never
    }
    return review::fold(std::move(chosen));
}

review::LastSent Store::last_sent() const {
    using review::LastSent;
    auto all = events();
    if (!all) return {};
    auto last =
        std::find_if(all->rbegin(), all->rend(), [](auto& e) { return e.op() == review::Op::Handoff; });
    if (last == all->rend()) return {};
    auto& tree = std::get<review::HandoffEvent>(*last).tree;
    // The log is outside input (agents write it too): only a full object id reaches git.
    if (!tree || !target::is_object_id(*tree)) return {LastSent::Kind::NoSnapshot, {}};
    auto id = repo.try_text({"rev-parse", "--verify", "--quiet", "--end-of-options", *tree + "^{tree}"});
    if (!id) return {LastSent::Kind::NoSnapshot, {}};
    return {LastSent::Kind::Tree, std::string(text::trim(*id))};
}

namespace review {

std::string log_name(std::string_view branch) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(branch.size() + 6);
    for (char ch : branch) {
        auto c = static_cast<unsigned char>(ch);
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
        if (keep) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    out += ".jsonl";
    return out;
}

uint64_t log_reads() { return reads.load(std::memory_order_relaxed); }

target::LastSentOf last_sent_of(const Repo& repo) {
    return [repo](const std::string& branch) { return Store::for_branch(repo, branch).last_sent(); };
}

std::vector<Event> merge(std::vector<LoggedEvent> events) {
    std::vector<OrderKey> keys;
    std::vector<Event> plain;
    keys.reserve(events.size());
    plain.reserve(events.size());
    for (auto& e : events) {
        keys.push_back({e.event.ts(), e.ts_us.value_or(0)});
        plain.push_back(std::move(e.event));
    }
    // Here an id may have several adds: the last in sorted order is the one pulled forward.
    std::vector<size_t> by_order(plain.size());
    for (size_t i = 0; i < by_order.size(); ++i) by_order[i] = i;
    std::stable_sort(by_order.begin(), by_order.end(), [&](size_t a, size_t b) {
        return std::pair(keys[a].ts, keys[a].ts_us) < std::pair(keys[b].ts, keys[b].ts_us);
    });
    ViewMap adds;
    for (size_t i : by_order) {
        if (plain[i].op() == Op::Add) adds.assign(plain[i].id(), static_cast<uint32_t>(i));
    }
    return merge_by(std::move(plain), keys, adds);
}

}  // namespace review
}  // namespace tavrine
