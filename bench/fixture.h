// Setting up a benchmark's fixture: a step that fails stops the whole program with a non-zero exit, so a
// broken fixture is never measured (nor reported as a success).
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "temp_repo.h"

namespace tavrine::bench {

[[noreturn]] inline void setup_failed(const std::string& what) {
    std::fprintf(stderr, "benchmark set-up failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::_Exit(2);
}

// Stops the program when a fixture helper (TempRepo's git, commit, write ...) has reported a failure.
void check_setup(const std::string& fixture);

// Runs the real git in `repo`; its standard output, or the end of the program when git fails.
inline std::string git(const testing::TempRepo& repo, const std::vector<std::string>& args,
                       const std::string& input = "") {
    auto out = repo.git_raw(args, input);
    if (!out.success()) {
        std::string joined = "git";
        for (const auto& a : args) joined += " " + a;
        setup_failed(joined + ": " + out.err);
    }
    return out.out;
}

// The median of timings taken in the same run (interleaved with what they are compared with).
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace tavrine::bench
