// The preview store with a counting decoder in place of the real one: which files get a preview, the
// budget and its eviction, skipped and failed requests, and how keys share or separate entries.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <map>
#include <memory>
#include <string>

#include "git/repo.h"
#include "preview/panel.h"
#include "preview/store.h"

namespace tavrine::app::preview {
namespace {

constexpr uint64_t MIB = 1024 * 1024;

// Decodes nothing: each request counts, and a picture says it takes `bytes` (or fails when the key's
// id starts with "bad").
struct CountingDecoder {
    // The decoder gets a copy of this pointer, not of the map, so counts made inside the store's
    // decoder can be read here afterwards.
    std::shared_ptr<std::map<std::string, int>> calls = std::make_shared<std::map<std::string, int>>();
    // Copied into the decoder when decoder() is called, so a test that wants another size must set
    // it before it builds the store. At 20 MiB, two pictures fit the 48 MiB budget and three do
    // not.
    uint64_t bytes = 20 * MIB;

    Previews::Decoder decoder() const {
        return [calls = calls, bytes = bytes](const PreviewRequest& request) -> DecodedPreview {
            // Counts go by blob id or by file path, depending on the key, so one map serves both
            // kinds of request.
            std::string name = std::holds_alternative<BlobKey>(request.key)
                                   ? std::get<BlobKey>(request.key).id
                                   : std::get<FileKey>(request.key).path;
            ++(*calls)[name];  // read on the main thread only after the result arrived
            if (name.starts_with("bad")) return std::unexpected(std::string("Can't decode: broken"));
            QImage image(2, 1, QImage::Format_ARGB32);
            image.fill(Qt::red);
            // The image is a mere 2×1 pixels; the store does its accounting with the claimed
            // bytes, so budgets can be tested without large allocations.
            return Picture{image, 2, 1, bytes};
        };
    }
    int count(const std::string& name) const {
        // Looks the name up without inserting it, so asking about a picture that was not decoded
        // leaves the map as it was.
        auto it = calls->find(name);
        return it == calls->end() ? 0 : it->second;
    }
    int total() const {
        int n = 0;
        for (const auto& [name, c] : *calls) n += c;
        return n;
    }
};

// Source and key use the same id, so two calls with equal ids address one store entry.
PreviewSide blob(const std::string& id) { return PreviewSide{BlobSource{id}, std::nullopt, BlobKey{id}}; }

// The counter must be declared before the store, because the store's initializer calls it and
// members are built in declaration order. The repository paths are placeholders: the counting
// decoder opens nothing.
class PreviewStore : public ::testing::Test {
protected:
    CountingDecoder counter;
    Previews store{counter.decoder()};
    std::shared_ptr<const Repo> repo = std::make_shared<const Repo>("/tmp/w", "/tmp/w/.git", "/tmp/w/.git");

    // One layout pass drawing these pictures.
    void frame(std::initializer_list<std::string> ids) {
        // The new generation has to begin before the requests, so that they are marked as drawn in
        // it. Maintenance comes last and then sees the marks of this layout rather than those of
        // the one before.
        store.next_frame();
        for (const std::string& id : ids) (void)store.get_or_request(blob(id), repo, false);
        store.maintain();
    }
    // Lets the worker run until it stops.
    void settle() {
        QElapsedTimer timer;
        timer.start();
        while ((store.running() || store.queued() > 0) && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // A fatal assertion in a helper leaves only the helper; the calling test records the
        // failure and goes on.
        ASSERT_FALSE(store.running());
    }
    // True for an entry in any state, including one that is still loading or has failed.
    bool has(const std::string& id) const { return store.find(BlobKey{id}) != nullptr; }
};

// An entry may go once its last drawing is three generations back, and only while the total is
// over 48 MiB. At generation 3, a is two behind and stays; at 4 it is three behind and goes, while
// b, two behind, stays until 5.
TEST_F(PreviewStore, OverBudgetOldPicturesGoOldestFirstAndRecentOnesStay) {
    frame({"a", "b", "c", "d"});
    settle();
    EXPECT_EQ(store.total_bytes(), 80 * MIB);
    frame({"b", "c", "d"});  // generation 2
    frame({"c", "d"});       // 3
    frame({"c", "d"});       // 4: a (drawn at 1) is stale, b (at 2) was drawn in the last three layouts
    EXPECT_FALSE(has("a"));
    EXPECT_TRUE(has("b"));
    EXPECT_EQ(store.total_bytes(), 60 * MIB) << "the budget stays exceeded rather than dropping b";
    frame({"c", "d"});  // 5: b goes, and the total is within the budget
    EXPECT_FALSE(has("b"));
    EXPECT_EQ(store.total_bytes(), 40 * MIB);
    frame({"c", "d"});
    EXPECT_TRUE(has("c"));
    EXPECT_TRUE(has("d"));
    // Each picture was decoded once, although c and d were asked for in every layout.
    EXPECT_EQ(counter.total(), 4);
    // What the scroll benchmark reports of the store.
    EXPECT_EQ(store.decoded(), 4u);
    EXPECT_EQ(store.evicted(), 2u);
}

TEST(PreviewStoreBudget, ExactlyTheBudgetEvictsNothing) {
    CountingDecoder counter;
    counter.bytes = 16 * MIB;
    Previews store{counter.decoder()};
    auto repo = std::make_shared<const Repo>("/tmp/w", "/tmp/w/.git", "/tmp/w/.git");
    store.next_frame();
    for (const char* id : {"a", "b", "c"}) (void)store.get_or_request(blob(id), repo, false);
    store.maintain();
    QElapsedTimer timer;
    timer.start();
    while ((store.running() || store.queued() > 0) && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Three pictures of 16 MiB make 48 MiB, the budget to the byte. This is the boundary the test
    // depends on, so it stops here if the budget is changed.
    ASSERT_EQ(store.total_bytes(), MEMORY_BUDGET);
    // Nothing is drawn in these six layouts, so all three pictures grow stale. They must stay all
    // the same, because age alone evicts nothing.
    for (int i = 0; i < 6; ++i) {
        store.next_frame();
        store.maintain();
    }
    EXPECT_EQ(store.entries().size(), 3u);
    EXPECT_EQ(store.decoded(), 3u);
    EXPECT_EQ(store.evicted(), 0u);
}

// Three pictures take 60 MiB, over the budget, but all were drawn in the current generation. The
// age rule has to hold even when the generation number is still smaller than the three-layout
// window.
TEST_F(PreviewStore, EarlyGenerationsEvictNothing) {
    frame({"a", "b", "c"});
    settle();
    ASSERT_EQ(store.generation(), 1u);
    store.maintain();
    EXPECT_EQ(store.entries().size(), 3u);
    EXPECT_EQ(store.total_bytes(), 60 * MIB);
}

TEST_F(PreviewStore, ScrolledAwayRequestIsSkippedAndAskedAgainWhenDrawn) {
    // No events are processed between these four layouts, so b's request is still waiting when it
    // falls three generations behind.
    frame({"a", "b"});  // the worker takes a at once; b waits
    frame({"a"});
    frame({"a"});
    frame({"a"});  // generation 4: b was last drawn at 1
    settle();
    EXPECT_EQ(counter.count("a"), 1);
    EXPECT_EQ(counter.count("b"), 0);
    EXPECT_FALSE(has("b")) << "its Loading entry is removed";
    // With its old entry gone, b is new to the store again, so drawing it makes a fresh Loading
    // entry and a fresh request.
    frame({"b"});
    EXPECT_TRUE(std::holds_alternative<PreviewLoading>(store.find(BlobKey{"b"})->state));
    settle();
    EXPECT_EQ(counter.count("b"), 1);
    EXPECT_TRUE(std::holds_alternative<PreviewReady>(store.find(BlobKey{"b"})->state));
}

TEST_F(PreviewStore, FailedPictureKeepsItsMessageAndIsNotRetried) {
    frame({"bad.png"});
    settle();
    // Drawing the failed picture again finds its entry and starts no new decode, so a broken file
    // costs one attempt and not one per layout.
    for (int i = 0; i < 5; ++i) frame({"bad.png"});
    settle();
    EXPECT_EQ(counter.count("bad.png"), 1);
    PreviewState state = store.get_or_request(blob("bad.png"), repo, false);
    ASSERT_TRUE(std::holds_alternative<PreviewFailed>(state));
    EXPECT_EQ(*std::get<PreviewFailed>(state).message, "Can't decode: broken");
    EXPECT_EQ(store.total_bytes(), 0u);
    EXPECT_EQ(store.decoded(), 0u) << "a failed picture is not a decoded one";
}

// Hands results to the store directly, in place of the worker. A replaced entry's bytes must leave
// the total first: 20 MiB becomes 4 bytes, not 20 MiB and 4, and a failure then brings it to zero.
TEST_F(PreviewStore, ResultReplacingAReadyEntryLeavesTheTotalRight) {
    frame({"a"});
    settle();
    ASSERT_EQ(store.total_bytes(), 20 * MIB);
    QImage image(1, 1, QImage::Format_ARGB32);
    store.receive(BlobKey{"a"}, Picture{image, 1, 1, 4});
    EXPECT_EQ(store.total_bytes(), 4u);
    store.receive(BlobKey{"a"}, std::unexpected(std::string("Can't decode: gone")));
    EXPECT_EQ(store.total_bytes(), 0u);
    EXPECT_EQ(store.find(BlobKey{"a"})->bytes, 0u);
}

// Both sides carry the same blob id and size, as when only the file mode changed. Tests alter the
// fields they are about.
PreviewFile image_file() {
    PreviewFile file;
    file.path = "art/logo.png";
    file.old_oid = "1111";
    file.new_oid = "1111";
    file.old_size = file.new_size = 500;
    return file;
}

TEST_F(PreviewStore, ModeOnlyChangeDecodesOnce) {
    auto sides = preview_sides(image_file(), repo.get());
    ASSERT_TRUE(sides[0] && sides[1]);
    EXPECT_EQ(sides[0]->key, sides[1]->key);
    store.next_frame();
    // Both sides are asked for before any result can be received; the second request finds the
    // entry made by the first and must not queue another decode.
    for (const auto& side : sides) (void)store.get_or_request(*side, repo, false);
    store.maintain();
    settle();
    EXPECT_EQ(store.entries().size(), 1u);
    EXPECT_EQ(counter.total(), 1);
}

TEST_F(PreviewStore, EditedWorkTreeImageWithoutBlobIdGetsANewEntry) {
    PreviewFile file = image_file();
    // Without a blob id the new side is known by its path and content_key. Raising content_key
    // from 1 to 2 stands for an edit, and the new key keeps the old picture from being shown for
    // the new content.
    file.new_oid.reset();
    file.to_worktree = true;
    file.group = FileGroup::Unstaged;
    file.content_key = 1;
    auto first = preview_sides(file, repo.get())[1];
    file.content_key = 2;
    auto second = preview_sides(file, repo.get())[1];
    ASSERT_TRUE(first && second);
    EXPECT_EQ(std::get<FileSource>(first->source).path, "/tmp/w/art/logo.png");
    EXPECT_NE(first->key, second->key);
    store.next_frame();
    (void)store.get_or_request(*first, repo, false);
    store.maintain();
    settle();
    store.next_frame();
    (void)store.get_or_request(*second, repo, false);
    store.maintain();
    settle();
    EXPECT_EQ(store.entries().size(), 2u) << "the old entry stays until evicted";
    EXPECT_EQ(counter.total(), 2);

    // Paths compare as paths.
    EXPECT_EQ((PreviewKey{FileKey{"/tmp/w//art/logo.png", 2}}), second->key);
    // Keys that compare equal must also hash alike, or a hash table could miss the entry when the
    // same path is spelled with a doubled slash.
    EXPECT_EQ(PreviewKeyHash{}(FileKey{"/tmp/w//art/logo.png", 2}), PreviewKeyHash{}(second->key));
}

TEST(PreviewSides, EachSideComesFromWhereItsContentIs) {
    Repo repo("/w", "/w/.git", "/w/.git");
    PreviewFile added = image_file();
    added.status = FileStatus::Added;
    added.old_oid.reset();
    added.new_oid = "2222";
    auto sides = preview_sides(added, &repo);
    EXPECT_FALSE(sides[0]);
    ASSERT_TRUE(sides[1]);
    EXPECT_EQ(std::get<BlobSource>(sides[1]->source).id, "2222");

    PreviewFile deleted = image_file();
    deleted.status = FileStatus::Deleted;
    // The new blob id is still set here, so it is the Deleted status that drops the after side,
    // not a missing id.
    sides = preview_sides(deleted, &repo);
    EXPECT_TRUE(sides[0]);
    EXPECT_FALSE(sides[1]);

    // A staged change's new side is the index blob even when the diff reaches the work tree.
    PreviewFile staged = image_file();
    staged.new_oid = "3333";
    staged.to_worktree = true;
    staged.group = FileGroup::Staged;
    sides = preview_sides(staged, &repo);
    ASSERT_TRUE(sides[1]);
    EXPECT_TRUE(std::holds_alternative<BlobSource>(sides[1]->source));

    // An unstaged change reads the file but keeps the blob key when the id is known.
    staged.group = FileGroup::Unstaged;
    sides = preview_sides(staged, &repo);
    ASSERT_TRUE(sides[1]);
    EXPECT_EQ(std::get<FileSource>(sides[1]->source).path, "/w/art/logo.png");
    // Keyed by blob id, the picture read from the work tree shares its entry with the same content
    // read from git.
    EXPECT_EQ(sides[1]->key, PreviewKey{BlobKey{"3333"}});
    EXPECT_EQ(sides[1]->size_hint, 500u);

    // Without a repository neither side is given, not even the old one, whose blob id is known.
    sides = preview_sides(staged, nullptr);
    EXPECT_FALSE(sides[0] || sides[1]);
}

// The first flag is false only for the symbolic link, the second is set only for the too-large
// file and the third only for the lfs pointer; the last says whether the content is binary.
// Rasters need binary content and drawings need text, so a misnamed file gets no preview.
TEST(PreviewKindOf, OnlyPlainImagesAndDrawingsWithTheRightContent) {
    const binary::FileType png{"PNG image", binary::Category::Image};
    const binary::FileType svg{"SVG image", binary::Category::Svg};
    const binary::FileType pdf{"PDF document", binary::Category::Pdf};
    struct Case {
        const char* name;
        PreviewFacts facts;
        std::optional<PreviewKind> kind;
    } cases[] = {
        {"a binary raster image", {true, false, false, png, true}, PreviewKind::Raster},
        {"an svg with text content", {true, false, false, svg, false}, PreviewKind::Svg},
        {"a raster name with text content", {true, false, false, png, false}, std::nullopt},
        {"an svg name with binary content", {true, false, false, svg, true}, std::nullopt},
        {"a symbolic link", {false, false, false, png, true}, std::nullopt},
        {"an lfs pointer", {true, false, true, png, true}, std::nullopt},
        {"a too-large file", {true, true, false, png, true}, std::nullopt},
        {"another kind", {true, false, false, pdf, true}, std::nullopt},
        {"no kind", {true, false, false, std::nullopt, true}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(preview_kind(c.facts), c.kind) << c.name;
}

}  // namespace
}  // namespace tavrine::app::preview
