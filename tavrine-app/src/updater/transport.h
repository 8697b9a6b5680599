// The HTTP requests of the updater, over libcurl on the calling (background) thread. Only https is
// spoken, for the first request and for every redirect; server certificates are verified, against the
// system's authorities or a CA file given for the request. Bodies go to a sink as they arrive, so a
// download never needs to fit in memory, and a limit is enforced on every piece received.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "error.h"

namespace tavrine::app::updater {

// How every update request is made. Built afresh for each fetch.
struct Agent {
    std::string user_agent;
    std::optional<std::filesystem::path> ca_file;  // none: the system's certificate authorities
    long connect_timeout_seconds = 20;
    long total_timeout_seconds = 900;
};

// "Tavrine/<running version>", the usual time-outs, and `ca_file` as the only trusted authorities when given.
[[nodiscard]] Agent update_agent(std::optional<std::filesystem::path> ca_file = std::nullopt);

// Gets each piece of a body as it arrives; an error stops the transfer and is returned as its cause.
using BodySink = std::function<Status(std::string_view piece)>;

// A GET of `url`, the body handed to `sink`; the result is the body's length. Errors: "couldn't fetch
// <url>" when no successful response came (not https, no connection, a certificate refused, a redirect
// elsewhere than https, a status of 400 or more, time-out), "couldn't download <url>" when the body was
// cut, exceeded `limit` or was refused by the sink; both carry the reason. A stop request ends the
// transfer as a failed download.
[[nodiscard]] Result<uint64_t> fetch_streamed(const Agent& agent, const std::string& url, uint64_t limit,
                                              const BodySink& sink, std::stop_token stop = {});

// The same, the whole body in memory (for the manifest and signatures, which are small).
[[nodiscard]] Result<std::string> fetch_limited(const Agent& agent, const std::string& url, uint64_t limit,
                                                std::stop_token stop = {});

}  // namespace tavrine::app::updater
