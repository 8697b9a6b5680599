// Where this build looks for updates and whose signature it trusts. The settings can replace both (the
// state file's `update_url` and `update_public_key`); these are what an unset setting means.
#pragma once

namespace tavrine::app::updater {

inline constexpr char DEFAULT_UPDATE_URL[] = "https://updates.tavrine.app/tavrine";
inline constexpr char DEFAULT_UPDATE_PUBLIC_KEY[] =
    "RWTdeFbpEWLkR6j8bVaR+lltVtoc2+GegJBtR5vIY8aXlQqeKY7gh7bG";
// This build's entry in a manifest's `assets`.
inline constexpr char PLATFORM_KEY[] = "linux-x86_64";

}  // namespace tavrine::app::updater
