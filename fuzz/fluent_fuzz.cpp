// A Fluent resource as the loader reads it: any bytes parse without running away (the nesting is
// bounded), every message formats with or without its arguments, and what comes out is UTF-8 wherever
// what went in was. Each error names a line inside the source.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "services/fluent.h"

using namespace tavrine;
using namespace tavrine::app::fluent;

namespace {

// Arguments of every kind the program passes; the names are the ones its resources use most.
const std::vector<Arg>& arguments() {
    static const std::vector<Arg> args = {
        {"count", Value(3)},        {"n", Value(1)},
        {"name", Value("main")},    {"x", Value(-2.5)},
        {"path", Value("a/é.txt")}, {"size", Value(1234567.891)},
        {"kind", Value("tag")},
    };
    return args;
}

size_t count_lines(std::string_view text) { return 1 + std::count(text.begin(), text.end(), '\n'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view source(reinterpret_cast<const char*>(data), size);
    Resource resource = parse(source);
    for (const auto& error : resource.errors) {
        FUZZ_CHECK(error.line >= 1 && error.line <= count_lines(source));
        FUZZ_CHECK(!error.message.empty());
    }
    std::vector<std::string> ids;
    for (const auto& [id, entry] : resource.messages) {
        FUZZ_CHECK(entry.has_value || !entry.attributes.empty());
        if (entry.has_value) ids.push_back(id);
        for (const auto& [name, pattern] : entry.attributes) ids.push_back(id + "." + name);
    }
    for (const auto& [id, entry] : resource.terms) FUZZ_CHECK(entry.has_value);

    Bundle bundle{"en-US"};
    bundle.add_resource(std::move(resource));
    bool source_utf8 = fuzz::utf8(source);
    for (const auto& id : ids) {
        const Pattern* pattern = bundle.find(id);
        FUZZ_CHECK(pattern != nullptr);
        std::vector<std::string> errors;
        std::string with = bundle.format(*pattern, arguments(), &errors);
        std::string without = bundle.format(*pattern, {}, &errors);
        if (source_utf8) FUZZ_CHECK(fuzz::utf8(with) && fuzz::utf8(without));
    }

    // The pseudo-localising kind of transform, applied to a loaded bundle, keeps every message there.
    bundle.set_transform([](std::string_view piece) { return "[" + std::string(piece) + "]"; });
    for (const auto& id : ids) {
        const Pattern* pattern = bundle.find(id);
        FUZZ_CHECK(pattern != nullptr);
        (void)bundle.format(*pattern, arguments());
    }
    return 0;
}
