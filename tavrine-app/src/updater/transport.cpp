/*
 * Runs one blocking GET per call through libcurl, which is loaded at run time on first use.
 * fetch_streamed() sets up a fresh handle and a Transfer on its stack; curl's callbacks get a
 * pointer to that Transfer, count and pass on the body, and leave their reason there when they
 * stop the transfer. Once curl returns, that reason, curl's code and the response status decide
 * which of two errors is reported. fetch_limited() is the same path with a sink that appends to a
 * string.
 */
#include "updater/transport.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>

#include "library.h"
#include "services/version.h"
#include "updater/manifest.h"

namespace tavrine::app::updater {

namespace {

struct Curl {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) setopt = nullptr;
    decltype(&::curl_easy_perform) perform = nullptr;
    decltype(&::curl_easy_getinfo) getinfo = nullptr;
    decltype(&::curl_easy_strerror) strerror = nullptr;
    decltype(&::curl_easy_cleanup) cleanup = nullptr;
};

// libcurl's functions once it is loaded and set up (the same every call), or why it could not be.
const Result<Curl>& curl_library() {
    static const Result<Curl> loaded = []() -> Result<Curl> {
        Library library("libcurl.so.4");
        Curl curl;
        library.bind(curl.global_init, "curl_global_init");
        library.bind(curl.easy_init, "curl_easy_init");
        library.bind(curl.setopt, "curl_easy_setopt");
        library.bind(curl.perform, "curl_easy_perform");
        library.bind(curl.getinfo, "curl_easy_getinfo");
        library.bind(curl.strerror, "curl_easy_strerror");
        library.bind(curl.cleanup, "curl_easy_cleanup");
        TRY(library.status());
        if (curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return fail(std::string("libcurl couldn't be set up"));
        return curl;
    }();
    return loaded;
}

// State shared between fetch_streamed() and its callbacks. It must stay in place until perform()
// returns. `received` never exceeds `limit`, so the subtraction in on_body() can't wrap.
struct Transfer {
    const BodySink* sink;
    uint64_t limit;
    uint64_t received = 0;
    std::stop_token stop;
    std::optional<Error> body_error;  // why the write callback stopped the transfer
    bool body_started = false;
};

// Returning anything but the piece's length makes curl abort. With a limit of 10 and 8 bytes
// received, a piece of 3 is refused whole, and the sink sees none of it.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t length = size * count;
    t->body_started = true;
    // Checked as each piece arrives, so an endless body stops at the limit and not at the end.
    if (length > t->limit - t->received) {
        t->body_error = Error(fmt::format("the body is longer than {} bytes", t->limit));
        return 0;
    }
    t->received += length;
    if (auto status = (*t->sink)(std::string_view(data, length)); !status) {
        t->body_error = std::move(status).error();
        return 0;
    }
    return length;
}

// curl calls this repeatedly during a transfer, also while no data arrives, so a stop request is
// noticed on a stalled connection too. A non-zero result aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->stop.stop_requested()) {
        t->body_error = Error("cancelled");
        return 1;
    }
    return 0;
}

// Carries the function pointer because curl_easy_cleanup is only known once the library is loaded.
struct CurlDeleter {
    decltype(&::curl_easy_cleanup) cleanup;
    void operator()(CURL* c) const { cleanup(c); }
};

}  // namespace

Agent update_agent(std::optional<std::filesystem::path> ca_file) {
    return Agent{fmt::format("Tavrine/{}", APP_VERSION), std::move(ca_file)};
}

Result<uint64_t> fetch_streamed(const Agent& agent, const std::string& url, uint64_t limit,
                                const BodySink& sink, std::stop_token stop) {
    // For failures before a usable response. A relative address has no scheme and so ends here as
    // well.
    auto fetch_error = [&](std::string reason) {
        return fail(Error(std::move(reason)).context(fmt::format("couldn't fetch {}", url)));
    };
    // Checked before curl sees the address: curl would take a bare host name as plain http.
    if (url_scheme(url) != "https") return fetch_error("only https addresses are fetched");

    const auto& library = curl_library();
    if (!library) return fetch_error("couldn't start the HTTP client: " + library.error().full());
    const Curl& api = *library;
    std::unique_ptr<CURL, CurlDeleter> curl(api.easy_init(), CurlDeleter{api.cleanup});
    if (!curl) return fetch_error("couldn't start the HTTP client");
    CURL* c = curl.get();
    Transfer transfer{&sink, limit, 0, stop, std::nullopt};
    char reason[CURL_ERROR_SIZE] = "";
    std::string ca = agent.ca_file ? agent.ca_file->string() : std::string();

    api.setopt(c, CURLOPT_URL, url.c_str());
    api.setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    api.setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    api.setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    api.setopt(c, CURLOPT_MAXREDIRS, 10L);
    api.setopt(c, CURLOPT_USERAGENT, agent.user_agent.c_str());
    api.setopt(c, CURLOPT_CONNECTTIMEOUT, agent.connect_timeout_seconds);
    api.setopt(c, CURLOPT_TIMEOUT, agent.total_timeout_seconds);
    // A status of 400 or more makes perform() fail, so an error page doesn't reach the sink as if
    // it were the file.
    api.setopt(c, CURLOPT_FAILONERROR, 1L);
    api.setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api.setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.empty()) {
        api.setopt(c, CURLOPT_CAINFO, ca.c_str());
        // Without this, curl's default certificate directory could still be consulted beside the
        // given file.
        api.setopt(c, CURLOPT_CAPATH, nullptr);
    }
    // Keeps curl from using signals for time-outs, which would affect the whole process when
    // called from a background thread.
    api.setopt(c, CURLOPT_NOSIGNAL, 1L);
    api.setopt(c, CURLOPT_ERRORBUFFER, reason);
    api.setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    api.setopt(c, CURLOPT_WRITEDATA, &transfer);
    api.setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    api.setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // Progress calls are off by default; without this on_progress() would not run and a stop
    // request would go unnoticed.
    api.setopt(c, CURLOPT_NOPROGRESS, 0L);
    // No compression is asked for or undone, so the sink gets the bytes as served and the limit
    // counts those same bytes.
    api.setopt(c, CURLOPT_ACCEPT_ENCODING, nullptr);
    // Lets curl refuse a body whose announced length is too large before it is read; on_body()
    // covers lengths that were not announced. The option is signed, so a limit such as UINT64_MAX
    // would turn negative and is left out.
    if (limit < static_cast<uint64_t>(INT64_MAX))
        api.setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));

    CURLcode code = api.perform(c);
    if (code == CURLE_OK) return transfer.received;

    // The buffer started empty, so text in it is curl's own detail; otherwise the general text for
    // the code has to do.
    std::string why = reason[0] ? std::string(reason) : std::string(api.strerror(code));
    auto download_error = [&](Error cause) {
        return fail(std::move(cause).context(fmt::format("couldn't download {}", url)));
    };
    // Looked at before curl's code, which would only say that a callback aborted. A cancelled
    // request therefore counts as a failed download even if no response had come.
    if (transfer.body_error) return download_error(std::move(*transfer.body_error));
    if (code == CURLE_FILESIZE_EXCEEDED)
        return download_error(Error(fmt::format("the body is longer than {} bytes", limit)));
    // Stays 0 when no response arrived. A time-out with status 0 is a failed fetch, while one
    // after a 200 is a failed download even without a body byte.
    long status = 0;
    api.getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // A response that was under way when the connection broke is a failed download, not a failed fetch.
    if (transfer.body_started || code == CURLE_PARTIAL_FILE ||
        (status > 0 && status < 400 && (code == CURLE_RECV_ERROR || code == CURLE_OPERATION_TIMEDOUT)))
        return download_error(Error(why));
    return fetch_error(why);
}

Result<std::string> fetch_limited(const Agent& agent, const std::string& url, uint64_t limit,
                                  std::stop_token stop) {
    std::string body;
    BodySink sink = [&body](std::string_view piece) -> Status {
        body.append(piece);
        return {};
    };
    // The limit is checked before the sink runs, so `body` never grows past it. On an error the
    // part already collected is dropped.
    TRY(fetch_streamed(agent, url, limit, sink, std::move(stop)));
    return body;
}

}  // namespace tavrine::app::updater
