// The heap of the threads that read git's diffs (thread_heap::reading). Their blocks come from mimalloc,
// each thread from a heap of its own, and all from one stretch of addresses reserved for them: a block
// is told apart by its address alone and freed from any thread, without the C library's lock that every
// other thread takes. The program's operator new and delete (operator_new.cpp) come here first. Like
// the parsers' heap, the library is opened by name, so that it serves these threads alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "error.h"
#include "thread_heap.h"

namespace tavrine::app::reading_heap {

// Addresses reserved for the reading threads; memory is taken from them only as it is used.
inline constexpr size_t RESERVED_BYTES = size_t(1) << 30;

// Opens mimalloc and reserves `reserved` bytes of addresses for the reading threads. Call once, before
// any other thread starts. When the library, one of its functions or the addresses are missing, says
// which, and the reading threads allocate from the shared heap.
[[nodiscard]] Status use(size_t reserved = RESERVED_BYTES);

namespace detail {
extern constinit uintptr_t begin;
extern constinit uintptr_t bytes;
[[nodiscard]] void* allocate_reading(size_t size) noexcept;
}  // namespace detail

// A block for a reading thread: nothing on any other thread, without the heap, or once its addresses
// are used up (the caller then takes one from the shared heap).
[[nodiscard]] inline void* allocate(size_t size) noexcept {
    return thread_heap::reading ? detail::allocate_reading(size) : nullptr;
}

// Whether `block` came from `allocate`.
[[nodiscard]] inline bool owns(const void* block) noexcept {
    return reinterpret_cast<uintptr_t>(block) - detail::begin < detail::bytes;
}

// Frees a block that `owns` says is the heap's, on any thread.
void release(void* block) noexcept;

}  // namespace tavrine::app::reading_heap
