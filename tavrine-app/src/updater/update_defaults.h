// Where this build looks for updates and whose signature it trusts: configuration of the build
// (TAVRINE_UPDATE_URL and TAVRINE_UPDATE_PUBLIC_KEY in CMake). The settings can replace both (the state
// file's `update_url` and `update_public_key`); these are what an unset setting means.
#pragma once

namespace tavrine::app::updater {

#ifndef TAVRINE_UPDATE_URL
#error "TAVRINE_UPDATE_URL is set by the build"
#endif
#ifndef TAVRINE_UPDATE_PUBLIC_KEY
#error "TAVRINE_UPDATE_PUBLIC_KEY is set by the build"
#endif

inline constexpr char DEFAULT_UPDATE_URL[] = TAVRINE_UPDATE_URL;
inline constexpr char DEFAULT_UPDATE_PUBLIC_KEY[] = TAVRINE_UPDATE_PUBLIC_KEY;
// This build's entry in a manifest's `assets`.
inline constexpr char PLATFORM_KEY[] = "linux-x86_64";

}  // namespace tavrine::app::updater
