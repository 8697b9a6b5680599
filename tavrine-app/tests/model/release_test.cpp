#include "model/release.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace tavrine::app::model {
namespace {

// What the hand-over frees, and on which thread: the last reference is freed off the caller's thread,
// one still held elsewhere is freed by its last holder.
TEST(ReleaseInBackground, TheLastReferenceIsFreedOffTheCallersThread) {
    for (bool held_elsewhere : {false, true}) {
        SCOPED_TRACE(held_elsewhere ? "held elsewhere" : "last reference");
        auto freed_on = std::make_shared<std::promise<std::thread::id>>();
        auto freed = freed_on->get_future();
        std::shared_ptr<const int> value(new int(7), [freed_on](const int* p) {
            delete p;
            freed_on->set_value(std::this_thread::get_id());
        });
        std::shared_ptr<const int> other = held_elsewhere ? value : nullptr;
        std::weak_ptr<const int> watch = value;
        release_in_background(std::move(value));
        if (held_elsewhere) {
            EXPECT_FALSE(watch.expired());
            other.reset();
            ASSERT_EQ(freed.wait_for(std::chrono::seconds(0)), std::future_status::ready);
            EXPECT_EQ(freed.get(), std::this_thread::get_id());
        } else {
            ASSERT_EQ(freed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
            EXPECT_NE(freed.get(), std::this_thread::get_id());
        }
        EXPECT_TRUE(watch.expired());
    }
}

}  // namespace
}  // namespace tavrine::app::model
