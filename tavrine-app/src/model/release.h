// Letting go of a large diff without stalling the thread that lets go of it.
#pragma once

#include <memory>

namespace tavrine::app::model {

// Drops `held`; when it was the last reference, what it holds is freed on a thread of its own. A diff
// of 100,000 files takes a few hundred milliseconds to free, which on the main thread would hold up the
// next diff's first files. Only what is safe to free on any thread may be handed over (no Qt objects).
void release_in_background(std::shared_ptr<const void> held);

}  // namespace tavrine::app::model
