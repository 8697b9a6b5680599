/*
 * Checks how a flat list of paths becomes a folder tree, how the tree becomes visible rows, and
 * how a typed filter picks files. build_tree_entries returns one vector whose entries refer to
 * each other by index, with the root at 0. FileTree keeps its set of expanded folders apart from
 * that vector, so the set can be filled before a listing arrives; finish_load then supplies the
 * entries or an error, and the rows follow. The helpers turn indices back into path text for
 * comparison.
 */
#include <gtest/gtest.h>

#include "model/file_tree.h"

namespace tavrine::app {
namespace {

std::vector<std::string> child_paths(const std::vector<FileTreeEntry>& entries, size_t folder) {
    std::vector<std::string> out;
    for (size_t child : entries[folder].children) out.push_back(entries[child].path);
    return out;
}

// Callers index with the result directly, so the path must be present; SIZE_MAX marks a miss.
size_t entry_of(const std::vector<FileTreeEntry>& entries, const std::string& path) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].path == path) return i;
    return SIZE_MAX;
}

// Indents two spaces per depth and puts a slash after an open folder, so a/b open at depth 1 reads
// "  a/b/". The entries are dereferenced inside the loop, so a tree without rows needs none.
std::vector<std::string> row_paths(const FileTree& tree) {
    std::vector<std::string> out;
    for (const auto& row : tree.rows)
        out.push_back(std::string(row.depth * 2, ' ') + (*tree.entries)[row.entry].path +
                      (row.open ? "/" : ""));
    return out;
}

TEST(FileTree, EntriesPutFoldersFirstThenNamesInTreeOrder) {
    std::vector<std::string> paths{"b.txt", "a/z.txt", "a/b/c.txt", "a/file10", "a/file2"};
    auto entries = build_tree_entries(paths);
    ASSERT_EQ(entries.size(), 8u) << "root, two folders, five files";
    // The actual children are fed back into the expected value, so this checks the other fields;
    // the next line checks the children.
    EXPECT_EQ(entries[0], (FileTreeEntry{"", "", entries[0].children, 0, true}));
    EXPECT_EQ(child_paths(entries, 0), (std::vector<std::string>{"a", "b.txt"}));
    size_t a = entry_of(entries, "a");
    // Digit runs compare by value: plain text order would put file10 before file2.
    EXPECT_EQ(child_paths(entries, a), (std::vector<std::string>{"a/b", "a/file2", "a/file10", "a/z.txt"}));
    size_t ab = entry_of(entries, "a/b");
    EXPECT_EQ(entries[ab].name, "b");
    EXPECT_EQ(entries[ab].parent, a);
    EXPECT_TRUE(entries[ab].is_folder);
    size_t c = entry_of(entries, "a/b/c.txt");
    EXPECT_EQ(entries[c].name, "c.txt");
    EXPECT_EQ(entries[c].parent, ab);
    EXPECT_FALSE(entries[c].is_folder);
    EXPECT_EQ(entries[entry_of(entries, "b.txt")].parent, 0u);

    // Each folder is made once however many paths go through it, and a listing's order changes nothing
    // that is shown.
    std::vector<std::string> reversed(paths.rbegin(), paths.rend());
    auto again = build_tree_entries(reversed);
    EXPECT_EQ(again.size(), entries.size());
    EXPECT_EQ(child_paths(again, entry_of(again, "a")), child_paths(entries, a));
}

TEST(FileTree, RowsFollowTheOpenFoldersAndActivatingToggles) {
    // The current file's ancestors are opened from its path alone, before a listing exists.
    FileTree tree(std::string("a/b/c.txt"));
    EXPECT_EQ(tree.expanded, (std::set<std::string>{"a", "a/b"}));
    EXPECT_FALSE(tree.entries);
    tree.rebuild_rows();
    EXPECT_TRUE(tree.rows.empty()) << "nothing before the listing";
    tree.activate(0);

    tree.finish_load(std::vector<std::string>{"b.txt", "a/z.txt", "a/b/c.txt", "a/file10", "a/file2"});
    EXPECT_EQ(row_paths(tree), (std::vector<std::string>{"a/", "  a/b/", "    a/b/c.txt", "  a/file2",
                                                         "  a/file10", "  a/z.txt", "b.txt"}));
    EXPECT_EQ(tree.selected, 2u) << "the file shown";
    EXPECT_EQ(tree.pending_scroll, (TreeScroll{2, true}));

    std::vector<std::string> chosen;
    QObject::connect(&tree, &FileTree::raised, [&](const FileTreeEvent& e) {
        if (auto* c = std::get_if<file_tree_event::Chosen>(&e)) chosen.push_back(c->path);
    });
    tree.activate(3);
    EXPECT_EQ(chosen, (std::vector<std::string>{"a/file2"}));
    EXPECT_EQ(tree.rows.size(), 7u) << "choosing a file changes nothing";

    tree.activate(0);
    EXPECT_EQ(row_paths(tree), (std::vector<std::string>{"a", "b.txt"}));
    EXPECT_EQ(tree.selected, 0u);
    EXPECT_EQ(tree.pending_scroll, (TreeScroll{0, false}));
    // Closing a left a/b in the expanded set; had it been dropped, 6 rows would come back, without
    // a/b/c.txt.
    tree.activate(0);
    EXPECT_EQ(tree.rows.size(), 7u) << "a/b stayed open inside";
    // An index past the last row is ignored. The count of 1 also shows that toggling a folder
    // raises no Chosen.
    tree.activate(99);
    EXPECT_EQ(chosen.size(), 1u);
}

TEST(FileTree, ALoadWithoutTheCurrentFileSelectsTheFirstRowAndAFailureShowsItsText) {
    FileTree tree(std::nullopt);
    EXPECT_TRUE(tree.expanded.empty());
    tree.finish_load(std::vector<std::string>{"x/y.txt", "z.txt"});
    EXPECT_EQ(row_paths(tree), (std::vector<std::string>{"x", "z.txt"}));
    EXPECT_EQ(tree.selected, 0u);

    FileTree gone(std::string("deleted.txt"));
    gone.finish_load(std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(gone.selected, 0u) << "a file no longer tracked";

    FileTree failed(std::nullopt);
    failed.finish_load(Result<std::vector<std::string>>(
        fail(Error("fatal: not a git repository").context("git ls-files failed"))));
    EXPECT_EQ(failed.error, "git ls-files failed: fatal: not a git repository");
    EXPECT_FALSE(failed.entries);
    EXPECT_TRUE(failed.rows.empty());
    EXPECT_EQ(failed.selected, 0u);

    FileTree empty(std::nullopt);
    empty.finish_load(std::vector<std::string>{});
    // Here selected 0 names no row, so rows must be checked before it is used as an index.
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_EQ(empty.selected, 0u);
}

std::vector<model::FileHandle> files_of(std::vector<std::string> paths) {
    std::vector<model::FileHandle> out;
    for (auto& path : paths) {
        auto file = std::make_shared<model::FileModel>();
        file->path = std::move(path);
        out.push_back(std::move(file));
    }
    return out;
}

TEST(MatchingFiles, EveryWordMustOccurInTheLowerCasedPath) {
    auto files = files_of({"src/Main.cpp", "src/ui/Button.cpp", "docs/ÄRGER.md", "README"});
    struct Case {
        const char* filter;
        std::vector<size_t> expected;
    };
    // The expected numbers are positions in files, ascending. "CPP src" gives 0 and 1 because
    // neither word order nor case matters; "ma in" finds both pieces inside src/main.cpp; a blank
    // filter has no word that could fail, so it keeps all four.
    const Case cases[] = {
        {"", {0, 1, 2, 3}},  {"  \t ", {0, 1, 2, 3}},  {"main", {0}},
        {"CPP src", {0, 1}}, {"cpp ui", {1}},          {"ärger", {2}},
        {"ÄRGER", {2}},      {"src\u3000button", {1}},  // ideographic space separates words too
        {"ma in", {0}},                                 // each word anywhere
        {"mainx", {}},       {"src/ui", {1}},
    };
    for (const auto& c : cases) EXPECT_EQ(matching_files(files, c.filter), c.expected) << c.filter;
}

}  // namespace
}  // namespace tavrine::app
