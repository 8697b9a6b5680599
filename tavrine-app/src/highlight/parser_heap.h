// Where tree-sitter allocates. It makes and drops many small nodes as it parses and highlights, on every
// highlighting thread at once, while a diff is being read and built on others. The program keeps the C
// library's single heap (see main), and through its one lock those threads waited on each other: a
// work tree diff of a few thousand files was read a fifth slower while its first screen was coloured.
// mimalloc gives each thread pages of its own. It is opened by name rather than linked, since linked it
// would take over every allocation of the program, and with it the memory a large diff holds.
#pragma once

#include "error.h"

namespace tavrine::app {

// Makes tree-sitter allocate from mimalloc. Call once, before anything is parsed: memory tree-sitter
// allocated before cannot be freed after. When the library or one of its functions is missing, says which,
// and tree-sitter keeps the C library's heap.
[[nodiscard]] Status use_parser_heap();

}  // namespace tavrine::app
