// git's unified diff as the diff stream reads it, line by line: whatever the bytes, every finished file
// keeps the model's rules (counts equal the lines, texts valid UTF-8, line numbers on their sides).
#include <cstddef>
#include <cstdint>

#include "diff_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto files = tavrine::fuzz::parse_and_check(bytes);

    // The grammar knows no state beyond one load: the same output read again gives the same files.
    auto again = tavrine::fuzz::parse_and_check(bytes);
    FUZZ_CHECK(files == again);

    // The helpers it is built from get the line as the grammar decodes it, lossy UTF-8: every text they
    // give stays UTF-8.
    using namespace tavrine;
    std::string text = text::lossy_utf8(bytes);
    if (auto paths = diff::split_git_header_paths(text)) {
        FUZZ_CHECK(fuzz::utf8(paths->first) && fuzz::utf8(paths->second));
    }
    FUZZ_CHECK(fuzz::utf8(diff::unquote(text)));
    if (auto path = diff::parse_side_path(text, "a/")) FUZZ_CHECK(fuzz::utf8(*path));
    if (auto header = diff::parse_hunk_header(text)) FUZZ_CHECK(fuzz::utf8(header->section));
    // Raw bytes of a line that is not UTF-8 become one character each.
    std::string latin1 = diff::decode_latin1(bytes);
    FUZZ_CHECK(fuzz::utf8(latin1) && latin1.size() >= size && latin1.size() <= 2 * size);
    return 0;
}
