// The program's version, as crash reports carry it and the updater compares it.
#pragma once

namespace tavrine::app {

inline constexpr char APP_VERSION[] = "1.1.17";

}  // namespace tavrine::app
