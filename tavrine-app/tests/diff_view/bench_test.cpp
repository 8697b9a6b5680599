#include "diff_view/diff_widget_bench.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <regex>

#include "git/repo.h"

namespace tavrine::app::diff_view::bench {
namespace {

using namespace std::chrono_literals;

TEST(ScrollBench, TheStepIsAFiniteNumberAboveZeroElse1500) {
    struct Case {
        const char* value;
        std::optional<float> step;
    } cases[] = {
        {nullptr, std::nullopt},     // unset: off
        {"\xff\xfe", std::nullopt},  // not UTF-8: off
        {"25.5", 25.5f},
        {"abc", 1500},
        {"", 1500},
        // These parse as floats but would stall or scramble the run.
        {"inf", 1500},
        {"nan", 1500},
        {"-5", 1500},
        {"0", 1500},
        {"12px", 1500},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_step(c.value), c.step) << (c.value ? c.value : "(unset)");
}

TEST(ScrollBench, TheBottomStartsOverOnTheNextFrame) {
    EXPECT_EQ(next_offset(0, 1500, 4000), 1500);
    EXPECT_EQ(next_offset(3000, 1500, 4000), 4000);  // reaches the bottom: stays there this frame
    EXPECT_EQ(next_offset(4000, 1500, 4000), 0);     // and starts over on the next
    EXPECT_EQ(next_offset(0, 1500, 0), 0);           // nothing to scroll
}

TEST(ScrollBench, ALineEveryTwoSecondsOnceElevenIntervalsAreIn) {
    std::optional<BenchState> state;
    const Instant t0 = Instant{} + 1h;
    // The first frame records no interval.
    EXPECT_FALSE(record(state, t0, t0 - 1ms, 40, {}));
    EXPECT_TRUE(state->intervals.empty());
    // Ten more frames 300 ms apart: past two seconds but only ten intervals, so nothing yet.
    Instant now = t0;
    for (int i = 1; i <= 10; ++i) {
        now = t0 + i * 300ms;
        EXPECT_FALSE(record(state, now, now - std::chrono::milliseconds(i), 40, {})) << i;
    }
    // The eleventh interval, slowest of all: p99 of eleven is the eleventh, the largest.
    now += 900ms;
    auto line = record(state, now, now - 3ms, 42, {3, 1, 2'500'000});
    ASSERT_TRUE(line);
    EXPECT_EQ(
        *line,
        "bench: 12 frames, interval avg 354.55ms p99 900.00ms max 900.00ms | diff element cpu avg 4.92ms "
        "p99 10.00ms max 10.00ms | 42 line rows visible | previews 3 decoded 1 evicted 2.5 MB held");
    EXPECT_TRUE(state->intervals.empty());
    EXPECT_EQ(state->start, now);
    // Without previews the line ends with zeros.
    std::optional<BenchState> fresh;
    Instant t = t0;
    std::optional<std::string> last;
    for (int i = 0; i <= 11; ++i, t += 200ms) last = record(fresh, t, t, 1, {});
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->ends_with("previews 0 decoded 0 evicted 0.0 MB held")) << *last;
}

// The figures come from the store: two 30 MiB pictures decoded, then the older one evicted once it is
// no longer drawn and the pair is over the budget.
TEST(ScrollBench, PreviewFiguresAreTheStoresCounts) {
    EXPECT_EQ(preview_counts(nullptr), PreviewCounts{});
    const uint64_t bytes = 30 * 1024 * 1024;
    preview::Previews store([bytes](const preview::PreviewRequest&) -> preview::DecodedPreview {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        return preview::Picture{image, 1, 1, bytes};
    });
    auto repo = std::make_shared<const Repo>("/tmp/w", "/tmp/w/.git", "/tmp/w/.git");
    auto side = [](const std::string& id) {
        return preview::PreviewSide{preview::BlobSource{id}, std::nullopt, preview::BlobKey{id}};
    };
    store.next_frame();
    (void)store.get_or_request(side("a"), repo, false);
    store.maintain();
    store.next_frame();
    (void)store.get_or_request(side("b"), repo, false);
    store.maintain();
    QElapsedTimer timer;
    timer.start();
    while ((store.running() || store.queued() > 0) && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(store.decoded(), 2u);
    for (int i = 0; i < 3; ++i) {
        store.next_frame();
        (void)store.get_or_request(side("b"), repo, false);
        store.maintain();
    }
    EXPECT_EQ(preview_counts(&store), (PreviewCounts{2, 1, bytes}));

    std::optional<BenchState> state;
    Instant t = Instant{} + 1h;
    std::optional<std::string> last;
    for (int i = 0; i <= 11; ++i, t += 200ms) last = record(state, t, t, 1, preview_counts(&store));
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->ends_with("previews 2 decoded 1 evicted 31.5 MB held")) << *last;
}

}  // namespace
}  // namespace tavrine::app::diff_view::bench
