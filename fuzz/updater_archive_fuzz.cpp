// The update archive's unpacker over any bytes (gzip of tar, or tar read as is when the input starts
// with a tar header): whatever it accepts or refuses, nothing appears beside the staging folder and no
// entry inside it is a device, a FIFO or a link whose target is absolute. The run's folder in the
// temporary folder goes when the run ends, and before a failed check stops it.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "check.h"
#include "updater/install.h"
#include "updater/unpack.h"

using namespace tavrine::app::updater;
namespace fs = std::filesystem;

namespace {

void remove_root();

const fs::path& root() {
    // Never destroyed: the removal registered while it is made runs after the destructors of statics.
    static const fs::path* folder = [] {
        std::string pattern = (fs::temp_directory_path() / "tavrine-fuzz-unpack-XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        auto* made = new fs::path(pattern);
        std::atexit(remove_root);
        return made;
    }();
    return *folder;
}

void remove_root() {
    std::error_code ec;
    fs::remove_all(root(), ec);
}

// The first rule the unpacked tree breaks, or nothing.
const char* broken_rule(const fs::path& staging) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root(), ec))
        if (entry.path().filename() != "staging") return "only the staging folder in the run's folder";
    for (const auto& entry : fs::directory_iterator(root() / "staging", ec))
        if (entry.path().filename() != "a") return "nothing beside the staging folder";
    for (auto it = fs::recursive_directory_iterator(staging, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        auto type = it->symlink_status().type();
        if (type != fs::file_type::regular && type != fs::file_type::directory &&
            type != fs::file_type::symlink)
            return "only files, folders and links";
        if (type == fs::file_type::symlink && fs::read_symlink(it->path(), ec).is_absolute())
            return "no link with an absolute target";
    }
    if (ec) return "the staging folder can be listed";
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fs::path staging = root() / "staging" / "a";
    fs::create_directories(staging);
    (void)unpack_archive_bytes(bytes, staging, UnpackLimits{.max_bytes = 1 << 20, .max_entries = 1000});

    const char* broken = broken_rule(staging);
    const bool removed = static_cast<bool>(remove_tree(root() / "staging"));
    if (!broken && !removed) broken = "the staging folder can be removed";
    if (broken) {
        std::fprintf(stderr, "check failed: %s\n", broken);
        remove_root();
        std::abort();
    }
    return 0;
}
