/*
 * Pins down the log's line format from both sides: the exact bytes an event is written as, and
 * which lines are read back or dropped. `golden_lines` pairs events with their text and serves the
 * encoding test as well as the reader tests, which also derive damaged lines from it. The quick
 * reader for the writer's own form is compared with the strict one line by line. `STRICT_FIXTURE`
 * goes through a store's log file instead, so splitting into lines and dropping repeated ones are
 * tested along with parsing.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "review/log_line.h"
#include "review/review.h"
#include "temp_repo.h"
#include "text/strict_json.h"

namespace tavrine {
namespace {

using namespace review;
using testing::TempRepo;

// The arguments follow the order of `Anchor`'s fields, as the braces fill them by position: the
// lines themselves, then those before and after.
Anchor anchor(std::vector<std::string> lines, std::vector<std::string> before = {},
              std::vector<std::string> after = {}) {
    return Anchor{std::move(lines), std::move(before), std::move(after)};
}

// An event and the exact text it must encode to, closing line break included; `name` only labels
// failures.
struct Golden {
    const char* name;
    LoggedEvent event;
    std::string line;
};

// Builds the list anew on each call, so a test can loop over it inside a loop over itself. Key
// order and spacing in the texts are part of the format: a change to the encoder that moves a key
// fails here even if the line still parses.
std::vector<Golden> golden_lines() {
    AddEvent full;
    full.id = "a1b2c3";
    full.ts = 1700000000;
    full.author = "Ann";
    full.kind = Kind::Suggestion;
    full.severity = Severity::Major;
    full.file = "src/main.rs";
    full.side = Side::Old;
    full.line = 3;
    full.end_line = 4;
    // The quotes, line break and tab must come out as two-character escapes, since a raw line
    // break would split the event over two log lines.
    full.body = "Use \"const\"\n\there";
    full.suggestion = "let x = 1;";
    full.anchor = anchor({"a", "b"}, {}, {"c"});
    full.target = "main...feature";
    full.via = Via{"claude", "s1"};

    // Leaves the optional fields unset to show which keys are then omitted: severity, suggestion,
    // target and via vanish, whereas `kind`, `side` and the anchor's empty lists are still
    // written. The negative `ts` must survive too.
    AddEvent bare;
    bare.id = "0a3f9c";
    bare.ts = -5;
    bare.author = "you";
    bare.file = "a.txt";
    bare.line = bare.end_line = 1;
    bare.body = "x";

    ReplyEvent reply;
    reply.id = "a1b2c3";
    reply.ts = 7;
    reply.author = "bot";
    reply.body = "done";
    // A `via` without a session is written with the client alone, not with a null session.
    reply.via = Via{"codex", std::nullopt};

    StatusEvent status;
    status.id = "a1b2c3";
    status.ts = 8;
    status.author = "Ann";
    status.status = review::CommentStatus::Dismissed;

    EditEvent empty_edit;
    empty_edit.id = "a1b2c3";
    empty_edit.ts = 9;
    empty_edit.author = "Ann";
    // Copied before any change is filled in, so `empty_edit` stays an edit that changes nothing
    // and is written with the common keys only.
    EditEvent edit = empty_edit;
    edit.body = "b";
    edit.moved = Moved{5, 6, anchor({"x"}, {"w"}, {})};
    edit.suggestion = "s";
    edit.severity = Severity::Info;
    // `moved` and `range` share a type but are separate keys, so they get different numbers here:
    // a mix-up of the two would show.
    edit.range = Moved{1, 1, anchor({})};
    edit.via = Via{"c", "d"};

    HandoffEvent handoff;
    handoff.id = "h0a3f9c";
    handoff.ts = 10;
    handoff.author = "Ann";
    handoff.note = "please";
    handoff.tree = "4b825dc6";

    AckEvent ack;
    ack.id = "h0a3f9c";
    ack.ts = 11;
    ack.author = "bot";
    ack.via = Via{"codex", std::nullopt};

    AddEvent escapes = bare;
    escapes.body = std::string("q\"b\\s/\x01\x1f\x7f\b\f\r\n\t") + "d\xC3\xA9j\xC3\xA0 \xE2\x9C\x93";

    // Raw literals keep backslashes as written, so the bytes 0x7f and the UTF-8 text sit in
    // ordinary literals between them. The second member of each event is `ts_us`: 0 is written as
    // a value, while `nullopt` leaves the key out.
    return {
        {"add_with_every_key",
         {full, 1700000000123456},
         R"({"op":"add","id":"a1b2c3","ts":1700000000,"author":"Ann","kind":"suggestion","severity":"major",)"
         R"("file":"src/main.rs","side":"old","line":3,"end_line":4,"body":"Use \"const\"\n\there",)"
         R"("suggestion":"let x = 1;","anchor":{"lines":["a","b"],"before":[],"after":["c"]},)"
         R"("target":"main...feature","via":{"client":"claude","session":"s1"},"ts_us":1700000000123456})"
         "\n"},
        {"add_without_optional_keys_or_ts_us",
         {bare, std::nullopt},
         R"({"op":"add","id":"0a3f9c","ts":-5,"author":"you","kind":"comment","file":"a.txt","side":"new",)"
         R"("line":1,"end_line":1,"body":"x","anchor":{"lines":[],"before":[],"after":[]}})"
         "\n"},
        {"reply_via_without_session",
         {reply, 0},
         R"({"op":"reply","id":"a1b2c3","ts":7,"author":"bot","body":"done","via":{"client":"codex"},"ts_us":0})"
         "\n"},
        {"status",
         {status, 5},
         R"({"op":"status","id":"a1b2c3","ts":8,"author":"Ann","status":"dismissed","ts_us":5})"
         "\n"},
        {"edit_with_every_key",
         {edit, 1},
         R"({"op":"edit","id":"a1b2c3","ts":9,"author":"Ann","body":"b",)"
         R"("moved":{"line":5,"end_line":6,"anchor":{"lines":["x"],"before":["w"],"after":[]}},"suggestion":"s",)"
         R"("severity":"info","range":{"line":1,"end_line":1,"anchor":{"lines":[],"before":[],"after":[]}},)"
         R"("via":{"client":"c","session":"d"},"ts_us":1})"
         "\n"},
        {"edit_without_changes",
         {empty_edit, std::nullopt},
         R"({"op":"edit","id":"a1b2c3","ts":9,"author":"Ann"})"
         "\n"},
        {"handoff",
         {handoff, 2},
         R"({"op":"handoff","id":"h0a3f9c","ts":10,"author":"Ann","note":"please","tree":"4b825dc6","ts_us":2})"
         "\n"},
        {"ack",
         {ack, 3},
         R"({"op":"ack","id":"h0a3f9c","ts":11,"author":"bot","via":{"client":"codex"},"ts_us":3})"
         "\n"},
        {"escapes_control_characters_only",
         {escapes, std::nullopt},
         R"({"op":"add","id":"0a3f9c","ts":-5,"author":"you","kind":"comment","file":"a.txt","side":"new",)"
         R"("line":1,"end_line":1,"body":"q\"b\\s/\u0001\u001f)"
         "\x7f"
         R"(\b\f\r\n\td)"
         "\xC3\xA9j\xC3\xA0 \xE2\x9C\x93"
         R"(","anchor":{"lines":[],"before":[],"after":[]}})"
         "\n"},
    };
}

TEST(LogLine, EncodesByteExactGoldenLinesThatReadBack) {
    for (auto& g : golden_lines()) {
        EXPECT_EQ(g.event.encode_line(), g.line) << g.name;
        // `parse_line` is given the line without its break, so the last byte is cut off.
        auto read = LoggedEvent::parse_line(std::string_view(g.line).substr(0, g.line.size() - 1));
        ASSERT_TRUE(read) << g.name;
        EXPECT_EQ(*read, g.event) << g.name;
    }
}

TEST(LogLine, HandoffNeverWritesViaAndIgnoresOneOnRead) {
    // The line carries a `via` and a null note. Neither may survive: the event reports no `via`, a
    // null note reads as none, and encoding it again yields just the four common keys.
    auto read = LoggedEvent::parse_line(
        R"({"op":"handoff","id":"h1","ts":1,"author":"a","via":{"client":"x"},"note":null})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->event.via(), nullptr);
    EXPECT_EQ(read->encode_line(), R"({"op":"handoff","id":"h1","ts":1,"author":"a"})"
                                   "\n");
}

// The byte 0xFF can't occur in UTF-8, so it is written as the replacement character U+FFFD, the
// bytes EF BF BD. The text read back therefore differs from the one in memory, but the event isn't
// lost. The other fields stay at their defaults, which must also give a readable line.
TEST(LogLine, InvalidUtf8InATextIsWrittenReplacedSoTheLineReadsBack) {
    AddEvent e;
    e.author = "x\xFFy";
    auto line = LoggedEvent{e, 1}.encode_line();
    EXPECT_NE(line.find("\"author\":\"x\xEF\xBF\xBDy\""), std::string::npos) << line;
    auto read = LoggedEvent::parse_line(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->event.author(), "x\xEF\xBF\xBDy");
}

// One log file holding every case the reader must keep or drop. Each line's "id" names its case: the
// reader must return exactly the "keep-" lines.
constexpr std::string_view STRICT_FIXTURE =
    // kept
    R"({"op":"add","id":"keep-defaults","ts":1,"author":"a","file":"f","line":1,"end_line":1,"body":"b","anchor":{"lines":["x"]}})"
    "\n"
    R"({"op":"add","id":"keep-u32-max","ts":1,"author":"a","file":"f","line":4294967295,"end_line":4294967295,"body":"b","anchor":{"lines":[]}})"
    "\n"
    R"({"op":"reply","id":"keep-negative-ts","ts":-5,"author":"a","body":"b"})"
    "\n"
    R"({"op":"reply","id":"keep-i64-min","ts":-9223372036854775808,"author":"a","body":"b"})"
    "\n"
    R"({"op":"reply","id":"keep-i64-max","ts":9223372036854775807,"author":"a","body":"b"})"
    "\n"
    R"({"op":"reply","id":"keep-u64-max-ts-us","ts":1,"author":"a","body":"b","ts_us":18446744073709551615})"
    "\n"
    R"({"op":"reply","id":"keep-null-ts-us","ts":1,"author":"a","body":"b","ts_us":null})"
    "\n"
    R"({"op":"status","id":"keep-crlf","ts":1,"author":"a","status":"resolved"})"
    "\r\n"
    R"({"extra":[1.5,{"x":1e9}],"op":"ack","ts":1,"id":"keep-unknown-keys-any-order","author":"a","body":7,)"
    R"("via":{"client":"c","session":null,"pid":2.5}})"
    "\n"
    R"({"op":"edit","id":"keep-edit-null-body","ts":1,"author":"a","body":null,"severity":null,)"
    R"("range":{"line":1,"end_line":2,"anchor":{"lines":[],"junk":true}}})"
    "\n"
    R"({"op":"handoff","id":"keep-handoff-via-ignored","ts":1,"author":"a","via":{"client":"x"}})"
    "\n"
    R"({"op":"reply","id":"keep-once","ts":1,"author":"a","body":"b"})"
    "\n"
    R"({"op":"reply","id":"keep-once","ts":1,"author":"a","body":"b"})"
    "\n"
    "\n"
    "   \t \n"
    R"(  {"op":"reply","id":"keep-white-space-around","ts":1,"author":"a","body":"b"}  )"
    "\n"
    // dropped
    R"({"op":"reply","id":"drop-id-twice","id":"x","ts":1,"author":"a","body":"b"})"
    "\n"
    R"({"op":"reply","op":"reply","id":"drop-op-twice","ts":1,"author":"a","body":"b"})"
    "\n"
    R"({"op":"reply","id":"drop-ts-us-twice","ts":1,"author":"a","body":"b","ts_us":1,"ts_us":2})"
    "\n"
    R"({"op":"reply","id":"drop-nested-key-twice","ts":1,"author":"a","body":"b","via":{"client":"c","client":"d"}})"
    "\n"
    R"({"op":"reply","id":"drop-ts-fraction","ts":1.0,"author":"a","body":"b"})"
    "\n"
    R"({"op":"reply","id":"drop-ts-exponent","ts":1e3,"author":"a","body":"b"})"
    "\n"
    R"({"op":"reply","id":"drop-ts-over-i64","ts":9223372036854775808,"author":"a","body":"b"})"
    "\n"
    R"({"op":"reply","id":"drop-ts-under-i64","ts":-9223372036854775809,"author":"a","body":"b"})"
    "\n"
    R"({"op":"reply","id":"drop-ts-us-negative","ts":1,"author":"a","body":"b","ts_us":-1})"
    "\n"
    R"({"op":"reply","id":"drop-ts-us-over-u64","ts":1,"author":"a","body":"b","ts_us":18446744073709551616})"
    "\n"
    R"({"op":"reply","id":"drop-ts-us-string","ts":1,"author":"a","body":"b","ts_us":"1"})"
    "\n"
    R"({"op":"add","id":"drop-line-over-u32","ts":1,"author":"a","file":"f","line":4294967296,"end_line":1,"body":"b","anchor":{"lines":[]}})"
    "\n"
    R"({"op":"add","id":"drop-line-negative","ts":1,"author":"a","file":"f","line":-1,"end_line":1,"body":"b","anchor":{"lines":[]}})"
    "\n"
    R"({"op":"add","id":"drop-severity-capital","ts":1,"author":"a","severity":"Major","file":"f","line":1,"end_line":1,"body":"b","anchor":{"lines":[]}})"
    "\n"
    R"({"op":"status","id":"drop-status-capital","ts":1,"author":"a","status":"Resolved"})"
    "\n"
    R"({"op":"add","id":"drop-kind-null","ts":1,"author":"a","kind":null,"file":"f","line":1,"end_line":1,"body":"b","anchor":{"lines":[]}})"
    "\n"
    R"({"op":"add","id":"drop-side-null","ts":1,"author":"a","side":null,"file":"f","line":1,"end_line":1,"body":"b","anchor":{"lines":[]}})"
    "\n"
    R"({"op":"add","id":"drop-required-null","ts":1,"author":"a","file":"f","line":1,"end_line":1,"body":null,"anchor":{"lines":[]}})"
    "\n"
    R"({"op":"add","id":"drop-missing-file","ts":1,"author":"a","line":1,"end_line":1,"body":"b","anchor":{"lines":[]}})"
    "\n"
    R"({"op":"add","id":"drop-anchor-before-null","ts":1,"author":"a","file":"f","line":1,"end_line":1,"body":"b","anchor":{"lines":[],"before":null}})"
    "\n"
    R"({"op":"add","id":"drop-anchor-without-lines","ts":1,"author":"a","file":"f","line":1,"end_line":1,"body":"b","anchor":{}})"
    "\n"
    R"({"op":"add","id":"drop-anchor-number-in-list","ts":1,"author":"a","file":"f","line":1,"end_line":1,"body":"b","anchor":{"lines":[1]}})"
    "\n"
    R"({"op":"edit","id":"drop-moved-without-anchor","ts":1,"author":"a","moved":{"line":1,"end_line":1}})"
    "\n"
    R"({"op":"ack","id":"drop-via-without-client","ts":1,"author":"a","via":{"session":"s"}})"
    "\n"
    R"({"op":"delete","id":"drop-unknown-op","ts":1,"author":"a"})"
    "\n"
    R"({"op":"Reply","id":"drop-op-capital","ts":1,"author":"a","body":"b"})"
    "\n"
    R"({"op":1,"id":"drop-op-index","ts":1,"author":"a","body":"b"})"
    "\n"
    R"({"id":"drop-no-op","ts":1,"author":"a","body":"b"})"
    "\n"
    R"({"op":"reply","id":"drop-two-objects","ts":1,"author":"a","body":"b"}{"op":"reply","id":"x","ts":1,"author":"a","body":"b"})"
    "\n"
    R"({"op":"reply","id":"drop-trailing-text","ts":1,"author":"a","body":"b"} x)"
    "\n"
    "\xEF\xBB\xBF"
    R"({"op":"reply","id":"drop-byte-order-mark","ts":1,"author":"a","body":"b"})"
    "\n"
    R"(["reply","drop-list-form",1,"a","b"])"
    "\n"
    R"({"op":"reply","id":"drop-cut-off","ts":1,"auth)";

// Lines in the writer's form are read by a reader of their own; every line must read the same through it
// as through the strict reader alone. The writer's lines, and each with one byte deleted, doubled or
// replaced by a byte that matters to JSON, cover its accepting paths and the places it must give up.
TEST(LogReader, TheWritersFormReadsAsTheStrictReaderReadsIt) {
    std::vector<std::string> lines;
    for (auto& golden : golden_lines()) lines.push_back(golden.line.substr(0, golden.line.size() - 1));
    lines.push_back(R"({"op":"add","id":"x","ts":-9223372036854775808,"author":"a","kind":"question",)"
                    R"("file":"f","side":"old","line":4294967295,"end_line":0,"body":"\u0000\u001F",)"
                    R"("anchor":{"lines":["",""],"before":["\\"],"after":["\""]},"target":"t"})");
    // The opposite limits: the highest `ts` and `ts_us`, with an empty body and an empty session,
    // which is not the same as no session.
    lines.push_back(R"({"op":"reply","id":"x","ts":9223372036854775807,"author":"a","body":"",)"
                    R"("via":{"client":"c","session":""},"ts_us":18446744073709551615})");
    // The empty string deletes the byte. The others open or close strings, lists and objects,
    // alter numbers, break UTF-8 (0xFF is never valid, 0xC3 needs a byte after it) or put in a raw
    // control character. `n` and `u` turn one escape into another, `u` then demanding four hex
    // digits.
    const std::string replacements[] = {"",  "\"", "\\", ",",    "}",    "]",    " ", "0",
                                        "-", "9",  "x",  "\xFF", "\xC3", "\x01", "n", "u"};
    size_t tried = 0;
    // Each reader has a document of its own, reused for line after line, so neither can lean on
    // what the other parsed.
    strict_json::Document fast_doc, strict_doc;
    // A failed `ASSERT` inside the lambda leaves only the lambda, so the loops below go on with
    // the next line.
    auto check = [&](const std::string& line) {
        Event fast_event, strict_event;
        std::optional<uint64_t> fast_us, strict_us;
        bool fast = read_line(fast_doc, line, fast_event, fast_us);
        bool strict = read_line_strictly(strict_doc, line, strict_event, strict_us);
        ++tried;
        // Agreeing to refuse is as good as agreeing to read; the results are compared only for
        // lines that both accept.
        ASSERT_EQ(fast, strict) << line;
        if (!fast) return;
        EXPECT_TRUE(fast_event == strict_event) << line;
        EXPECT_EQ(fast_us, strict_us) << line;
    };
    for (auto& line : lines) {
        check(line);
        for (size_t at = 0; at < line.size(); ++at) {
            for (auto& with : replacements) check(line.substr(0, at) + with + line.substr(at + 1));
            // Both halves include the byte at `at`: `ab` at 0 gives `a` + `ab`, so `aab`.
            check(line.substr(0, at + 1) + line.substr(at));  // the byte doubled
        }
    }
    // One reader reads line after line into the same event: what an earlier line left must not show.
    Event reused;
    std::optional<uint64_t> us;
    strict_json::Document doc;
    for (auto& golden : golden_lines()) {
        // Runs through all 81 ordered pairs of the nine golden lines. The edit without changes
        // read after the full edit, for example, must come out with no body, no range and no
        // `ts_us`, though all three were just filled in.
        for (auto& other : golden_lines()) {
            ASSERT_TRUE(read_line(doc, other.line.substr(0, other.line.size() - 1), reused, us));
            ASSERT_TRUE(read_line(doc, golden.line.substr(0, golden.line.size() - 1), reused, us));
            EXPECT_TRUE(reused == golden.event.event) << golden.name << " after " << other.name;
            EXPECT_EQ(us, golden.event.ts_us) << golden.name;
        }
    }
    // Guards against the loops quietly shrinking. Each byte of a line gives 17 checks, 16
    // replacements and one doubling, so about 590 bytes of lines are enough to pass the bound.
    EXPECT_GT(tried, 10000u);
}

TEST(LogReader, KeepsAndDropsExactlyWhatTheFormatSays) {
    TempRepo repo;
    auto store = Store::for_branch(repo.repo(), "main");
    // The fixture ends in a line cut off in the middle, without a line break; that must cost only
    // this line and not fail the whole read.
    testing::write_file(store.main_log, std::string(STRICT_FIXTURE));
    auto events = store.events();
    ASSERT_TRUE(events) << events.error().full();

    std::vector<std::string> ids;
    for (auto& e : *events) ids.push_back(e.id());
    // Sorted because the order in which events come back is not at issue here; `want` must
    // therefore stay in byte order, with digits ahead of letters.
    std::sort(ids.begin(), ids.end());
    // `keep-once` stands here once though the fixture holds its line twice: an identical line
    // counts a single time.
    std::vector<std::string> want = {
        "keep-crlf",
        "keep-defaults",
        "keep-edit-null-body",
        "keep-handoff-via-ignored",
        "keep-i64-max",
        "keep-i64-min",
        "keep-negative-ts",
        "keep-null-ts-us",
        "keep-once",
        "keep-u32-max",
        "keep-u64-max-ts-us",
        "keep-unknown-keys-any-order",
        "keep-white-space-around",
    };
    EXPECT_EQ(ids, want);

    auto find = [&](std::string_view id) {
        return std::find_if(events->begin(), events->end(), [&](auto& e) { return e.id() == id; });
    };
    // The fixture's line gives no kind, side, or lines before and after, so these values are the
    // reader's defaults.
    auto* defaults = std::get_if<AddEvent>(&*find("keep-defaults"));
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->kind, Kind::Comment);
    EXPECT_EQ(defaults->side, Side::New);
    EXPECT_EQ(defaults->anchor, anchor({"x"}));
    // The largest line number that fits in 32 bits; one more, 4294967296, is among the dropped
    // lines.
    EXPECT_EQ(std::get<AddEvent>(*find("keep-u32-max")).line, 4294967295u);
    EXPECT_EQ(find("keep-negative-ts")->ts(), -5);
    auto& edit = std::get<EditEvent>(*find("keep-edit-null-body"));
    // Null means "not given" for an edit's optional keys. For an add the body is required, and the
    // same null drops the line.
    EXPECT_FALSE(edit.body);
    EXPECT_FALSE(edit.severity);
    ASSERT_TRUE(edit.range);
    EXPECT_EQ(edit.range->end_line, 2u);
    // This ack also has a numeric `body`, a key that belongs to other ops: its type is not
    // checked, and the line is kept. Inside `via` the unknown `pid` is passed over and the null
    // session reads as none.
    auto* via = find("keep-unknown-keys-any-order")->via();
    ASSERT_TRUE(via);
    // The extra parentheses keep the macro from taking the comma inside the braces as a separator
    // between its arguments.
    EXPECT_EQ(*via, (Via{"c", std::nullopt}));
}

// The format's own keys are checked for repeats by number, every other key by its text; a repeat is
// refused either way, wherever it stands and whichever op the line has.
TEST(LogReader, AKeyGivenTwiceIsRefusedWhetherTheFormatKnowsItOrNot) {
    // Holds the members without the surrounding braces, so the cases can place further keys before
    // or after them.
    const std::string reply = R"("op":"reply","id":"c","ts":1,"author":"a","body":"b")";
    const std::pair<const char*, std::string> refused[] = {
        {"unknown_key_twice", "{" + reply + R"(,"x":1,"x":2})"},
        {"unknown_key_twice_around_known_ones", R"({"x":1,)" + reply + R"(,"x":2})"},
        {"unknown_key_twice_in_via", "{" + reply + R"(,"via":{"client":"c","pid":1,"pid":2}})"},
        {"unknown_key_twice_in_an_ignored_value", "{" + reply + R"(,"x":[{"k":1,"k":2}]})"},
        {"key_of_another_op_twice", "{" + reply + R"(,"status":"open","status":"open"})"},
        {"known_key_once_escaped", "{" + reply + R"(,"\u0062ody":"c"})"},
    };
    for (auto& [name, line] : refused) EXPECT_FALSE(LoggedEvent::parse_line(line)) << name;

    // The same keys once each read, unknown ones ignored.
    auto read = LoggedEvent::parse_line(R"({"x":1,)" + reply + R"(,"status":"open","y":[{"k":1}],"z":2})");
    ASSERT_TRUE(read);
    // `status` has no place in a reply, so given once it is ignored just like `x`, `y` and `z`.
    EXPECT_EQ(read->event, Event(ReplyEvent{"c", 1, "a", "b", std::nullopt}));
}

// An absent key and a null one both read as no value, while 0 is a value of its own; the last
// check would fail if 0 were taken as absent, since an empty optional never equals a number.
TEST(LogReader, TsUsIsOptional) {
    auto none = LoggedEvent::parse_line(R"({"op":"reply","id":"a","ts":1,"author":"a","body":"b"})");
    auto null =
        LoggedEvent::parse_line(R"({"op":"reply","id":"a","ts":1,"author":"a","body":"b","ts_us":null})");
    auto zero =
        LoggedEvent::parse_line(R"({"op":"reply","id":"a","ts":1,"author":"a","body":"b","ts_us":0})");
    ASSERT_TRUE(none && null && zero);
    EXPECT_FALSE(none->ts_us);
    EXPECT_FALSE(null->ts_us);
    EXPECT_EQ(zero->ts_us, 0u);
}

}  // namespace
}  // namespace tavrine
