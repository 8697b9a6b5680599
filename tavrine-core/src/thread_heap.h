// Which threads a program may give a heap of their own. A thread that reads a diff from git parses it
// into files (paths, ids, hunks) that another thread builds into models and then frees: small blocks
// made on one thread and dropped on another by the thousand, while the threads that build, lay out and
// paint allocate too. On one shared heap its lock is where they all wait. A program that can (the app,
// services/reading_heap.h) serves such a thread's allocations from a heap of its own; elsewhere the mark
// is a flag that nothing reads.
#pragma once

namespace tavrine::thread_heap {

// Whether the calling thread reads and parses what git prints.
extern constinit thread_local bool reading;

// Marks the calling thread as reading for the life of the scope.
class ReadingThread {
public:
    ReadingThread() : was_(reading) { reading = true; }
    ~ReadingThread() { reading = was_; }
    ReadingThread(const ReadingThread&) = delete;
    ReadingThread& operator=(const ReadingThread&) = delete;

private:
    bool was_;
};

}  // namespace tavrine::thread_heap
