/*
 * Feeds JSON texts to Waiting::parse and checks which it reads and which it refuses. Texts in the
 * accepted table are compared as whole values with one built by waiting(), so their author,
 * branch, pid and since have to equal that helper's constants, and via is what varies. Refused
 * texts only have to yield no value; which error comes back isn't checked.
 */
#include "review/waiting.h"

#include <gtest/gtest.h>

namespace tavrine {
namespace {

Waiting waiting(std::optional<Via> via = std::nullopt) {
    Waiting w;
    w.author = "claude";
    w.via = std::move(via);
    w.branch = "feature/x";
    w.pid = 4242;
    w.since = 1700000000;
    return w;
}

TEST(WaitingFile, ReadsWhatTheFormatAllows) {
    struct Case {
        const char* name;
        std::string_view bytes;
        Waiting want;
    };
    // Key order, unknown keys (inside via too) and white space around the object make no
    // difference. A null session or via reads the same as an absent one.
    const Case cases[] = {
        {"declared_order",
         R"({"author":"claude","via":{"client":"claude-code","session":"s1"},"branch":"feature/x","pid":4242,"since":1700000000})",
         waiting(Via{"claude-code", "s1"})},
        {"reordered_with_extra_keys_and_white_space",
         " \n{\"since\":1700000000,\"pid\":4242,\"extra\":[1.5],\"branch\":\"feature/"
         "x\",\"author\":\"claude\","
         "\"via\":{\"session\":null,\"client\":\"c\",\"other\":true}}\n\n",
         waiting(Via{"c", std::nullopt})},
        {"no_via", R"({"author":"claude","branch":"feature/x","pid":4242,"since":1700000000})", waiting()},
        {"null_via", R"({"author":"claude","via":null,"branch":"feature/x","pid":4242,"since":1700000000})",
         waiting()},
    };
    for (auto& c : cases) {
        auto read = Waiting::parse(c.bytes);
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(*read, c.want) << c.name;
    }
    // Both values sit on the edge of their type: 4294967295 is the largest 32-bit pid, one below
    // the 4294967296 refused in the next test, and since may go down to the lowest int64.
    auto limits =
        Waiting::parse(R"({"author":"a","branch":"b","pid":4294967295,"since":-9223372036854775808})");
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->pid, 4294967295u);
    EXPECT_EQ(limits->since, INT64_MIN);
}

TEST(WaitingFile, RefusesWhatBreaksTheFormat) {
    // A number has to be written as a plain integer: 1e3 is refused although it equals 1000.
    const std::pair<const char*, std::string_view> cases[] = {
        {"pid_negative", R"({"author":"a","branch":"b","pid":-1,"since":1})"},
        {"pid_over_u32", R"({"author":"a","branch":"b","pid":4294967296,"since":1})"},
        {"since_fraction", R"({"author":"a","branch":"b","pid":1,"since":1.5})"},
        {"since_exponent", R"({"author":"a","branch":"b","pid":1,"since":1e3})"},
        {"two_objects",
         R"({"author":"a","branch":"b","pid":1,"since":1}{"author":"a","branch":"b","pid":1,"since":1})"},
        {"key_twice", R"({"author":"a","author":"z","branch":"b","pid":1,"since":1})"},
        {"missing_branch", R"({"author":"a","pid":1,"since":1})"},
        {"missing_since", R"({"author":"a","branch":"b","pid":1})"},
        {"author_null", R"({"author":null,"branch":"b","pid":1,"since":1})"},
        {"pid_string", R"({"author":"a","branch":"b","pid":"1","since":1})"},
        {"via_without_client", R"({"author":"a","via":{"session":"s"},"branch":"b","pid":1,"since":1})"},
        {"via_not_an_object", R"({"author":"a","via":"c","branch":"b","pid":1,"since":1})"},
        {"list_form", R"(["a",null,"b",1,1])"},
        {"not_json", "pid=1"},
        {"empty", ""},
    };
    for (auto& [name, bytes] : cases) EXPECT_FALSE(Waiting::parse(bytes)) << name;
}

}  // namespace
}  // namespace tavrine
