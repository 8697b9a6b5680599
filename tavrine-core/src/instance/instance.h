// Folder instance/: the configuration folders and the single-instance socket.
// It may include text/, process/, git/, diff/, staging/, review/.
//
// One running instance per configuration folder, the part without the window: where the socket is, what
// a request says, handing paths to the running instance, and binding in its place. The application and
// the `tavrine` program both forward through it; the application's listener reads what arrives. Both
// sides make sure the other end belongs to the same user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "process/cmd.h"

namespace tavrine::instance {

// The hash that names the socket when `app.sock` would not fit: SipHash-1-3 with zero keys over the
// path's non-empty components (a `.` component, doubled and trailing separators add nothing), followed
// by a running count of their lengths, so that "a/b" and "ab" differ.
[[nodiscard]] uint64_t config_dir_hash(std::string_view config_dir);

// `app.sock` in the configuration folder; when that path is 100 bytes or longer, `tavrine-<hash>.sock`
// in the private runtime folder (none when there is no such folder).
[[nodiscard]] std::optional<std::filesystem::path> instance_socket_path(
    const std::filesystem::path& config_dir);

// One request line: the path made absolute and canonical (the path as given when that fails, a missing
// path for instance), as UTF-8 with invalid sequences replaced, then "\n".
[[nodiscard]] std::string instance_request_line(const std::string& path);
// The paths of one request: its non-empty lines ("\n" or "\r\n" endings, the last one optional); nothing
// when the bytes are not valid UTF-8.
[[nodiscard]] std::vector<std::string> parse_instance_request(std::string_view bytes);

// Hands `paths` to the instance listening at `socket`. False when nobody listens there (the launch goes
// on as the running instance); true when the request was delivered. An error when something does
// listen but cannot be given the request (another user's socket, a failed write, a path whose name
// holds a line break, which the one-path-a-line request cannot carry): the launch must then stop rather
// than replace a live socket, and nothing is sent.
[[nodiscard]] Result<bool> forward_to_instance(const std::filesystem::path& socket,
                                               const std::vector<std::string>& paths);

// Replaces a stale socket file and listens at `socket` (file mode 0600, created under a 077 mask). An
// empty Fd when that fails, or when an instance answers there after all (its socket is left alone).
[[nodiscard]] cmd::Fd bind_instance_socket(const std::filesystem::path& socket,
                                           const std::filesystem::path& config_dir);

// What start-up does with the socket: forward and end, or become the instance.
struct InstanceStart {
    bool forwarded = false;  // a running instance took the paths: this launch ends
    cmd::Fd listener;        // otherwise the listening socket, empty when there is none
};
// Works out the socket of `config_dir`, forwards `paths` to a running instance or binds in its place;
// when another launch binds first, the paths go to it.
// An error only when a live instance could not be given the paths.
[[nodiscard]] Result<InstanceStart> start_single_instance(const std::filesystem::path& config_dir,
                                                          const std::vector<std::string>& paths);

// Whether the process at the other end of a connected Unix socket runs as this user.
[[nodiscard]] bool peer_is_same_user(int fd);

}  // namespace tavrine::instance
