#include "review/mapped_log.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

namespace tavrine::review {

namespace {

// The mappings being read, as [begin, end) each (begin 0: a free place). Taken and freed under
// `guards_lock`; the signal handler reads them without it.
struct Guard {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
};
constexpr size_t GUARDS = MappedLog::MOST;
Guard guards[GUARDS];
std::mutex guards_lock;

struct sigaction previous_action {};
uintptr_t page_size = 4096;

// A fault in a guarded mapping gets a page of zeros where the file's page was, and the read goes on;
// any other SIGBUS is handled as it was before the first mapping.
void on_bus(int signal, siginfo_t* info, void* context) {
    if (info && info->si_code > 0) {
        auto at = reinterpret_cast<uintptr_t>(info->si_addr);
        for (auto& guard : guards) {
            uintptr_t begin = guard.begin.load(std::memory_order_acquire);
            if (begin == 0 || at < begin || at >= guard.end.load(std::memory_order_acquire)) continue;
            void* page = reinterpret_cast<void*>(at & ~(page_size - 1));
            if (::mmap(page, page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
                MAP_FAILED)
                return;
            break;
        }
    }
    if (previous_action.sa_flags & SA_SIGINFO) {
        if (previous_action.sa_sigaction) previous_action.sa_sigaction(signal, info, context);
        return;
    }
    if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN) {
        previous_action.sa_handler(signal);
        return;
    }
    // The default: a fault happens again when this returns, and ends the process as it would have; a
    // signal that was sent is sent again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
    if (!info || info->si_code <= 0) ::raise(signal);
}

bool install_handler() {
    if (long size = ::sysconf(_SC_PAGESIZE); size > 0) page_size = static_cast<uintptr_t>(size);
    struct sigaction action {};
    action.sa_sigaction = on_bus;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &previous_action) == 0;
}

// A free place for [begin, end), or GUARDS when every place is taken or no handler could be installed.
size_t take_guard(uintptr_t begin, uintptr_t end) {
    static const bool installed = install_handler();
    if (!installed) return GUARDS;
    std::lock_guard lock(guards_lock);
    for (size_t i = 0; i < GUARDS; ++i) {
        if (guards[i].begin.load(std::memory_order_relaxed) != 0) continue;
        guards[i].end.store(end, std::memory_order_release);
        guards[i].begin.store(begin, std::memory_order_release);
        return i;
    }
    return GUARDS;
}

void free_guard(size_t i) {
    std::lock_guard lock(guards_lock);
    guards[i].begin.store(0, std::memory_order_release);
    guards[i].end.store(0, std::memory_order_release);
}

}  // namespace

std::optional<MappedLog> MappedLog::map(int fd, size_t size) {
    if (size == 0) return std::nullopt;
    void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (at == MAP_FAILED) return std::nullopt;
    auto begin = reinterpret_cast<uintptr_t>(at);
    size_t guard = take_guard(begin, begin + size);
    if (guard == GUARDS) {
        // Unguarded, a cut would end the process: the caller reads the file instead.
        ::munmap(at, size);
        return std::nullopt;
    }
    return MappedLog(static_cast<const char*>(at), size, guard);
}

MappedLog::MappedLog(MappedLog&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      guard_(other.guard_) {}

MappedLog& MappedLog::operator=(MappedLog&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        guard_ = other.guard_;
    }
    return *this;
}

MappedLog::~MappedLog() { release(); }

void MappedLog::release() {
    if (!data_) return;
    // The guard goes first: once the pages are unmapped, their addresses may be another mapping's.
    free_guard(guard_);
    ::munmap(const_cast<char*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace tavrine::review
