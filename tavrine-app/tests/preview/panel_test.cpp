// The preview row drawn by its host from a real repository: which pane is empty, what each caption
// says while loading and once the picture is there, how pictures fit their 240 px box, and a picture of
// the whole list for a person to look at.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>

#include <memory>
#include <string>

#include "git/repo.h"
#include "preview/host.h"
#include "services/fonts.h"
#include "temp_repo.h"
#include "ui/line_cache.h"

namespace tavrine::app::preview {
namespace {

using tavrine::testing::TempRepo;

// Encodes a one-colour picture in memory through a QBuffer, so the string holds real PNG bytes,
// zeros included. The width and height asked for here come back in the captions once the picture
// has been decoded.
std::string png(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes.toStdString();
}

// Pads an SVG comment with spaces until the whole text is exactly size bytes long, which leaves
// the 24×24 circle unaffected. The subtraction is unsigned, so size must be at least the length of
// head and tail together; the 1200 used below is well above that.
std::string svg_of_size(std::size_t size) {
    std::string head =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\"><circle cx=\"12\" cy=\"12\" "
        "r=\"10\" "
        "fill=\"#3a8\"/><!--";
    std::string tail = "--></svg>";
    return head + std::string(size - head.size() - tail.size(), ' ') + tail;
}

// Each test gets its own repository and an empty store with the default decoder. Hosts are locals
// of the test bodies, so they are destroyed before the store they refer to.
class PreviewPanel : public ::testing::Test {
protected:
    TempRepo repo;
    Previews store;
    std::shared_ptr<const Repo> handle;
    std::map<std::string, std::string> ids;

    void SetUp() override {
        repo.write("added.png", png(30, 20, QColor(200, 60, 60)));
        repo.write("gone.svg", svg_of_size(1200));
        repo.write("wide.png", png(2000, 100, QColor(60, 120, 220)));
        repo.write("small.png", png(20, 20, QColor(240, 200, 40)));
        repo.commit("pictures");
        // HEAD:path names the blob of a committed file. Its id has to lose git's trailing newline,
        // since it is compared and looked up as a key.
        for (const char* path : {"added.png", "gone.svg", "wide.png", "small.png"})
            ids[path] =
                tavrine::testing::without_newlines(repo.git({"rev-parse", std::string("HEAD:") + path}));
        handle = std::make_shared<const Repo>(repo.repo());
    }

    // An empty old path makes an added file and an empty new path a deleted one. Two different
    // names make a modified file, which lets a test pair any two committed pictures as before and
    // after. The sizes are the caller's and need not match the blobs, so a test can choose the
    // numbers its captions show.
    PreviewFile file(const std::string& old_path, const std::string& new_path,
                     std::optional<uint64_t> old_size, std::optional<uint64_t> new_size) {
        PreviewFile f;
        f.path = new_path.empty() ? old_path : new_path;
        f.status = old_path.empty()   ? FileStatus::Added
                   : new_path.empty() ? FileStatus::Deleted
                                      : FileStatus::Modified;
        if (!old_path.empty()) f.old_oid = ids[old_path];
        if (!new_path.empty()) f.new_oid = ids[new_path];
        f.old_size = old_size;
        f.new_size = new_size;
        f.group = FileGroup::Commit;
        f.kind = f.path.ends_with(".svg") ? PreviewKind::Svg : PreviewKind::Raster;
        return f;
    }

    // Pumps the event loop until the store is idle. After ten seconds it gives up without failing,
    // so a stuck decode shows up in the expectations that follow instead of hanging the run.
    void settle(PreviewHost& host) {
        QElapsedTimer timer;
        timer.start();
        while ((store.running() || store.queued() > 0) && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The panes hold what the last layout gave them, so one more pass is needed to replace the
        // loading captions and messages with the finished pictures.
        host.layout();
    }
};

// Panes come in pairs, so file i has its before side at 2i and its after side at 2i + 1. The grown
// file, third in the list, is therefore panes 4 and 5.
TEST_F(PreviewPanel, CaptionsTellLabelSizeAndFileSize) {
    PreviewHost host(store);
    // Five rows of 290 px fit exactly, so all five files are in view and ask for their pictures.
    host.resize(800, 290 * 5);
    host.set_files(handle, {
                               file("", "added.png", std::nullopt, 1234),
                               file("gone.svg", "", 1200, std::nullopt),
                               file("small.png", "added.png", 1000, 2500),  // grew
                               file("small.png", "added.png", 1000, 1000),  // same size
                               file("wide.png", "small.png", 12000, 12000),
                           });
    const auto& loading = host.layout();
    ASSERT_EQ(loading.size(), 10u);
    // No events have been processed since the layout, so the panes still show their loading state.
    // The size is known from the file entry alone: 12000 bytes read as 12.0 KB, with 1000 bytes to
    // the KB.
    EXPECT_EQ(loading[9].content.caption, "After \u00b7 12.0 KB") << "no natural size while loading";
    EXPECT_EQ(loading[9].content.message, "Loading\u2026");
    EXPECT_EQ(loading[8].content.caption, "Before \u00b7 12.0 KB");

    settle(host);
    const auto& panes = host.panes();
    EXPECT_TRUE(panes[0].content.empty) << "an added file has no before picture";
    // The empty side still takes its half of the 800 px, so the after picture does not move over.
    EXPECT_EQ(panes[0].geometry.pane.width(), 400);
    EXPECT_EQ(panes[1].content.caption, "Added \u00b7 30\u00d720 \u00b7 1.2 KB");
    EXPECT_EQ(panes[2].content.caption, "Before \u00b7 24\u00d724 \u00b7 1.2 KB");
    EXPECT_TRUE(panes[3].content.empty) << "a deleted file has no after picture";
    EXPECT_EQ(panes[4].content.caption, "Before \u00b7 20\u00d720 \u00b7 1.0 KB");
    // The difference follows the size when the two differ: 2500 − 1000 = 1500 bytes, shown as +1.5
    // KB. Pane 7 has equal sizes and gets no brackets.
    EXPECT_EQ(panes[5].content.caption, "After \u00b7 30\u00d720 \u00b7 2.5 KB (+1.5 KB)");
    EXPECT_EQ(panes[7].content.caption, "After \u00b7 30\u00d720 \u00b7 1.0 KB");
    EXPECT_EQ(panes[9].content.caption, "After \u00b7 20\u00d720 \u00b7 12.0 KB");
    for (const auto& pane : panes) EXPECT_EQ(pane.geometry.picture_box.height(), 240);

    // Saving a picture does not create missing folders, so the output folder has to exist first.
    QDir().mkpath(TAVRINE_APP_TEST_OUTPUT);
    // Named by the platform, so that a run on an X server (xvfb-run, QT_QPA_PLATFORM=xcb) keeps its own.
    EXPECT_TRUE(host.grab().save(QString(TAVRINE_APP_TEST_OUTPUT) + "/preview_panes_" +
                                 QGuiApplication::platformName() + ".png"));
}

// Covers both directions of fitting: a 2000×100 picture has to shrink and a 20×20 one has to keep
// its size.
TEST_F(PreviewPanel, PicturesShrinkToTheirBoxButNeverGrow) {
    PreviewHost host(store);
    host.resize(800, 290);
    host.set_files(handle, {file("wide.png", "small.png", 100, 100)});
    host.layout();
    settle(host);
    const auto& panes = host.panes();
    ASSERT_EQ(panes.size(), 2u);
    ASSERT_TRUE(panes[0].content.image && panes[1].content.image);
    QRectF box = panes[0].geometry.picture_box;
    // Half of 800 px less 32 px leaves a box 368 px wide. The wide picture is scaled by 368 / 2000
    // = 0.184, which makes it 18.4 px high, a twentieth of its width.
    EXPECT_EQ(box.width(), 400 - 32);
    QRectF wide = fit_picture(box, panes[0].content.image->size());
    EXPECT_DOUBLE_EQ(wide.width(), box.width());
    EXPECT_DOUBLE_EQ(wide.height(), box.width() / 20);
    QRectF small = fit_picture(panes[1].geometry.picture_box, panes[1].content.image->size());
    EXPECT_EQ(small.size(), QSizeF(20, 20));
    EXPECT_EQ(small.center(), panes[1].geometry.picture_box.center());
    EXPECT_EQ(panes[1].geometry.picture_box.height(), 240);
}

// At 180 px the two captions have little room. The test lays out the caption text itself at the
// pane's caption width, so it checks that this text is too long for that width and is cut at its
// end.
TEST_F(PreviewPanel, LongCaptionEndsInAnEllipsis) {
    PreviewHost host(store);
    host.resize(180, 290);
    host.set_files(handle, {file("small.png", "added.png", 1000, 2'500'000)});
    host.layout();
    const auto& after = host.panes()[1];
    ui::LabelStyle style;
    style.font = interface_font(11.5);
    auto line = ui::line_cache().line(ui::TruncatedLabel{after.content.caption, {}, ui::Truncation::End},
                                      style, float(after.geometry.caption.width()));
    EXPECT_TRUE(line->shortened);
    EXPECT_TRUE(line->line.text().ends_with("\u2026")) << line->line.text();
}

// Calls render_preview directly, with a null repository. The caption is still put together from
// its parts, but the store must not be asked, so it keeps no entry that nothing could fill.
TEST_F(PreviewPanel, WithoutARepositoryPanesSayNoPreview) {
    PaneInputs in{400, nullptr, false, PreviewSide{BlobSource{"x"}, 10, BlobKey{"x"}}, "Before", "10 B"};
    PaneContent content = render_preview(in, store);
    EXPECT_EQ(content.message, "No preview");
    EXPECT_EQ(content.caption, "Before \u00b7 10 B");
    EXPECT_TRUE(store.entries().empty());
}

TEST_F(PreviewPanel, OnlyRowsInViewAskForTheirPictures) {
    PreviewHost host(store);
    host.resize(800, 290);
    host.set_files(handle, {file("", "added.png", std::nullopt, 1), file("", "wide.png", std::nullopt, 1),
                            file("", "small.png", std::nullopt, 1)});
    // With 290 px rows, a scroll of 580 in a 290 px window shows exactly the third row, small.png.
    host.set_scroll(290 * 2);
    host.layout();
    EXPECT_EQ(store.entries().size(), 1u);
    EXPECT_TRUE(store.find(BlobKey{ids["small.png"]}));
    // Lets the decode that was started finish while the host and the store still exist.
    settle(host);
}

}  // namespace
}  // namespace tavrine::app::preview
