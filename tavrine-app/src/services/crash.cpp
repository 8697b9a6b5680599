#include "services/crash.h"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <QtGlobal>

#include <QString>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#include "services/version.h"
#include "text/text.h"

namespace tavrine::app {
namespace {

// Everything the hook needs is prepared at installation, in fixed storage, so that writing a report
// needs no allocation.
char g_crash_dir[PATH_MAX];
bool g_installed = false;
char g_build_id[2 * 64 + 1];  // hex; empty when the image has no build id
bool g_build_id_known = false;
char g_process_name[17];  // the name every new thread starts with: such a thread has no name of its own
std::atomic<uint32_t> g_counter{0};
thread_local bool t_reported = false;  // the failure of this thread is reported already

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
struct sigaction g_previous[NSIG];
std::terminate_handler g_previous_terminate = nullptr;
QtMessageHandler g_previous_qt = nullptr;
alignas(16) char g_alt_stack[64 * 1024];

constexpr const char* ARCH =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#elif defined(__i386__)
    "x86";
#elif defined(__arm__)
    "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    "riscv64";
#else
    "unknown";
#endif

// A bounded string builder on the caller's stack.
template <size_t N>
struct Text {
    char data[N];
    size_t size = 0;
    void add(std::string_view s) {
        size_t n = std::min(s.size(), N - 1 - size);
        std::memcpy(data + size, s.data(), n);
        size += n;
        data[size] = '\0';
    }
    void add_unsigned(uint64_t v, int base = 10) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v % base];
            v /= base;
        } while (v);
        while (n) add(std::string_view(&digits[--n], 1));
    }
    [[nodiscard]] std::string_view view() const { return {data, size}; }
};

// Buffered writes to a file descriptor; remembers the first failure.
struct Out {
    explicit Out(int descriptor) : fd(descriptor) {}
    int fd;
    bool ok = true;
    char buffer[4096];
    size_t size = 0;

    void flush() {
        size_t done = 0;
        while (ok && done < size) {
            ssize_t n = write(fd, buffer + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
            } else {
                done += static_cast<size_t>(n);
            }
        }
        size = 0;
    }
    void raw(std::string_view s) {
        while (!s.empty()) {
            if (size == sizeof buffer) flush();
            size_t n = std::min(s.size(), sizeof buffer - size);
            std::memcpy(buffer + size, s.data(), n);
            size += n;
            s.remove_prefix(n);
        }
    }
    void unsigned_number(uint64_t v) {
        Text<24> t;
        t.add_unsigned(v);
        raw(t.view());
    }
    // A JSON string: escaped as the state file's writer escapes, invalid UTF-8 replaced by U+FFFD.
    void string(std::string_view s) {
        raw("\"");
        size_t i = 0;
        while (i < s.size()) {
            size_t bad;
            size_t n = text::sequence_length(s, i, bad);
            if (!n) {
                raw("\xEF\xBF\xBD");
                i += bad;
                continue;
            }
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (n == 1 && (c < 0x20 || c == '"' || c == '\\')) {
                switch (c) {
                case '"': raw("\\\""); break;
                case '\\': raw("\\\\"); break;
                case '\b': raw("\\b"); break;
                case '\f': raw("\\f"); break;
                case '\n': raw("\\n"); break;
                case '\r': raw("\\r"); break;
                case '\t': raw("\\t"); break;
                default: {
                    char escape[] = "\\u0000";
                    escape[4] = "0123456789abcdef"[c >> 4];
                    escape[5] = "0123456789abcdef"[c & 15];
                    raw(escape);
                }
                }
            } else {
                raw(s.substr(i, n));
            }
            i += n;
        }
        raw("\"");
    }
};

bool is_report_name(const char* name) {
    const char* dot = std::strrchr(name, '.');
    return dot && dot != name && std::strcmp(dot + 1, "json") == 0;
}

// Calls `visit(name)` for every entry of an open folder, read with the raw system call (the C library's
// folder reader allocates). False when the folder cannot be read.
template <class Visit>
bool each_entry(int dir, Visit visit) {
    if (lseek(dir, 0, SEEK_SET) != 0) return false;
    alignas(8) char buffer[8192];
    for (;;) {
        long n = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n < 0) return false;
        if (n == 0) return true;
        for (long offset = 0; offset < n;) {
            auto* entry = reinterpret_cast<dirent64*>(buffer + offset);
            visit(entry->d_name);
            offset += entry->d_reclen;
        }
    }
}

// Removes the reports that sort first until 20 are left; report names start with the time, so these
// are the oldest. An entry that cannot be deleted (a folder of that name, say) is stepped over and not
// counted, so it neither stops the pruning nor takes the place of a report.
void prune(const char* crash_dir) {
    int dir = open(crash_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    size_t undeletable = 0;
    char floor[NAME_MAX + 1] = "";  // the last name stepped over; every name not above it is settled
    // Each round deletes or steps over one name; the bound only guards against a folder that keeps
    // filling while it is pruned.
    for (int round = 0; round < 4096; ++round) {
        size_t count = 0;
        bool found = false;
        char oldest[NAME_MAX + 1] = "";
        bool listed = each_entry(dir, [&](const char* name) {
            if (!is_report_name(name)) return;
            ++count;
            if (undeletable > 0 && std::strcmp(name, floor) <= 0) return;
            if (!found || std::strcmp(name, oldest) < 0) {
                std::strncpy(oldest, name, NAME_MAX);
                oldest[NAME_MAX] = '\0';
                found = true;
            }
        });
        if (!listed || !found || count <= MAX_CRASH_REPORTS + undeletable) break;
        if (unlinkat(dir, oldest, 0) != 0 && errno != ENOENT) {
            ++undeletable;
            std::memcpy(floor, oldest, sizeof floor);
        }
    }
    close(dir);
}

// Creates the folder and its missing ancestors.
bool make_folders(const char* path) {
    char partial[PATH_MAX];
    size_t n = std::strlen(path);
    if (n == 0 || n >= sizeof partial) return false;
    std::memcpy(partial, path, n + 1);
    for (size_t i = 1; i < n; ++i) {
        if (partial[i] != '/') continue;
        partial[i] = '\0';
        mkdir(partial, 0777);
        partial[i] = '/';
    }
    if (mkdir(partial, 0777) == 0 || errno == EEXIST) {
        struct stat st {};
        return stat(partial, &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

bool is_main_thread() { return syscall(SYS_gettid) == getpid(); }

// The name of the loaded image a code address lies in: its file name, its whole path when that has no
// file name, or the running program's file name when the loader reports no path for it.
std::string_view module_name(const Dl_info& info, Text<PATH_MAX>& storage) {
    const char* path = info.dli_fname;
    if (!path || !*path) {
        ssize_t n = readlink("/proc/self/exe", storage.data, sizeof storage.data - 1);
        if (n <= 0) return {};
        storage.size = static_cast<size_t>(n);
        storage.data[n] = '\0';
        path = storage.data;
    }
    std::string_view whole(path);
    size_t slash = whole.rfind('/');
    std::string_view name = slash == std::string_view::npos ? whole : whole.substr(slash + 1);
    return name.empty() ? whole : name;
}

void write_frames(Out& out) {
    void* frames[MAX_CRASH_FRAMES];
    int count = backtrace(frames, MAX_CRASH_FRAMES);
    if (count <= 0) {
        out.raw("[]");
        return;
    }
    out.raw("[\n");
    for (int i = 0; i < count; ++i) {
        auto address = reinterpret_cast<uintptr_t>(frames[i]);
        Dl_info info{};
        Text<PATH_MAX> storage;
        std::string_view module;
        if (dladdr(frames[i], &info) != 0) module = module_name(info, storage);
        uintptr_t offset = module.empty() ? address : address - reinterpret_cast<uintptr_t>(info.dli_fbase);
        out.raw("    {\n      \"module\": ");
        out.string(module.empty() ? std::string_view("?") : module);
        out.raw(",\n      \"offset\": \"0x");
        Text<24> hex;
        hex.add_unsigned(offset, 16);
        out.raw(hex.view());
        out.raw(i + 1 < count ? "\"\n    },\n" : "\"\n    }\n");
    }
    out.raw("  ]");
}

// Finds the GNU build-id note of the image that holds this code; no allocation.
int find_build_id(dl_phdr_info* image, size_t, void* result) {
    auto self = reinterpret_cast<uintptr_t>(&find_build_id);
    bool contains = false;
    for (int i = 0; i < image->dlpi_phnum; ++i) {
        const auto& segment = image->dlpi_phdr[i];
        uintptr_t start = image->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && self >= start && self < start + segment.p_memsz) contains = true;
    }
    if (!contains) return 0;
    auto* hex = static_cast<char*>(result);
    for (int i = 0; i < image->dlpi_phnum; ++i) {
        const auto& segment = image->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE) continue;
        auto* p = reinterpret_cast<const unsigned char*>(image->dlpi_addr + segment.p_vaddr);
        const unsigned char* end = p + segment.p_memsz;
        while (p + sizeof(ElfW(Nhdr)) <= end) {
            auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
            const unsigned char* name = p + sizeof(ElfW(Nhdr));
            const unsigned char* desc = name + ((note->n_namesz + 3) & ~3u);
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 &&
                desc + note->n_descsz <= end && note->n_descsz * 2 < sizeof g_build_id) {
                for (size_t k = 0; k < note->n_descsz; ++k) {
                    hex[2 * k] = "0123456789abcdef"[desc[k] >> 4];
                    hex[2 * k + 1] = "0123456789abcdef"[desc[k] & 15];
                }
                hex[2 * note->n_descsz] = '\0';
                return 1;
            }
            p = desc + ((note->n_descsz + 3) & ~3u);
        }
    }
    return 1;
}

void ensure_build_id() {
    if (g_build_id_known) return;
    g_build_id[0] = '\0';
    dl_iterate_phdr(find_build_id, g_build_id);
    g_build_id_known = true;
}

void report_once(std::string_view message, std::string_view location) {
    if (!g_installed || t_reported) return;
    t_reported = true;
    write_crash_report(g_crash_dir, message, location);
}

const char* signal_name(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "signal";
    }
}

void on_signal(int sig, siginfo_t* info, void* context) {
    int saved_errno = errno;
    Text<128> message;
    message.add("fatal signal ");
    message.add(signal_name(sig));
    // Only a fault raised by the kernel has an address; one sent with kill or raise has not.
    if (info && info->si_code > 0 && (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE)) {
        message.add(" at 0x");
        message.add_unsigned(reinterpret_cast<uintptr_t>(info->si_addr), 16);
    }
    report_once(message.view(), "unknown");

    // Hand the signal to what handled it before; the default action runs when this handler returns,
    // as the signal is blocked until then.
    const struct sigaction& previous = g_previous[sig];
    sigaction(sig, &previous, nullptr);
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) previous.sa_sigaction(sig, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(sig);
    } else {
        signal(sig, SIG_DFL);
        raise(sig);
    }
    errno = saved_errno;
}

void on_terminate() {
    const char* message = "terminate called without an active exception";
    std::string what;
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = std::string("uncaught exception: ") + e.what();
            message = what.c_str();
        } catch (...) {
            message = "uncaught exception of an unknown type";
        }
    }
    report_once(message, "unknown");
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::string message = text.toStdString();
        std::string location = context.file
                                   ? std::string(context.file) + ":" + std::to_string(context.line) + ":0"
                                   : std::string("unknown");
        report_once(message.empty() ? "(no message)" : message, location);
    }
    if (g_previous_qt) {
        g_previous_qt(type, context, text);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    }
}

}  // namespace

void write_crash_report(const char* crash_dir, std::string_view message, std::string_view location) {
    ensure_build_id();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t time = now.tv_sec > 0 ? static_cast<uint64_t>(now.tv_sec) : 0;
    char thread[17] = "";
    bool named = true;
    if (is_main_thread()) {
        std::strcpy(thread, "main");
    } else {
        prctl(PR_GET_NAME, thread, 0, 0, 0);
        thread[16] = '\0';
        named = thread[0] != '\0' && std::strcmp(thread, g_process_name) != 0;
    }

    if (!make_folders(crash_dir)) return;
    uint32_t n = g_counter.fetch_add(1);
    Text<PATH_MAX> final_path, temp_path;
    for (auto* path : {&final_path, &temp_path}) {
        path->add(crash_dir);
        path->add("/");
        path->add_unsigned(time);
        path->add("-");
        path->add_unsigned(static_cast<uint64_t>(getpid()));
        path->add("-");
        path->add_unsigned(n);
    }
    final_path.add(".json");
    temp_path.add(".partial");

    int fd = open(temp_path.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    Out out(fd);
    out.raw("{\n  \"version\": ");
    out.string(APP_VERSION);
    out.raw(",\n  \"os\": \"linux\",\n  \"arch\": ");
    out.string(ARCH);
    out.raw(",\n  \"time\": ");
    out.unsigned_number(time);
    out.raw(",\n  \"thread\": ");
    if (named) {
        out.string(thread);
    } else {
        out.raw("null");
    }
    out.raw(",\n  \"message\": ");
    out.string(message.empty() ? std::string_view("(no message)") : message);
    out.raw(",\n  \"location\": ");
    out.string(location);
    out.raw(",\n  \"build_id\": ");
    if (g_build_id[0]) {
        out.string(g_build_id);
    } else {
        out.raw("null");
    }
    out.raw(",\n  \"frames\": ");
    write_frames(out);
    out.raw("\n}");
    out.flush();
    bool written = out.ok;
    if (close(fd) != 0) written = false;
    if (!written || rename(temp_path.data, final_path.data) != 0) return;
    prune(crash_dir);
}

std::optional<std::string> build_id() {
    ensure_build_id();
    if (!g_build_id[0]) return std::nullopt;
    return std::string(g_build_id);
}

void install_crash_hook(const std::filesystem::path& crash_dir) {
    const std::string& dir = crash_dir.native();
    if (dir.empty() || dir.size() >= sizeof g_crash_dir) return;
    std::memcpy(g_crash_dir, dir.c_str(), dir.size() + 1);
    ensure_build_id();
    prctl(PR_GET_NAME, g_process_name, 0, 0, 0);
    // The first backtrace loads the unwinder; done here, so it never loads (and allocates) in a handler.
    void* warm[1];
    backtrace(warm, 1);
    g_installed = true;

    stack_t alt{};
    alt.ss_sp = g_alt_stack;
    alt.ss_size = sizeof g_alt_stack;
    sigaltstack(&alt, nullptr);  // the main thread's stack overflow can still be reported
    struct sigaction action {};
    action.sa_sigaction = on_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : FATAL_SIGNALS) sigaction(sig, &action, &g_previous[sig]);
    g_previous_terminate = std::set_terminate(on_terminate);
    g_previous_qt = qInstallMessageHandler(on_qt_message);
}

void fatal(std::string_view message, std::source_location where) {
    Text<PATH_MAX + 64> location;
    location.add(where.file_name());
    location.add(":");
    location.add_unsigned(where.line());
    location.add(":");
    location.add_unsigned(where.column());
    report_once(message, location.view());
    std::fprintf(stderr, "tavrine: fatal: %.*s (%s)\n", static_cast<int>(message.size()), message.data(),
                 location.data);
    std::abort();
}

}  // namespace tavrine::app
