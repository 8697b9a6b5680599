/*
 * Turns a signed update on the server into a verified, unpacked folder ready to be swapped in. The
 * manifest is parsed only once its signature holds. The archive step empties the update folder,
 * writes and hashes the body in one pass, checks the signature and then unpacks. Names in the
 * update folder mark its progress: `.tar.gz`, then `.partial`, then the bare version. An error
 * after the folder is prepared has these three names removed.
 */
#include "updater/download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>

#include "process/cmd.h"
#include "updater/install.h"
#include "updater/minisign.h"

namespace tavrine::app::updater {

namespace {

std::unexpected<Error> os_error(const std::string& what, int err) {
    return fail(Error::os(err).context(what));
}

std::string as_utf8_text(const std::string& bytes) {
    // Replaced byte by byte; a signature file is ASCII, so this only matters for a broken one.
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The high bits of the lead byte give the length: 0xC3 >> 5 is 0x6, so 2 bytes. A
        // continuation byte, or one from 0xF8 up, gives 0 and is replaced.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = n > 0 && i + n <= bytes.size();
        for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 0x2;
        if (ok) {
            out.append(bytes, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so what follows is examined again: E2 28 A1 becomes
            // U+FFFD, `(`, U+FFFD and keeps the `(`.
            ++i;
        }
    }
    return out;
}

}  // namespace

Result<Manifest> fetch_manifest(const Agent& agent, const std::string& base, const std::string& public_key,
                                int64_t unix_seconds, std::stop_token stop) {
    // The number changes every 300 seconds: 900 to 1199 give 3, 1200 gives 4. It is computed once
    // so that manifest and signature are asked for with the same query.
    int64_t t = unix_seconds < 0 ? 0 : unix_seconds / 300;
    std::string manifest =
        TRY(fetch_limited(agent, fmt::format("{}/latest.json?t={}", base, t), MANIFEST_LIMIT, stop));
    std::string signature = TRY(fetch_limited(agent, fmt::format("{}/latest.json.minisig?t={}", base, t),
                                              MANIFEST_SIGNATURE_LIMIT, stop));
    if (Status verified = verify_signature(public_key, manifest, as_utf8_text(signature)); !verified)
        return fail(std::move(verified).error().context("latest.json"));
    return parse_manifest(manifest);
}

Status prepare_update_dir(const std::filesystem::path& update_dir) {
    std::error_code ec;
    std::filesystem::create_directories(update_dir.parent_path(), ec);
    if (::mkdir(update_dir.c_str(), 0700) != 0 && errno != EEXIST)
        return os_error(fmt::format("couldn't create {}", update_dir.string()), errno);
    struct stat st;
    // A folder that already existed passed the mkdir, so its kind and owner are checked here.
    // `lstat` describes a link itself, which fails S_ISDIR even when it points to a folder.
    if (::lstat(update_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return fail(fmt::format("{} is not a folder of ours", update_dir.string()));
    if (::chmod(update_dir.c_str(), 0700) != 0)
        return os_error(fmt::format("couldn't protect {}", update_dir.string()), errno);
    // Emptying is best effort. A leftover archive or staging folder of the same version makes the
    // exclusive open or the mkdir in fetch_and_unpack fail instead of being reused.
    for (auto it = std::filesystem::directory_iterator(update_dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        (void)remove_tree(it->path());
    return {};
}

namespace {

// The steps after the update folder is ours; what they leave behind on failure is the caller's to remove.
Result<std::filesystem::path> fetch_and_unpack(const DownloadRequest& request, std::stop_token stop) {
    std::filesystem::path archive = request.update_dir / fmt::format("{}.tar.gz", request.version);
    cmd::Fd file(::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return os_error(fmt::format("couldn't create {}", archive.string()), errno);
    Blake2b hasher;
    // Hashes each piece as it is written, so the signature check needs no second read. A short
    // write continues at `done`: with 600 of 1000 bytes written, the next call passes the other
    // 400.
    BodySink sink = [&](std::string_view piece) -> Status {
        hasher.update(piece);
        for (size_t done = 0; done < piece.size();) {
            ssize_t n = ::write(file.get(), piece.data() + done, piece.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return os_error(fmt::format("couldn't write {}", archive.string()), errno);
            done += static_cast<size_t>(n);
        }
        return {};
    };
    auto fetched = fetch_streamed(request.agent, request.url, request.archive_limit, sink, stop);
    file.close();
    auto drop_archive = [&] { ::unlink(archive.c_str()); };
    if (!fetched) {
        drop_archive();
        return std::unexpected(std::move(fetched).error());
    }
    if (Status verified = verify_signature_hashed(request.public_key, hasher.finish(), request.signature);
        !verified) {
        drop_archive();
        return std::unexpected(std::move(verified).error());
    }

    std::filesystem::path staging = request.update_dir / fmt::format("{}.partial", request.version);
    if (::mkdir(staging.c_str(), 0700) != 0) {
        // Saved first, because the unlink in drop_archive may overwrite errno.
        int err = errno;
        drop_archive();
        return os_error(fmt::format("couldn't create {}", staging.string()), err);
    }
    Status unpacked = unpack_archive(archive, staging, request.unpack_limits);
    drop_archive();
    TRY(std::move(unpacked));

    std::filesystem::path done = request.update_dir / request.version;
    // The bare version name appears only after unpacking has succeeded; until then the folder is
    // called `.partial`.
    if (std::rename(staging.c_str(), done.c_str()) != 0)
        return os_error(fmt::format("couldn't rename {}", staging.string()), errno);
    std::filesystem::path contents = TRY(check_update_folder(request.install_dir, done));
    return near_install_dir(request.install_dir, contents);
}

}  // namespace

Result<std::filesystem::path> download_update(const DownloadRequest& request, std::stop_token stop) {
    TRY(prepare_update_dir(request.update_dir));
    // A standard exception becomes an ordinary error here, so the clean-up below runs for it too.
    Result<std::filesystem::path> result = [&]() -> Result<std::filesystem::path> {
        try {
            return fetch_and_unpack(request, stop);
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }();
    if (!result) {
        // A failed update leaves nothing in the cache: an archive cut off at the size cap may have
        // unpacked gigabytes into its staging folder.
        for (const std::string& name : {fmt::format("{}.tar.gz", request.version),
                                        fmt::format("{}.partial", request.version), request.version})
            (void)remove_tree(request.update_dir / name);
    }
    return result;
}

std::filesystem::path new_contents_name(const std::filesystem::path& install_dir) {
    // remove_stale_backup in install.cpp builds the same name itself; if the two differ, a waiting
    // copy is no longer removed at start-up.
    return install_dir.parent_path() / fmt::format(".{}.new", install_dir.filename().string());
}

Result<std::filesystem::path> near_install_dir(const std::filesystem::path& install_dir,
                                               const std::filesystem::path& contents) {
    // The bundle's parent is compared because the later rename lands there. If either stat fails,
    // `contents` is returned as it is, and move_path can still fall back to a copy.
    struct stat from, to;
    if (::stat(contents.c_str(), &from) != 0 || ::stat(install_dir.parent_path().c_str(), &to) != 0 ||
        from.st_dev == to.st_dev)
        return contents;
    // The copy across volumes is done here, on the worker, so that the install on the main thread is a
    // rename whatever the volumes: a bundle's copy takes longer than a frame may.
    std::filesystem::path near = new_contents_name(install_dir);
    (void)remove_tree(near);
    // The target was cleared above because copy_file refuses an existing file. A partial copy is
    // removed again, so no half bundle waits beside the install.
    if (Status copied = copy_tree(contents, near); !copied) {
        (void)remove_tree(near);
        return fail(
            std::move(copied).error().context(fmt::format("couldn't copy the update to {}", near.string())));
    }
    (void)remove_tree(contents);
    return near;
}

}  // namespace tavrine::app::updater
