/*
 * Checks that an error keeps its text, causes and payload while context is wrapped around it and
 * while TRY passes it up through callers.
 */
#include "error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tavrine {
namespace {

struct Payload {
    int code;
};

Result<int> inner(bool ok) {
    if (!ok) return fail(Error::with_payload("inner failed", Payload{7}));
    return 1;
}

Result<int> outer(bool ok) {
    int value = TRY(inner(ok));
    return value + 1;
}

TEST(ErrorValue, ChainTextFormsPayloadAndEarlyReturn) {
    // Each context becomes the new outermost message, so the full text reads from the last one
    // added down to the system error.
    auto error = Error::os(ENOENT).context("failed to run git").context("could not load");
    EXPECT_EQ(error.message(), "could not load");
    EXPECT_EQ(error.full(), "could not load: failed to run git: No such file or directory");
    EXPECT_EQ(error.find<Payload>(), nullptr);

    EXPECT_EQ(outer(true), 2);
    auto failed = outer(false);
    ASSERT_FALSE(failed);
    // Context added after the early return must not hide the payload: find still reaches the 7 set
    // in inner.
    auto wrapped = failed.error().context("while checking");
    ASSERT_NE(wrapped.find<Payload>(), nullptr);
    EXPECT_EQ(wrapped.find<Payload>()->code, 7);
    EXPECT_EQ(wrapped.full(), "while checking: inner failed");
}

}  // namespace
}  // namespace tavrine
