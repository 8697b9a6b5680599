#include "services/reading_heap.h"

#include "library.h"

namespace tavrine::app::reading_heap {
namespace {

using ArenaId = int;
using Heap = void;

struct Mimalloc {
    int (*reserve)(size_t, bool, bool, bool, ArenaId*) = nullptr;
    void* (*area)(ArenaId, size_t*) = nullptr;
    Heap* (*heap_in_arena)(ArenaId) = nullptr;
    void* (*heap_malloc)(Heap*, size_t) = nullptr;
    void (*free)(void*) = nullptr;
};

constinit Mimalloc mimalloc;
constinit ArenaId arena = 0;

}  // namespace

namespace detail {

constinit uintptr_t begin = 0;
constinit uintptr_t bytes = 0;

void* allocate_reading(size_t size) noexcept {
    // Each thread allocates from a heap of its own; mimalloc hands the heaps of a thread that ends, and
    // what they still hold, to the threads that come after it.
    constinit thread_local Heap* heap = nullptr;
    if (!heap) {
        if (bytes == 0) return nullptr;
        heap = mimalloc.heap_in_arena(arena);
        if (!heap) return nullptr;
    }
    return mimalloc.heap_malloc(heap, size == 0 ? 1 : size);
}

}  // namespace detail

Status use(size_t reserved) {
    static Library library("libmimalloc.so.2");
    Mimalloc found;
    library.bind(found.reserve, "mi_reserve_os_memory_ex");
    library.bind(found.area, "mi_arena_area");
    library.bind(found.heap_in_arena, "mi_heap_new_in_arena");
    library.bind(found.heap_malloc, "mi_heap_malloc");
    library.bind(found.free, "mi_free");
    TRY(library.status());
    if (detail::bytes != 0) return {};
    // Reserved but not committed, and for the reading threads' heaps alone: nothing else allocates
    // there, and no heap of theirs allocates anywhere else.
    ArenaId id = 0;
    if (int error = found.reserve(reserved, false, false, true, &id); error != 0)
        return fail(fmt::format("couldn't reserve {} MB of addresses for the reading threads (error {})",
                                reserved >> 20, error));
    size_t size = 0;
    void* start = found.area(id, &size);
    if (!start || size == 0) return fail("mimalloc gave no addresses for the reading threads");
    mimalloc = found;
    arena = id;
    detail::begin = reinterpret_cast<uintptr_t>(start);
    detail::bytes = size;
    return {};
}

void release(void* block) noexcept { mimalloc.free(block); }

}  // namespace tavrine::app::reading_heap
