// Start-up of the real program with ten saved tabs of real repositories: from the moment the process is
// started to the first painted frame of its window, against the 300 ms budget, with the phases apart:
// the wait for the repositories' rev-parse, fonts with key bindings, menus and the window, and the
// restore of the tabs. Ten rev-parse runs of git, timed in the same run, show what the discovery costs.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "process/cmd.h"
#include "temp_repo.h"

namespace {

using namespace tavrine;
using steady = std::chrono::steady_clock;

constexpr double BUDGET_MS = 300;
constexpr int TABS = 10;
constexpr int RUNS = 9;

double ms(int64_t ns) { return static_cast<double>(ns) / 1e6; }

std::map<std::string, int64_t> parse_line(const std::string& out) {
    std::map<std::string, int64_t> values;
    auto at = out.find("startup ");
    if (at == std::string::npos) return values;
    std::istringstream words(out.substr(at + 8, out.find('\n', at) - at - 8));
    for (std::string word; words >> word;) {
        auto eq = word.find('=');
        if (eq != std::string::npos) values[word.substr(0, eq)] = std::stoll(word.substr(eq + 1));
    }
    return values;
}

}  // namespace

int main() {
    std::vector<testing::TempRepo> repos(TABS);
    std::string list;
    for (int i = 0; i < TABS; ++i) {
        for (int c = 0; c < 5; ++c)
            repos[i].commit_file(fmt::format("src/file{}.txt", c), fmt::format("line {}\n", c), "commit");
        repos[i].write("src/file0.txt", "changed\n");
        list += fmt::format("{}\"{}\"", i ? ", " : "", repos[i].path());
    }
    bench::check_setup("ten repositories");

    std::vector<double> total, main_to_paint, discovery, fonts_menus, restore, rev_parse;
    for (int run = 0; run < RUNS; ++run) {
        testing::TempDir config;
        testing::write_file(config / "state.json", "{\"repos\": [" + list + "], \"active\": 0}");
        cmd::Command app(TAVRINE_APP);
        app.env("TAVRINE_CONFIG_DIR", config.path())
            .env("TAVRINE_BENCH_STARTUP", "1")
            .env("TAVRINE_NO_AUTO_UPDATE", "1")
            .env("QT_QPA_PLATFORM", "offscreen");
        auto started = steady::now();
        auto out = cmd::run(std::move(app));
        if (!out || !out->success())
            bench::setup_failed("tavrine-app did not run: " + (out ? out->err : out.error().full()));
        auto values = parse_line(out->out);
        if (!values.contains("painted")) bench::setup_failed("no start-up line in: " + out->out);
        total.push_back(ms(values["painted"] - started.time_since_epoch().count()));
        main_to_paint.push_back(ms(values["painted"] - values["main"]));
        discovery.push_back(ms(values["discovery"]));
        fonts_menus.push_back(ms(values["fonts_menus"]));
        restore.push_back(ms(values["restore"]));

        // What the discovery threads run, one after the other here.
        auto git_start = steady::now();
        for (const auto& repo : repos) {
            auto answer =
                repo.git_raw({"rev-parse", "--show-toplevel", "--absolute-git-dir", "--git-common-dir"});
            if (!answer.success()) bench::setup_failed("git rev-parse: " + answer.err);
        }
        rev_parse.push_back(std::chrono::duration<double, std::milli>(steady::now() - git_start).count());
    }

    const double t = bench::median(total);
    std::printf("start-up with %d saved tabs, median of %d runs (ratios: below 1 is within the budget)\n",
                TABS, RUNS);
    std::printf("  process start to first paint   %7.1f ms  %.2f of the 300 ms budget\n", t, t / BUDGET_MS);
    std::printf("  of which main to first paint   %7.1f ms  %.2f of the budget\n",
                bench::median(main_to_paint), bench::median(main_to_paint) / BUDGET_MS);
    std::printf("  fonts, keys, menus, window     %7.1f ms  %.2f of the budget\n", bench::median(fonts_menus),
                bench::median(fonts_menus) / BUDGET_MS);
    std::printf("  wait for the rev-parses after  %7.1f ms  %.2f of the budget\n", bench::median(discovery),
                bench::median(discovery) / BUDGET_MS);
    std::printf("  restore of the tabs            %7.1f ms  %.2f of the budget\n", bench::median(restore),
                bench::median(restore) / BUDGET_MS);
    std::printf("  10 git rev-parse in a row      %7.1f ms  start-up is %.1f times that\n",
                bench::median(rev_parse), t / bench::median(rev_parse));
    return 0;
}
