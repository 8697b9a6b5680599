// The diff model's loads against git's own diff with the same arguments, measured side by side in one
// run: a generated commit changing many files (100,000 by default, about 500 MB of diff; set
// TAVRINE_MODEL_BENCH_FILES to scale it), its early snapshot, the model's size per line, the cost of the
// content keys' SipHash and an unchanged reload; then 5,000 files of 20 lines, one file of 200,000
// changed lines and 1,000 binary files.
#include <fmt/format.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "loading/scope_load.h"
#include "model/content_key.h"
#include "model/diff_command.h"
#include "temp_repo.h"

// POSIX leaves this declaration to the program. run_git hands it to posix_spawnp, so git runs with
// the bench's own environment.
extern char** environ;

using namespace tavrine;
using namespace tavrine::app::model;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes the files `content(k)` for k in [0, count) as commits of `chunk` files each, the first one on
// `parent` (none: a root commit); the last commit's id.
std::string import_files(const testing::TempRepo& repo, const std::string& parent, size_t count,
                         const std::function<std::string(size_t)>& path,
                         const std::function<std::string(size_t)>& content, size_t chunk = 10'000) {
    std::string from = parent;
    // One fast-import stream per chunk keeps only that chunk's text in memory. With 100,000 files
    // and the default chunk this makes ten commits, each on the one before; a count of 0 makes
    // none and returns `parent`.
    for (size_t first = 0; first < count; first += chunk) {
        std::string in = "commit refs/heads/generated\ncommitter Bench <b@x> 0 +0000\ndata 3\ngen\n";
        // fast-import wants this line after the message and before the file changes. The commit
        // then starts from the parent's tree, so paths not listed in this chunk keep their
        // content.
        if (!from.empty()) in += "from " + from + "\n";
        for (size_t k = first; k < std::min(count, first + chunk); ++k) {
            // The text is built before its header because fast-import reads exactly as many bytes
            // as `data` announces; that count is also what lets the binary files carry a zero
            // byte.
            std::string text = content(k);
            in += fmt::format("M 100644 inline {}\ndata {}\n", path(k), text.size());
            in += text;
            in += "\n";
        }
        bench::git(repo, {"fast-import", "--quiet", "--force"}, in);
        // rev-parse ends its output with a newline, which is cut off below because the id goes
        // into the next `from` line and into the diff's arguments.
        from = bench::git(repo, {"rev-parse", "refs/heads/generated"});
        while (!from.empty() && from.back() == '\n') from.pop_back();
    }
    return from;
}

struct GitRun {
    // Stays 0 when git writes nothing.
    double first_byte = 0;  // seconds from the start to git's first byte
    double total = 0;
    size_t bytes = 0;
    double hashing = 0;  // seconds spent hashing the bytes, when asked
};

// git with `args` in `dir`, its output drained through a pipe as the loader's runner drains it.
GitRun run_git(const std::string& dir, const std::vector<std::string>& args, bool hash = false) {
    std::vector<std::string> argv = {"git", "-C", dir};
    argv.insert(argv.end(), args.begin(), args.end());
    // These pointers lead into the strings of `argv`, so `argv` must not change until the spawn is
    // done. The list ends with a null pointer, as posix_spawnp requires.
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) bench::setup_failed("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    GitRun run;
    // Taken before the spawn, so the process's start-up counts in both first_byte and total.
    auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "git", &actions, nullptr, raw.data(), environ) != 0) bench::setup_failed("spawn");
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the write end, or read() would wait forever after git exits
    // instead of reporting the end of the output.
    close(fds[1]);
    std::string buffer(1 << 20, '\0');
    SipHasher hasher;
    for (;;) {
        ssize_t n = read(fds[0], buffer.data(), buffer.size());
        if (n <= 0) break;
        // No bytes counted yet marks the first read, so this test has to come before the addition
        // below.
        if (run.bytes == 0) run.first_byte = seconds_since(start);
        run.bytes += static_cast<size_t>(n);
        if (hash) {
            // Only the hasher is timed here, not the wait for git. The hashing still lengthens the
            // run's total, so the runs compared with a load leave `hash` off.
            auto h = Clock::now();
            hasher.write(std::string_view(buffer.data(), static_cast<size_t>(n)));
            run.hashing += seconds_since(h);
        }
    }
    close(fds[0]);
    int status = 0;
    // The pipe is already drained, so git can't be blocked on a full pipe here. The total includes
    // git's exit.
    waitpid(pid, &status, 0);
    run.total = seconds_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) bench::setup_failed("git diff");
    if (hash) (void)hasher.finish();
    return run;
}

struct Scope {
    Target target;
    LoadRequest request;
    std::vector<std::string> args;  // what the loader runs
};

// Builds the loader's request and git's argument list from the same resolved range, so both sides
// of a comparison do the same diff. The target is set on `resolved` before it goes into the
// request and into diff_command.
Scope scope_of(const std::string& base, const std::string& head) {
    Scope s{Target(Target::TwoDot{base, head}), {}, {}};
    Resolved resolved = Resolved::range(base, head, {head});
    resolved.target = s.target;
    s.request.resolved = resolved;
    auto args = diff_command(resolved, 3, false, {});
    if (!args) bench::setup_failed("diff command: " + args.error().full());
    s.args = args->args();
    return s;
}

struct Timed {
    DiffModel model;
    double seconds = 0;
    double snapshot = -1;  // seconds from the start to the early snapshot; -1 when none went out
};

Timed load(const testing::TempRepo& repo, const Scope& scope, const DiffShared* current = nullptr) {
    Timed t;
    Repo r = repo.repo();
    auto start = Clock::now();
    // The callback may run more than once; only the first call sets the time, recognised by the -1
    // still being there.
    auto loaded = load_diff_streaming(r, scope.target, scope.request, LoadOptions{}, current, [&](DiffModel) {
        if (t.snapshot < 0) t.snapshot = seconds_since(start);
    });
    // Read before the error check and the move into `t`, so neither is part of the measured load.
    t.seconds = seconds_since(start);
    if (!loaded) bench::setup_failed("load: " + loaded.error().full());
    t.model = std::move(*loaded);
    return t;
}

// The heap a model holds beside its lines' texts.
struct ModelSize {
    size_t text = 0;
    size_t rest = 0;
    size_t lines = 0;
};

// Adds up capacities rather than sizes, since spare room in a vector or string is heap in use too.
// The result is an estimate that large_commit sets beside the measured growth of the heap.
ModelSize model_size(const DiffShared& shared) {
    ModelSize s;
    for (const FileHandle& f : shared.files) {
        s.text += f->text.capacity();
        s.lines += f->lines.size();
        size_t rest = sizeof(FileModel) + 16;  // the model and its shared handle's counts
        rest += f->lines.capacity() * sizeof(ModelLine) + f->numbering.capacity_bytes() +
                f->hunks.capacity() * sizeof(ModelHunk);
        // libstdc++ keeps strings of up to 15 characters inside the string object, which
        // sizeof(ModelHunk) already covers. A header with capacity 40 adds 40 bytes, one with
        // capacity 15 adds nothing.
        for (const ModelHunk& h : f->hunks) rest += h.header.capacity() > 15 ? h.header.capacity() : 0;
        rest += f->span_lines.capacity() * 4 + f->spans.capacity() * 8;
        rest += f->tab_lines().capacity() * 4 + f->tab_offsets().capacity() * 4 + f->tab_map().capacity();
        for (const std::string* t : {&f->path, &f->key}) rest += t->capacity() > 15 ? t->capacity() : 0;
        s.rest += rest;
    }
    return s;
}

size_t heap_in_use() {
    // glibc counts blocks it maps directly, as it does for large allocations, apart from those in
    // its arenas, so both figures are needed to see big text buffers.
    auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Loads and git runs interleaved; the medians of `rounds`.
struct Compared {
    double git = 0, load = 0;
};
// Taking turns spreads a slow change in the machine's speed over both sides, and the median drops
// a single outlier.
Compared compare(const testing::TempRepo& repo, const Scope& scope, int rounds) {
    std::vector<double> gits, loads;
    for (int i = 0; i < rounds; ++i) {
        gits.push_back(run_git(repo.path(), scope.args).total);
        loads.push_back(load(repo, scope).seconds);
    }
    return {bench::median(gits), bench::median(loads)};
}

// line_text(7, 1, false) gives `value_1 = compute(alpha, beta, 7) + table[1];` after four spaces;
// with `changed` only `beta` becomes `gamma`.
std::string line_text(size_t k, size_t i, bool changed) {
    return fmt::format("    value_{} = compute(alpha, {}, {}) + table[{}];  // text\n", i,
                       changed ? "gamma" : "beta", k, i);
}

void large_commit(size_t files) {
    testing::TempRepo repo;
    // File 12345 becomes src/m12/d3/f12345.cpp, which puts at most 100 files in a directory.
    auto path = [](size_t k) { return fmt::format("src/m{}/d{}/f{}.cpp", k / 1000, k / 100 % 10, k); };
    auto version = [](bool changed) {
        return [changed](size_t k) {
            std::string out;
            for (size_t i = 0; i < 60; ++i) out += line_text(k, i, changed && i % 4 == 1);
            return out;
        };
    };
    std::string base = import_files(repo, "", files, path, version(false));
    std::string head = import_files(repo, base, files, path, version(true));
    bench::check_setup("large commit");
    Scope scope = scope_of(base, head);

    GitRun git = run_git(repo.path(), scope.args);
    size_t heap_before = heap_in_use();
    Timed first = load(repo, scope);
    // Read while `first` is the only model loaded; after the second load the growth would cover
    // two models.
    size_t heap_model = heap_in_use() - heap_before;
    GitRun git2 = run_git(repo.path(), scope.args);
    Timed second = load(repo, scope);
    // The better of two interleaved runs on each side, to keep one-off delays such as cold caches
    // out of the ratio.
    double git_s = std::min(git.total, git2.total), load_s = std::min(first.seconds, second.seconds);
    double mb = static_cast<double>(git.bytes) / 1e6;
    double first_byte = std::min(git.first_byte, git2.first_byte);
    fmt::print("{} files changed, {:.0f} MB of git diff, {} model lines\n", first.model.shared->files.size(),
               mb, first.model.shared->total_lines);
    fmt::print("  load_diff_streaming               {:6.2f}x git diff   ({:.0f} MB/s; git {:.0f} MB/s)\n",
               load_s / git_s, mb / load_s, mb / git_s);
    if (first.snapshot >= 0)
        fmt::print("  early snapshot after git's 1st byte {:6.4f}x the load  (git's first byte at {:.4f}x)\n",
                   (std::min(first.snapshot, second.snapshot) - first_byte) / load_s, first_byte / load_s);
    ModelSize size = model_size(*first.model.shared);
    double per_line = static_cast<double>(size.lines);
    fmt::print(
        "  bytes per model line              {:6.1f} beside {:.1f} of its text (heap grew {:.2f}x the "
        "text + model count)\n",
        static_cast<double>(size.rest) / per_line, static_cast<double>(size.text) / per_line,
        static_cast<double>(heap_model) / static_cast<double>(size.text + size.rest));
    // A run of its own, so the time spent hashing doesn't touch the git times compared above.
    GitRun hashed = run_git(repo.path(), scope.args, true);
    fmt::print("  SipHash-1-3 over the diff's bytes {:6.3f}x the load  ({:.0f} MB/s)\n",
               hashed.hashing / load_s, mb / hashed.hashing);

    GitRun git3 = run_git(repo.path(), scope.args);
    Timed reload = load(repo, scope, first.model.shared.get());
    // Counts the handles that differ from the first load's at the same position; a file model
    // taken over from `current` compares equal. Both lists come from the same scope, which is why
    // one index serves both.
    size_t rebuilt = 0;
    for (size_t i = 0; i < reload.model.shared->files.size(); ++i)
        rebuilt += reload.model.shared->files[i] != first.model.shared->files[i];
    fmt::print(
        "  unchanged reload                  {:6.2f}x git diff   ({} models rebuilt, fingerprint {})\n",
        reload.seconds / git3.total, rebuilt,
        reload.model.fingerprint == first.model.fingerprint ? "equal" : "DIFFERS");
}

// Commits the same paths twice, unchanged and then changed, and prints the ratio of the median
// load to the median git run. The last load is not timed into that ratio; it only supplies the
// counts.
void shape(const char* name, size_t files, const std::function<std::string(size_t)>& path,
           const std::function<std::string(size_t, bool)>& content) {
    testing::TempRepo repo;
    std::string base = import_files(repo, "", files, path, [&](size_t k) { return content(k, false); });
    std::string head = import_files(repo, base, files, path, [&](size_t k) { return content(k, true); });
    bench::check_setup(name);
    Scope scope = scope_of(base, head);
    (void)load(repo, scope);  // warm the object caches for both
    Compared c = compare(repo, scope, 3);
    Timed t = load(repo, scope);
    size_t sized = 0, binary = 0;
    for (const FileHandle& f : t.model.shared->files) {
        binary += f->binary;
        // Counts a binary file only when both its old and its new size are present.
        sized += f->binary && f->old_size() && f->new_size();
    }
    fmt::print("{:<34}{:6.2f}x git diff   ({} lines", name, c.load / c.git, t.model.shared->total_lines);
    if (binary) fmt::print(", {} of {} binary files sized", sized, binary);
    fmt::print(")\n");
}

}  // namespace

int main() {
    size_t files = 100'000;
    // strtoul gives 0 for text that doesn't start with a number, so the check below catches that
    // as well as a plain 0.
    if (const char* env = std::getenv("TAVRINE_MODEL_BENCH_FILES")) files = std::strtoul(env, nullptr, 10);
    if (files == 0) bench::setup_failed("TAVRINE_MODEL_BENCH_FILES must be a positive number");
    large_commit(files);

    shape(
        "5,000 files x 20 lines", 5000, [](size_t k) { return fmt::format("d{}/f{}.cpp", k / 100, k); },
        [](size_t k, bool changed) {
            std::string out;
            // All ten lines change, so each file shows ten removed and ten added lines, the 20 of
            // the label.
            for (size_t i = 0; i < 10; ++i) out += line_text(k, i, changed);
            return out;
        });
    shape(
        "1 file of 200,000 changed lines", 1, [](size_t) { return std::string("big.cpp"); },
        [](size_t, bool changed) {
            std::string out;
            // 100,000 lines replaced make 100,000 removed and 100,000 added.
            for (size_t i = 0; i < 100'000; ++i) out += line_text(0, i, changed);
            return out;
        });
    shape(
        "1,000 binary files", 1000, [](size_t k) { return fmt::format("bin/f{}.bin", k); },
        [](size_t k, bool changed) {
            std::string out = fmt::format("BIN{}", k);
            // The zero byte near the start is what makes git treat the file as binary. Both
            // versions have the same length and differ only in the filler: file 7 is 4 + 1 + 107 =
            // 112 bytes.
            out.push_back('\0');
            out += std::string(100 + k % 50, changed ? 'b' : 'a');
            return out;
        });
    return 0;
}
