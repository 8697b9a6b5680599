// The review log a long review writes, shared by the benchmarks that read one.
#pragma once

#include <cstdint>
#include <string>

#include "review/event.h"

namespace tavrine::bench {

// A log of comments with anchors, replies and status changes, as a long review produces it.
inline std::string synthetic_log(size_t lines, size_t offset = 0) {
    using namespace review;
    std::string out;
    // Only i decides what a line holds, so calls with overlapping ranges repeat the same events:
    // synthetic_log(500, lines - 500) is the tail of synthetic_log(lines).
    for (size_t i = offset; i < offset + lines; ++i) {
        // Four lines in a row share an id and form one thread: i = 8 to 11 give 100002, with a
        // comment, two replies and the resolution. An offset that is not a multiple of 4 starts
        // inside a thread.
        std::string id = std::to_string(100000 + i / 4);
        int64_t ts = 1700000000 + static_cast<int64_t>(i);
        switch (i % 4) {
        case 0: {
            AddEvent e;
            e.id = id;
            e.ts = ts;
            e.author = "Ann Example";
            e.severity = Severity::Minor;
            e.file = "src/module/file_" + std::to_string(i % 97) + ".cpp";
            e.line = static_cast<uint32_t>(i % 500 + 1);
            e.end_line = e.line + 2;
            e.body = "This branch should handle the empty case before it reads the \"header\".";
            // The first list holds three lines, as many as line to end_line covers.
            e.anchor = Anchor{{"    if (count == 0) {", "        return std::nullopt;", "    }"},
                              {"", "std::optional<Header> read_header(std::string_view text) {",
                               "    size_t count = fields(text);"},
                              {"    auto header = parse(text);", "    return header;", "}"}};
            e.target = "main...feature";
            // Nothing is put between events here, so encode_line itself has to end the line.
            out += LoggedEvent{e, static_cast<uint64_t>(ts) * 1000000}.encode_line();
            break;
        }
        case 1:
        case 2: {
            ReplyEvent e;
            e.id = id;
            e.ts = ts;
            e.author = "claude";
            e.body = "Done: the empty case returns early now.";
            e.via = Via{"claude-code", "session-1"};
            out += LoggedEvent{e, static_cast<uint64_t>(ts) * 1000000}.encode_line();
            break;
        }
        default: {
            StatusEvent e;
            e.id = id;
            e.ts = ts;
            e.author = "Ann Example";
            e.status = CommentStatus::Resolved;
            out += LoggedEvent{e, static_cast<uint64_t>(ts) * 1000000}.encode_line();
        }
        }
    }
    return out;
}

}  // namespace tavrine::bench
