// SipHash-1-3 as the application names it: the core's, shared with the instance socket's name.
#pragma once

#include "text/siphash.h"

namespace tavrine::app {
using text::siphash13;
using text::SipHasher;
}  // namespace tavrine::app
