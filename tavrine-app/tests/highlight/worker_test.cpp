/*
 * Drives the highlighter from single texts up to whole diffs and compares the coloured runs that
 * come back. The first tests build jobs by hand, each a path, a text, flags for the shown lines, a
 * slot and a side, and pass them to highlight_jobs, where sides with the same text and language
 * share one pass. The later ones put file models over a temporary git repository, let
 * read_whole_texts turn them into jobs whose slot is the file's index, and check what
 * load_texts_and_highlight stores in the models. The reference for shared or partial work is the
 * same job highlighted alone, or a whole text's events cut to the shown lines.
 */
#include "highlight/highlight_worker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "git/history.h"
#include "git/repo.h"
#include "highlight/highlight_configs.h"
#include "highlight/language.h"
#include "highlight/whole_file_texts.h"
#include "highlight_test_support.h"
#include "model/diff_model.h"
#include "services/theme.h"
#include "temp_repo.h"

namespace tavrine::app {
namespace {

using namespace std::chrono_literals;

using test::highlight_text;
using test::job;
using test::line_has;
using test::style;

// True if a run of style `s` lies anywhere on the line. A line outside the text counts as not
// using it, so an EXPECT_FALSE on this also passes for a wrong line number.
bool line_uses(const HighlightRuns& runs, std::uint32_t line, std::uint8_t s) {
    auto got = line_highlights(runs, line);
    return got && std::any_of(got->begin(), got->end(), [&](auto& r) { return r.style == s; });
}

TEST(HighlightInjections, MarkdownFencesTakeTheirLanguageAndParagraphsTheInlineGrammar) {
    // Both spellings must find the Rust grammar, so the case of the fence's info string may not
    // matter.
    for (std::string info : {"rust", "Rust"}) {
        auto runs = highlight_text(
            "README.md", "# Title\n\n```" + info + "\nfn main() {}\n```\n\nSome *em* and `code`.\n");
        ASSERT_TRUE(runs) << info;
        EXPECT_TRUE(line_has(*runs, 4, 0, style("keyword"))) << info;      // fn
        EXPECT_TRUE(line_has(*runs, 4, 3, style("function"))) << info;     // main
        EXPECT_TRUE(line_uses(*runs, 7, style("text.emphasis"))) << info;  // *em*
    }
    // "rusty" begins with a known name but is none itself; a lookup by prefix would colour `fn`
    // here.
    auto unknown = highlight_text("README.md", "```rusty\nfn main() {}\n```\n");
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(line_uses(*unknown, 2, style("keyword")));
}

TEST(HighlightInjections, VueScriptLanguageFollowsTheLangAttribute) {
    // In `let x: number = 1` this style serves as the sign of the TypeScript grammar: `number`
    // gets it there, and not when the script is read as JavaScript.
    auto ts = style("type.builtin");
    struct Case {
        const char* tag;
        bool typescript;
    } cases[] = {
        {"<script lang=\"ts\">", true},      {"<script lang='tsx'>", true}, {"<script lang=ts >", true},
        {"<script lang=typescript>", false}, {"<script>", false},           {"<script lang=\"js\">", false}};
    // The cases cover both kinds of quotes and a bare value ended by a space. The full word
    // "typescript" is not accepted as a lang value, so that script is treated like one without the
    // attribute.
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
    // Holds up the old side until the budget raises `cancel`. The loop is bounded at 500 rounds of
    // 10 ms, so if the cut-off never comes the test fails after about five seconds instead of
    // hanging.
    options.before_highlight = [](const HighlightJob& j, const std::atomic<std::size_t>& cancel) {
        if (j.side != 0) return;
        for (int i = 0; i < 500 && cancel.load() == 0; ++i) std::this_thread::sleep_for(10ms);
    };
    // The two texts must differ: equal texts in one language share a single pass, and then both
    // sides would be cut off together.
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
    // One highlighting has to run first, because that is what starts the thread looked for below.
    // The thread must also outlive this call to be found.
    ASSERT_TRUE(highlight_text("a.rs", "fn f() {}\n"));
    bool found = false;
    // A thread may show up before it has set its name, so the scan is repeated for up to about a
    // second.
    for (int attempt = 0; attempt < 100 && !found; ++attempt) {
        for (auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            // Linux keeps at most 15 characters of a thread name and pthread_setname_np refuses a
            // longer one outright, so an overlong constant would never appear in comm.
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            found = found || name == BUDGET_THREAD_NAME;
        }
        if (!found) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(found);
}

TEST(HighlightWorkers, TextsOverTheLimitAndUnknownLanguagesGetNoRuns) {
    // Three ways to end without runs: one byte over the size limit in a known language, an
    // extension without a language, and a file name without one. Each job still returns a result,
    // with `runs` empty, and the call as a whole succeeds.
    auto results = highlight_jobs({job("big.rs", std::string(MAX_HIGHLIGHT_TEXT + 1, ' '), 0),
                                   job("notes.txt", "hello", 1), job("Dockerfile", "FROM x", 2)});
    ASSERT_TRUE(results);
    for (auto& r : *results) EXPECT_FALSE(r.runs) << r.slot;
}

std::vector<std::uint8_t> every_other_line(std::size_t lines, std::size_t first) {
    std::vector<std::uint8_t> shown(lines, 0);
    for (std::size_t i = first; i < lines; i += 2) shown[i] = 1;
    return shown;
}

// The runs of one job highlighted on its own.
std::optional<HighlightRuns> alone(const HighlightJob& j) {
    std::atomic<std::size_t> counter{0};
    // Calls the worker directly with a span of one job, past the grouping in highlight_jobs, which
    // makes the result a reference for grouped runs.
    auto results = highlight_worker(std::span(&j, 1), counter);
    EXPECT_EQ(results.size(), 1u);
    // EXPECT_EQ does not stop the function, so an empty result has to be handled before front() is
    // used.
    return results.empty() ? std::nullopt : std::move(results.front().runs);
}

// ASSERT_EQ needs a function returning void and leaves only this helper, not the calling test;
// `what` names the side in the message.
void expect_same_runs(const std::optional<HighlightRuns>& got, const std::optional<HighlightRuns>& want,
                      const std::string& what) {
    ASSERT_EQ(got.has_value(), want.has_value()) << what;
    // Two absent results agree, and there is nothing left to compare.
    if (!got) return;
    EXPECT_EQ(got->bytes, want->bytes) << what;
    // Equal bytes are not enough: the offsets decide which line each run belongs to.
    EXPECT_EQ(got->line_offsets, want->line_offsets) << what;
}

TEST(HighlightWorkers, OneTextOnSeveralSidesIsHighlightedOnceWithEachSidesOwnLines) {
    const std::string text =
        "/* header */\n#include <stdio.h>\nstatic int count = 3;\nint main(void) {\n"
        "    printf(\"%d\\n\", count);\n    return 0;\n}\n";
    // Seven line ends make eight lines, as the empty one after the last line end counts too. The
    // \\n inside printf is a backslash and an n in the text, not a line end.
    const std::size_t lines = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // As in a file's history: one blob is the new side of one revision and the old side of the next
    // (under its name before a rename), each showing its own lines; a plain-text path of the same
    // text and another text stand beside them.
    std::vector<HighlightJob> jobs = {
        {"strbuf.c", text, every_other_line(lines, 0), 0, 1},
        {"lib/strbuf.c", text, every_other_line(lines, 1), 1, 0},
        {"strbuf.c", text, std::vector<std::uint8_t>(lines, 1), 2, 0},
        {"notes.txt", text, std::vector<std::uint8_t>(lines, 1), 3, 1},
        {"other.c", "int other;\n", {1}, 4, 1},
    };
    std::mutex mutex;
    std::map<std::string, int> highlighted;
    HighlightOptions options;
    options.before_highlight = [&](const HighlightJob& j, const std::atomic<std::size_t>&) {
        // The hook can be called from several workers at once, and std::map does not allow that
        // without a lock.
        std::lock_guard lock(mutex);
        ++highlighted[j.text];
    };
    auto results = highlight_jobs(jobs, options);
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), jobs.size());
    EXPECT_EQ(highlighted[text], 1);  // once for the three C sides; the plain-text path has no language
    EXPECT_EQ(highlighted["int other;\n"], 1);
    for (const HighlightJob& j : jobs) {
        // Results are looked up by slot and side, so the test does not depend on the order in
        // which they come back.
        auto r = std::find_if(results->begin(), results->end(),
                              [&](auto& r) { return r.slot == j.slot && r.side == j.side; });
        ASSERT_NE(r, results->end()) << j.slot;
        expect_same_runs(r->runs, alone(j), j.path + " slot " + std::to_string(j.slot));
    }
    // Each side keeps runs on its own shown lines only.
    auto of = [&](std::uint64_t slot) {
        // The loop above has asserted a result for every job, so the search cannot end at end()
        // for the slots used here.
        return *std::find_if(results->begin(), results->end(), [&](auto& r) { return r.slot == slot; });
    };
    ASSERT_TRUE(of(0).runs && of(1).runs);
    EXPECT_FALSE(line_highlights(*of(0).runs, 3)->empty());  // line 3 is the first side's
    EXPECT_TRUE(line_highlights(*of(1).runs, 3)->empty());
    EXPECT_FALSE(line_highlights(*of(1).runs, 4)->empty());
    EXPECT_FALSE(of(3).runs);
}

// Only the shown lines are queried; their runs are those of the whole text's highlighting, also for
// nodes that reach in from unshown lines (a comment, a string, a function) and for injected languages.
TEST(HighlightWorkers, ShownLinesGetTheRunsOfTheWholeText) {
    const std::string c_text =
        "/* a comment\n   over three\n   lines */\n#define LIMIT 10\nstatic const char *s = \"one\\\n"
        "two\";\nint main(void) {\n    int count = LIMIT;\n\n    return count;\n}\n";
    const std::string md_text = "# Title\n\ntext *here*\n\n```c\nint x = 1;\n/* c\n c */\n```\nend\n";
    const std::string rs_text = "fn main() {\n    let v = 1;\n    // note\n    println!(\"{}\", v);\n}\n";
    for (auto [path, text] : {std::pair{"a.c", c_text}, {"a.md", md_text}, {"a.rs", rs_text}}) {
        std::size_t lines = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        auto config = config_for_language(*language_for_file(path, text));
        ASSERT_NE(config, nullptr) << path;
        // Stays at zero, so the reference pass over the whole text is never cancelled.
        std::atomic<std::size_t> never{0};
        auto whole = highlight(*config, text, never, [](std::string_view n) { return injected_language(n); });
        ASSERT_TRUE(whole) << path;
        for (std::size_t first = 0; first < lines; ++first) {
            // One shown line, and every third line from it.
            std::vector<std::uint8_t> one(lines, 0), thirds(lines, 0);
            one[first] = 1;
            for (std::size_t l = first; l < lines; l += 3) thirds[l] = 1;
            for (auto& shown : {one, thirds}) {
                HighlightJob j{path, text, shown, 0, 1};
                // The left side highlights with only the shown lines in view; the right side
                // highlights everything and drops the other lines afterwards. Both must give the
                // same bytes and offsets.
                expect_same_runs(alone(j), runs_from_events(text, shown, *whole),
                                 std::string(path) + " from line " + std::to_string(first + 1));
            }
        }
    }
}

TEST(HighlightWorkers, ASharedTextCutOffLeavesEverySideOfItPlain) {
    HighlightOptions options;
    options.budget = 50ms;
    options.before_highlight = [](const HighlightJob& j, const std::atomic<std::size_t>& cancel) {
        // Chosen by text and not by path or side, since the two sides with this text share one
        // pass and the hook may see either job.
        if (j.text != "fn slow() {}\n") return;
        for (int i = 0; i < 500 && cancel.load() == 0; ++i) std::this_thread::sleep_for(10ms);
    };
    auto results = highlight_jobs({job("a.rs", "fn slow() {}\n", 0, 0), job("b.rs", "fn slow() {}\n", 1, 1),
                                   job("a.rs", "fn quick() {}\n", 0, 1)},
                                  options);
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 3u);
    // a.rs and b.rs are cut off together through their common text. Only the quick text, in slot 0
    // on side 1, keeps its runs.
    for (auto& r : *results) EXPECT_EQ(r.runs.has_value(), r.slot == 0 && r.side == 1) << r.slot;
}

TEST(HighlightWorkers, WorkerCountFollowsJobsAndProcessors) {
    // The count is the smaller of jobs and processors, but at least 1, so no jobs still give one
    // worker.
    EXPECT_EQ(highlight_worker_count(3, 10), 3u);
    EXPECT_EQ(highlight_worker_count(50, 10), 10u);
    EXPECT_EQ(highlight_worker_count(0, 10), 1u);
    // A processor count of -1 means it is unknown, and 4 is taken in its place.
    EXPECT_EQ(highlight_worker_count(50, -1), 4u);
}

// A model of one file whose diff shows `lines` (old and new numbers, 0 where a side has none).
model::FileHandle shown(std::string path,
                        std::vector<std::pair<std::uint32_t, std::uint32_t>> lines = {{1, 1}},
                        model::DiffSource group = {}) {
    auto f = std::make_shared<model::FileModel>();
    f->path = std::move(path);
    f->key = f->path;
    f->group = group;
    for (auto [old_no, new_no] : lines) {
        // The zeros decide the kind: {0, 3} is an added line, {3, 0} a removed one and {2, 2}
        // context.
        f->add_line({old_no, new_no}, 0,
                    old_no == 0   ? LineKind::Added
                    : new_no == 0 ? LineKind::Removed
                                  : LineKind::Context);
    }
    return f;
}

Resolved against_worktree(std::string from) {
    Resolved r;
    r.from = target::Endpoint::commit(std::move(from));
    r.to = target::Endpoint::worktree();
    return r;
}

TEST(HighlightWholeFiles, ReadsBlobsIndexAndWorkTreeFilesUpToTheLimit) {
    testing::TempRepo repo;
    std::string at_limit(MAX_WHOLE_TEXT, 'a'), over(MAX_WHOLE_TEXT + 1, 'a');
    repo.write("edge.rs", at_limit);
    repo.write("big.rs", over);
    repo.write("old.rs", "fn old() {}\n");
    repo.commit("sizes");
    // From here new.rs has three different texts: old.rs in the commit, the staged one in the
    // index and a third on disk. Whichever text a job holds thus tells where it was read.
    repo.git({"mv", "old.rs", "new.rs"});
    repo.write("new.rs", "fn staged() {}\n");
    repo.git({"add", "new.rs"});
    repo.write("new.rs", "fn on_disk() {}\n");
    model::DiffShared shared;
    // Handles point to const models, so the staged file is built as a mutable copy to give it its
    // old path.
    auto renamed =
        std::make_shared<model::FileModel>(*shown("new.rs", {{1, 1}}, {model::DiffSource::Tag::Staged}));
    renamed->old_path() = "old.rs";
    shared.files = {shown("edge.rs"), shown("big.rs"), renamed};
    std::vector<std::size_t> all = {0, 1, 2};
    auto jobs = read_whole_texts(repo.repo(), against_worktree(repo.head()), shared, all);
    ASSERT_EQ(jobs.size(), 4u);  // both sides of edge.rs and new.rs; big.rs is never read
    // Jobs come file by file with the old side first, and a text of exactly the limit is still
    // read whole.
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(jobs[k].path, "edge.rs");
        EXPECT_EQ(jobs[k].text.size(), MAX_WHOLE_TEXT);
    }
    // A staged file compares the commit's old path with the index, highlighted as the new path.
    EXPECT_EQ(jobs[2].path, "new.rs");
    EXPECT_EQ(jobs[2].text, "fn old() {}\n");
    EXPECT_EQ(jobs[3].text, "fn staged() {}\n");
}

// A file's history: each revision's old side is the blob the older revision made. Both are read and
// highlighted once, and every side gets the runs it would get alone.
TEST(HighlightWholeFiles, ABlobOnBothSidesOfNeighbouringRevisionsGetsEachSidesOwnRuns) {
    testing::TempRepo repo;
    std::vector<std::string> texts = {
        "int a;\nint b;\nint c;\n",
        "int a;\nstatic int b = 2;\nint c;\n",
        "int a;\nstatic int b = 2;\nconst char *c = \"c\";\n",
    };
    std::vector<std::string> commits, blobs;
    for (auto& text : texts) {
        commits.push_back(repo.commit_file("a.c", text, "revise"));
        std::string blob = repo.git({"rev-parse", commits.back() + ":a.c"});
        // git ends its output with a line end, which must not become part of the object id.
        blobs.push_back(blob.substr(0, blob.find_first_of("\r\n")));
    }
    auto revisions = std::make_shared<std::vector<CommitSummary>>();
    for (std::size_t r = 0; r < 2; ++r) {  // newest first, as git's log lists them
        CommitSummary c;
        // Commits are stored oldest first and revisions newest first: r = 0 is commits[2] with
        // parent commits[1], r = 1 is commits[1] with parent commits[0].
        c.id = commits[2 - r];
        c.parents = {commits[1 - r]};
        revisions->push_back(std::move(c));
    }
    model::DiffShared shared;
    shared.revisions = revisions;
    auto revision = [&](std::uint32_t r, std::vector<std::pair<std::uint32_t, std::uint32_t>> lines) {
        auto f =
            std::make_shared<model::FileModel>(*shown("a.c", std::move(lines), model::DiffSource::commit(r)));
        // For r = 0 this gives blobs[1] as old and blobs[2] as new, for r = 1 blobs[0] and
        // blobs[1]. So blobs[1] is the one that both revisions share.
        f->set_old_oid(blobs[1 - r]);
        f->set_new_oid(blobs[2 - r]);
        return f;
    };
    // The newest revision changes line 3, the one before it line 2.
    shared.files = {revision(0, {{2, 2}, {3, 0}, {0, 3}}), revision(1, {{1, 1}, {2, 0}, {0, 2}, {3, 3}})};
    Resolved resolved;
    resolved.from = target::Endpoint::commit(commits[0]);
    resolved.to = target::Endpoint::commit(commits[2]);
    std::vector<std::size_t> all = {0, 1};
    auto jobs = read_whole_texts(repo.repo(), resolved, shared, all);
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(jobs[0].text, texts[1]);  // revision 0's old side ...
    EXPECT_EQ(jobs[3].text, texts[1]);  // ... is revision 1's new side
    // The order is old then new within each file, so index 2 is the old side of revision 1.
    EXPECT_EQ(jobs[2].text, texts[0]);
    // Reads the texts again by itself and stores the runs in the file models; the jobs above serve
    // only as the list of what to expect.
    ASSERT_TRUE(load_texts_and_highlight(repo.repo(), resolved, shared, all).has_value());
    for (const HighlightJob& j : jobs) {
        const model::FileModel& file = *shared.files[j.slot];
        ASSERT_NE(file.highlights.get(), nullptr);
        // The stored pair holds the old side first and the new side second, matching sides 0 and 1
        // of a job.
        const auto& side = j.side == 0 ? file.highlights.get()->first : file.highlights.get()->second;
        ASSERT_TRUE(side) << j.slot << " " << int(j.side);
        expect_same_runs(*side, alone(j),
                         "revision " + std::to_string(j.slot) + " side " + std::to_string(j.side));
    }
    // Revision 0's old side colours only the lines it shows (2 and 3), revision 1's new side its own.
    EXPECT_TRUE(line_highlights(*shared.files[0], false, 1)->empty());
    EXPECT_FALSE(line_highlights(*shared.files[0], false, 2)->empty());
    EXPECT_FALSE(line_highlights(*shared.files[1], true, 1)->empty());
}

TEST(HighlightWholeFiles, CrLfTextIsHighlightedWithPlainLineEnds) {
    testing::TempRepo repo;
    repo.write("a.c", "int x;\r\n\tint y;\r\n");
    model::DiffShared shared;
    shared.files = {shown("a.c", {{0, 1}, {0, 2}})};
    std::vector<std::size_t> all = {0};
    // Comparing with the empty tree makes a.c a new file, so it needs no commit and is read from
    // the work tree.
    Resolved empty = against_worktree(std::string(target::EMPTY_TREE));
    auto jobs = read_whole_texts(repo.repo(), empty, shared, all);
    ASSERT_EQ(jobs.size(), 1u);  // the empty tree gives the old side no text
    // The carriage returns are gone and the tab has become four spaces; run offsets refer to this
    // text, not to the bytes on disk.
    EXPECT_EQ(jobs[0].text, "int x;\n    int y;\n");
    ASSERT_TRUE(load_texts_and_highlight(repo.repo(), empty, shared, all).has_value());
    const model::FileModel& file = *shared.files[0];
    ASSERT_NE(file.highlights.get(), nullptr);
    EXPECT_FALSE(file.highlights.get()->first);
    // A side without text has no runs at all, so its lines are absent, not empty.
    EXPECT_EQ(line_highlights(file, false, 1), std::nullopt);
    for (std::uint32_t line = 1; line <= 2; ++line) {
        auto runs = line_highlights(file, true, line);
        ASSERT_TRUE(runs);
        ASSERT_FALSE(runs->empty());
        // "int x;" is 6 bytes and "    int y;" is 10, so a run that took in a carriage return
        // would end too far.
        EXPECT_LE(runs->back().end, line == 1 ? 6u : 10u);
    }
    EXPECT_TRUE(files_to_highlight(shared).empty());  // highlighted once, not picked again
}

TEST(HighlightWholeFiles, PicksFilesWorthHighlighting) {
    model::DiffShared shared;
    shared.files = {shown("Makefile"), shown("bin/run"), shown("notes.txt"), shown("a.rs"), shown("b.rs"),
                    shown("c.rs", {}), shown("link.rs"), shown("d.py"),      shown("e.rs")};
    // The files left out differ in one point each: b.rs is binary, c.rs shows no lines, link.rs is
    // a symlink and notes.txt has no language.
    std::const_pointer_cast<model::FileModel>(shared.files[4])->binary = true;
    std::const_pointer_cast<model::FileModel>(shared.files[6])->special() = model::SymlinkFile{};
    EXPECT_EQ(files_to_highlight(shared), (std::vector<std::size_t>{0, 1, 3, 7, 8}));
    // The languages the chosen paths name, each once, in order of first use.
    std::vector<std::size_t> languages;
    EXPECT_EQ(files_to_highlight(shared, &languages), (std::vector<std::size_t>{0, 1, 3, 7, 8}));
    // bin/run is picked although its path names no language, so it adds nothing here. e.rs comes
    // after a.rs and does not list Rust a second time.
    EXPECT_EQ(languages, (std::vector<std::size_t>{*language_by_name("make"), *language_by_name("rust"),
                                                   *language_by_name("python")}));
}

}  // namespace
}  // namespace tavrine::app
