// The state file as a launch finds it: any bytes are either refused (the defaults) or read into a state
// that writes out as pretty-printed UTF-8 JSON without a final line break, reads back, and writes the same
// bytes again. What is read keeps the limits of the stored format.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "services/state.h"

using namespace tavrine;
using namespace tavrine::app;

namespace {

void check_texts(const AppState& state) {
    for (const auto& repo : state.repos) FUZZ_CHECK(fuzz::utf8(repo));
    for (const auto& path : state.one_branch) FUZZ_CHECK(fuzz::utf8(path));
    for (const auto& [key, value] : state.commit_drafts) FUZZ_CHECK(fuzz::utf8(key) && fuzz::utf8(value));
    if (state.settings.git_path) FUZZ_CHECK(fuzz::utf8(*state.settings.git_path));
    FUZZ_CHECK(std::isfinite(state.rail_width) && std::isfinite(state.sidebar_width));
    FUZZ_CHECK(std::isfinite(state.settings.font_size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto state = parse_state(text);
    if (!state) return 0;
    check_texts(*state);

    std::string written = serialize_state(*state);
    FUZZ_CHECK(fuzz::utf8(written));
    FUZZ_CHECK(!written.empty() && written.front() == '{' && written.back() == '}');
    auto read = parse_state(written);
    FUZZ_CHECK(read.has_value());
    check_texts(*read);
    FUZZ_CHECK(serialize_state(*read) == written);
    // The writer sorts the one-branch paths and drops repeats, and writes an empty git path as none;
    // everything else reads back as it was.
    AppState expected = *state;
    if (expected.settings.git_path && expected.settings.git_path->empty()) expected.settings.git_path.reset();
    std::sort(expected.one_branch.begin(), expected.one_branch.end());
    expected.one_branch.erase(std::unique(expected.one_branch.begin(), expected.one_branch.end()),
                              expected.one_branch.end());
    FUZZ_CHECK(*read == expected);

    // What the launch makes of it stays inside the allowed values.
    Settings settings = read->settings.normalized();
    FUZZ_CHECK(settings.font_size >= 10 && settings.font_size <= 20);
    FUZZ_CHECK(settings.context <= 9999);
    FUZZ_CHECK(settings.tab_width == 2 || settings.tab_width == 4 || settings.tab_width == 8);
    FUZZ_CHECK(settings.normalized() == settings);
    float rail = rail_width_for(read->rail_width), sidebar = sidebar_width_for(read->sidebar_width);
    FUZZ_CHECK(rail == 84 || (rail >= 180 && rail <= 320) || rail == 224);
    FUZZ_CHECK(sidebar >= 220 && sidebar <= 560);
    return 0;
}
