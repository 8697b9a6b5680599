// The commit card of a commit whose message has 1,000 lines, shown whole: laid out and measured anew (as
// after a new commit, width or fold) against the 5 ms budget of a card's measurement, the same card taken
// from its cache (what every frame pays), and frames of the diff scrolled through the card in view (a
// 1600 × 1000 widget, prepaint to the end of paint) against the 4 ms budget of the diff's frame work.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <numeric>

#include "app/app_bench_main.h"
#include "cards/commit_card.h"
#include "diff_view/diff_widget.h"
#include "services/global.h"
#include "services/state.h"

namespace tavrine::app {
namespace {

constexpr int WIDTH = 1600, HEIGHT = 1000;
constexpr double LAYOUT_BUDGET_MS = 5, FRAME_BUDGET_MS = 4;
constexpr int MESSAGE_LINES = 1'000;

// A merge commit with two parents, two labels and a long body, so that the card has each of these
// parts to lay out.
std::shared_ptr<const CommitHeader> long_commit() {
    auto header = std::make_shared<CommitHeader>();
    CommitDetails& d = header->details;
    d.id = "1a2b3c4d5e6f70819293a4b5c6d7e8f901234567";
    d.parents = {"0123456789abcdef0123456789abcdef01234567", "fedcba9876543210fedcba9876543210fedcba98"};
    d.author_name = "Ann Author";
    d.author_email = "ann@example.com";
    d.author_time = 1'760'000'000;
    d.author_date = "2025-10-09 08:53:20 +0200";
    d.committer_name = "Cai Committer";
    d.committer_email = "cai@example.com";
    d.committer_date = "2025-10-09 09:00:00 +0200";
    d.subject = "Rework the loader so that a long history streams in batches";
    // The cases never meet on the same `i`. Of 1,000 lines, 40 are blank, 100 are indented, 20 are
    // long enough to wrap and the other 840 are plain.
    for (int i = 0; i < MESSAGE_LINES; ++i) {
        if (i % 25 == 24)
            d.body += "\n";  // paragraphs
        else if (i % 10 == 3)
            d.body += "\t- an indented point, number " + std::to_string(i) + "\n";
        else if (i % 50 == 7)
            d.body += std::string(30, 'w') + " a line far longer than the card is wide, which wraps onto " +
                      "a second row and maybe a third one when the window is narrow enough " +
                      std::to_string(i) + "\n";
        else
            d.body += "Line " + std::to_string(i) + " of the message explains one more part of the change.\n";
    }
    // Only the first parent comes with a text; the second covers the case without one.
    header->parents = {{d.parents[0], "Previous work"}, {d.parents[1], std::nullopt}};
    header->labels = {{"main", std::nullopt, LabelKind::Head}, {"v2.0", std::nullopt, LabelKind::Tag}};
    return header;
}

std::shared_ptr<const std::vector<TagAnnotation>> tags() {
    return std::make_shared<const std::vector<TagAnnotation>>(std::vector<TagAnnotation>{
        {"v2.0", "Ann Author", "2025-10-09 10:00:00 +0200", 1'760'000'500, "The second release", "Notes"}});
}

// Lives as long as the program, since the card's inputs keep its address.
const Signature SIGNATURE{"ann@example.com", "SHA256:abcdefghijklmnopqrstuvwxyz", "Good \"git\" signature",
                          SignatureStatus::Good};

// Sorts the samples in place and reports them as shares of the budget: an average of 2 ms against
// 5 ms gives 0.4, and anything above 1 is over budget. For 200 samples the p99 is the one at index
// 198, the second dearest. Without samples no counter is set, which also avoids a division by
// zero.
void report(benchmark::State& state, std::vector<double>& costs, double budget) {
    std::sort(costs.begin(), costs.end());
    const std::size_t n = costs.size();
    if (n == 0) return;
    state.counters["avg_of_budget"] = std::accumulate(costs.begin(), costs.end(), 0.0) / double(n) / budget;
    state.counters["p99_of_budget"] = costs[std::min(n * 99 / 100, n - 1)] / budget;
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Holds plain pointers to `header` and `list`, so both must outlive the result. Everything but the
// width is fixed, so two calls with the same arguments describe the same card.
diff_view::CommitCardInputs inputs(const CommitHeader& header, const std::vector<TagAnnotation>& list,
                                   float width) {
    return {&header, true, &SIGNATURE, &list, 4, width, 1'760'001'000};
}

// What a measurement does: the card and the summary line laid out; the width moves by a pixel each time
// so that nothing of the wrapping is reused.
void card_layout_1000_lines(benchmark::State& state) {
    auto header = long_commit();
    auto list = tags();
    std::vector<double> costs;
    float width = 1200;
    for (auto _ : state) {
        // The first round already goes to 1199, and from then on the two widths take turns.
        width = width == 1200 ? 1199 : 1200;
        auto start = std::chrono::steady_clock::now();
        auto card = diff_view::commit_card(inputs(*header, *list, width));
        auto summary = diff_view::commit_summary_line(*header, {}, width - 40);
        benchmark::DoNotOptimize(card.height + summary.height);
        costs.push_back(since(start));
    }
    // Laid out once more after the loop just to count the elements, so this is in no sample.
    state.counters["elements"] =
        double(diff_view::commit_card(inputs(*header, *list, width)).elements.size());
    report(state, costs, LAYOUT_BUDGET_MS);
}
BENCHMARK(card_layout_1000_lines)->Unit(benchmark::kMillisecond)->Iterations(200);

// Every frame's share when nothing changed: the cache's check of what the card shows.
void card_from_cache(benchmark::State& state) {
    auto header = long_commit();
    auto list = tags();
    diff_view::CommitCardCache cache;
    // The inputs carry only plain pointers; this hands the cache the shared owners of the same
    // header and tag list.
    const diff_view::CommitCardCache::Keep keep{header, list};
    std::vector<double> costs;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // The inputs are put together anew for each call, as part of the measured time, but with
        // the same values, so nothing asks for a new layout after the first call.
        benchmark::DoNotOptimize(cache.card(inputs(*header, *list, 1200), keep).height);
        costs.push_back(since(start));
    }
    // Tells how many of the 2,000 calls laid the card out. The first call finds an empty cache and
    // its cost counts in the average; the p99 sits at index 1980, with 19 dearer samples above it,
    // so that one call alone does not set it.
    state.counters["layouts"] = double(cache.layouts());
    report(state, costs, LAYOUT_BUDGET_MS);
}
BENCHMARK(card_from_cache)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// A file made only of added lines, which gives the view rows below the card.
std::shared_ptr<const model::DiffModel> one_file(uint32_t lines) {
    auto file = std::make_shared<model::FileModel>();
    file->path = "src/loader.cpp";
    file->key = file->path;
    for (uint32_t i = 0; i < lines; ++i) {
        model::ModelLine line;
        model::LineNo no;
        // Taken before the line's text is appended, so it is the offset where that text begins.
        // The lines are joined without a line break between them, which leaves these offsets to
        // tell them apart.
        line.text_start = uint32_t(file->text.size());
        line.kind = tavrine::LineKind::Added;
        no.new_no = i + 1;
        file->add_line(no, line.text_start, line.kind);
        file->text += "    load_batch(history, offset + " + std::to_string(i) + ");";
    }
    file->added = lines;
    file->hunks.push_back({"", 0, lines, 1, lines, 0});
    auto shared = std::make_shared<model::DiffShared>();
    shared->files.push_back(std::move(file));
    auto model = std::make_shared<model::DiffModel>();
    model->shared = std::move(shared);
    return model;
}

// Frames scrolled 150 px at a time down through the unfolded card and back.
void scrolled_frames_card_in_view(benchmark::State& state) {
    Settings settings;
    settings.font_size = 13;
    // Replaces the default settings for the whole process, before the view is created.
    Global<Settings>::set(settings);
    // Owns the view, the widget and the layouts through their parents, so they all go when the
    // function returns.
    QWidget window;
    window.resize(WIDTH, HEIGHT);
    auto* outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* view = new DiffView(&window);
    outer->addWidget(view);
    auto* inner = new QVBoxLayout(view);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* widget = new DiffWidget(view);
    inner->addWidget(widget);
    // The window is never shown, so the layouts are applied by hand: the outer one first, because
    // it gives the view the size that the inner one then shares out.
    window.layout()->activate();
    view->QWidget::layout()->activate();
    auto header = long_commit();
    view->set_diff(one_file(1'000), {}, false);
    view->set_commit_header(header);
    // Filed under the commit's own id, the same one the header carries.
    view->set_signature(header->details.id, SIGNATURE);
    view->set_tag_annotations(header->details.id, *tags());
    view->toggle_show_more();
    QImage image(WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied);
    // Paints one frame and returns its milliseconds. The clock starts where the widget says its
    // frame began, so setting up the painter is left out, and stops after the painter has ended.
    auto frame = [&] {
        QPainter painter(&image);
        widget->viewport()->render(&painter);
        painter.end();
        return since(widget->last_frame().started);
    };
    // A first frame outside the samples, painted before the height of row 0, the card, is read.
    frame();
    const float card = view->rows()->height(0);
    std::vector<double> costs;
    float offset = 0, step = 150;
    for (auto _ : state) {
        // Turns round at either end so that the top of the view stays within the card. With a card
        // of 1,000 px the offset climbs to 900, then falls back to 0 and climbs again. This needs
        // a card of at least 150 px, which the long message provides.
        if (offset + step < 0 || offset + step > card) step = -step;
        offset += step;
        view->jump_to(offset);
        costs.push_back(frame());
    }
    state.counters["card_height"] = card;
    report(state, costs, FRAME_BUDGET_MS);
}
BENCHMARK(scrolled_frames_card_in_view)->Unit(benchmark::kMillisecond)->Iterations(400);

}  // namespace
}  // namespace tavrine::app

// No `after` is needed: the widgets are local to their benchmark and gone before the application
// ends.
int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
