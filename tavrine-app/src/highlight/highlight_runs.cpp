/*
 * Packs highlight events into a few bytes per run, grouped by line, and unpacks one line at a
 * time. Events pass through a stack of styles to the builder, which cuts stretches at newlines,
 * drops lines not shown and joins neighbours of one style. Run positions are relative to the end
 * of the run before in the same line, so a line decodes from its own offset without the lines
 * above it.
 */
#include "highlight/highlight_runs.h"

#include <algorithm>

#include "model/diff_model.h"

namespace tavrine::app {

namespace {

// Seven bits a byte, lowest first, the top bit set while more follow: 300 becomes 0xAC 0x02. Zero
// still takes one byte.
void put_leb128(std::string& out, std::uint64_t v) {
    do {
        auto byte = static_cast<std::uint8_t>(v & 0x7F);
        v >>= 7;
        if (v) byte |= 0x80;
        out.push_back(static_cast<char>(byte));
    } while (v);
}

// Leaves `at` after the bytes read. Null when the input ends inside a number or ten bytes pass
// without a last one.
std::optional<std::uint64_t> get_leb128(std::string_view in, std::size_t& at) {
    std::uint64_t v = 0;
    for (int shift = 0; at < in.size() && shift < 64; shift += 7) {
        auto byte = static_cast<std::uint8_t>(in[at++]);
        v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return v;
    }
    return std::nullopt;
}

// A gap of 0 to 2 fits the head's top two bits; 3 there means the rest follows. After an end of 4,
// the run 10 to 15 in style 5 has gap 6 and gives 0xC5, 3, 5. The run must not start before
// `previous_end`, or the unsigned gap wraps, and only six bits of the style are kept.
void put_run(std::string& out, std::uint32_t previous_end, const HighlightRun& run) {
    std::uint32_t gap = run.start - previous_end;
    std::uint8_t head =
        static_cast<std::uint8_t>((std::min<std::uint32_t>(gap, 3) << 6) | (run.style & 0x3F));
    out.push_back(static_cast<char>(head));
    if (gap >= 3) put_leb128(out, gap - 3);
    put_leb128(out, run.end - run.start);
}

class RunBuilder {
public:
    RunBuilder(std::string_view text, std::span<const std::uint8_t> shown) : text_(text), shown_(shown) {
        starts_.push_back(0);
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') starts_.push_back(static_cast<std::uint32_t>(i + 1));
    }

    // Splits a stretch of the text into columns per line, newlines left out: in "ab\ncd", 1 to 5
    // gives 1 to 2 on the first line and 0 to 2 on the second. `starts_` begins with 0, so the
    // search always finds a line.
    void stretch(std::uint32_t start, std::uint32_t end, std::uint8_t style) {
        auto first = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), start) -
                                              starts_.begin()) -
                     1;
        for (std::size_t line = first; line < starts_.size(); ++line) {
            std::uint32_t line_start = starts_[line];
            if (line != first && line_start >= end) break;
            std::uint32_t line_end =
                line + 1 < starts_.size() ? starts_[line + 1] - 1 : static_cast<std::uint32_t>(text_.size());
            std::uint32_t from = std::max(start, line_start);
            std::uint32_t to = std::min(end, line_end);
            if (from < to && line < shown_.size() && shown_[line] == 1)
                add(line, from - line_start, to - line_start, style);
        }
    }

    HighlightRuns finish() {
        flush();
        // One offset per line and a closing one, so that the last line has an end too; lines
        // without runs get equal offsets.
        while (runs_.line_offsets.size() < starts_.size() + 1)
            runs_.line_offsets.push_back(static_cast<std::uint32_t>(runs_.bytes.size()));
        runs_.bytes.shrink_to_fit();
        return std::move(runs_);
    }

private:
    struct Pending {
        std::size_t line;
        HighlightRun run;
    };

    // Holds the latest run back, so that one of the same style after nothing but spaces can extend
    // it: 0 to 3 and 4 to 8 become 0 to 8. Lines must come in ascending order.
    void add(std::size_t line, std::uint32_t start, std::uint32_t end, std::uint8_t style) {
        if (pending_ && pending_->line == line && pending_->run.style == style &&
            start >= pending_->run.end) {
            std::string_view between =
                text_.substr(starts_[line] + pending_->run.end, start - pending_->run.end);
            if (std::all_of(between.begin(), between.end(), [](char c) { return c == ' '; })) {
                pending_->run.end = end;
                return;
            }
        }
        // Must come before the offsets below, or the held run's bytes would count towards the new
        // line.
        flush();
        if (runs_.line_offsets.size() <= line) {
            while (runs_.line_offsets.size() <= line)
                runs_.line_offsets.push_back(static_cast<std::uint32_t>(runs_.bytes.size()));
            previous_end_ = 0;
        }
        pending_ = Pending{line, {start, end, style}};
    }

    void flush() {
        if (!pending_) return;
        HighlightRun run = pending_->run;
        pending_.reset();
        // Cuts off what the line already has, which keeps the gap from wrapping: after an end of
        // 8, 5 to 10 becomes 8 to 10.
        run.start = std::max(run.start, previous_end_);
        if (run.start >= run.end) return;
        put_run(runs_.bytes, previous_end_, run);
        previous_end_ = run.end;
    }

    std::string_view text_;
    std::span<const std::uint8_t> shown_;
    std::vector<std::uint32_t> starts_;
    HighlightRuns runs_;
    std::optional<Pending> pending_;
    std::uint32_t previous_end_ = 0;
};

}  // namespace

HighlightRuns runs_from_events(std::string_view text, std::span<const std::uint8_t> shown_lines,
                               std::span<const HighlightEvent> events) {
    RunBuilder builder(text, shown_lines);
    std::vector<std::uint8_t> stack;
    for (auto& e : events) {
        switch (e.kind) {
        // A start event carries its style in `start`, not a position.
        case HighlightEvent::Kind::Start: stack.push_back(static_cast<std::uint8_t>(e.start)); break;
        case HighlightEvent::Kind::End:
            if (!stack.empty()) stack.pop_back();
            break;
        case HighlightEvent::Kind::Source:
            // The innermost open style wins; text outside every highlight makes no run.
            if (!stack.empty() && e.start < e.end) builder.stretch(e.start, e.end, stack.back());
            break;
        }
    }
    return builder.finish();
}

// Appends one line's runs, which must be in order and must not overlap.
void encode_line_runs(std::span<const HighlightRun> runs, std::string& out) {
    std::uint32_t previous_end = 0;
    for (auto& run : runs) {
        put_run(out, previous_end, run);
        previous_end = run.end;
    }
}

// Lines count from 1. Null means there is no such line, while a line without runs gives an empty
// list.
std::optional<std::vector<HighlightRun>> line_highlights(const HighlightRuns& runs, std::uint32_t line_no) {
    if (line_no == 0 || line_no >= runs.line_offsets.size()) return std::nullopt;
    std::size_t at = runs.line_offsets[line_no - 1];
    std::size_t stop = std::min<std::size_t>(runs.line_offsets[line_no], runs.bytes.size());
    // Cut at the line's end, so that a broken number cannot read on into the next line.
    std::string_view bytes = std::string_view(runs.bytes).substr(0, stop);
    std::vector<HighlightRun> out;
    out.reserve((stop - std::min(at, stop)) / 3 + 1);
    std::uint32_t running_end = 0;
    while (at < stop) {
        auto head = static_cast<std::uint8_t>(bytes[at++]);
        std::uint64_t gap = head >> 6;
        if (gap == 3) {
            auto rest = get_leb128(bytes, at);
            // Broken bytes end the line; the runs decoded before them are kept.
            if (!rest) break;
            gap = 3 + *rest;
        }
        auto length = get_leb128(bytes, at);
        if (!length) break;
        // The bytes 0xC5, 3, 5 at the start of a line give gap 3 + 3 and length 5: 6 to 11.
        auto start = static_cast<std::uint32_t>(running_end + gap);
        auto end = static_cast<std::uint32_t>(start + *length);
        out.push_back({start, end, static_cast<std::uint8_t>(head & 0x3F)});
        running_end = end;
    }
    return out;
}

std::optional<std::vector<HighlightRun>> line_highlights(const model::FileModel& file, bool new_side,
                                                         std::uint32_t line_no) {
    const model::Highlights* cell = file.highlights.get();
    // Null also while the file has no highlights or this side has none.
    if (!cell) return std::nullopt;
    const model::SideRuns& side = new_side ? cell->second : cell->first;
    if (!side) return std::nullopt;
    return line_highlights(*side, line_no);
}

}  // namespace tavrine::app
