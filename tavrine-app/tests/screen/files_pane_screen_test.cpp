// The Files pane on the real window: a click on a row scrolls the diff to that row's own file, also
// when other files of the diff share its path (a staged and an unstaged copy, a file's revisions).
#include "screen_support.h"

#include <string>

#include "diff_view/diff_view.h"
#include "repo_view/repo_view.h"
#include "sidebar/sidebar.h"

namespace tavrine::app::screen {
namespace {

constexpr int ROW_HEIGHT = int(FILE_ROW_HEIGHT);

std::string lines(const std::string& word, int n) {
    std::string out;
    for (int i = 1; i <= n; ++i) out += word + " " + std::to_string(i) + "\n";
    return out;
}

class FilesPaneScreen : public ScreenTest {
protected:
    DiffView& view() const { return *active_tab()->diff_view; }
    FilesList* list() const { return find_as<FilesList>("files"); }
    // Clicks the list's row that shows model file `index`.
    void click_file(uint64_t index) {
        FilesList* files = list();
        ASSERT_NE(files, nullptr);
        const auto& rows = files->rows();
        for (size_t r = 0; r < rows.size(); ++r) {
            const auto* file = std::get_if<file_row::File>(&rows[r]);
            if (!file || file->index != index) continue;
            QRect box = rect_of(files);
            int y = int(r * ROW_HEIGHT - files->offset()) + ROW_HEIGHT / 2;
            click(QPoint(box.left() + box.width() / 2, box.top() + y));
            return;
        }
        FAIL() << "no row shows file " << index;
    }
    // Waits until the diff rests with model file `index`'s header at the top.
    bool diff_shows(size_t index) const {
        return wait_until(
            [&] {
                const auto& layout = *view().rows();
                if (view().animating() || index >= layout.file_rows.size()) return false;
                const float top = std::min(layout.top(layout.file_rows[index]), view().max_offset());
                return std::abs(view().scroll_offset() - top) < 1;
            },
            5000);
    }
    // The model's file at `path` in the staged or the unstaged group.
    std::optional<size_t> index_of(const std::string& path, bool staged) const {
        const auto& files = view().shown_model()->shared->files;
        for (size_t i = 0; i < files.size(); ++i)
            if (files[i]->path == path && (files[i]->group.tag == model::DiffSource::Tag::Staged) == staged)
                return i;
        return std::nullopt;
    }
};

TEST_F(FilesPaneScreen, TheUnstagedRowOfAFileAlsoStagedShowsItsUnstagedCopy) {
    TempRepo repo;
    repo.commit_file("f.txt", lines("line", 80), "first");
    repo.write("f.txt", lines("staged", 80));
    repo.git({"add", "f.txt"});
    repo.write("f.txt", lines("unstaged", 80));
    launch(repo);
    ASSERT_TRUE(wait_until([&] { return view().shown_model() && view().rows()->file_rows.size() == 2; }));
    auto unstaged = index_of("f.txt", false), staged = index_of("f.txt", true);
    ASSERT_TRUE(unstaged && staged);
    click_file(*unstaged);
    EXPECT_TRUE(diff_shows(*unstaged)) << "offset " << view().scroll_offset();
    click_file(*staged);
    EXPECT_TRUE(diff_shows(*staged)) << "offset " << view().scroll_offset();
}

TEST_F(FilesPaneScreen, ARevisionRowOfAFilesHistoryShowsThatRevision) {
    TempRepo repo;
    for (const char* word : {"one", "two", "three", "four"}) repo.commit_file("f.txt", lines(word, 40), word);
    launch(repo);
    active_tab()->open_file_history("f.txt", std::nullopt);
    ASSERT_TRUE(wait_until([&] {
        const auto& model = view().shown_model();
        return model && model->shared && model->shared->revisions && view().rows()->file_rows.size() >= 4;
    }));
    ASSERT_TRUE(wait_until([&] { return list() && list()->rows().size() >= 4; }));
    // The third revision from the top: the newest one is the first.
    click_file(2);
    EXPECT_TRUE(diff_shows(2)) << "offset " << view().scroll_offset();
    click_file(1);
    EXPECT_TRUE(diff_shows(1)) << "offset " << view().scroll_offset();
}

}  // namespace
}  // namespace tavrine::app::screen
