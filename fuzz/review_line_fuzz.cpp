// One line of a review log, as the store reads it from a file that agents also write: any bytes are
// either refused or read into an event that writes back as one compact UTF-8 line, which reads back as
// the same event and writes the same bytes again. The reader of the writer's own form and the strict
// reader give the same answer for it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "review/log_line.h"
#include "review/review.h"
#include "text/strict_json.h"

using namespace tavrine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    {
        strict_json::Document fast_doc, strict_doc;
        review::Event fast, strict;
        std::optional<uint64_t> fast_us, strict_us;
        bool fast_read = review::read_line(fast_doc, line, fast, fast_us);
        FUZZ_CHECK(fast_read == review::read_line_strictly(strict_doc, line, strict, strict_us));
        FUZZ_CHECK(!fast_read || (fast == strict && fast_us == strict_us));
    }
    auto event = LoggedEvent::parse_line(line);
    if (!event) return 0;

    std::string written = event->encode_line();
    FUZZ_CHECK(written.size() >= 3 && written.front() == '{' && written.ends_with("}\n"));
    FUZZ_CHECK(written.find('\n') == written.size() - 1);
    FUZZ_CHECK(written.find('\r') == std::string::npos);
    FUZZ_CHECK(fuzz::utf8(written));

    auto read = LoggedEvent::parse_line(std::string_view(written).substr(0, written.size() - 1));
    FUZZ_CHECK(read.has_value());
    FUZZ_CHECK(*read == *event);
    FUZZ_CHECK(read->encode_line() == written);
    return 0;
}
