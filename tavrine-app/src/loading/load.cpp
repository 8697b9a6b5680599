// The road of a tab's diff: an empty state, a cache hit, waiting for a prefetch, or a streamed load whose
// early result shows first; then the apply with its commit card, the highlighting a chunk of files at a
// time and the placing of the review comments.
#include "loading/load.h"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <thread>

#include "diff_view/diff_view.h"
#include "highlight/highlight_configs.h"
#include "highlight/language.h"
#include "highlight/whole_file_texts.h"
#include "loading/history_load.h"
#include "loading/load_cache.h"
#include "loading/scope_load.h"
#include "loading/scope_target.h"
#include "model/comment_places.h"
#include "model/release.h"
#include "review/review.h"
#include "services/i18n.h"

namespace tavrine::app {

namespace {

std::atomic<bool> job_fault{false};

std::optional<bool>& bench_override() {
    static std::optional<bool> value;
    return value;
}

}  // namespace

bool bench_flag_from_env() { return std::getenv("TAVRINE_BENCH_LOAD") != nullptr; }

bool bench_load() {
    if (bench_override()) return *bench_override();
    static const bool flag = bench_flag_from_env();
    return flag;
}

void set_bench_load(std::optional<bool> value) { bench_override() = value; }

void set_load_job_fault(bool on) { job_fault = on; }

bool load_job_fault() { return job_fault; }

uint64_t whole_ms(std::chrono::nanoseconds span) {
    if (span.count() < 0) return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
}

LoadResult load_result(model::DiffModel model, std::optional<CommitDetails> details) {
    LoadResult result;
    result.resolved = model.resolved;
    result.comments = model.comments;
    result.review_branch = model.review_branch;
    result.elapsed = model.load_time;
    result.content_hash = model.fingerprint;
    result.model = std::make_shared<const model::DiffModel>(std::move(model));
    result.details = std::move(details);
    return result;
}

}  // namespace tavrine::app
