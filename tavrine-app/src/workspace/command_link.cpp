/*
 * Installs a symbolic link in the user's .local/bin that points to the command-line program beside
 * the running executable. Both paths are worked out first, and if either is missing the user gets
 * a toast and the disk isn't touched. The file work runs in a background task, whose result
 * returns as a Status and becomes a success or failure toast.
 */
#include "workspace/command_link.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QPointer>

#include "services/i18n.h"
#include "text/text.h"
#include "ui/task.h"
#include "workspace/launch.h"
#include "workspace/workspace.h"

namespace tavrine::app {
namespace fs = std::filesystem;

namespace {

Error system_error(const std::string& what, int code) { return Error(what + ": " + std::strerror(code)); }

}  // namespace

std::optional<fs::path> bundled_cli(const fs::path& executable) {
    std::error_code ec;
    // Symbolic links are resolved first, so the bundle is found even when the program was started
    // through a link.
    fs::path resolved = fs::canonical(executable, ec);
    if (ec || !bundle_contents(resolved)) return std::nullopt;
    fs::path cli = resolved.parent_path() / "tavrine";
    if (!fs::is_regular_file(cli, ec)) return std::nullopt;
    return cli;
}

std::optional<fs::path> cli_link_path() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, and the user database is asked instead.
    std::string folder = home && *home ? home : "";
    if (folder.empty()) {
        if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) folder = entry->pw_dir;
    }
    if (folder.empty()) return std::nullopt;
    return fs::path(folder) / ".local" / "bin" / "tavrine";
}

Status install_cli_link(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    fs::create_directories(link.parent_path(), ec);
    if (ec)
        return std::unexpected(
            Error("couldn't create " + text::lossy_utf8(link.parent_path().string()) + ": " + ec.message()));
    // A name no other installation picks at the same moment, in the link's own folder so that the
    // rename below is atomic.
    static std::atomic<unsigned> counter{0};
    // Process id and counter together make the name unique: process 4120 uses
    // .tavrine-link-4120-0, then .tavrine-link-4120-1.
    fs::path temporary = link.parent_path() / (".tavrine-link-" + std::to_string(getpid()) + "-" +
                                               std::to_string(counter.fetch_add(1)));
    if (::symlink(target.c_str(), temporary.c_str()) != 0)
        return std::unexpected(
            system_error("couldn't create a link in " + link.parent_path().string(), errno));
    // rename() takes the place of a file or a link, but refuses a folder, which stays as it is.
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        // Saved at once, because unlink() may overwrite errno.
        int code = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(system_error("couldn't replace " + link.string(), code));
    }
    // One byte longer than the target, because readlink() cuts off silently: a longer path that
    // merely begins with the target then reads as one byte too many and fails the comparison.
    std::string read(target.native().size() + 1, '\0');
    ssize_t n = ::readlink(link.c_str(), read.data(), read.size());
    if (n < 0) return std::unexpected(system_error("couldn't read back " + link.string(), errno));
    read.resize(static_cast<size_t>(n));
    if (read != target.native())
        return std::unexpected(
            Error(text::lossy_utf8(link.string()) + " points elsewhere after it was installed"));
    return {};
}

void install_command_link(Workspace& workspace, const std::string& executable) {
    auto cli = bundled_cli(executable);
    auto link = cli_link_path();
    if (!cli || !link) {
        workspace.toasts.show(t("toast-cli-install-failed"), t("toast-cli-not-bundled"));
        workspace.update();
        return;
    }
    QPointer<Workspace> self(&workspace);
    // The callback shares ownership of the task, which keeps it alive after this function returns;
    // the reset at the end lets it go.
    auto task = std::make_shared<ui::Task>();
    *task = ui::spawn(
        &workspace, [target = *cli, at = *link] { return install_cli_link(target, at); },
        [self, task, shown = text::lossy_utf8(link->string())](Status outcome) mutable {
            if (!self) return;
            if (outcome) {
                Toast& toast = self->toasts.show(t("toast-cli-installed"),
                                                 t("toast-cli-installed-detail", {{"path", shown}}));
                toast.success = true;
                self->toasts.touched();
            } else {
                self->toasts.show(t("toast-cli-install-failed"), outcome.error().full());
            }
            self->update();
            task.reset();
        });
}

}  // namespace tavrine::app
