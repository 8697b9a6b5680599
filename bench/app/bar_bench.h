// What the benchmarks of the tab's bars share: each iteration's share of a per-call budget, the git
// commands run meanwhile (which must stay 0: the bars are drawn from the view's fields alone), and a
// repaint of one bar into an image.
#pragma once

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <chrono>

#include "git/repo.h"

namespace tavrine::bench {

inline void report_budget(benchmark::State& state, std::chrono::nanoseconds spent, double budget_ms,
                          size_t git_before) {
    double per_ms = std::chrono::duration<double, std::milli>(spent).count() / double(state.iterations());
    state.counters["of_budget"] = per_ms / budget_ms;
    state.counters["git_calls"] = double(git::GIT_CALLS.load() - git_before);
}

inline void time_repaint(benchmark::State& state, QWidget* bar, double budget_ms) {
    QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
    size_t git_before = git::GIT_CALLS.load();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        QPainter painter(&image);
        bar->render(&painter);
        benchmark::ClobberMemory();
    }
    report_budget(state, std::chrono::steady_clock::now() - start, budget_ms, git_before);
}

}  // namespace tavrine::bench
