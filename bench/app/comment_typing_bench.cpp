// A keystroke in the comment composer of a diff that carries 200 comment threads: the edit, then the
// next frame's layout (card measurement, rows, visible cards). Measuring only the draft's card (for
// letters, and for line breaks that change its height and so rebuild the rows) against measuring every
// card again, as clearing the measured flag does; reported as a share of the 8 ms a keystroke may take
// on the main thread.
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include <chrono>

#include "app/app_bench_main.h"
#include "diff_view/diff_view.h"
#include "diff_view/diff_widget.h"
#include "diff_widget_screen.h"
#include "ui/text_input.h"

namespace tavrine::app {
namespace {

constexpr double BUDGET_MS = 8;
constexpr uint32_t LINES = 4000;
constexpr uint32_t COMMENTS = 200;

std::shared_ptr<const model::DiffModel> one_file() {
    auto file = std::make_shared<model::FileModel>();
    file->path = "src/engine/scheduler.cpp";
    file->group.tag = model::DiffSource::Tag::None;
    for (uint32_t i = 0; i < LINES; ++i) {
        model::ModelLine line;
        model::LineNo no;
        line.text_start = uint32_t(file->text.size());
        line.kind = i % 9 == 4 ? tavrine::LineKind::Added : tavrine::LineKind::Context;
        no.old_no = line.kind == tavrine::LineKind::Context ? i + 1 : 0;
        no.new_no = i + 1;
        file->add_line(no, line.text_start, line.kind);
        file->text += "    auto next = queue.pop_front(); // keep the order the work was given in";
    }
    file->hunks.push_back({"", 0, LINES, 1, LINES, 0});
    auto model = std::make_shared<model::DiffModel>();
    auto shared = std::make_shared<model::DiffShared>();
    shared->files.push_back(file);
    model->shared = shared;
    return model;
}

std::vector<model::LocatedComment> threads() {
    std::vector<model::LocatedComment> out;
    for (uint32_t i = 0; i < COMMENTS; ++i) {
        model::LocatedComment c;
        c.comment.id = fmt::format("{:06x}", i + 1);
        c.comment.author = "Pat Reviewer";
        c.comment.file = "src/engine/scheduler.cpp";
        c.comment.body =
            "The queue is read from two threads here: take the `lock` before `pop_front`, or the "
            "worker may see a half-moved node.\n\nSame below, where the batch is flushed.";
        if (i % 3 == 0) {
            c.comment.code = {"    auto next = queue.pop_front();"};
            c.comment.suggestion = "    std::lock_guard hold(lock);\n    auto next = queue.pop_front();";
        }
        if (i % 4 == 0)
            c.comment.replies.push_back({"agent", "Fixed, with a test that races the two.", {}, 0});
        const uint32_t line = 20 * i + 10;
        c.comment.line = c.comment.end_line = c.located_line = c.located_end_line = line;
        c.file_index = 0;
        c.line_index = line - 1;
        c.anchor_state = model::AnchorState::Unchanged;
        out.push_back(std::move(c));
    }
    return out;
}

struct Screen : test::DiffScreen {
    Screen() : DiffScreen({1400, 900}) {
        view->set_diff(one_file(), threads(), false);
        view->open_composer(NewTarget{"src/engine/scheduler.cpp", {2, 3}, review::Side::New});
        (void)widget->prepaint();
    }
};

enum class Keys { Letters, Lines };

void keystroke(benchmark::State& state, bool every_card, Keys keys = Keys::Letters) {
    Screen s;
    TextInput* field = s.view->draft->input();
    // Past the field's least rows, so that each line break changes its height.
    if (keys == Keys::Lines)
        field->model().replace_text(std::nullopt, "Why is the\nqueue read\nhere, and\nnot below?");
    (void)s.widget->prepaint();
    using clock = std::chrono::steady_clock;
    clock::duration spent{};
    uint64_t n = 0;
    for (auto _ : state) {
        auto start = clock::now();
        if (keys == Keys::Lines) {
            // Enter, then Backspace: the card grows and shrinks a row on every key, so the rows are
            // rebuilt every time.
            if (n % 2 == 0)
                field->model().replace_text(std::nullopt, "\n");
            else
                field->model().backspace();
        } else {
            field->model().replace_text(std::nullopt, n % 40 == 39 ? "\n" : "x");
        }
        // What clearing the measured flag costs: a change the cards' inputs never saw.
        if (every_card) s.view->expand_comment(fmt::format("never-{}", n));
        benchmark::DoNotOptimize(s.widget->prepaint());
        spent += clock::now() - start;
        ++n;
    }
    const double ms = std::chrono::duration<double, std::milli>(spent).count();
    state.counters["of_budget"] = benchmark::Counter(ms / BUDGET_MS, benchmark::Counter::kAvgIterations);
}

void keystroke_measuring_the_draft(benchmark::State& state) { keystroke(state, false); }
void new_line_measuring_the_draft(benchmark::State& state) { keystroke(state, false, Keys::Lines); }
void keystroke_measuring_every_card(benchmark::State& state) { keystroke(state, true); }
BENCHMARK(keystroke_measuring_the_draft)->Unit(benchmark::kMillisecond);
BENCHMARK(new_line_measuring_the_draft)->Unit(benchmark::kMillisecond);
BENCHMARK(keystroke_measuring_every_card)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrine::app

int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
