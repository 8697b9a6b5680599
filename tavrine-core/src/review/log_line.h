// Field readers over strict JSON values, shared by the review log line reader and the waiting files
// (which carry the same `Via` record). Each takes the member (an empty Ref when it is missing), fills
// the field and returns false when the document must be refused.
#pragma once

#include <optional>
#include <string>

#include "review/event.h"
#include "text/strict_json.h"

namespace tavrine::review::fields {

// A required string.
bool read_string(strict_json::Ref v, std::string& out);
// A string, null or missing.
bool read_optional_string(strict_json::Ref v, std::optional<std::string>& out);
// A `Via` object ("client" required, "session" optional), null or missing.
bool read_optional_via(strict_json::Ref v, std::optional<Via>& out);

}  // namespace tavrine::review::fields

namespace tavrine::review {

// The event and ts_us of one log line, read in place through `doc` (whose storage is reused from line
// to line); false when the line breaks any rule of the format, leaving `event` in an unspecified state.
// A line in the writer's own form is read straight, without the document.
bool read_line(strict_json::Document& doc, std::string_view line, Event& event,
               std::optional<uint64_t>& ts_us);
// The same through the document alone, for every form the format allows: what read_line gives for any
// line, so that tests can hold the two readers to the same answers.
bool read_line_strictly(strict_json::Document& doc, std::string_view line, Event& event,
                        std::optional<uint64_t>& ts_us);

}  // namespace tavrine::review
