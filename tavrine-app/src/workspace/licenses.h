// The licences page and its companion files: generated when the program is built (the program's own
// licence, the notices of the npm packages and Debian libraries it is built from, a component inventory
// and a page that finds a component offline), stored in its resources and written into the cache
// folder anew each time the page opens.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "error.h"

namespace tavrine::app {

// The files in the order they are written, as relative paths.
[[nodiscard]] const std::vector<std::string>& license_files();

// Writes every licence file into `<cache>/licenses/<version>/`, replacing what is there; the folder.
[[nodiscard]] Result<std::filesystem::path> write_licenses_to(const std::filesystem::path& cache);
// The same in the program's cache folder; "no cache folder available" without one.
[[nodiscard]] Result<std::filesystem::path> write_licenses();

}  // namespace tavrine::app
