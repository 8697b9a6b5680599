// Diff parsing, untracked-file lines and changed ranges. The 500 MB stream is printed by this very
// program standing in for git, so that what is measured is the parser; a real repository's diff measures
// git itself for the ratio of the two.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "diff/command.h"
#include "diff/complete.h"
#include "diff/inline.h"
#include "diff/model.h"
#include "diff/parse.h"
#include "diff/stream.h"
#include "fixture.h"
#include "process/program.h"
#include "temp_repo.h"

namespace {

using namespace tavrine;
using Clock = std::chrono::steady_clock;

constexpr const char* FAKE_GIT_ENV = "TAVRINE_DIFF_BENCH_FAKE_GIT";
constexpr size_t STREAM_FILES = 100000;

// One file of a synthetic diff: about 5 KB and 80 lines.
void append_file(std::string& out, size_t k) {
    std::string path = fmt::format("b000/src/module{}/file{}.cpp", k / 100, k);
    out += fmt::format("diff --git a/{0} b/{0}\nindex {1:040x}..{2:040x} 100644\n--- a/{0}\n+++ b/{0}\n",
                       path, k * 2654435761u, k * 40503u + 1);
    for (int hunk = 0; hunk < 4; ++hunk) {
        uint32_t start = 1 + 40 * hunk;
        out += fmt::format("@@ -{0},18 +{0},18 @@ void function_{1}()\n", start, hunk);
        for (int line = 0; line < 18; ++line) {
            bool changed = line >= 8 && line < 10;
            if (changed) {
                out += fmt::format("-    int value_{} = compute(first_argument, second_argument, {});\n",
                                   line, k);
                out += fmt::format("+    int value_{} = compute(first_argument, other_argument, {});\n", line,
                                   k + 1);
                continue;
            }
            out += fmt::format("     const auto item_{} = table[index + {}] * scale_factor;  // note\n", line,
                               k % 97);
        }
    }
}

// The diff text of STREAM_FILES files: one block of files rendered once, then printed again and again
// with its folder renamed ("b000/" to "b001/", ...), so that printing costs little beside the parser.
constexpr size_t BLOCK_FILES = 1000;

std::string diff_block() {
    std::string block;
    for (size_t k = 0; k < BLOCK_FILES; ++k) append_file(block, k);
    return block;
}

int fake_git(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--exec-path") return 1;
    // The first block goes out while it is rendered, as git's first files would.
    std::string block;
    size_t written = 0;
    for (size_t k = 0; k < BLOCK_FILES; ++k) {
        append_file(block, k);
        if (block.size() - written >= 65536 || k + 1 == BLOCK_FILES) {
            if (fwrite(block.data() + written, 1, block.size() - written, stdout) != block.size() - written)
                return 1;
            fflush(stdout);
            written = block.size();
        }
    }
    std::vector<size_t> tags;
    for (size_t at = block.find("b000/"); at != std::string::npos; at = block.find("b000/", at + 1))
        tags.push_back(at);
    for (size_t b = 1; b < STREAM_FILES / BLOCK_FILES; ++b) {
        std::string digits = fmt::format("{:03}", b);
        for (size_t at : tags) block.replace(at + 1, 3, digits);
        if (fwrite(block.data(), 1, block.size(), stdout) != block.size()) return 1;
    }
    return 0;
}

size_t count_lines(const FileDiff& file) {
    size_t n = 0;
    for (const Hunk& h : file.hunks) n += h.lines.size();
    return n;
}

// 400 files of 2,000 lines, every 25th line changed between two commits: git's own diff of them.
struct PrintedDiff {
    testing::TempRepo repo;
    std::vector<std::string> args;
    PrintedDiff() {
        const int files = 400;
        auto content = [](int file, int version) {
            std::string out;
            for (int line = 0; line < 2000; ++line) {
                bool changed = version == 1 && line % 25 == 0;
                out += fmt::format("line {} of file {} holds some ordinary source text{}\n", line, file,
                                   changed ? " (changed)" : "");
            }
            return out;
        };
        for (int f = 0; f < files; ++f) repo.write(fmt::format("d{}/f{}.txt", f % 20, f), content(f, 0));
        repo.commit("base");
        for (int f = 0; f < files; ++f) repo.write(fmt::format("d{}/f{}.txt", f % 20, f), content(f, 1));
        repo.commit("head");
        bench::check_setup("400 changed files");
        args = {"diff", "--full-index", "--no-ext-diff", "HEAD~1", "HEAD"};
    }
    // git's print rate in MB/s, one run.
    [[nodiscard]] double git_rate() const {
        auto start = Clock::now();
        auto printed = repo.repo().output(args);
        if (!printed) bench::setup_failed("git diff");
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return static_cast<double>(printed->size()) / 1e6 / seconds;
    }
};

const PrintedDiff& printed_diff() {
    static const PrintedDiff diff;
    return diff;
}

size_t heap_in_use() {
    auto info = mallinfo2();
    return info.uordblks + info.hblkhd;  // small blocks and mapped ones
}

// Page faults of this process so far (the stand-in git runs in a child and is not counted).
long page_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// One stream of the whole diff. It runs in a child process of its own, so that every round starts
// from the heap a freshly started program has, as the first load of a diff does: the memory it keeps
// is new to the process (page faults included), never recycled from the round before.
struct StreamRound {
    bool ok = false;
    double seconds = 0, first_ms = 0, lines = 0, heap = 0, faults = 0;
};

StreamRound stream_in_child(const testing::TempRepo& repo, bool keep) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {};
    }
    if (pid == 0) {
        ::close(fds[0]);
        StreamRound round;
        diff::SeenPaths seen;
        size_t counter = 0, files = 0, lines = 0;
        std::vector<FileDiff> kept;
        if (keep) kept.reserve(STREAM_FILES);
        const size_t heap_before = heap_in_use();
        size_t heap_peak = heap_before;
        const long faults_before = page_faults();
        auto start = Clock::now();
        Clock::time_point first;
        auto status =
            diff::stream_diff(repo.repo(), diff::Command::unstaged(), seen, counter, [&](FileDiff file) {
                if (files++ == 0) first = Clock::now();
                lines += count_lines(file);
                if (keep) kept.push_back(std::move(file));
                if (files % 1000 == 0) heap_peak = std::max(heap_peak, heap_in_use());
            });
        round.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        round.faults = static_cast<double>(page_faults() - faults_before);
        heap_peak = std::max(heap_peak, heap_in_use());
        round.ok = status && files == STREAM_FILES;
        round.first_ms = std::chrono::duration<double, std::milli>(first - start).count();
        round.lines = static_cast<double>(lines);
        round.heap = static_cast<double>(heap_peak - heap_before);
        bool sent = ::write(fds[1], &round, sizeof round) == static_cast<ssize_t>(sizeof round);
        ::_exit(sent ? 0 : 1);  // no destructors: the temporary repository belongs to the parent
    }
    ::close(fds[1]);
    StreamRound round;
    ssize_t got = ::read(fds[0], &round, sizeof round);
    ::close(fds[0]);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    if (got != static_cast<ssize_t>(sizeof round) || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0)
        return {};
    return round;
}

// The whole stream path: git's pipe, the line reader, the grammar, routing, one callback per file. With
// `kept` 1 every FileDiff is kept, as the loaded diff keeps them: the heap they hold is compared with the
// diff's bytes. Each round times the real git printing a real diff right before the stream, so that both
// rates see the same load on the machine; every figure is the median over the rounds.
constexpr int STREAM_ROUNDS = 5;

void BM_StreamDiff500MB(benchmark::State& state) {
    const bool keep = state.range(0) == 1;
    const auto& git = printed_diff();
    testing::TempRepo repo;
    char self[4096];
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        state.SkipWithError("no path of this program");
        return;
    }
    const std::string fake_git(self, static_cast<size_t>(length));
    const double bytes = static_cast<double>(diff_block().size()) * (STREAM_FILES / BLOCK_FILES);
    std::vector<double> rates, ratios, per_line, first_ms, heap, faults;
    for (auto _ : state) {
        const double git_rate = git.git_rate();
        setenv(FAKE_GIT_ENV, "1", 1);
        program::set_program(fake_git);
        const StreamRound round = stream_in_child(repo, keep);
        program::set_program(std::nullopt);
        unsetenv(FAKE_GIT_ENV);
        if (!round.ok) {
            state.SkipWithError("stream failed");
            break;
        }
        state.SetIterationTime(round.seconds);
        rates.push_back(bytes / 1e6 / round.seconds);
        ratios.push_back(rates.back() / git_rate);
        per_line.push_back(round.seconds * 1e9 / round.lines);
        first_ms.push_back(round.first_ms);
        heap.push_back(round.heap / bytes);
        faults.push_back(round.faults);
    }
    state.counters["MB"] = bytes / 1e6;
    state.counters["MB/s"] = bench::median(rates);
    // How many times faster than git prints a diff the files are read: the median, and the worst round.
    state.counters["over_git_print"] = bench::median(ratios);
    state.counters["over_git_print_min"] =
        ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
    state.counters["ns_per_line"] = bench::median(per_line);
    state.counters["first_file_ms"] = bench::median(first_ms);
    state.counters["page_faults"] = bench::median(faults);
    if (keep) state.counters["peak_heap_over_diff"] = bench::median(heap);
}
BENCHMARK(BM_StreamDiff500MB)
    ->ArgName("kept")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(STREAM_ROUNDS)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The grammar alone over diff text held in memory.
void BM_Grammar(benchmark::State& state) {
    std::string text;
    for (size_t k = 0; k < 10000; ++k) append_file(text, k);
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    for (auto _ : state) {
        size_t files = 0;
        diff::Grammar grammar([&](FileDiff file) {
            ++files;
            benchmark::DoNotOptimize(file);
        });
        std::string_view rest = text;
        while (!rest.empty()) {
            size_t nl = rest.find('\n');
            grammar.line(rest.substr(0, nl));
            rest.remove_prefix(nl + 1);
        }
        grammar.end();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["ns_per_line"] =
        benchmark::Counter(static_cast<double>(state.iterations() * lines),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Grammar)->Unit(benchmark::kMillisecond);

// git printing a real diff against the parser reading the same text, every file kept as the loaded diff
// keeps them: how far ahead the parser is.
void BM_GitPrintAgainstParse(benchmark::State& state) {
    const auto& fixture = printed_diff();
    const auto& repo = fixture.repo;
    const auto& args = fixture.args;
    std::vector<double> ratios;
    for (auto _ : state) {
        auto git_start = Clock::now();
        auto printed = repo.repo().output(args);
        double git_seconds = std::chrono::duration<double>(Clock::now() - git_start).count();
        if (!printed) {
            state.SkipWithError("git diff failed");
            break;
        }
        std::vector<FileDiff> kept;
        auto parse_start = Clock::now();
        diff::Grammar grammar([&](FileDiff file) { kept.push_back(std::move(file)); });
        std::string_view rest = *printed;
        while (!rest.empty()) {
            size_t nl = rest.find('\n');
            grammar.line(rest.substr(0, nl));
            rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        }
        grammar.end();
        double parse_seconds = std::chrono::duration<double>(Clock::now() - parse_start).count();
        state.counters["git_ms"] = git_seconds * 1e3;
        state.counters["parse_ms"] = parse_seconds * 1e3;
        state.counters["diff_MB"] = static_cast<double>(printed->size()) / 1e6;
        ratios.push_back(git_seconds / parse_seconds);
        state.counters["git_over_parse"] = bench::median(ratios);
        state.SetIterationTime(git_seconds);
    }
}
BENCHMARK(BM_GitPrintAgainstParse)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// Memory of the lines of a 32 MiB untracked file; range(0) is the line length without its line feed.
void BM_UntrackedLinesMemory(benchmark::State& state) {
    testing::TempRepo repo;
    size_t line_length = static_cast<size_t>(state.range(0));
    std::string line(line_length, 'x');
    line += '\n';
    std::string content;
    content.reserve(diff::UNTRACKED_LIMIT);
    while (content.size() + line.size() <= diff::UNTRACKED_LIMIT) content += line;
    repo.write("big.txt", content);
    bench::check_setup("a 32 MiB untracked file");
    size_t lines = content.size() / line.size();
    content = std::string();
    for (auto _ : state) {
        auto heap = [] {
            auto info = mallinfo2();
            return info.uordblks + info.hblkhd;  // small blocks and mapped ones
        };
        size_t before = heap();
        auto file = diff::untracked_file(repo.repo(), "big.txt");
        size_t after = heap();
        if (!file || file->added != lines) state.SkipWithError("unexpected entry");
        state.counters["lines"] = static_cast<double>(lines);
        state.counters["heap_MB"] = static_cast<double>(after - before) / 1e6;
        state.counters["bytes_per_line"] = static_cast<double>(after - before) / static_cast<double>(lines);
    }
}
BENCHMARK(BM_UntrackedLinesMemory)->Arg(0)->Arg(8)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond);

// Changed ranges of pairs of lines near the 4,000-byte limit, each shape timed against the budget of
// 1 ms a pair (`of_budget` is the time of one pair divided by 1 ms; it must stay below 1):
//   0 every token different;
//   1 only the blanks shared, every word different (the longest edit script that still passes the
//     similarity test);
//   2 every fourth word different;
//   3 a 600-word line with 129 words changed (a CSV row, a lock file);
//   4 the same words in reverse order (everything shared, little in order);
//   5 random words of a small vocabulary (many equal tokens in every order).
std::pair<std::string, std::string> changed_ranges_pair(int64_t shape, std::mt19937& random) {
    std::string a, b;
    if (shape == 3) {
        for (int i = 0; i < 600; ++i) {
            if (i > 0) a += ' ', b += ' ';
            std::string word{static_cast<char>('a' + i / 26), static_cast<char>('a' + i % 26)};
            a += word;
            b += i % 4 == 1 && i / 4 < 129 ? std::string{'Z', word[1]} : word;
        }
        return {a, b};
    }
    std::vector<std::string> words;
    for (size_t t = 0; a.size() < 1990; ++t) {
        if (shape == 0) {
            a += fmt::format("a{}.", t);
            b += fmt::format("b{},", t);
        } else if (shape == 2) {
            a += fmt::format("w{} ", t);
            b += t % 4 == 0 ? fmt::format("v{} ", t) : fmt::format("w{} ", t);
        } else if (shape == 4) {
            words.push_back(fmt::format("w{}", t));
            a += words.back() + ' ';
        } else if (shape == 5) {
            a += fmt::format("w{} ", random() % 8);
            b += fmt::format("w{} ", random() % 8);
        } else {
            a += "x ";
            b += "y ";
        }
    }
    if (shape == 4) {
        for (auto it = words.rbegin(); it != words.rend(); ++it) b += *it + ' ';
    }
    return {a.substr(0, 1995), b.substr(0, 1995)};
}

void BM_ChangedRangesWorstCase(benchmark::State& state) {
    const size_t pairs = 200;
    std::mt19937 random(11);
    std::vector<std::pair<std::string, std::string>> lines;
    for (size_t p = 0; p < pairs; ++p) lines.push_back(changed_ranges_pair(state.range(0), random));
    size_t marked = 0;
    Clock::duration spent{};
    for (auto _ : state) {
        marked = 0;
        auto start = Clock::now();
        for (auto& [a, b] : lines) {
            auto ranges = inline_diff::changed_ranges(a, b);
            marked += ranges ? 1 : 0;
            benchmark::DoNotOptimize(ranges);
        }
        spent += Clock::now() - start;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pairs));
    state.counters["marked"] = static_cast<double>(marked) / pairs;
    // The time of one pair in units of the 1 ms budget.
    const double per_pair =
        std::chrono::duration<double>(spent).count() / static_cast<double>(state.iterations() * pairs);
    state.counters["of_budget"] = per_pair / 1e-3;
}
BENCHMARK(BM_ChangedRangesWorstCase)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// Pairs as code review mostly meets them: a line of code with a name, a number or an argument changed.
void BM_ChangedRangesTypical(benchmark::State& state) {
    const char* shapes[] = {
        "    auto {0} = compute_{1}(first_{1}, second, {2});",
        "        if (value.{0} != other.{0} && count > {2}) return std::nullopt;",
        "    // Returns the {0} of the {1} when it is known, else {2}.",
        "    {0}.push_back(Entry{{\"{1}\", {2}, true}});",
    };
    std::mt19937 random(5);
    std::vector<std::pair<std::string, std::string>> lines;
    for (size_t p = 0; p < 2000; ++p) {
        const char* shape = shapes[p % 4];
        std::string name = fmt::format("name_{}", random() % 50), kind = fmt::format("kind{}", random() % 9);
        auto n = random() % 1000;
        std::string a = fmt::format(fmt::runtime(shape), name, kind, n);
        std::string b = p % 3 == 0   ? fmt::format(fmt::runtime(shape), name + "s", kind, n)
                        : p % 3 == 1 ? fmt::format(fmt::runtime(shape), name, kind, n + 1)
                                     : fmt::format(fmt::runtime(shape), name, "other", n * 7);
        lines.emplace_back(std::move(a), std::move(b));
    }
    size_t marked = 0;
    for (auto _ : state) {
        marked = 0;
        for (auto& [a, b] : lines) {
            auto ranges = inline_diff::changed_ranges(a, b);
            marked += ranges ? 1 : 0;
            benchmark::DoNotOptimize(ranges);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
    state.counters["marked"] = static_cast<double>(marked) / static_cast<double>(lines.size());
}
BENCHMARK(BM_ChangedRangesTypical)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (getenv(FAKE_GIT_ENV)) return fake_git(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
