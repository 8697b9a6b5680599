// Line staging's patch builder, fed as the application feeds it: the raw diff of a file, and picks taken
// from the lines that the diff view's parser read in the same bytes. Whatever it is given, it answers
// with one of its messages, nothing, or a patch whose hunks count exactly the lines they hold and which
// carries exactly the picked changes; building again from that patch with every change picked gives the
// same patch back.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "diff_check.h"
#include "staging/stage.h"

using namespace tavrine;

namespace {

constexpr std::array<std::string_view, 5> MESSAGES = {
    "couldn't read git's hunk header",
    "git's diff has a combined or unexpected line (is the file in conflict?)",
    "This file has conflicts; stage it whole once they're resolved",
    "A binary file can only be staged whole",
    stage::FILE_CHANGED,
};

stage::PickedLine pick_of(const DiffLine& line) {
    uint32_t number = line.kind == LineKind::Added ? line.new_line.value_or(0) : line.old_line.value_or(0);
    return {std::string(line.text), number, line.kind};
}

// The patch's own lines by marker, counted as git apply would read them.
struct Counts {
    uint64_t added = 0, removed = 0;
};
Counts count_changes(const std::vector<FileDiff>& files) {
    Counts counts;
    for (const auto& file : files) {
        counts.added += file.added;
        counts.removed += file.removed;
    }
    return counts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // The choices come from the end of the input, so a seed is a raw diff followed by these bytes.
    auto direction = input.ConsumeBool() ? stage::Direction::Reverse : stage::Direction::Forward;
    uint64_t seed = input.ConsumeIntegral<uint64_t>();
    std::string raw = input.ConsumeRemainingBytesAsString();

    auto shown = fuzz::parse_and_check(raw);

    // Each shown change is picked or not; now and then a context line, a second copy, or a line the user
    // saw before the file changed joins the picks.
    std::mt19937_64 random(seed);
    std::vector<stage::PickedLine> picked;
    std::set<std::pair<LineKind, uint32_t>> picked_changes;
    for (const auto& file : shown) {
        for (const auto& hunk : file.hunks) {
            for (const DiffLine& line : hunk.lines) {
                uint64_t roll = random();
                if (line.kind == LineKind::Context) {
                    if (roll % 16 == 0) picked.push_back(pick_of(line));
                    continue;
                }
                if (roll % 2 == 0) continue;
                auto pick = pick_of(line);
                if (roll % 32 == 1) pick.text += "~";
                if (roll % 32 == 3) ++pick.line;
                if (roll % 8 == 5) picked.push_back(pick);
                picked_changes.insert({pick.kind, pick.line});
                picked.push_back(std::move(pick));
            }
        }
    }
    std::shuffle(picked.begin(), picked.end(), random);

    auto result = stage::partial_patch(raw, picked, direction);
    // Replaying one input with TAVRINE_FUZZ_SHOW set shows what the checks below look at.
    if (std::getenv("TAVRINE_FUZZ_SHOW")) {
        std::fprintf(stderr, "%s\n-- raw:\n%s\n-- picked:\n",
                     direction == stage::Direction::Forward ? "forward" : "reverse", raw.c_str());
        for (const auto& p : picked)
            std::fprintf(stderr, "%d %u [%s]\n", static_cast<int>(p.kind), p.line, p.text.c_str());
        std::fprintf(stderr, "-- result:\n%s\n",
                     !result   ? result.error().message().c_str()
                     : *result ? (*result)->c_str()
                               : "(nothing)");
    }
    if (!result) {
        std::string message = result.error().message();
        FUZZ_CHECK(std::find(MESSAGES.begin(), MESSAGES.end(), message) != MESSAGES.end());
        return 0;
    }
    if (!*result) return 0;
    const std::string& patch = **result;
    FUZZ_CHECK(!picked_changes.empty());
    FUZZ_CHECK(!patch.empty() && patch.back() == '\n');

    // The patch as git apply and the view read it: complete hunks, and the picked changes plus the
    // removal and addition pairs that a context line splits into where its two sides end differently.
    auto read = fuzz::parse_and_check(patch);
    bool lfs = false;
    size_t hunks = 0;
    for (const auto& file : read) {
        lfs = lfs || file.lfs;
        for (const auto& hunk : file.hunks) {
            FUZZ_CHECK(hunk.complete());
            ++hunks;
        }
    }
    if (lfs) return 0;  // pointer-like lines are shown as sizes, not lines: nothing to pick again
    FUZZ_CHECK(hunks > 0);
    // Each picked change is in the patch once, and each split context line adds one of either kind.
    Counts counts = count_changes(read);
    Counts picks;
    for (const auto& [kind, line] : picked_changes) (kind == LineKind::Added ? picks.added : picks.removed)++;
    FUZZ_CHECK(counts.added >= picks.added && counts.removed >= picks.removed);
    FUZZ_CHECK(counts.added - picks.added == counts.removed - picks.removed);

    // Every change of the patch picked: the patch itself again. Its hunks are in order (bytes whose hunks
    // overlap or come out of order are refused), so each line number names one line.
    std::vector<stage::PickedLine> all;
    std::set<std::pair<LineKind, uint32_t>> numbers;
    for (const auto& file : read) {
        for (const auto& hunk : file.hunks) {
            for (const DiffLine& line : hunk.lines) {
                if (line.kind == LineKind::Context) continue;
                all.push_back(pick_of(line));
                FUZZ_CHECK(numbers.insert({line.kind, all.back().line}).second);
            }
        }
    }
    auto again = stage::partial_patch(patch, all, direction);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->has_value());
    FUZZ_CHECK(**again == patch);
    return 0;
}
