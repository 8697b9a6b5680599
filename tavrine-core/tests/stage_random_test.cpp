// Staging, unstaging and discarding random picks of random edits, each checked against a byte model of
// what the picks mean and against git applying the rest. The files mix CRLF and LF lines, lines that
// repeat, bytes that are not UTF-8 and a last line without a line feed; the edits delete, insert and
// replace runs of lines. Seeded, a fixed number of cases: a failure names its seed and replays alike.
//
// The model is the rule the patch builder follows: within a run of removals followed by additions the
// i-th removal and the i-th addition are a pair, and the lines of both sides keep the file's order, the
// i-th removal's place before the i-th addition's. Staging (forward) keeps the unpicked removals and adds
// the picked additions; unstaging and discarding (reverse) put back the picked removals and keep the
// unpicked additions. A line without a line feed that ends up with lines after it gains one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "diff/model.h"
#include "diff/parse.h"
#include "git/repo.h"
#include "staging/discard.h"
#include "staging/stage.h"
#include "temp_repo.h"

namespace tavrine::stage {
namespace {

using testing::TempRepo;

// The file's lines, each with its own line end (the last may have none).
std::vector<std::string> split_lines(std::string_view bytes) {
    std::vector<std::string> lines;
    for (auto line : lines_with_ends(bytes)) lines.emplace_back(line);
    return lines;
}

std::string join_lines(std::vector<std::string> lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        out += lines[i];
        if (i + 1 < lines.size() && !lines[i].ends_with('\n')) out += '\n';
    }
    return out;
}

class Content {
public:
    explicit Content(uint64_t seed) : random_(seed) {}

    std::string file() {
        std::vector<std::string> lines;
        for (int n = roll(10); n > 0; --n) lines.push_back(line());
        if (!lines.empty() && roll(4) == 0) lines.back().resize(lines.back().find_first_of("\r\n"));
        return join_lines(std::move(lines));
    }

    // Deletions, insertions and replacements of short runs, and now and then a changed line end.
    std::string edited(const std::string& before) {
        std::vector<std::string> lines = split_lines(before);
        for (int edits = 1 + roll(3); edits > 0; --edits) {
            size_t at = lines.empty() ? 0 : static_cast<size_t>(roll(static_cast<int>(lines.size()) + 1));
            int length = 1 + roll(3);
            switch (roll(4)) {
            case 0:
                for (int k = 0; k < length && at < lines.size(); ++k) lines.erase(lines.begin() + at);
                break;
            case 1:
                for (int k = 0; k < length; ++k) lines.insert(lines.begin() + at, line());
                break;
            case 2:
                for (size_t k = 0; k < size_t(length) && at + k < lines.size(); ++k) lines[at + k] = line();
                break;
            default:
                if (at < lines.size()) {
                    std::string& l = lines[at];
                    l = l.ends_with("\r\n") ? l.substr(0, l.size() - 2) + "\n"
                        : l.ends_with('\n') ? l.substr(0, l.size() - 1) + "\r\n"
                                            : l + "\n";
                }
            }
        }
        if (!lines.empty() && roll(5) == 0) {
            std::string& last = lines.back();
            if (last.ends_with('\n'))
                last.resize(last.find_first_of("\r\n"));
            else
                last += '\n';
        }
        return join_lines(std::move(lines));
    }

    int roll(int n) { return static_cast<int>(random_() % static_cast<uint64_t>(n)); }

private:
    // Few distinct texts, so that lines repeat and git's diff has choices to make.
    std::string line() {
        static const char* const texts[] = {"a", "b",   "c",       "a",        "b",
                                            "",  "x y", "caf\xe9", "\xff\xfe", "tab\t"};
        std::string text = texts[roll(10)];
        return text + (roll(4) == 0 ? "\r\n" : "\n");
    }

    std::mt19937_64 random_;
};

struct Change {
    LineKind kind;
    uint32_t line;  // on its own side
};

// The changes of git's diff of one file as the view reads them, with the line texts it shows.
struct Shown {
    std::vector<Hunk> hunks;
    std::vector<PickedLine> changes;
};

Shown shown_diff(const std::string& raw) {
    Shown shown;
    diff::Grammar grammar([&](FileDiff file) {
        for (auto& hunk : file.hunks) shown.hunks.push_back(std::move(hunk));
    });
    for (auto line : lines_with_ends(raw)) {
        if (line.ends_with('\n')) line.remove_suffix(1);
        grammar.line(line);
    }
    grammar.end();
    for (const Hunk& hunk : shown.hunks) {
        for (const DiffLine& line : hunk.lines) {
            if (line.kind == LineKind::Added)
                shown.changes.push_back({std::string(line.text), *line.new_line, line.kind});
            if (line.kind == LineKind::Removed)
                shown.changes.push_back({std::string(line.text), *line.old_line, line.kind});
        }
    }
    return shown;
}

bool is_picked(const std::vector<PickedLine>& picked, LineKind kind, uint32_t line) {
    return std::any_of(picked.begin(), picked.end(),
                       [&](const PickedLine& p) { return p.kind == kind && p.line == line; });
}

// What the picks make of the base side: the old side when staging, the new side when unstaging or
// discarding.
std::string model(const std::string& old_bytes, const std::string& new_bytes, const Shown& shown,
                  const std::vector<PickedLine>& picked, Direction direction) {
    const bool forward = direction == Direction::Forward;
    const auto old_lines = split_lines(old_bytes), new_lines = split_lines(new_bytes);
    const auto& base = forward ? old_lines : new_lines;
    std::vector<std::string> out;
    uint32_t next = 1;  // the base side's next line not yet copied
    auto copy_to = [&](uint32_t last) {
        for (; next <= last; ++next) out.push_back(base[next - 1]);
    };
    for (const Hunk& hunk : shown.hunks) {
        const auto& lines = hunk.lines;
        for (size_t i = 0; i < lines.size();) {
            if (lines[i].kind == LineKind::Context) {
                copy_to(forward ? *lines[i].old_line : *lines[i].new_line);
                ++i;
                continue;
            }
            std::vector<uint32_t> removals, additions;
            for (; i < lines.size() && lines[i].kind == LineKind::Removed; ++i)
                removals.push_back(*lines[i].old_line);
            for (; i < lines.size() && lines[i].kind == LineKind::Added; ++i)
                additions.push_back(*lines[i].new_line);
            // Base lines before the run stay; the run's own base lines are accounted for below.
            if (forward) {
                if (!removals.empty()) copy_to(removals.front() - 1), next = removals.back() + 1;
            } else if (!additions.empty()) {
                copy_to(additions.front() - 1), next = additions.back() + 1;
            }
            for (size_t k = 0; k < std::max(removals.size(), additions.size()); ++k) {
                if (k < removals.size() && is_picked(picked, LineKind::Removed, removals[k]) != forward)
                    out.push_back(old_lines[removals[k] - 1]);
                if (k < additions.size() && is_picked(picked, LineKind::Added, additions[k]) == forward)
                    out.push_back(new_lines[additions[k] - 1]);
            }
        }
    }
    copy_to(static_cast<uint32_t>(base.size()));
    return join_lines(std::move(out));
}

constexpr uint64_t CASES = 120;

TEST(StageLinesRandom, PicksMatchTheByteModel) {
    for (uint64_t seed = 1; seed <= CASES; ++seed) {
        Content content(seed);
        const std::string old_bytes = content.file();
        const std::string new_bytes = content.edited(old_bytes);
        if (old_bytes == new_bytes) continue;
        const std::string trace = "seed " + std::to_string(seed);
        SCOPED_TRACE(trace);

        TempRepo repo;
        repo.commit_file("f.txt", old_bytes, "base");
        repo.write("f.txt", new_bytes);
        Repo r = repo.repo();
        auto raw = raw_file_diff(r, "f.txt", Changes::Unstaged);
        ASSERT_TRUE(raw) << raw.error().full();
        const Shown shown = shown_diff(*raw);
        ASSERT_FALSE(shown.changes.empty());

        std::vector<PickedLine> picked;
        for (const PickedLine& change : shown.changes)
            if (content.roll(2) == 0) picked.push_back(change);
        if (picked.empty())
            picked.push_back(shown.changes[content.roll(static_cast<int>(shown.changes.size()))]);
        std::shuffle(picked.begin(), picked.end(), std::mt19937_64(seed));

        switch (seed % 3) {
        case 0: {  // stage the picks, then every change left: the work tree's bytes
            auto staged = stage_lines(r, "f.txt", Untracked::No, picked, Unstage::No);
            ASSERT_TRUE(staged) << staged.error().full();
            EXPECT_EQ(repo.git({"show", ":f.txt"}),
                      model(old_bytes, new_bytes, shown, picked, Direction::Forward));
            auto rest = shown_diff(raw_file_diff(r, "f.txt", Changes::Unstaged).value_or("")).changes;
            if (!rest.empty()) {
                auto all = stage_lines(r, "f.txt", Untracked::No, rest, Unstage::No);
                ASSERT_TRUE(all) << all.error().full();
            }
            EXPECT_EQ(repo.git({"show", ":f.txt"}), new_bytes);
            break;
        }
        case 1: {  // unstage the picks of everything staged, then the rest: HEAD's bytes
            repo.git({"add", "f.txt"});
            auto unstaged = stage_lines(r, "f.txt", Untracked::No, picked, Unstage::Yes);
            ASSERT_TRUE(unstaged) << unstaged.error().full();
            EXPECT_EQ(repo.git({"show", ":f.txt"}),
                      model(old_bytes, new_bytes, shown, picked, Direction::Reverse));
            auto rest = shown_diff(raw_file_diff(r, "f.txt", Changes::Staged).value_or("")).changes;
            if (!rest.empty()) {
                auto all = stage_lines(r, "f.txt", Untracked::No, rest, Unstage::Yes);
                ASSERT_TRUE(all) << all.error().full();
            }
            EXPECT_EQ(repo.git({"show", ":f.txt"}), old_bytes);
            break;
        }
        default: {  // discard the picks: the work tree as the model says, the index untouched
            auto undo = discard::discard_lines(r, "f.txt", Untracked::No, picked);
            ASSERT_TRUE(undo) << undo.error().full();
            EXPECT_EQ(repo.read("f.txt"), model(old_bytes, new_bytes, shown, picked, Direction::Reverse));
            EXPECT_EQ(repo.git({"show", ":f.txt"}), old_bytes);
        }
        }
    }
}

}  // namespace
}  // namespace tavrine::stage
