/*
 * Holds one process-wide highlighter pointer, null until set, in an atomic so that threads need no
 * lock.
 */
#include "model/loading.h"

#include <atomic>

namespace tavrine::app::model {
namespace {
std::atomic<WholeFileHighlighter> installed{nullptr};
}

void set_whole_file_highlighter(WholeFileHighlighter highlighter) { installed.store(highlighter); }

WholeFileHighlighter whole_file_highlighter() { return installed.load(); }

}  // namespace tavrine::app::model
