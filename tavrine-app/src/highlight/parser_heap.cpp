/*
 * Makes tree-sitter allocate through mimalloc, loaded at run time. It must run before tree-sitter
 * allocates anything, since memory from the default allocator would otherwise reach mi_free.
 */
#include "highlight/parser_heap.h"

#include <tree_sitter/api.h>

#include "library.h"

namespace tavrine::app {

Status use_parser_heap() {
    // Static, so the library object outlives this call: tree-sitter keeps the function pointers.
    static Library library("libmimalloc.so.2");
    void* (*allocate)(size_t) = nullptr;
    void* (*allocate_zeroed)(size_t, size_t) = nullptr;
    void* (*reallocate)(void*, size_t) = nullptr;
    void (*release)(void*) = nullptr;
    library.bind(allocate, "mi_malloc");
    library.bind(allocate_zeroed, "mi_calloc");
    library.bind(reallocate, "mi_realloc");
    library.bind(release, "mi_free");
    TRY(library.status());
    ts_set_allocator(allocate, allocate_zeroed, reallocate, release);
    return {};
}

}  // namespace tavrine::app
