/*
 * Tests highlighting with helpers of its own: job builds one side with all its lines shown,
 * highlight_text runs it alone, and line_has and line_uses look into the resulting runs. The
 * worker tests cover injected languages, the time budget, size limits and the worker count. The
 * whole-file tests describe files as WholeFile values with an old and a new endpoint, read them
 * from a temporary repository and find the runs in the HighlightCell that the file points to.
 */
#include "highlight/highlight_worker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "git/repo.h"
#include "highlight/whole_file_texts.h"
#include "temp_repo.h"
#include "services/theme.h"

namespace tavrine::app {
namespace {

using namespace std::chrono_literals;

// The name must be one the theme knows, because the optional index is dereferenced without a
// check.
std::uint8_t style(std::string_view name) { return static_cast<std::uint8_t>(*highlight_index(name)); }

HighlightJob job(std::string path, std::string text, std::uint64_t slot = 0, std::uint8_t side = 1) {
    // A text that ends in a line end has one more, empty line: "a\n" counts as two. The count is
    // taken before `text` is moved from.
    std::size_t lines = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return {std::move(path), std::move(text), std::vector<std::uint8_t>(lines, 1), slot, side};
}

// The runs of every line of one text, highlighted as a file of that path.
std::optional<HighlightRuns> highlight_text(std::string path, std::string text) {
    auto results = highlight_jobs({job(std::move(path), std::move(text))});
    // Only EXPECT works here, as ASSERT needs a function returning void; the test below it makes
    // up for that by returning nullopt, which callers assert on.
    EXPECT_TRUE(results.has_value());
    if (!results || results->size() != 1) return std::nullopt;
    return std::move(results->front().runs);
}

bool line_has(const HighlightRuns& runs, std::uint32_t line, std::uint32_t start, std::uint8_t s) {
    // An absent line and a line without a matching run both give false. The start must match
    // exactly, so a run that merely covers the position does not count.
    auto got = line_highlights(runs, line);
    if (!got) return false;
    return std::any_of(got->begin(), got->end(), [&](auto& r) { return r.start == start && r.style == s; });
}

bool line_uses(const HighlightRuns& runs, std::uint32_t line, std::uint8_t s) {
    auto got = line_highlights(runs, line);
    return got && std::any_of(got->begin(), got->end(), [&](auto& r) { return r.style == s; });
}

TEST(HighlightInjections, MarkdownFencesTakeTheirLanguageAndParagraphsTheInlineGrammar) {
    for (std::string info : {"rust", "Rust"}) {
        auto runs = highlight_text(
            "README.md", "# Title\n\n```" + info + "\nfn main() {}\n```\n\nSome *em* and `code`.\n");
        ASSERT_TRUE(runs) << info;
        EXPECT_TRUE(line_has(*runs, 4, 0, style("keyword"))) << info;      // fn
        EXPECT_TRUE(line_has(*runs, 4, 3, style("function"))) << info;     // main
        EXPECT_TRUE(line_uses(*runs, 7, style("text.emphasis"))) << info;  // *em*
    }
    // An info string that only begins like a language name must leave the fence uncoloured.
    auto unknown = highlight_text("README.md", "```rusty\nfn main() {}\n```\n");
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(line_uses(*unknown, 2, style("keyword")));
}

TEST(HighlightInjections, VueScriptLanguageFollowsTheLangAttribute) {
    // Marks `number` as a built-in type, which happens in the TypeScript cases and not in the
    // others.
    auto ts = style("type.builtin");
    struct Case {
        const char* tag;
        bool typescript;
    } cases[] = {
        {"<script lang=\"ts\">", true},      {"<script lang='tsx'>", true}, {"<script lang=ts >", true},
        {"<script lang=typescript>", false}, {"<script>", false},           {"<script lang=\"js\">", false}};
    for (auto c : cases) {
        auto runs = highlight_text("App.vue", std::string(c.tag) + "\nlet x: number = 1\n</script>\n");
        ASSERT_TRUE(runs) << c.tag;
        EXPECT_EQ(line_uses(*runs, 2, ts), c.typescript) << c.tag;
    }
}

TEST(HighlightInjections, HtmlStyleIsCssAndPhpTextIsHtml) {
    auto html = highlight_text("a.html", "<style>\na { color: red }\n</style>\n");
    ASSERT_TRUE(html);
    EXPECT_TRUE(line_has(*html, 2, 4, style("property")));
    auto php = highlight_text("a.php", "<p>hi</p>\n<?php echo 1; ?>\n");
    ASSERT_TRUE(php);
    EXPECT_TRUE(line_has(*php, 1, 1, style("tag")));
    EXPECT_TRUE(line_uses(*php, 2, style("number")));
}

TEST(HighlightWorkers, SlowSideIsCutOffAndTheOtherKeepsItsRuns) {
    HighlightOptions options;
    options.before_highlight = [](const HighlightJob& j, const std::atomic<std::size_t>& cancel) {
        // Only the old side waits, until `cancel` is raised or about five seconds have passed; the
        // new side goes straight on and must not be affected.
        if (j.side != 0) return;
        for (int i = 0; i < 500 && cancel.load() == 0; ++i) std::this_thread::sleep_for(10ms);
    };
    std::vector<HighlightJob> jobs = {job("a.rs", "fn old() {}\n", 0, 0), job("a.rs", "fn new() {}\n", 0, 1)};
    auto results = highlight_jobs(jobs, options);
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 2u);
    for (auto& r : *results) {
        if (r.side == 0) {
            EXPECT_FALSE(r.runs);
        } else {
            ASSERT_TRUE(r.runs);
            EXPECT_TRUE(line_has(*r.runs, 1, 0, style("keyword")));
        }
    }
}

TEST(HighlightWorkers, WatchdogThreadHasANameLinuxAccepts) {
    // Starts the budget thread, which keeps its name only if it fits Linux's limit of 15
    // characters.
    ASSERT_TRUE(highlight_text("a.rs", "fn f() {}\n"));
    bool found = false;
    for (int attempt = 0; attempt < 100 && !found; ++attempt) {
        for (auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            // Once found, the name stays found while the remaining tasks are read.
            found = found || name == BUDGET_THREAD_NAME;
        }
        if (!found) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(found);
}

TEST(HighlightWorkers, TextsOverTheLimitAndUnknownLanguagesGetNoRuns) {
    // The first text is one byte too long for a language that is known; the other two are short
    // but have no language.
    auto results = highlight_jobs({job("big.rs", std::string(MAX_HIGHLIGHT_TEXT + 1, ' '), 0),
                                   job("notes.txt", "hello", 1), job("Dockerfile", "FROM x", 2)});
    ASSERT_TRUE(results);
    for (auto& r : *results) EXPECT_FALSE(r.runs) << r.slot;
}

TEST(HighlightWorkers, WorkerCountFollowsJobsAndProcessors) {
    EXPECT_EQ(highlight_worker_count(3, 10), 3u);
    EXPECT_EQ(highlight_worker_count(50, 10), 10u);
    EXPECT_EQ(highlight_worker_count(0, 10), 1u);
    // An unknown processor count, given as -1, falls back to 4 workers.
    EXPECT_EQ(highlight_worker_count(50, -1), 4u);
}

WholeFile whole(std::string path, TextEndpoint old_side, TextEndpoint new_side,
                HighlightCell* cell = nullptr) {
    WholeFile f;
    f.path = std::move(path);
    f.endpoints = {std::move(old_side), std::move(new_side)};
    f.lines = {{1, 1}};
    f.highlights = cell;
    return f;
}

TEST(HighlightWholeFiles, ReadsBlobsAndWorkTreeFilesUpToTheLimit) {
    testing::TempRepo repo;
    std::string at_limit(MAX_WHOLE_TEXT, 'a'), over(MAX_WHOLE_TEXT + 1, 'a');
    repo.write("edge.rs", at_limit);
    repo.write("big.rs", over);
    repo.commit("sizes");
    std::string head = repo.head();
    // A default TextEndpoint stands for the work tree, which is why `worktree` needs no kind or
    // id.
    TextEndpoint commit{TextEndpoint::Kind::Commit, head}, worktree{};
    std::vector<WholeFile> files = {whole("edge.rs", commit, worktree), whole("big.rs", commit, worktree)};
    std::vector<std::size_t> all = {0, 1};
    auto jobs = read_whole_texts(repo.repo(), files, all);
    // big.rs is one byte over the limit on both sides and yields no job, while edge.rs is exactly
    // at it.
    ASSERT_EQ(jobs.size(), 2u);  // the old and new side of edge.rs only
    for (auto& j : jobs) {
        EXPECT_EQ(j.path, "edge.rs");
        EXPECT_EQ(j.text.size(), MAX_WHOLE_TEXT);
    }
}

TEST(HighlightWholeFiles, CrLfTextIsHighlightedWithPlainLineEnds) {
    testing::TempRepo repo;
    repo.write("a.c", "int x;\r\n\tint y;\r\n");
    HighlightCell cell;
    std::vector<WholeFile> files = {
        whole("a.c", TextEndpoint{TextEndpoint::Kind::Commit, std::string(EMPTY_TREE_ID)}, {}, &cell)};
    // Replaces the default line with two added ones; 0 means that the old side has no such line.
    files[0].lines = {{0, 1}, {0, 2}};
    std::vector<std::size_t> all = {0};
    auto jobs = read_whole_texts(repo.repo(), files, all);
    ASSERT_EQ(jobs.size(), 1u);  // the empty tree gives the old side no text
    // Carriage returns are dropped and the tab is widened to four spaces before highlighting.
    EXPECT_EQ(jobs[0].text, "int x;\n    int y;\n");
    ASSERT_TRUE(load_texts_and_highlight(repo.repo(), files, all).has_value());
    ASSERT_NE(cell.get(), nullptr);
    EXPECT_FALSE(cell.get()->sides[0]);
    ASSERT_TRUE(cell.get()->sides[1]);
    for (std::uint32_t line = 1; line <= 2; ++line) {
        auto runs = line_highlights(cell, true, line);
        ASSERT_TRUE(runs);
        ASSERT_FALSE(runs->empty());
        // The limits are the lengths of the cleaned lines, 6 and 4 + 6 = 10 bytes.
        EXPECT_LE(runs->back().end, line == 1 ? 6u : 10u);
    }
    EXPECT_TRUE(files_to_highlight(files).empty());  // highlighted once, not picked again
}

TEST(HighlightWholeFiles, PicksFilesWorthHighlighting) {
    std::vector<WholeFile> files = {whole("Makefile", {}, {}), whole("bin/run", {}, {}),
                                    whole("notes.txt", {}, {}), whole("a.rs", {}, {}), whole("b.rs", {}, {})};
    // b.rs has a known language, so being binary is the one reason to skip it; notes.txt is
    // skipped for lack of a language.
    files[4].binary = true;
    EXPECT_EQ(files_to_highlight(files), (std::vector<std::size_t>{0, 1, 3}));
}

}  // namespace
}  // namespace tavrine::app
