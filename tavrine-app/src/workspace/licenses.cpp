/*
 * Copies the licence files from the program's Qt resources to a folder on disk named after the
 * program's version. write_licenses finds the cache folder and passes it to write_licenses_to,
 * which goes through license_files in order and stops at the first failure, leaving the files
 * written before it in place.
 */
#include "workspace/licenses.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
#include <cstring>

#include "services/folders.h"
#include "services/version.h"
#include "text/text.h"

// The resource compiler's registration of licenses.qrc; a static library needs it called explicitly.
static void init_license_resources() { Q_INIT_RESOURCE(licenses); }

namespace tavrine::app {
namespace fs = std::filesystem;

namespace {

// The error number is a parameter because errno may have changed by the time the message is built.
Error file_error(const fs::path& path, const std::string& what, int code) {
    return Error("couldn't " + what + " " + text::lossy_utf8(path.string()) + ": " + std::strerror(code));
}

// Loops because write may take fewer bytes than offered: if 4096 of 10000 go out, the next round
// starts 4096 further on with 5904 left. Empty input still creates or empties the file.
Status write_whole(const fs::path& path, const QByteArray& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(file_error(path, "write", errno));
    const char* at = bytes.constData();
    size_t left = static_cast<size_t>(bytes.size());
    while (left > 0) {
        ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Kept before close, which may set errno itself.
            int code = errno;
            ::close(fd);
            return std::unexpected(file_error(path, "write", code));
        }
        at += n;
        left -= static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) return std::unexpected(file_error(path, "write", errno));
    return {};
}

}  // namespace

const std::vector<std::string>& license_files() {
    static const std::vector<std::string> files = {"LICENSE", "OFL.txt", "THIRD_PARTY_NOTICES.txt",
                                                   "index.html", "inventory.json"};
    return files;
}

Result<fs::path> write_licenses_to(const fs::path& cache) {
    // A static's initialiser runs once, at the first call, so the resources are registered before
    // the first file is opened below.
    static const bool registered = (init_license_resources(), true);
    (void)registered;
    const fs::path folder = cache / "licenses" / APP_VERSION;
    for (const std::string& relative : license_files()) {
        const fs::path path = folder / relative;
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec)
            return std::unexpected(Error("couldn't create " + text::lossy_utf8(path.parent_path().string()) +
                                         ": " + ec.message()));
        QFile stored(QString(":/licenses/") + QString::fromStdString(relative));
        if (!stored.open(QIODevice::ReadOnly))
            return std::unexpected(Error("the program holds no " + relative));
        if (auto written = write_whole(path, stored.readAll()); !written)
            return std::unexpected(written.error());
    }
    return folder;
}

Result<fs::path> write_licenses() {
    auto cache = cache_dir();
    if (!cache) return std::unexpected(Error("no cache folder available"));
    return write_licenses_to(*cache);
}

}  // namespace tavrine::app
