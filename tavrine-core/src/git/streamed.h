// Running git with its standard output streamed into the caller's reader while git still writes it
// (the diff stream, the file history): the runner and its buffered line reader.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "error.h"
#include "git/repo.h"
#include "process/cmd.h"

namespace tavrine {

// Asks for a pipe of 1 MiB (or the system's limit when lower) at `fd`, so that git writing a large
// output into it is not held up by every short pause of its reader. A pipe that cannot be enlarged (a
// lower system limit, a user over their share of pipe memory) keeps its size.
void enlarge_stream_pipe(int fd);

// Reads a pipe through one buffer (262,144 bytes; a longer line grows it) and hands out its lines.
//
// On a pipe of at least 512 KiB, a read that finds less than a sixteenth of it makes the next read wait
// a millisecond first, unless the writer has closed its end. git writes its output 4 KiB at a time, and
// a reader that always waits in the pipe is woken by each of those writes, which costs git a few percent
// of its time; such a pipe holds several milliseconds of git's output.
class LineReader {
public:
    static constexpr size_t BUFFER_SIZE = 262144;
    static constexpr size_t PAUSING_PIPE_SIZE = 512 * 1024;
    explicit LineReader(int fd);

    // The next line without its line feed (the last line may have none), valid until the next call;
    // nothing at the end of the output; the operating system's error when a read fails.
    [[nodiscard]] Result<std::optional<std::string_view>> next_line() { return next_until('\n'); }
    // The same for records that end with `end` (NUL for git's -z output).
    [[nodiscard]] Result<std::optional<std::string_view>> next_until(char end);
    // Reads and drops what the pipe still holds, errors ignored.
    void drain();

private:
    // Reads more bytes after what the buffer holds; false at the end of the output.
    Result<bool> fill();

    // Waits before a read that would likely find little, as the comment above the class says.
    void pause_for_more() const;

    int fd_;
    std::vector<char> buffer_;
    size_t start_ = 0, end_ = 0;
    bool at_end_ = false;
    size_t short_read_ = 0;  // reads of fewer bytes wait before the next; 0: never
    bool last_was_short_ = false;
};

template <class F>
auto Repo::run_streamed(const Args& args, F&& read_output) const
    -> Result<std::invoke_result_t<F&, LineReader&>> {
    std::optional<std::invoke_result_t<F&, LineReader&>> kept;
    auto ran = run_streamed_with(args, [&](LineReader& reader) { kept.emplace(read_output(reader)); });
    if (!ran) return fail(std::move(ran).error());
    return std::move(*kept);
}

}  // namespace tavrine
