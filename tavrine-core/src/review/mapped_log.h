// A review log's bytes read in place: the file's pages mapped read-only, rather than copied into fresh
// memory, which a fresh process (every `tavrine` command) pays for page by page.
//
// Logs only grow, but a writer whose append came short takes its fragment back by truncating the file,
// and a person may cut one by hand. A page of a mapping that lies wholly past the file's new end would
// then stop the process with SIGBUS the moment it is read. So while a log is mapped, such a page is
// replaced by one of zeros: the reader meets zeros where the cut lines were, which no line of the format
// holds, and those lines are skipped like any unreadable one.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tavrine::review {

class MappedLog {
public:
    // How many logs may be mapped at once in a process; past that, `map` gives nothing.
    static constexpr size_t MOST = 64;

    // The first `size` bytes of the open regular file `fd`, mapped with every page present; nothing when
    // the system refuses the mapping (the caller then reads the file).
    [[nodiscard]] static std::optional<MappedLog> map(int fd, size_t size);

    MappedLog(MappedLog&& other) noexcept;
    MappedLog& operator=(MappedLog&& other) noexcept;
    MappedLog(const MappedLog&) = delete;
    MappedLog& operator=(const MappedLog&) = delete;
    ~MappedLog();

    // The bytes, valid as long as this mapping (wherever it is moved to).
    [[nodiscard]] std::string_view bytes() const { return {data_, size_}; }

private:
    MappedLog(const char* data, size_t size, size_t guard) : data_(data), size_(size), guard_(guard) {}
    void release();

    const char* data_ = nullptr;
    size_t size_ = 0;
    size_t guard_ = 0;  // the mapping's place among the guarded ones
};

}  // namespace tavrine::review
