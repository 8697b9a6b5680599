/*
 * Exercises a per-type value holder through its default value, its typed and untyped change
 * notices, and setting from inside a notice. Each test declares its own value types, so nothing
 * one test stores can be read by another.
 */
#include "services/global.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavrine::app {
namespace {

struct Drafts {
    std::string text;
    int revision = 0;
};

TEST(Global, HoldsADefaultUntilSetAndNotifiesEveryReplacement) {
    struct Unused {
        int value = 7;
    };
    EXPECT_EQ(Global<Unused>::get().value, 7);

    std::vector<std::string> seen;
    auto observer = std::make_unique<QObject>();
    Global<Drafts>::observe(observer.get(), [&](const Drafts& drafts) { seen.push_back(drafts.text); });
    int plain = 0;
    // The untyped notice is connected by hand and only counted. It shares the context object with
    // the typed observer, so one reset ends both.
    QObject::connect(&Global<Drafts>::notifier(), &GlobalNotifier::replaced, observer.get(),
                     [&] { ++plain; });

    Global<Drafts>::set({"first", 1});
    Global<Drafts>::set({"first", 1});  // an equal value still counts as a replacement
    Global<Drafts>::set({"second", 2});
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "first", "second"}));
    EXPECT_EQ(plain, 3);
    EXPECT_EQ(Global<Drafts>::get().revision, 2);

    // Observers end with their context object.
    observer.reset();
    Global<Drafts>::set({"third", 3});
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(Global<Drafts>::get().text, "third");
}

TEST(Global, ObserverMaySetAgainAndSeesTheNewestValue) {
    struct Counter {
        int n = 0;
    };
    QObject context;
    std::vector<int> seen;
    Global<Counter>::observe(&context, [&](const Counter& c) {
        seen.push_back(c.n);
        // Sets again from inside the notice: 1 leads to 2, 2 leads to 3, and the check on 3 ends
        // the chain.
        if (c.n < 3) Global<Counter>::set({c.n + 1});
    });
    Global<Counter>::set({1});
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Global<Counter>::get().n, 3);
}

}  // namespace
}  // namespace tavrine::app
