#include "fixture.h"

#include <gtest/gtest.h>

namespace tavrine::bench {

// The fixture helpers report a failed step as a test failure; outside a test it lands in the ad hoc
// result.
void check_setup(const std::string& fixture) {
    if (::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed()) setup_failed(fixture);
}

}  // namespace tavrine::bench
