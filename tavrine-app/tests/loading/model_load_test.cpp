/*
 * Loads small repositories and checks what the highlight cell of each loaded file holds. Files
 * asked for whole should come back with it filled, and a file left as hunks should keep it null.
 * After a load, files_to_highlight lists what still waits for the view's pass, so the tests read
 * both to tell highlighted, too large, failed and not attempted apart.
 */
#include "loading/model_load.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "highlight/highlight_runs.h"
#include "highlight/whole_file_texts.h"
#include "highlight_test_support.h"
#include "loading/history_load.h"
#include "loading/scope_load.h"
#include "model_test_support.h"
#include "services/theme.h"

namespace tavrine::app::model {
namespace {

using tavrine::testing::TempRepo;
using test::find_file;

using app::test::style;

// False both when the line has no runs at all and when it has runs of other styles. Lines count
// from 1.
bool has_style(const FileModel& file, bool new_side, std::uint32_t line, std::uint8_t s) {
    auto runs = line_highlights(file, new_side, line);
    return runs && std::any_of(runs->begin(), runs->end(), [&](auto& r) { return r.style == s; });
}

// Files the loaders turn whole are highlighted before the model is handed out; the others wait for the
// repository view's own pass.
class LoadedHighlights : public ::testing::Test {
protected:
    void SetUp() override {
        repo.write("a.rs", "fn main() {\n    let x = 1;\n}\n");
        repo.write("README.md", "# Title\n\nSome text.\n");
        repo.write("b.rs", "fn b() {}\n");
        // The text is 14 bytes over the limit before the edit and 27 after it, so neither side can
        // be read.
        big = std::string(MAX_WHOLE_TEXT, 'x') + "\nfn tail() {}\n";
        repo.write("big.rs", big);
        repo.commit("base");
        repo.write("a.rs", "fn main() {\n    let x = 2;\n}\n");
        repo.write("README.md", "# Title\n\nOther text.\n");
        repo.write("b.rs", "fn c() {}\n");
        repo.write("big.rs", big + "fn more() {}\n");
    }
    Result<DiffModel> load(LoadOptions options = {}) {
        // Replaces any keys the caller set. b.rs is left out so that one changed file stays a hunk
        // model.
        options.whole_file_keys = {"a.rs", "README.md", "big.rs"};
        return load_diff(repo.repo(), Target(Target::Unstaged{}), {}, options);
    }
    TempRepo repo;
    std::string big;
};

TEST_F(LoadedHighlights, WholeFilesOfAScopeGetRunsOnTheirShownLines) {
    auto loaded = load();
    ASSERT_TRUE(loaded) << loaded.error().full();
    const FileModel& rust = *find_file(*loaded->shared, "a.rs");
    ASSERT_TRUE(rust.whole);
    for (bool new_side : {false, true}) {
        EXPECT_TRUE(has_style(rust, new_side, 1, style("keyword"))) << new_side;  // fn
        EXPECT_TRUE(has_style(rust, new_side, 2, style("keyword"))) << new_side;  // let
    }
    const FileModel& markdown = *find_file(*loaded->shared, "README.md");
    ASSERT_TRUE(markdown.whole);
    auto title = line_highlights(markdown, true, 1);
    ASSERT_TRUE(title);
    EXPECT_FALSE(title->empty());

    // Over the size limit nothing is read: the cell is set with neither side.
    const FileModel& large = *find_file(*loaded->shared, "big.rs");
    ASSERT_TRUE(large.whole);
    ASSERT_NE(large.highlights.get(), nullptr);
    EXPECT_FALSE(large.highlights.get()->first);
    EXPECT_FALSE(large.highlights.get()->second);

    // A hunk model is left to the view's pass, which picks it and nothing already highlighted.
    EXPECT_EQ(find_file(*loaded->shared, "b.rs")->highlights.get(), nullptr);
    std::vector<size_t> left = files_to_highlight(*loaded->shared);
    // One entry also shows that big.rs is not queued: its cell is set, though empty, and that
    // counts as done.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(loaded->shared->files[left[0]]->path, "b.rs");
}

TEST_F(LoadedHighlights, AFailingHighlightLeavesTheModelLoaded) {
    LoadOptions options;
    // The hook throws for every job, so no cell gets filled.
    options.highlight.before_highlight = [](const HighlightJob&, const std::atomic<std::size_t>&) {
        throw std::runtime_error("worker failed");
    };
    auto loaded = load(options);
    ASSERT_TRUE(loaded) << loaded.error().full();
    const FileModel& rust = *find_file(*loaded->shared, "a.rs");
    EXPECT_TRUE(rust.whole);
    EXPECT_EQ(rust.highlights.get(), nullptr);
    // The view's pass tries the file again.
    std::vector<size_t> left = files_to_highlight(*loaded->shared);
    // Searched by path because b.rs, never turned whole, waits in the same list.
    EXPECT_NE(std::find_if(left.begin(), left.end(),
                           [&](size_t i) { return loaded->shared->files[i]->path == "a.rs"; }),
              left.end());
}

TEST_F(LoadedHighlights, AWholeFileOfAHistoryIsHighlighted) {
    LoadOptions options;
    // The key holds zero bytes, so its length is given: 1 + 7 + 1 + 4 = 13. Without it the string
    // would end at the first byte.
    options.whole_file_keys = {std::string("\0working\0a.rs", 13)};
    auto loaded = load_history_diff(repo.repo(), "a.rs", std::nullopt, std::nullopt, options);
    ASSERT_TRUE(loaded) << loaded.error().full();
    const FileModel& working = *loaded->shared->files.at(0);
    ASSERT_TRUE(working.whole);
    EXPECT_TRUE(has_style(working, true, 1, style("keyword")));
}

}  // namespace
}  // namespace tavrine::app::model
