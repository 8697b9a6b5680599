// Installing a staged update: the running bundle's `Contents` folder is moved aside under a backup name,
// the new one moved in (a rename, or a copy across volumes), and the backup removed; a failed swap puts
// the old folder back. Also where the bundle is found at start-up and the tree operations the swap uses,
// none of which ever follows a symbolic link.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "error.h"

namespace tavrine::app::updater {

using std::filesystem::path;

// `.Contents.old` beside `Contents`: the last component as ".{name}.old" (invalid UTF-8 replaced).
[[nodiscard]] path old_backup_name(const path& p);

// Removes `p` and everything below it without following links (a link is removed itself). Missing is
// fine; the first failure is returned.
Status remove_tree(const path& p);

// Copies files (contents and permission bits), symbolic links (as links, same target) and folders; any
// other kind of entry stops the copy with an error. The first failure ends the copy.
Status copy_tree(const path& from, const path& to);

// The filesystem operations an install uses, so tests can make a rename fail as across volumes.
struct InstallOps {
    std::function<int(const char*, const char*)> rename = [](const char* a, const char* b) {
        return std::rename(a, b);
    };
};

// Renames `from` to `to`, else copies and removes `from`. Error: "couldn't move {from} to {to}" with
// the copy's error; a partial copy stays at `to`.
Status move_path(const path& from, const path& to, const InstallOps& ops = {});

// The new `Contents` inside an unpacked update `folder`, which must hold exactly one folder (links are
// not folders here): "the update should hold one folder", "the update has no {path}".
[[nodiscard]] Result<path> check_update_folder(const path& install_dir, const path& folder);

// Swaps `staged` in as `install_dir`. True when installed; errors are "couldn't move {} aside" or those
// of `move_path`, the old folder put back. On success the backup and `update_dir` (when given) go.
[[nodiscard]] Result<bool> install_staged(const path& install_dir, const path& staged,
                                          const std::optional<path>& update_dir, const InstallOps& ops = {});

// The `Contents` folder of the bundle the executable at `exe` runs from, when it can update itself: the
// resolved executable lies in `Contents/bin/` and a probe file can be created in the bundle folder (the
// parent of `Contents`). Nothing otherwise, such as for a packaged copy in a folder owned by root.
[[nodiscard]] std::optional<path> find_install_dir(const path& exe);

// Start-up clean-up of a backup left by an interrupted install, and of an update copied beside the
// bundle but never installed.
void remove_stale_backup(const path& install_dir);

}  // namespace tavrine::app::updater
