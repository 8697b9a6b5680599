// Writing one work-tree path back, or deleting it, never through a link: each operation opens the path's
// folder from the work tree one folder at a time without following links (files::parent_beneath) and
// then names only the last component inside that open folder. An agent may swap a folder on the way for
// a link that leads out of the work tree at any moment; a path named twice (once to check, once to
// write) could then lead to two places. The discard, its undo and conflict resolution share these;
// discard.h declares the public forms.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

#include "error.h"
#include "process/files.h"
#include "staging/discard.h"

namespace tavrine::discard {

[[nodiscard]] Stamp stamp_from(const struct stat& st);
// What lstat tells of `name` in the open folder `folder`.
[[nodiscard]] Stamp stamp_at(int folder, const std::string& name);

// The folder of a work-tree path, opened beneath the work tree, and the path's last component. A link
// on the way gives the error "a folder on its way is a symbolic link"; other failures give the system
// error (ENOENT when a folder is missing and `missing` says not to make it).
[[nodiscard]] Result<files::Beneath> open_parent(std::string_view workdir, std::string_view path,
                                                 files::Missing missing);

// A new file written by `fill` (mode 0666 less the file-creation mask unless `fill` changes it) and
// renamed over `target`'s name, while that name still has the `expected` stamp when one is given:
// false, with the name untouched, when it lost it.
[[nodiscard]] Result<bool> replace_at(const std::string& workdir, const files::Beneath& target,
                                      std::string_view path, const std::function<Status(int fd)>& fill,
                                      std::string_view temporaries, const Stamp* expected);

// Deletes the file or link at `target`'s name (nothing there is no error), while it still has the
// `expected` stamp when one is given (false otherwise), and prunes the folders this leaves empty, up to
// but never including the work tree.
[[nodiscard]] Result<bool> remove_at(const std::string& workdir, const files::Beneath& target,
                                     std::string_view path, const Stamp* expected);

// Renames `from` in the open folder `from_dir` to `to` in `to_dir` unless an entry of that name exists
// there (EEXIST then): renameat2 with RENAME_NOREPLACE, or link and unlink where the file system lacks
// it. True when moved.
[[nodiscard]] Result<bool> rename_no_replace(int from_dir, const std::string& from, int to_dir,
                                             const std::string& to);

// A fresh name of the put-back temporaries' kind in `folder`, taken by `make` (which fails with EEXIST
// when the name is taken).
[[nodiscard]] Result<std::string> fresh_name_at(int folder,
                                                const std::function<bool(int, const std::string&)>& make);

// The folder a put-back into `target` makes its temporary in: `temporaries` (a folder in the git
// folder, made when missing) when it is on the same file system, else `target`'s own folder. Its
// descriptor stays valid until the calling thread's next call.
[[nodiscard]] int temporary_folder_for(const std::string& workdir, const files::Beneath& target,
                                       std::string_view temporaries);

}  // namespace tavrine::discard
