// What the fuzz targets share: a check that stops the run with a readable message (the sanitizers only
// catch memory and undefined behaviour, these catch wrong answers), and the splitting of input into lines
// as git's output reaches the parsers.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "text/text.h"

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

namespace tavrine::fuzz {

inline bool utf8(std::string_view text) { return text::is_utf8(text); }

// Calls `on_line` with each line without its line feed; a last piece without one is a line too.
template <typename F>
void for_each_line(std::string_view bytes, F&& on_line) {
    while (!bytes.empty()) {
        auto end = bytes.find('\n');
        on_line(bytes.substr(0, end));
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
    }
}

}  // namespace tavrine::fuzz
