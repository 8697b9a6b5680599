// Unpacking the update archive (gzip-compressed tar) into a staging folder with libarchive's reader and
// our own writer. Nothing is written outside the staging folder: every path component is opened without
// following links, files are created afresh (an existing link is replaced, never written through), link
// targets may not climb out once resolved through the other links, and only files, folders and links are
// made. Modes lose setuid, setgid, sticky and write bits for others, and sizes and entry counts are capped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "error.h"

namespace tavrine::app::updater {

struct UnpackLimits {
    uint64_t max_bytes = uint64_t{4} << 30;  // sum of the files' apparent sizes (holes of sparse ones too)
    uint64_t max_entries = 200'000;
};

// Unpacks the archive file at `archive` into the existing folder `staging`. An entry with a ".."
// component is skipped; a leading "/" is dropped. Errors are "couldn't unpack the update" with the
// reason; what was written so far stays in `staging` for the caller to remove.
[[nodiscard]] Status unpack_archive(const std::filesystem::path& archive,
                                    const std::filesystem::path& staging, UnpackLimits limits = {});
// The same from bytes in memory.
[[nodiscard]] Status unpack_archive_bytes(std::string_view bytes, const std::filesystem::path& staging,
                                          UnpackLimits limits = {});

}  // namespace tavrine::app::updater
