// Syntax highlighting throughput (parse plus highlight, MB/s on one core) on a large C++ file, a large
// JSON file and Markdown with 500 fences of mixed languages, against git hashing the same bytes in the
// same run; query compile times against the 0.5 s side budget; and the share of sides the budget cuts
// when a 1,000-file diff is highlighted with every core busy.
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "highlight/highlight_configs.h"
#include "highlight/highlight_worker.h"
#include "highlight/language.h"
#include "process/cmd.h"

using namespace tavrine;
using namespace tavrine::app;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Appends whole numbered functions until the text reaches `bytes`, so it ends on a complete
// function, less than one function over. The item number varies names and literals: item 10 gives
// `add_10`, `0xa` and `"s10"`.
std::string cpp_text(std::size_t bytes) {
    std::string out;
    for (int i = 0; out.size() < bytes; ++i)
        out += fmt::format(
            "// Adds the values of item {0}.\ntemplate <typename T>\nstatic int add_{0}(const "
            "std::vector<T>& v, "
            "int k) {{\n    int sum = 0x{0:x};\n    for (auto& x : v) sum += x * k + \"s{0}\"[0];\n    "
            "return sum;\n}}\n\n",
            i);
    return out;
}

std::string json_text(std::size_t bytes) {
    std::string out = "[\n";
    // Adding 80 on the left leaves room for one more row and the ending, and avoids an unsigned
    // underflow for a small `bytes`. A row with a five-digit id takes 69 bytes and the ending 7,
    // so a text of 2,000,000 bytes stays just under its target.
    for (int i = 0; out.size() + 80 < bytes; ++i)
        out +=
            fmt::format("  {{\"id\": {}, \"name\": \"item {}\", \"ok\": true, \"v\": [1.5, null]}},\n", i, i);
    // Each row ends in a comma, so an empty object closes the list and keeps the JSON valid.
    out += "  {}\n]\n";
    return out;
}

// `i % 8` picks label and body at the same index, so both arrays must keep eight entries in the
// same order. 500 fences make 62 full rounds and four more: the first four languages come up 63
// times, the others 62.
std::string markdown_text(int fences) {
    static const char* languages[] = {"rust", "python", "js", "c++", "bash", "json", "go", "yaml"};
    static const char* bodies[] = {"fn main() { let x = 1; }",  "def f(x):\n    return x + 1",
                                   "const a = [1, 2];",         "int main() { return 0; }",
                                   "echo \"$HOME\" | wc -l",    "{\"a\": [1, 2]}",
                                   "func f() int { return 1 }", "key: [a, b]"};
    std::string out;
    for (int i = 0; i < fences; ++i)
        out += fmt::format(
            "## Part {}\n\nSome *text* with `code` and a [link](http://x/{}).\n\n```{}\n{}\n```\n\n", i, i,
            languages[i % 8], bodies[i % 8]);
    return out;
}

// Times the whole git process, its start and the piping of `text` included. Without `-w`, git
// computes the hash and stores no object.
double git_hash_seconds(const std::string& text) {
    auto start = Clock::now();
    cmd::Command command("git");
    command.arg("hash-object").arg("--stdin");
    auto out = cmd::run(std::move(command), text);
    (void)out;
    return seconds_since(start);
}

void throughput(const char* what, const std::string& path, const std::string& text) {
    HighlightJob job{path, text, std::vector<std::uint8_t>(1 << 20, 1), 0, 1};
    std::atomic<std::size_t> counter{0};
    (void)highlight_worker(std::span(&job, 1), counter);  // compiles the configurations
    int rounds = 3;
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::atomic<std::size_t> c{0};
        auto r = highlight_worker(std::span(&job, 1), c);
        if (!r.front().runs) fmt::print("  {}: no runs (cut by the budget?)\n", what);
    }
    double hl = seconds_since(start) / rounds;
    double git = git_hash_seconds(text);
    double mb = static_cast<double>(text.size()) / 1e6;
    // `hl` is seconds per round, so a 1 MB text taking 0.05 s shows 20 MB/s; with git at 0.005 s
    // the second figure is 10x, and a higher one means slower highlighting.
    fmt::print("{:<34} {:8.2f} MB/s per core, {:6.1f}x the time git hash-object takes for the same bytes\n",
               what, mb / hl, hl / git);
}

}  // namespace

int main() {
    throughput("C++, 1 MB", "big.cpp", cpp_text(1'000'000));
    throughput("JSON, 2,000,000 bytes", "big.json", json_text(2'000'000));
    throughput("Markdown, 500 mixed fences", "README.md", markdown_text(500));

    ConfigTable table(language_queries, [](std::string_view line) { fmt::print("{}", line); });
    double total = 0, worst = 0;
    std::string_view worst_name;
    for (std::size_t i = 0; i < LANGUAGE_COUNT; ++i) {
        auto start = Clock::now();
        (void)table.get(i);
        double s = seconds_since(start);
        total += s;
        if (s > worst) {
            worst = s;
            worst_name = LanguageRegistry[i].names[0];
        }
    }
    // Both figures divide by the budget of one side: compiles adding up to 1.5 s against 0.5 s
    // print 3.00x.
    double budget = std::chrono::duration<double>(HIGHLIGHT_BUDGET).count();
    fmt::print("query compile, all 70 languages     {:6.2f}x the side budget; slowest {} {:5.2f}x\n",
               total / budget, worst_name, worst / budget);

    // A 1,000-file diff of mixed languages, on every core.
    static const char* paths[] = {"a.cpp", "a.json", "a.md", "a.rs", "a.py", "a.ts", "a.go", "a.rb"};
    std::vector<HighlightJob> jobs;
    for (int i = 0; i < 1000; ++i) {
        // Of each eight jobs one is JSON, one Markdown and six carry C++ text under their own
        // extension. Sizes grow with `i` from 20,000 to about 117,000 bytes, but Markdown has 12,
        // 20, 28, 36 or 44 fences, since `i % 8 == 2` leaves five values of `i % 40`.
        std::string text = i % 8 == 1   ? json_text(20'000 + 97 * i)
                           : i % 8 == 2 ? markdown_text(10 + i % 40)
                                        : cpp_text(20'000 + 97 * i);
        jobs.push_back({paths[i % 8], std::move(text), std::vector<std::uint8_t>(64, 1),
                        static_cast<std::uint64_t>(i), 1});
    }
    auto start = Clock::now();
    auto results = highlight_jobs(std::move(jobs));
    double wall = seconds_since(start);
    // A side counts as cut when it comes back without runs; 37 such sides of the 1,000 print 3.7%.
    std::size_t cut = 0;
    if (results)
        for (auto& r : *results) cut += !r.runs;
    fmt::print(
        "1,000-file diff on {} cores:      {:5.1f}% of sides cut by the budget; whole run {:5.2f}x the "
        "budget\n",
        std::thread::hardware_concurrency(), 100.0 * static_cast<double>(cut) / 1000.0, wall / budget);
    return 0;
}
