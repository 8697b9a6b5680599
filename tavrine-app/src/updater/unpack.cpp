/*
 * Reads a tar stream through libarchive and recreates its entries below a staging folder,
 * addressed by directory descriptors instead of full paths. Both entry points run inside
 * guarded(), load the library with archive_library(), set up a reader and hand it to unpack(),
 * which feeds each header to a single Writer. The Writer opens the entry's parent folder, then
 * makes the file, folder or link by its bare name there, and keeps totals and a list of symbolic
 * links across entries. Those links are resolved on disk after the last header. archive_library()
 * has to succeed before la() is called, since la() dereferences its result unchecked.
 */
#include "updater/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library.h"
#include "process/cmd.h"

namespace tavrine::app::updater {

namespace {

// A mask, not a mode to set: 04777 becomes 0755 and 0664 becomes 0644, while 0600 stays as it is.
constexpr mode_t KEPT_MODE = 0755;
// As many links as the kernel follows in one path before it gives up.
constexpr int MAX_LINK_HOPS = 40;

// decltype takes each signature from libarchive's headers without using the function, so these
// calls go through pointers filled at run time. A new libarchive call needs a field here and a
// bind in archive_library().
struct Archive {
    decltype(&::archive_read_free) read_free = nullptr;
    decltype(&::archive_error_string) error_string = nullptr;
    decltype(&::archive_entry_pathname) entry_pathname = nullptr;
    decltype(&::archive_entry_hardlink) entry_hardlink = nullptr;
    decltype(&::archive_entry_perm) entry_perm = nullptr;
    decltype(&::archive_entry_filetype) entry_filetype = nullptr;
    decltype(&::archive_entry_symlink) entry_symlink = nullptr;
    decltype(&::archive_entry_size_is_set) entry_size_is_set = nullptr;
    decltype(&::archive_entry_size) entry_size = nullptr;
    decltype(&::archive_read_data_block) read_data_block = nullptr;
    decltype(&::archive_entry_mtime_is_set) entry_mtime_is_set = nullptr;
    decltype(&::archive_entry_mtime_nsec) entry_mtime_nsec = nullptr;
    decltype(&::archive_entry_mtime) entry_mtime = nullptr;
    decltype(&::archive_read_next_header) read_next_header = nullptr;
    decltype(&::archive_read_new) read_new = nullptr;
    decltype(&::archive_read_support_filter_gzip) read_support_filter_gzip = nullptr;
    decltype(&::archive_read_support_format_tar) read_support_format_tar = nullptr;
    decltype(&::archive_read_open_fd) read_open_fd = nullptr;
    decltype(&::archive_read_open_memory) read_open_memory = nullptr;
};

// libarchive's functions once it is loaded, or why it could not be.
const Result<Archive>& archive_library() {
    // A static local is initialised once, even with several threads arriving together. An error
    // returned here is kept too, so later calls get the same one without another attempt to load.
    static const Result<Archive> loaded = []() -> Result<Archive> {
        // The field types come from the headers of the build, so this library name and those
        // headers must describe the same binary interface.
        Library library("libarchive.so.13");
        Archive api;
        library.bind(api.read_free, "archive_read_free");
        library.bind(api.error_string, "archive_error_string");
        library.bind(api.entry_pathname, "archive_entry_pathname");
        library.bind(api.entry_hardlink, "archive_entry_hardlink");
        library.bind(api.entry_perm, "archive_entry_perm");
        library.bind(api.entry_filetype, "archive_entry_filetype");
        library.bind(api.entry_symlink, "archive_entry_symlink");
        library.bind(api.entry_size_is_set, "archive_entry_size_is_set");
        library.bind(api.entry_size, "archive_entry_size");
        library.bind(api.read_data_block, "archive_read_data_block");
        library.bind(api.entry_mtime_is_set, "archive_entry_mtime_is_set");
        library.bind(api.entry_mtime_nsec, "archive_entry_mtime_nsec");
        library.bind(api.entry_mtime, "archive_entry_mtime");
        library.bind(api.read_next_header, "archive_read_next_header");
        library.bind(api.read_new, "archive_read_new");
        library.bind(api.read_support_filter_gzip, "archive_read_support_filter_gzip");
        library.bind(api.read_support_format_tar, "archive_read_support_format_tar");
        library.bind(api.read_open_fd, "archive_read_open_fd");
        library.bind(api.read_open_memory, "archive_read_open_memory");
        // The binds above are not checked one by one; this is the single point where a failure
        // stops the table from being handed out.
        TRY(library.status());
        return api;
    }();
    return loaded;
}

// Only reached once archive_library() has been checked by the entry points below.
const Archive& la() { return *archive_library(); }

// Frees through the loaded table, so an ArchivePtr may hold a reader only after archive_library()
// has succeeded.
struct ArchiveDeleter {
    void operator()(archive* a) const { la().read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;

using cmd::Fd;

// libarchive's text for its last failure, which some failures leave without one.
std::string reason(archive* a) {
    const char* text = la().error_string(a);
    return text && *text ? text : "unreadable archive";
}

std::unexpected<Error> os_error(const std::string& what, int err) {
    return fail(Error::os(err).context(what));
}

// The path's components with empty ones and "." dropped; nothing when one is "..".
std::optional<std::vector<std::string>> components(std::string_view path) {
    // "/a//./b/" gives {"a", "b"}, "a/../b" gives nothing, and "" or "./" gives an empty list.
    // Callers must tell the last two apart from a usable path, because they take back() of the
    // list.
    std::vector<std::string> parts;
    size_t start = 0;
    // The bound is inclusive so that a path ending in "/" gets one last, empty part, which is
    // dropped. Since start becomes end + 1, the round that reaches the end of the path also ends
    // the loop.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

// Lives for one archive, because the limits apply to the sum of its entries. entry() is called for
// each header in archive order, and check_links() once after them.
class Writer {
public:
    Writer(int root, UnpackLimits limits) : root_(root), limits_(limits) {}

    // Makes one entry. It must run before the next header is read, since a file's data is pulled
    // from the reader at its current position.
    Status entry(archive* a, archive_entry* e) {
        const char* raw = la().entry_pathname(e);
        // An entry without a path becomes "", which has no components and is skipped below.
        std::string path = raw ? raw : "";
        auto parts = components(path);
        if (!parts || parts->empty()) return {};  // climbing out, or the archive's own root
        // Skipped entries are not counted. With a limit of 3 the third entry passes and the fourth
        // brings the count to 4 and fails before anything is made for it.
        if (++entries_ > limits_.max_entries)
            return fail(fmt::format("more than {} entries", limits_.max_entries));

        // Folders missing on the way are created, so an archive may list "a/b/c" without entries
        // for "a" or "a/b". For a single component the span is empty and the parent is the staging
        // folder itself.
        Fd parent = TRY(open_folder(path, std::span(*parts).first(parts->size() - 1), Create::Yes));
        const std::string& name = parts->back();

        // Asked before the file type, because a hard link's header can also describe a regular
        // file and would then be unpacked as a separate one.
        if (const char* target = la().entry_hardlink(e)) return hard_link(path, parent.get(), name, target);
        mode_t mode = la().entry_perm(e) & KEPT_MODE;
        switch (la().entry_filetype(e)) {
        case AE_IFDIR: return folder(path, parent.get(), name, mode);
        case AE_IFREG: return file(a, e, path, parent.get(), name, mode);
        case AE_IFLNK: {
            // A missing target is passed on as an empty one, which symlink() refuses.
            const char* target = la().entry_symlink(e);
            return symlink(path, parent.get(), name, parts->size() - 1, target ? target : "");
        }
        default: return fail(fmt::format("{}: only files, folders and links are unpacked", path));
        }
    }

private:
    enum class Create { No, Yes };

    // Opens the folders `parts` below the root one by one, never following a link.
    Result<Fd> open_folder(const std::string& path, std::span<const std::string> parts, Create create) {
        // The walk begins with a duplicate, so replacing `current` along the way leaves root_ open
        // for the entries that follow.
        Fd current(::fcntl(root_, F_DUPFD_CLOEXEC, 0));
        if (!current) return os_error("couldn't open the staging folder", errno);
        for (const std::string& part : parts) {
            // Each openat sees a single name relative to a folder already opened. O_NOFOLLOW
            // covers just the last component of a path, so opening "a/b" in one call would still
            // follow a link at "a".
            int fd = ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT && create == Create::Yes) {
                // EEXIST is let through because the second open decides: it accepts a real folder
                // and fails on anything else. A folder made here has mode 0700 until an entry of
                // its own sets another.
                if (::mkdirat(current.get(), part.c_str(), 0700) != 0 && errno != EEXIST)
                    return os_error(fmt::format("couldn't create a folder for {}", path), errno);
                fd = ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            if (fd < 0) {
                // A link or a plain file in the place of a folder fails with one of these two
                // codes; both get a message about the archive instead of a system error.
                if (errno == ELOOP || errno == ENOTDIR)
                    return fail(fmt::format("{}: leads through a link or a file", path));
                return os_error(fmt::format("couldn't open the folder of {}", path), errno);
            }
            current = Fd(fd);
        }
        return current;
    }

    // Clears the name for a new entry; a folder there is not replaced.
    Status clear(const std::string& path, int parent, const std::string& name) {
        // Without AT_REMOVEDIR this removes a file or a link but not a folder, and for a link the
        // name itself goes, not what it points to. A name that was not there counts as cleared.
        if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return {};
        if (errno == EISDIR || errno == EPERM) return fail(fmt::format("{}: a folder stands there", path));
        return os_error(fmt::format("couldn't replace {}", path), errno);
    }

    // A folder may be listed twice, or after its contents created it: an existing real folder is
    // kept with its contents and just gets the new mode.
    Status folder(const std::string& path, int parent, const std::string& name, mode_t mode) {
        if (::mkdirat(parent, name.c_str(), 0700) != 0) {
            if (errno != EEXIST) return os_error(fmt::format("couldn't create {}", path), errno);
            struct stat st;
            // Looks at the name without following it, so a link that points to a folder is refused
            // here and the mode change below does not reach through it.
            if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
                return fail(fmt::format("{}: not a folder", path));
        }
        // The owner keeps full access, so that the next download can remove what this one made.
        if (::fchmodat(parent, name.c_str(), mode | 0700, 0) != 0)
            return os_error(fmt::format("couldn't set the mode of {}", path), errno);
        return {};
    }

    // Charges the declared size first, so an oversized file is refused before its old name is
    // cleared. Then it writes the blocks at their offsets, sets the length, and applies mode and
    // time last.
    Status file(archive* a, archive_entry* e, const std::string& path, int parent, const std::string& name,
                mode_t mode) {
        // A file counts by its apparent size: a sparse entry's holes take no room in the archive, but they
        // are the file's length on disk and to whatever later reads or copies it.
        uint64_t counted = 0;
        // Charges only growth beyond what this file has already been charged. With 100 bytes
        // declared, a block ending at 60 adds nothing and one ending at 130 adds 30. As bytes_
        // never passes max_bytes, the subtraction below cannot wrap, and comparing with the
        // remainder avoids an overflowing sum.
        auto count = [&](uint64_t length) -> Status {
            if (length <= counted) return {};
            if (length - counted > limits_.max_bytes - bytes_)
                return fail(fmt::format("more than {} bytes", limits_.max_bytes));
            bytes_ += length - counted;
            counted = length;
            return {};
        };
        // Without a declared size, or with a negative one, the charge starts at 0 and grows with
        // the blocks.
        const la_int64_t declared = la().entry_size_is_set(e) ? la().entry_size(e) : 0;
        TRY(count(declared > 0 ? static_cast<uint64_t>(declared) : 0));
        TRY(clear(path, parent, name));
        // O_EXCL makes the open fail if the name exists again after clear(), even as a link. The
        // file stays at 0600 until its contents are complete.
        Fd out(::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out) return os_error(fmt::format("couldn't create {}", path), errno);
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            int r = la().read_data_block(a, &block, &size, &offset);
            if (r == ARCHIVE_EOF) break;
            if (r != ARCHIVE_OK) return fail(fmt::format("{}: {}", path, reason(a)));
            // The offset is cast to unsigned below, where a negative one would turn into a huge
            // position.
            if (offset < 0) return fail(fmt::format("{}: {}", path, "unreadable archive"));
            // Keeps the end of the block, offset + size, from wrapping round to a small number
            // that would pass the limit.
            if (size > UINT64_MAX - static_cast<uint64_t>(offset))
                return fail(fmt::format("more than {} bytes", limits_.max_bytes));
            // Charged before writing, so a block that would exceed the limit never reaches the
            // disk.
            TRY(count(static_cast<uint64_t>(offset) + size));
            const char* p = static_cast<const char*>(block);
            while (size > 0) {
                // pwrite may take fewer bytes than asked. If 4096 are due at offset 0 and 1000 are
                // written, the next round writes 3096 from offset 1000. Gaps between blocks are
                // not written and stay holes.
                ssize_t n = ::pwrite(out.get(), p, size, offset);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return os_error(fmt::format("couldn't write {}", path), errno);
                }
                p += n;
                size -= static_cast<size_t>(n);
                offset += n;
            }
        }
        // A hole at the end of a sparse file has no block after it, so the writes alone would
        // leave the file short; this brings it to its declared length.
        if (la().entry_size_is_set(e) && la().entry_size(e) > 0 &&
            ::ftruncate(out.get(), la().entry_size(e)) != 0)
            return os_error(fmt::format("couldn't write {}", path), errno);
        if (::fchmod(out.get(), mode) != 0)
            return os_error(fmt::format("couldn't set the mode of {}", path), errno);
        if (la().entry_mtime_is_set(e)) {
            // Set after the last write and the truncation, both of which would move the
            // modification time. UTIME_OMIT leaves the access time alone.
            struct timespec times[2] = {{0, UTIME_OMIT}, {la().entry_mtime(e), la().entry_mtime_nsec(e)}};
            ::futimens(out.get(), times);
        }
        return {};
    }

    // A check on the text alone, made before the link exists; the target itself need not be there
    // yet. `depth` is the number of folders between the staging folder and the link.
    Status symlink(const std::string& path, int parent, const std::string& name, size_t depth,
                   const std::string& target) {
        if (target.empty() || target.front() == '/')
            return fail(fmt::format("{}: the link's target is absolute", path));
        // The target, read from the link's folder, must stay below the staging folder at every step.
        long level = static_cast<long>(depth);
        size_t start = 0;
        while (start <= target.size()) {
            size_t end = target.find('/', start);
            if (end == std::string::npos) end = target.size();
            std::string_view part = std::string_view(target).substr(start, end - start);
            if (part == "..") {
                // For a link "a/b" the level starts at 1: the target "../c" goes 1, 0, 1 and
                // passes, while "../../c" goes 1, 0, -1 and fails. Checking at each step also
                // refuses targets that climb out and come back in.
                if (--level < 0) return fail(fmt::format("{}: the link's target leads outside", path));
            } else if (!part.empty() && part != ".") {
                ++level;
            }
            start = end + 1;
        }
        TRY(clear(path, parent, name));
        if (::symlinkat(target.c_str(), parent, name.c_str()) != 0)
            return os_error(fmt::format("couldn't create the link {}", path), errno);
        // Recorded once the link exists, for check_links() to resolve again against the finished
        // tree.
        links_.push_back(path);
        return {};
    }

public:
    // Every link as the archive left it, resolved through the links beside it: one made later can turn an
    // earlier target that read as inside (`x -> y/../..` before `y -> .`) into a way out, so this runs once
    // the last entry is written.
    Status check_links() {
        for (const std::string& path : links_) {
            auto parts = components(path);
            if (!parts || parts->empty()) continue;
            // The walk starts in the link's folder with the link's own name still to come, so its
            // target is read from disk. If a later entry replaced the link with a file, the walk
            // simply ends there.
            std::vector<std::string> folder(parts->begin(), parts->end() - 1);
            TRY(resolve_inside(path, std::move(folder), {parts->back()}));
        }
        return {};
    }

private:
    // Walks `rest` from the real folder `folder` (components below the root), following each link it
    // meets as the kernel would; fails when the walk climbs above the root.
    Status resolve_inside(const std::string& path, std::vector<std::string> folder,
                          std::deque<std::string> rest) {
        // Counts links over the whole walk, so two links that point at each other end in an error
        // instead of looping for ever.
        int hops = 0;
        while (!rest.empty()) {
            std::string part = std::move(rest.front());
            rest.pop_front();
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                // Take "a/x" -> "y/../.." with "a/y" -> ".": from folder {a} the link y adds
                // nothing, the first ".." empties the folder, and the second fails here. By text
                // alone the level went 1, 2, 1, 0 and passed.
                if (folder.empty()) return fail(fmt::format("{}: the link's target leads outside", path));
                folder.pop_back();
                continue;
            }
            std::string below;
            // `folder` holds names that were not links when visited, so the last component is the
            // one place in this path where a link can turn up.
            for (const std::string& f : folder) below += f + "/";
            below += part;
            struct stat st;
            if (::fstatat(root_, below.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
                // A folder, a file, or nothing there (a name that stays missing leads nowhere).
                folder.push_back(std::move(part));
                continue;
            }
            if (++hops > MAX_LINK_HOPS) return fail(fmt::format("{}: too many links in a row", path));
            char buffer[PATH_MAX];
            ssize_t n = ::readlinkat(root_, below.c_str(), buffer, sizeof buffer);
            // readlinkat neither ends the text with a zero byte nor reports truncation, so a
            // completely filled buffer is treated as a target that was cut.
            if (n < 0 || static_cast<size_t>(n) >= sizeof buffer)
                return os_error(fmt::format("couldn't read the link {}", below),
                                n < 0 ? errno : ENAMETOOLONG);
            std::string_view target(buffer, static_cast<size_t>(n));
            if (target.empty() || target.front() == '/')
                return fail(fmt::format("{}: the link's target leads outside", path));
            std::vector<std::string> pieces;
            for (size_t start = 0; start <= target.size();) {
                // find() gives npos, the largest size_t, when no slash is left, and min() turns
                // that into the end of the target.
                size_t end = std::min(target.find('/', start), target.size());
                pieces.emplace_back(target.substr(start, end - start));
                start = end + 1;
            }
            // The target's pieces go before what is still to be walked: with "c" left, a link to
            // "../d" makes it "..", "d", "c". `folder` stays unchanged, because a relative target
            // starts from the link's own folder.
            rest.insert(rest.begin(), pieces.begin(), pieces.end());
        }
        return {};
    }

    // The target is a path from the archive's root, not from the link's folder as with symbolic
    // links. It must already stand in the staging folder as a regular file, so order in the
    // archive matters.
    Status hard_link(const std::string& path, int parent, const std::string& name,
                     const std::string& target) {
        auto parts = components(target);
        if (!parts || parts->empty())
            return fail(fmt::format("{}: the hard link's target leads outside", path));
        // Create::No: looking for the target must not leave new folders behind.
        auto target_parent = open_folder(path, std::span(*parts).first(parts->size() - 1), Create::No);
        struct stat st;
        if (!target_parent ||
            ::fstatat(target_parent->get(), parts->back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            return fail(fmt::format("{}: the hard link's target is not a file unpacked before it", path));
        // Comes after the target's checks, so a refused link leaves whatever held its name in
        // place.
        TRY(clear(path, parent, name));
        // Flags 0: a link at the target is linked itself, never followed.
        if (::linkat(target_parent->get(), parts->back().c_str(), parent, name.c_str(), 0) != 0)
            return os_error(fmt::format("couldn't create the link {}", path), errno);
        return {};
    }

    // Borrowed from unpack(), whose descriptor outlives the Writer; it is not closed here.
    int root_;
    UnpackLimits limits_;
    // bytes_ stays at or below max_bytes, which count() in file() relies on.
    uint64_t bytes_ = 0, entries_ = 0;
    std::vector<std::string> links_;  // the symbolic links made, by their paths in the archive
};

Status unpack(archive* a, const std::filesystem::path& staging, UnpackLimits limits) {
    // O_NOFOLLOW refuses a staging path that is itself a link, as everything below is opened
    // relative to this descriptor.
    Fd root(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root) return os_error(fmt::format("couldn't open {}", staging.string()), errno);
    Writer writer(root.get(), limits);
    for (;;) {
        archive_entry* entry = nullptr;
        int r = la().read_next_header(a, &entry);
        // The links are resolved on this path alone; an error before the end returns at once and
        // leaves them unresolved in the staging folder.
        if (r == ARCHIVE_EOF) return writer.check_links();
        // ARCHIVE_WARN comes with a usable header, so the entry is still unpacked. File data is
        // held to a stricter rule: file() accepts nothing but ARCHIVE_OK.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail(reason(a));
        TRY(writer.entry(a, entry));
    }
}

// What the unpacking gave, any exception of a library call below it (an allocation, a formatting)
// turned into its error.
template <typename F>
Status guarded(F&& unpack_all) {
    // The inner lambda lets a returned error and a caught exception leave by the same route, so
    // both get the same context below.
    Status status = [&]() -> Status {
        try {
            return unpack_all();
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }();
    if (!status) return fail(std::move(status).error().context("couldn't unpack the update"));
    return {};
}

// libarchive recognises just the formats switched on, so an archive of another kind, such as a
// zip, ends in an error. Needs the loaded table.
ArchivePtr reader() {
    ArchivePtr a(la().read_new());
    la().read_support_filter_gzip(a.get());
    la().read_support_format_tar(a.get());
    return a;
}

}  // namespace

// The library check comes first because reader() already calls through la(). The archive path may
// not end in a link.
Status unpack_archive(const std::filesystem::path& archive_file, const std::filesystem::path& staging,
                      UnpackLimits limits) {
    return guarded([&]() -> Status {
        TRY(archive_library());
        ArchivePtr a = reader();
        Fd fd(::open(archive_file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) return os_error(fmt::format("couldn't open {}", archive_file.string()), errno);
        if (la().read_open_fd(a.get(), fd.get(), 1 << 16) != ARCHIVE_OK) return fail(reason(a.get()));
        return unpack(a.get(), staging, limits);
    });
}

// The reader works on `bytes` in place, so the memory must stay valid and unchanged until this
// returns.
Status unpack_archive_bytes(std::string_view bytes, const std::filesystem::path& staging,
                            UnpackLimits limits) {
    return guarded([&]() -> Status {
        TRY(archive_library());
        ArchivePtr a = reader();
        if (la().read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
            return fail(reason(a.get()));
        return unpack(a.get(), staging, limits);
    });
}

}  // namespace tavrine::app::updater
