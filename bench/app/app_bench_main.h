// What every benchmark of the application starts from: a Qt application (offscreen unless a platform
// is named), the code font registered and the settings in place; then the benchmarks run.
#pragma once

#include <functional>

namespace tavrine::app {

// Runs the benchmarks named on the command line; `after` runs once they ended, inside the application.
int run_app_benchmarks(int argc, char** argv, const std::function<void()>& after = {});

}  // namespace tavrine::app
