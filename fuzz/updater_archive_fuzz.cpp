// The update archive's unpacker over any bytes (gzip of tar, or tar read as is when the input starts
// with a tar header): whatever it accepts or refuses, nothing appears beside the staging folder and no
// entry inside it is a device, a FIFO or a link whose target is absolute.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "check.h"
#include "updater/install.h"
#include "updater/unpack.h"

using namespace tavrine::app::updater;
namespace fs = std::filesystem;

namespace {

const fs::path& root() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "tavrine-fuzz-unpack-XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        return fs::path(pattern);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fs::path staging = root() / "staging" / "a";
    fs::create_directories(staging);
    (void)unpack_archive_bytes(bytes, staging, UnpackLimits{.max_bytes = 1 << 20, .max_entries = 1000});

    for (const auto& entry : fs::directory_iterator(root())) FUZZ_CHECK(entry.path().filename() == "staging");
    for (const auto& entry : fs::directory_iterator(root() / "staging"))
        FUZZ_CHECK(entry.path().filename() == "a");
    for (const auto& entry : fs::recursive_directory_iterator(staging)) {
        auto type = entry.symlink_status().type();
        FUZZ_CHECK(type == fs::file_type::regular || type == fs::file_type::directory ||
                   type == fs::file_type::symlink);
        if (type == fs::file_type::symlink) FUZZ_CHECK(!fs::read_symlink(entry.path()).is_absolute());
    }
    FUZZ_CHECK(remove_tree(root() / "staging"));
    return 0;
}
