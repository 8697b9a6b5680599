/*
 * Gives each thread its own reading mark, false until a ReadingThread scope sets it.
 */
#include "thread_heap.h"

namespace tavrine::thread_heap {

constinit thread_local bool reading = false;

}  // namespace tavrine::thread_heap
