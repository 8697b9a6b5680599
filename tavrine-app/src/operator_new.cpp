// The program's operator new and delete. A reading thread's blocks come from its own heap
// (services/reading_heap.h); every other block, and a reading thread's once that heap is used up or
// missing, comes from the C library's, as with the standard library's own operators. Linked into the
// program and its tests alone: other programs built from the same library keep the standard operators.
#include <cstdlib>
#include <new>

#include "services/reading_heap.h"

namespace {

namespace reading_heap = tavrine::app::reading_heap;

void* shared(std::size_t size) {
    for (;;) {
        if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* allocate(std::size_t size) {
    if (void* block = reading_heap::allocate(size)) return block;
    return shared(size);
}

void* allocate(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void release(void* block) noexcept {
    if (reading_heap::owns(block))
        reading_heap::release(block);
    else
        std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept { return allocate(size, tag); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return allocate(size, tag); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
