// What the update tests serve and sign: a throw-away certificate authority with a certificate for
// 127.0.0.1, a small HTTPS server on the loopback interface that answers from a table of routes (and
// stops by itself), minisign keys made with Debian's `minisign`, and gzip-compressed tar archives built
// entry by entry, hostile ones included.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace updater_test {

namespace fs = std::filesystem;

// Makes the files, signatures and archives an update test needs and serves them over TLS. Identity
// and SigningKey run openssl and minisign through the shell and leave their keys in a directory
// the caller picks, such as a TempDir. HttpsServer loads its certificate from an Identity's files
// and answers on a thread of its own, while the test adds routes and reads the request log; one
// mutex guards both. make_tar_gz builds its archive in memory, so the result can be signed or used
// as a Response body directly.
inline std::string read_file(const fs::path& p) {
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const fs::path& p, std::string_view data) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Runs a command made only of paths the test created; throws when it fails, so a broken tool shows.
inline void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tavrine-updater-XXXXXX").string();
        // mkdtemp replaces the X's inside this buffer, so the path is taken from it after the
        // call.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path = pattern;
    }
    ~TempDir() {
        // With an error code remove_all does not throw on a file system error, which would end the
        // program in a destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // With a copy, the first of the two to be destroyed would delete the directory under the
    // other.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// A minisign key pair without a password.
struct SigningKey {
    fs::path dir;
    std::string public_key;  // the base64 line

    static SigningKey make(const fs::path& dir) {
        fs::create_directories(dir);
        // -W makes a key without a password, so signing later does not stop at a prompt; -f
        // overwrites a pair already in the directory.
        run("minisign -G -W -f -p '" + (dir / "key.pub").string() + "' -s '" + (dir / "key.sec").string() +
            "'");
        std::string pub = read_file(dir / "key.pub");
        // The file's first line is a comment, so the key starts after the first newline.
        std::string line = pub.substr(pub.find('\n') + 1);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return SigningKey{dir, line};
    }

    // The .minisig text of `data`.
    [[nodiscard]] std::string sign(std::string_view data, bool legacy = false,
                                   const std::string& trusted = "timestamp:1 file:update") const {
        // Shared by all keys and atomic, so calls on several threads, even with keys in one
        // directory, write different files.
        static std::atomic<int> counter{0};
        fs::path file = dir / ("data-" + std::to_string(counter++));
        write_file(file, data);
        sign_file(file, legacy, trusted);
        std::string sig = read_file(file.string() + ".minisig");
        fs::remove(file);
        fs::remove(file.string() + ".minisig");
        return sig;
    }
    // Leaves the signature beside the file, under its name plus .minisig, where sign picks it up.
    // The trusted comment is covered by the signature too.
    void sign_file(const fs::path& file, bool legacy = false,
                   const std::string& trusted = "timestamp:1 file:update") const {
        run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + (dir / "key.sec").string() +
            "' -m '" + file.string() + "' -t '" + trusted + "'");
    }
};

// A certificate authority and a server certificate for 127.0.0.1 signed by it.
struct Identity {
    fs::path ca, cert, key;

    static Identity make(const fs::path& dir) {
        fs::create_directories(dir);
        // Quoted for the shell, so a directory with spaces stays one argument.
        auto p = [&](const char* name) { return "'" + (dir / name).string() + "'"; };
        // The authority comes first because the last command signs with its key. -nodes leaves the
        // private keys unencrypted, so no command asks for a passphrase.
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
            "/CN=TestCA"
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign "
            "-keyout " +
            p("ca.key") + " -out " + p("ca.pem"));
        run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 "
            "-keyout " +
            p("server.key") + " -out " + p("server.csr"));
        // Clients match an IP address against subjectAltName, not the common name, and x509 -req
        // does not by default take extensions from the request, so they come from this file.
        write_file(dir / "ext.cnf", "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
        run("openssl x509 -req -days 2 -in " + p("server.csr") + " -CA " + p("ca.pem") + " -CAkey " +
            p("ca.key") + " -CAcreateserial -extfile " + p("ext.cnf") + " -out " + p("server.pem"));
        return Identity{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
    }
};

// One route's answer. A nonzero generated replaces the body. declared_length changes the announced
// number, not the bytes sent: with a 10 byte body and a declared_length of 100, the client is
// promised 100, receives 10 and sees the connection close. With unannounced set, declared_length
// has no effect.
struct Response {
    Response(int status = 200, std::string body = {}, std::vector<std::string> headers = {},
             std::optional<uint64_t> declared_length = std::nullopt, uint64_t generated = 0,
             bool unannounced = false)
        : status(status),
          body(std::move(body)),
          headers(std::move(headers)),
          declared_length(declared_length),
          generated(generated),
          unannounced(unannounced) {}
    int status = 200;
    std::string body;
    std::vector<std::string> headers;         // extra lines, such as "Location: …"
    std::optional<uint64_t> declared_length;  // a Content-Length beyond the body cuts the body short
    uint64_t generated = 0;                   // else this many bytes of a fixed pattern
    bool unannounced = false;                 // no Content-Length: the body ends when the connection does
};

// Serves one connection at a time on 127.0.0.1, answering GET requests from its routes (by path without
// the query; 404 otherwise). Stops when destroyed, and by itself after `lifetime`.
class HttpsServer {
public:
    explicit HttpsServer(const Identity& identity,
                         std::chrono::seconds lifetime = std::chrono::seconds(120)) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_chain_file(ctx_, identity.cert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, identity.key.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("server certificate");
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, which getsockname reads back below, so servers
        // can run side by side.
        addr.sin_port = 0;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 8) != 0)
            throw std::runtime_error("listen");
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        deadline_ = std::chrono::steady_clock::now() + lifetime;
        // Started here and not in an initializer, because the mutex, routes and log are declared
        // after thread_ and must exist before serve uses them.
        thread_ = std::thread([this] { serve(); });
    }
    ~HttpsServer() {
        // An idle loop sees the flag within about 50 ms, and a generated body stops between
        // chunks. The listener and the context are released after the join, since the thread uses
        // both.
        stop_ = true;
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(ctx_);
    }
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    [[nodiscard]] std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // Replaces an earlier route for the same path. A response already being sent is a copy and
    // does not change.
    void route(const std::string& path, Response response) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(response);
    }
    // Targets in the order they were asked for, with their queries, including those answered with
    // 404.
    [[nodiscard]] std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        // A client that stops reading at its limit closes the connection while the body is being written:
        // the write then fails instead of killing the test (nothing else in the test may have set SIGPIPE
        // aside yet).
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // Blocks the signal in this thread alone: a failed write raises SIGPIPE in the thread that
        // made it.
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        while (!stop_ && std::chrono::steady_clock::now() < deadline_) {
            pollfd p{listener_, POLLIN, 0};
            // The short wait lets the loop look at stop_ and the deadline again; the deadline is
            // not checked while a client is being answered.
            if (::poll(&p, 1, 50) <= 0) continue;
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // A client that stalls would hold up every later one, so a blocked read or write fails
            // after 5 seconds.
            timeval tv{5, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, client);
            if (SSL_accept(ssl) == 1) answer(ssl);
            SSL_shutdown(ssl);
            SSL_free(ssl);
            ::close(client);
        }
    }

    void answer(SSL* ssl) {
        std::string request;
        char buf[4096];
        // The request can arrive in pieces, so they are joined until the blank line that ends the
        // headers. A request body is not waited for.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) return;
            request.append(buf, static_cast<size_t>(n));
        }
        size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
        // For "GET /a?x=1 HTTP/1.1", sp1 is 3 and sp2 is 10, so the target is the 6 characters
        // "/a?x=1".
        std::string target = request.substr(sp1 + 1, sp2 - sp1 - 1);
        Response response;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(target);
            // "/a?x=1" is logged whole but looked up as "/a". Without a query, find gives npos and
            // the whole target is the key.
            auto it = routes_.find(target.substr(0, target.find('?')));
            // Copied so that the lock is free during the network writes; otherwise route and
            // requests would wait for the client.
            response = it != routes_.end() ? it->second : Response{404, "not found"};
        }
        uint64_t length = response.generated ? response.generated : response.body.size();
        std::string head = "HTTP/1.1 " + std::to_string(response.status) + " X\r\nConnection: close\r\n";
        if (!response.unannounced)
            head += "Content-Length: " + std::to_string(response.declared_length.value_or(length)) + "\r\n";
        for (const auto& h : response.headers) head += h + "\r\n";
        head += "\r\n";
        if (!write_all(ssl, head)) return;
        if (!response.generated) {
            write_all(ssl, response.body);
            return;
        }
        std::string chunk(1 << 16, '\0');
        // The pattern begins 0, 131, 11 and starts again with each chunk: byte 65536 of the body
        // is 0, like byte 0.
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 % 251);
        for (uint64_t sent = 0; sent < length && !stop_;) {
            // The last chunk is cut to what remains: 100000 bytes go out as 65536 and then 34464.
            size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), length - sent));
            if (!write_all(ssl, std::string_view(chunk).substr(0, n))) return;
            sent += n;
        }
    }

    static bool write_all(SSL* ssl, std::string_view data) {
        while (!data.empty()) {
            // The cap of 1 MiB per call keeps the length within an int.
            int n = SSL_write(ssl, data.data(), static_cast<int>(std::min<size_t>(data.size(), 1 << 20)));
            if (n <= 0) return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    SSL_CTX* ctx_ = nullptr;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::chrono::steady_clock::time_point deadline_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, Response> routes_;
    std::vector<std::string> requests_;
};

// File, Symlink and Hardlink use data; the other types ignore it.
struct TarEntry {
    enum Type { File, Dir, Symlink, Hardlink, Fifo, CharDevice };
    TarEntry(std::string path, Type type = File, std::string data = {}, unsigned mode = 0644)
        : path(std::move(path)), type(type), data(std::move(data)), mode(mode) {}
    std::string path;
    Type type = File;
    std::string data;  // a file's content, a link's target
    unsigned mode = 0644;
};

// A gzip-compressed pax archive of `entries`, in order.
inline std::string make_tar_gz(const std::vector<TarEntry>& entries) {
    std::string out;
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    // libarchive hands its output to this callback, which reports the full length as taken. It
    // writes through a pointer to out, so out must stay in place until the archive is closed.
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* user, const void* buffer, size_t length) -> la_ssize_t {
            static_cast<std::string*>(user)->append(static_cast<const char*>(buffer), length);
            return static_cast<la_ssize_t>(length);
        },
        nullptr);
    for (const TarEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, e.mode);
        archive_entry_set_mtime(entry, 1'700'000'000, 0);
        switch (e.type) {
        case TarEntry::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            // Tar puts the size in the header, ahead of the data, so it must be set before
            // archive_write_header.
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
            break;
        case TarEntry::Dir: archive_entry_set_filetype(entry, AE_IFDIR); break;
        case TarEntry::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.data.c_str());
            break;
        case TarEntry::Hardlink:
            // A hard link is written as a regular file that names another path and carries no data
            // of its own, hence the size of 0.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.data.c_str());
            archive_entry_set_size(entry, 0);
            break;
        case TarEntry::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
        case TarEntry::CharDevice:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdev(entry, makedev(1, 3));
            break;
        }
        archive_write_header(a, entry);
        if (e.type == TarEntry::File && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    // Closing pushes the end of the archive and gzip's remaining output into out, which is
    // incomplete until then.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

}  // namespace updater_test
