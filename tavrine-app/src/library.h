// A system library opened by name at run time rather than linked. The updater's (libcurl, libarchive,
// libsodium) are opened at their first use: with the TLS, Kerberos, LDAP and compression libraries they
// bring along, loading and binding them cost every launch a few tens of milliseconds, for an update check
// that comes minutes later, if at all. The heaps of the parsers and of the reading threads
// (highlight/parser_heap.h, services/reading_heap.h) are opened so that their allocator does not take
// over the whole program's. A library once opened stays open for the life of the process; its symbols
// serve only those looked up through it.
#pragma once

#include <dlfcn.h>
#include <fmt/format.h>

#include <string>

#include "error.h"

namespace tavrine::app {

class Library {
public:
    explicit Library(const char* soname) : soname_(soname) {
        handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* why = ::dlerror();
            problem_ = fmt::format("couldn't load {}: {}", soname, why ? why : "unknown error");
        }
    }

    // Points `slot` at the library's function `name`; a missing one makes `status` fail.
    template <typename F>
    void bind(F& slot, const char* name) {
        if (!handle_) return;
        slot = reinterpret_cast<F>(::dlsym(handle_, name));
        if (!slot && problem_.empty()) problem_ = fmt::format("{} has no {}", soname_, name);
    }

    // Whether the library and every function bound so far were found.
    [[nodiscard]] Status status() const {
        if (problem_.empty()) return {};
        return fail(problem_);
    }

private:
    const char* soname_;
    void* handle_ = nullptr;
    std::string problem_;
};

}  // namespace tavrine::app
