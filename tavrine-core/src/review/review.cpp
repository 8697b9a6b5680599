#include "review/review.h"

#include "git/target.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <latch>
#include <map>
#include <memory>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "process/cmd.h"
#include "process/files.h"
#include "review/agent_lines.h"
#include "review/comments.h"
#include "review/log_line.h"
#include "review/mapped_log.h"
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

// The bytes of one file of a pass: a text read into memory, or the main log mapped in place. The pass's
// lines view them, so they stay where they are however the holder moves.
class FileBytes {
public:
    FileBytes() = default;
    explicit FileBytes(std::string text) : text_(std::make_unique<std::string>(std::move(text))) {}
    explicit FileBytes(std::unique_ptr<std::string> text) : text_(std::move(text)) {}
    explicit FileBytes(review::MappedLog mapped) : mapped_(std::move(mapped)) {}

    [[nodiscard]] std::string_view view() const {
        if (mapped_) return mapped_->bytes();
        return text_ ? std::string_view(*text_) : std::string_view();
    }

private:
    std::unique_ptr<std::string> text_;
    std::optional<review::MappedLog> mapped_;
};

// A read of one file of the pass: its bytes and where they came from.
struct LogText {
    std::string path;
    FileBytes bytes;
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
    const char* at = text.data();
    size_t left = text.size();
    auto load = [](const char* p) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        return word;
    };
    auto mix = [&](uint64_t h, uint64_t word) {
        h = (h ^ word) * k;
        return h ^ (h >> 29);
    };
    // Four lanes of 32 bytes at a time, each its own chain of multiplications, so that they overlap.
    // They stay in the processor's integer registers: vector registers have no 64-bit multiplication
    // short of AVX-512, and the compiler's emulation of one took four times as long.
    uint64_t a = text.size() * k, b = 0x243F6A8885A308D3ULL, c = 0x13198A2E03707344ULL,
             d = 0xA4093822299F31D0ULL;
    for (; left >= 32; at += 32, left -= 32) {
        a = mix(a, load(at));
        b = mix(b, load(at + 8));
        c = mix(c, load(at + 16));
        d = mix(d, load(at + 24));
        asm("" : "+r"(a), "+r"(b), "+r"(c), "+r"(d));
    }
    uint64_t h = mix(mix(mix(a, b), c), d);
    for (; left >= 8; at += 8, left -= 8) h = mix(h, load(at));
    if (left > 0) {
        uint64_t word = 0;
        std::memcpy(&word, at, left);
        h = mix(h, word);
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
            out.push_back({(fs::path(folder.path()) / name).string(), FileBytes(std::move(*bytes))});
        for (auto& file : folder.files()) {
            if (review::folded_log(file) != name) continue;
            if (auto bytes = folder.read(file))
                out.push_back({(fs::path(folder.path()) / file).string(), FileBytes(std::move(*bytes))});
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

// The texts of a pass's lines, for the duplicate rule: the main log's lines are entered by several
// threads at once, each keeping the first place of its text; the spools' lines are entered after them by
// one thread. A slot holds a text's hash and its place (plus one), zero when it is free.
class LineTable {
public:
    LineTable(const CutLine* main, size_t main_count) : main_(main), main_count_(main_count) {
        allocate(capacity_for(main_count));
    }
    LineTable(const LineTable&) = delete;
    LineTable& operator=(const LineTable&) = delete;
    ~LineTable() { std::free(slots_); }

    // Enters line `index` of the main log; of the lines with the same text, the table keeps the first.
    // Safe on several threads at once: the line's text and hash must be written by the calling thread.
    // A line that meets its text held already is marked SHARED in `marks` (indexed like the lines), and
    // so is the line it met: every line whose text is not its own alone ends up marked, so only those
    // need first_of_text.
    static constexpr uint8_t SHARED = 2;
    void enter_main(uint32_t index, uint8_t* marks) {
        const uint64_t hash = main_[index].hash;
        const uint64_t mine = (hash << 32) | (uint64_t{index} + 1);
        for (size_t s = hash & mask_;; s = (s + 1) & mask_) {
            std::atomic_ref<uint64_t> slot(slots_[s]);
            uint64_t held = slot.load(std::memory_order_acquire);
            for (;;) {
                if (held == 0) {
                    if (slot.compare_exchange_weak(held, mine, std::memory_order_acq_rel,
                                                   std::memory_order_acquire))
                        return;
                    continue;
                }
                if ((held >> 32) != hash || text_of(place_in(held)) != main_[index].text) break;
                // The same text: only an earlier place replaces the one held.
                std::atomic_ref<uint8_t>(marks[place_in(held)]).store(SHARED, std::memory_order_relaxed);
                std::atomic_ref<uint8_t>(marks[index]).store(SHARED, std::memory_order_relaxed);
                while (place_in(held) > index) {
                    if (slot.compare_exchange_weak(held, mine, std::memory_order_acq_rel,
                                                   std::memory_order_acquire))
                        return;
                }
                return;
            }
        }
    }
    // After every line of the main log was entered: whether line `index` is the first of its text.
    [[nodiscard]] bool first_of_text(uint32_t index) const {
        const uint64_t hash = main_[index].hash;
        for (size_t s = hash & mask_;; s = (s + 1) & mask_) {
            uint64_t held = std::atomic_ref<uint64_t>(slots_[s]).load(std::memory_order_relaxed);
            if (held == 0) return false;
            if ((held >> 32) != hash) continue;
            if (place_in(held) == index) return true;
            if (text_of(place_in(held)) == main_[index].text) return false;
        }
    }
    // How many texts the main log has, once its lines were told apart; the table grows from there.
    void set_used(size_t used) { used_ = used; }
    // On one thread, after the main log: enters a text met later (a spool's line), which must outlive the
    // table; false when the text was met before.
    bool enter(std::string_view text) {
        const uint64_t hash = ViewMap::hash_of(text);
        for (size_t s = hash & mask_;; s = (s + 1) & mask_) {
            uint64_t& slot = slots_[s];
            if (slot == 0) {
                later_.push_back(text);
                slot = (hash << 32) | (main_count_ + later_.size());
                if (++used_ * 2 > mask_ + 1) grow();
                return true;
            }
            if ((slot >> 32) == hash && text_of(place_in(slot)) == text) return false;
        }
    }

private:
    static size_t capacity_for(size_t items) {
        size_t size = 16;
        while (size < items * 2) size *= 2;
        return size;
    }
    static uint32_t place_in(uint64_t slot) { return static_cast<uint32_t>(slot) - 1; }
    std::string_view text_of(uint32_t place) const {
        return place < main_count_ ? main_[place].text : later_[place - main_count_];
    }
    // The slots are cleared here, on one thread: left to the threads that enter lines, each fresh page
    // would be faulted in by several of them at once, which the kernel serialises.
    void allocate(size_t size) {
        slots_ = static_cast<uint64_t*>(std::malloc(size * sizeof(uint64_t)));
        if (!slots_) throw std::bad_alloc();
        std::memset(slots_, 0, size * sizeof(uint64_t));
        mask_ = size - 1;
    }
    void grow() {
        uint64_t* old = slots_;
        size_t old_size = mask_ + 1;
        allocate(old_size * 2);
        for (size_t i = 0; i < old_size; ++i) {
            if (!old[i]) continue;
            size_t s = (old[i] >> 32) & mask_;
            while (slots_[s]) s = (s + 1) & mask_;
            slots_[s] = old[i];
        }
        std::free(old);
    }

    const CutLine* main_;
    size_t main_count_;
    std::vector<std::string_view> later_;
    uint64_t* slots_ = nullptr;
    size_t mask_ = 0;
    size_t used_ = 0;
};

// Cuts bytes [begin, end) of a text, whole lines, into out[0..] by the rules of reading a line (a "\r"
// just before the "\n" is dropped), each with its hash.
void cut_lines(const char* begin, const char* end, CutLine* out) {
    const char* at = begin;
    while (at < end) {
        const char* nl = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        const char* stop = nl ? nl : end;
        std::string_view line(at, static_cast<size_t>(stop - at));
        if (nl && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = nl ? nl + 1 : end;
        *out++ = {line, ViewMap::hash_of(line)};
    }
}

// The number of lines of bytes [begin, end) that start at a line's start: each "\n" ends one, and a
// last piece without it is one too.
uint32_t lines_in(const char* begin, const char* end) {
    uint32_t count = 0;
    for (const char* at = begin;
         (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)))); ++at) {
        ++count;
    }
    if (end > begin && end[-1] != '\n') ++count;
    return count;
}

// How many threads read the main log: one for every three quarters of a megabyte or so, so that a
// short log starts none. Each costs its start and its share of the faults on fresh memory, which the
// kernel takes one at a time: a log of 10,000 lines (2.6 MB) is read soonest by four, not eight.
constexpr size_t BYTES_PER_MEMBER = 768 * 1024;
size_t team_size(size_t bytes) {
    return std::min<size_t>(
        {bytes / BYTES_PER_MEMBER + 1, MAX_THREADS, std::max(1u, std::thread::hardware_concurrency())});
}

// The main log's lines as a team of threads left them: cut, hashed, told apart (`first`: whether line i
// is the first of its text and not blank) and, each first one, read by `read_line`.
struct MainLines {
    std::vector<CutLine> cut;
    std::vector<uint8_t> first;
    std::unique_ptr<LineTable> seen;
};

// The main log read by a team of threads, each taking a share of its `size` bytes at `data`: reading
// them there from `fd` (unless it is -1: then they are there already, and never written), then its
// whole lines, which it cuts, hashes and enters in the table, and then reads those that are the first
// of their text. Between the steps the team waits for its last member. `prepare(lines)` runs once, on
// this thread, while the others cut (it makes the slots that each member fills through its own reader,
// `make_reader()`, called as reader(index, text)). False when a read came short (the file shrank
// meanwhile): then nothing else was done.
template <class Prepare, class MakeReader>
bool read_main_log(int fd, char* data, size_t size, MainLines& out, Prepare prepare, MakeReader make_reader) {
    const size_t wanted = fd >= 0 || size > 0 ? team_size(size) : 1;
    std::latch go(1);
    size_t members = 1;
    std::vector<uint32_t> counts, firsts;
    std::atomic<bool> short_read{false};
    int step = 0;
    auto between_steps = [&]() noexcept {
        // After the lines were counted: each member's first line, and room for all of them.
        if (step++ != 1) return;
        uint32_t total = 0;
        for (size_t k = 0; k < members; ++k) {
            firsts[k] = total;
            total += counts[k];
        }
        out.cut.resize(total);
        out.first.resize(total);
        out.seen = std::make_unique<LineTable>(out.cut.data(), total);
    };
    std::optional<std::barrier<decltype(between_steps)>> sync;
    auto start_of = [&](size_t k) -> size_t {
        if (k == 0) return 0;
        if (k >= members) return size;
        size_t at = size * k / members;
        if (at == 0) return 0;
        const void* nl = std::memchr(data + at - 1, '\n', size - (at - 1));
        return nl ? static_cast<size_t>(static_cast<const char*>(nl) - data) + 1 : size;
    };
    auto member = [&](size_t k) {
        if (k > 0) go.wait();
        if (fd >= 0) {
            size_t at = size * k / members, end = size * (k + 1) / members;
            while (at < end) {
                ssize_t got = ::pread(fd, data + at, end - at, static_cast<off_t>(at));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) {
                    short_read = true;
                    break;
                }
                at += static_cast<size_t>(got);
            }
        }
        sync->arrive_and_wait();
        if (short_read) return;
        const size_t begin = start_of(k), end = std::max(begin, start_of(k + 1));
        counts[k] = lines_in(data + begin, data + end);
        sync->arrive_and_wait();
        if (k == 0) prepare(out.cut.size());
        const uint32_t first = firsts[k], last = first + counts[k];
        cut_lines(data + begin, data + end, out.cut.data() + first);
        for (uint32_t i = first; i < last; ++i) {
            out.first[i] = !blank(out.cut[i].text);
            if (out.first[i]) out.seen->enter_main(i, out.first.data());
        }
        sync->arrive_and_wait();
        auto read_line = make_reader();
        for (uint32_t i = first; i < last; ++i) {
            if (!out.first[i]) continue;
            // A text of its own is its first line; the table is asked only about shared ones.
            if (out.first[i] == LineTable::SHARED) out.first[i] = out.seen->first_of_text(i);
            if (out.first[i]) read_line(i, out.cut[i].text);
        }
    };
    std::vector<std::thread> threads;
    for (size_t k = 1; k < wanted; ++k) {
        try {
            threads.emplace_back(member, k);
        } catch (const std::system_error&) {
            break;  // a smaller team
        }
    }
    members = threads.size() + 1;
    counts.resize(members);
    firsts.resize(members);
    sync.emplace(static_cast<std::ptrdiff_t>(members), between_steps);
    go.count_down();
    member(0);
    for (auto& thread : threads) thread.join();
    return !short_read;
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
    // One scratch event for each op, picked by the op a line of the writer's form names, so that
    // reading line after line uses the same texts' room again.
    review::Event scratch[6] = {review::AddEvent{},  review::ReplyEvent{},   review::StatusEvent{},
                                review::EditEvent{}, review::HandoffEvent{}, review::AckEvent{}};

    static size_t guess_op(std::string_view text) {
        if (text.size() < 9) return 0;
        switch (text[7]) {
        case 'r': return 1;
        case 's': return 2;
        case 'e': return 3;
        case 'h': return 4;
        case 'a': return text[8] == 'c' ? 5 : 0;
        default: return 0;
        }
    }

    bool read(std::string_view text, uint32_t slot, std::optional<uint64_t>& ts_us) {
        if (events) return review::read_line(doc, text, (*events)[slot], ts_us);
        review::Event& scratch = this->scratch[guess_op(text)];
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
    // The spools' lines get slots after the main log's, so they are counted before the slots are made:
    // the events must not move once read.
    auto prepare = [&](size_t lines) {
        if (spool_reader.joinable()) spool_reader.join();
        size_t spool_lines = 0;
        for (auto& spool : spools) spool_lines += count_lines(spool.bytes.view());
        if (events) {
            events->reserve(lines + 2 * spool_lines);
            prefer_huge_pages(events->data(), (lines + 2 * spool_lines) * sizeof(review::Event));
        }
        resize(lines);
    };
    // Each line of the main log that counts is read into the slot of its place, on the thread that cut
    // it, through a reader of that thread's own (freed with it: a long line leaves its room behind).
    auto read_at = [&] {
        return [&, reader = std::make_unique<LineReader>(LineReader{events, &out.briefs, {}})](
                   uint32_t slot, std::string_view text) {
            results[slot].read = reader->read(text, slot, results[slot].ts_us);
        };
    };

    // The main log: read, cut into lines, hashed, told apart and read by a team of threads, each with a
    // share of its bytes. A file that can't be read so (one that is missing, no regular file, or that
    // shrinks meanwhile) is read whole first, which gives what reading it says.
    MainLines main;
    bool have_main = false;
    if (int fd = ::open(store.main_log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
        cmd::Fd owned(fd);
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            const auto size = static_cast<size_t>(st.st_size);
            if (auto mapped = review::MappedLog::map(fd, size)) {
                // In place: the team reads the pages the system holds already.
                FileBytes bytes(std::move(*mapped));
                (void)read_main_log(-1, const_cast<char*>(bytes.view().data()), size, main, prepare, read_at);
                files.push_back({store.main_log, std::move(bytes)});
                have_main = true;
            } else {
                // Read into room of its own, which stays where it is (the lines cut view it).
                auto room = std::make_unique<std::string>();
                room->resize_and_overwrite(size, [](char*, size_t n) { return n; });
                char* into = room->data();
                if (read_main_log(fd, into, size, main, prepare, read_at)) {
                    files.push_back({store.main_log, FileBytes(std::move(room))});
                    have_main = true;
                }
            }
        }
    }
    if (!have_main) {
        main = {};
        auto read_main = files::read_file(store.main_log);
        if (!read_main) return fail(read_main.error().context(fmt::format("reading {}", store.main_log)));
        FileBytes bytes(*read_main ? std::move(**read_main) : std::string());
        (void)read_main_log(-1, const_cast<char*>(bytes.view().data()), bytes.view().size(), main, prepare,
                            read_at);
        if (*read_main) files.push_back({store.main_log, std::move(bytes)});
    }
    if (spool_reader.joinable()) spool_reader.join();
    const auto main_lines = static_cast<uint32_t>(main.cut.size());

    // The pass's distinct lines, in reading order.
    auto& pass = out.lines;
    pass.reserve(main_lines);
    for (uint32_t i = 0; i < main_lines; ++i) {
        if (main.first[i]) pass.push_back({main.cut[i].text, 0, i + 1, i});
    }
    LineTable& seen = *main.seen;
    seen.set_used(pass.size());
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
        std::string_view bytes = files[f].bytes.view();
        uint32_t number = 0;
        for (std::string_view line : line_slices(bytes)) {
            ++number;
            if (blank(line) || !seen.enter(line)) continue;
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
            if (text != line && !seen.enter(text)) continue;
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
            LineReader reader{nullptr, &out.briefs, {}};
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
    // comment, a status event of a known comment sets it. Each event's comment is noted on the way.
    ViewMap comment_of(pass.kept.size() / 4);  // id -> index in `statuses`
    std::vector<review::CommentStatus> statuses;
    std::vector<uint32_t> owner(order.size(), ViewMap::NONE);
    for (size_t p = 0; p < order.size(); ++p) {
        const Brief& b = brief(order[p]);
        if (b.op == Op::Handoff || b.op == Op::Ack) continue;
        uint32_t c = comment_of.get(b.id);
        if (b.op == Op::Add && c == ViewMap::NONE) {
            c = static_cast<uint32_t>(statuses.size());
            comment_of.insert(b.id, c);
            statuses.push_back(review::CommentStatus::Open);
        } else if (b.op == Op::Status && c != ViewMap::NONE) {
            statuses[c] = b.status;
        }
        owner[p] = c;
    }
    // The events of the comments asked for, read in full and folded in merged order; the fold ignores
    // the others' events, so leaving them out changes none of these comments.
    std::vector<review::Event> chosen;
    strict_json::Document doc;
    for (size_t p = 0; p < order.size(); ++p) {
        if (owner[p] == ViewMap::NONE || statuses[owner[p]] != status) continue;
        std::optional<uint64_t> ts_us;
        if (!review::read_line(doc, pass.lines[pass.kept[order[p]]].text, chosen.emplace_back(), ts_us))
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
