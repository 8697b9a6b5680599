// The two network steps of an update check, run on the background executor: the signed manifest, and the
// archive, which streams into the update folder while it is hashed, is checked against its signature and
// only then unpacked. Every check downloads and verifies again: an unpacked folder left by an earlier run
// is never trusted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "error.h"
#include "updater/manifest.h"
#include "updater/transport.h"
#include "updater/unpack.h"

namespace tavrine::app::updater {

inline constexpr uint64_t MANIFEST_LIMIT = 1 << 20;
inline constexpr uint64_t MANIFEST_SIGNATURE_LIMIT = 1 << 16;
inline constexpr uint64_t ARCHIVE_LIMIT = uint64_t{512} << 20;

// `{base}/latest.json?t={T}` and its `.minisig` with the same T (`unix_seconds / 300`, 0 before the
// epoch), the signature checked before a byte of the JSON is read.
[[nodiscard]] Result<Manifest> fetch_manifest(const Agent& agent, const std::string& base,
                                              const std::string& public_key, int64_t unix_seconds,
                                              std::stop_token stop = {});

struct DownloadRequest {
    std::filesystem::path install_dir;
    std::string url;        // the archive's https address
    std::string signature;  // its .minisig text
    std::filesystem::path update_dir;
    std::string version;  // a semantic version, so it holds no "/"
    std::string public_key;
    Agent agent;
    uint64_t archive_limit = ARCHIVE_LIMIT;
    UnpackLimits unpack_limits{};
};

// Makes `update_dir` a private folder (0700, no link) and empties it of earlier downloads and staging
// folders; no removal follows a link.
[[nodiscard]] Status prepare_update_dir(const std::filesystem::path& update_dir);

// Downloads, verifies and unpacks; the result is the new `Contents` folder inside `update_dir/<version>`,
// or, when that lies on another volume than the bundle, its copy `.Contents.new` beside `install_dir`. A
// failure leaves neither the archive nor a staging or unpacked folder in `update_dir`.
[[nodiscard]] Result<std::filesystem::path> download_update(const DownloadRequest& request,
                                                            std::stop_token stop = {});

// `.Contents.new` beside `Contents`: where an update from another volume waits.
[[nodiscard]] std::filesystem::path new_contents_name(const std::filesystem::path& install_dir);
// `contents` when it lies on the bundle's volume, else a copy of it at `new_contents_name`.
[[nodiscard]] Result<std::filesystem::path> near_install_dir(const std::filesystem::path& install_dir,
                                                             const std::filesystem::path& contents);

}  // namespace tavrine::app::updater
