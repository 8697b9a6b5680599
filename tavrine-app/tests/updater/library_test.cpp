/*
 * Binds functions from shared libraries at run time through Library, and checks that a missing
 * function or library leaves the pointer null and an error in status().
 */
#include <gtest/gtest.h>

#include <cstring>

#include "library.h"

using tavrine::app::Library;

namespace {

using Strlen = size_t (*)(const char*);

// A library the updater opens late says what is missing instead of leaving a null function behind.
TEST(UpdaterLibrary, FindsItsFunctionsOrSaysWhatIsMissing) {
    Library libc("libc.so.6");
    Strlen length = nullptr;
    libc.bind(length, "strlen");
    ASSERT_TRUE(libc.status());
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("four"), 4u);

    Strlen absent = nullptr;
    libc.bind(absent, "tavrine_no_such_function");
    EXPECT_EQ(absent, nullptr);
    // The same object had a good status above: one failed bind is enough to turn it into an error.
    ASSERT_FALSE(libc.status());
    EXPECT_EQ(libc.status().error().full(), "libc.so.6 has no tavrine_no_such_function");

    Library missing("libtavrine-no-such-library.so.1");
    Strlen unbound = nullptr;
    missing.bind(unbound, "strlen");
    EXPECT_EQ(unbound, nullptr);
    // The status still tells of the failed load, not of the missing strlen.
    ASSERT_FALSE(missing.status());
    EXPECT_TRUE(
        missing.status().error().full().starts_with("couldn't load libtavrine-no-such-library.so.1: "))
        << missing.status().error().full();
}

}  // namespace
