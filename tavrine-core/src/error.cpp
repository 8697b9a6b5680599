/*
 * Builds an Error from an errno value and walks a cause chain, outermost first, into one string.
 */
#include "error.h"

#include <cstring>

namespace tavrine {

Error Error::os(int errno_value) { return Error(std::strerror(errno_value)); }

std::string Error::full() const {
    std::string out = message_;
    for (const Error* e = cause(); e; e = e->cause()) {
        out += ": ";
        out += e->message_;
    }
    return out;
}

}  // namespace tavrine
