/*
 * Runs three git queries and turns their text into branches, tags, tag annotations and recently
 * used branch names. Each query pairs a runner, which takes the repository and starts git, with a
 * parser that sees only the output. The format strings and the parsers are two halves of one
 * contract: fields are found by position, so a change to one needs the same change in the other.
 * Parsers copy what they keep into owned strings, so the output may go away afterwards.
 */
#include "git/branch.h"

#include <algorithm>

#include "git/repo.h"
#include "text/records.h"
#include "text/text.h"

namespace tavrine {
namespace {

constexpr std::string_view TAGS = "refs/tags/";
constexpr std::string_view HEADS = "refs/heads/";
constexpr std::string_view REMOTES = "refs/remotes/";

// The order of these fields is the order of enum Field below. With nobracket the tracking field
// reads "ahead 3, behind 12" rather than "[ahead 3, behind 12]", the form read_tracking takes
// apart.
const char* const REFS_FORMAT =
    "--format=%(refname)%1f%(objectname)%1f%(HEAD)%1f%(upstream:short)%1f%(upstream:track,nobracket)%1f"
    "%(committerdate:unix)%1f%(worktreepath)%1f%(objecttype)%1f%(*objectname)%1f%(*objecttype)%1f"
    "%(creatordate:unix)";
// A tag's body can span many lines, so a record ends with a NUL byte instead of relying on the
// newline git prints after it.
const char* const ANNOTATION_FORMAT =
    "--format=%(refname:strip=2)%1f%(objecttype)%1f%(taggername)%1f%(taggerdate:iso)%1f%(taggerdate:unix)%1f"
    "%(contents:subject)%1f%(contents:body)%00";

// Fields of one for-each-ref line, by position.
enum Field : size_t {
    REF_NAME,
    OBJECT_ID,
    HEAD_MARK,
    UPSTREAM,
    TRACKING,
    COMMITTER_TIME,
    WORKTREE,
    OBJECT_TYPE,
    PEELED_ID,
    PEELED_TYPE,
    CREATION_TIME,
    // Not a field: stands one past the last position, so it equals the number of fields a line
    // must have.
    FIELD_COUNT,
};

int64_t time_or_zero(std::string_view field) { return parse_signed(field).value_or(0); }

// "ahead 3", "behind 12", "ahead 3, behind 12", "gone" or nothing.
void read_tracking(std::string_view tracking, BranchInfo& info) {
    info.gone = tracking == "gone";
    while (!tracking.empty()) {
        size_t comma = tracking.find(", ");
        std::string_view piece = tracking.substr(0, comma);
        tracking = comma == std::string_view::npos ? std::string_view() : tracking.substr(comma + 2);
        if (piece.starts_with("ahead ")) {
            info.ahead = parse_unsigned(piece.substr(6)).value_or(0);
        } else if (piece.starts_with("behind ")) {
            info.behind = parse_unsigned(piece.substr(7)).value_or(0);
        }
    }
}

// Needs a full set of fields and a name that starts with TAGS, both checked by parse_refs; the
// prefix is cut off unchecked.
std::optional<TagInfo> tag_of(std::span<const std::string_view> f) {
    TagInfo tag;
    if (f[OBJECT_TYPE] == "tag") {
        if (f[PEELED_TYPE] != "commit") return std::nullopt;
        tag.target = f[PEELED_ID];
        tag.tag_id = std::string(f[OBJECT_ID]);
    } else if (f[OBJECT_TYPE] == "commit") {
        tag.target = f[OBJECT_ID];
    } else {
        return std::nullopt;
    }
    tag.name = f[REF_NAME].substr(TAGS.size());
    // The creator date covers both kinds of tag, since the committer date is empty for a tag
    // object.
    tag.date = time_or_zero(f[CREATION_TIME]);
    return tag;
}

std::optional<BranchInfo> branch_of(std::span<const std::string_view> f) {
    std::string_view ref = f[REF_NAME];
    BranchInfo info;
    if (ref.size() == 10) return std::nullopt;
    if (ref.starts_with(HEADS)) {
        info.name = ref.substr(HEADS.size());
    } else if (ref.starts_with(REMOTES)) {
        info.name = ref.substr(REMOTES.size());
        info.is_remote = true;
    } else {
        return std::nullopt;
    }
    info.tip = f[OBJECT_ID];
    info.is_head = f[HEAD_MARK] == "*";
    if (!f[UPSTREAM].empty()) info.upstream = std::string(f[UPSTREAM]);
    read_tracking(f[TRACKING], info);
    info.date = time_or_zero(f[COMMITTER_TIME]);
    if (!f[WORKTREE].empty()) info.worktree = git::normalize(std::string(f[WORKTREE]));
    return info;
}

// Judges by shape alone, without asking git: "3f2a91c" counts as an id, "feed" is too short.
bool is_commit_id(std::string_view name) {
    return name.size() >= 7 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

}  // namespace

namespace branch {

std::string_view local_name(std::string_view name) {
    size_t slash = name.find('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

Refs parse_refs(std::string_view output) {
    Refs refs;
    for (std::string_view line : line_slices(output)) {
        auto fields = split_fields(line, FIELD_SEP);
        if (fields.size() < FIELD_COUNT) continue;
        std::string_view ref = fields[REF_NAME];
        // Drops symbolic entries such as refs/remotes/origin/HEAD, which would repeat a branch
        // listed under its own name.
        if (ref.size() < 10 || ref.ends_with("/HEAD")) continue;
        if (ref.starts_with(TAGS)) {
            // A tag that tag_of rejects ends here and is not tried as a branch.
            if (auto tag = tag_of(fields)) refs.tags.push_back(std::move(*tag));
        } else if (auto info = branch_of(fields)) {
            refs.branches.push_back(std::move(*info));
        }
    }
    return refs;
}

std::vector<TagAnnotation> parse_tag_annotations(std::string_view output,
                                                 std::span<const std::string> names) {
    std::vector<TagAnnotation> out;
    // Git's newline after each NUL lands at the front of the next piece, so it is stripped first;
    // the piece after the last record is then empty and skipped.
    for (std::string_view record : split_fields(output, '\0')) {
        while (!record.empty() && record.front() == '\n') record.remove_prefix(1);
        if (record.empty()) continue;
        auto f = split_fields_n(record, 7, FIELD_SEP);
        // For a lightweight tag the contents fields would hold the commit's own message, so only
        // tag objects pass.
        if (f.size() < 7 || f[1] != "tag") continue;
        if (std::find(names.begin(), names.end(), f[0]) == names.end()) continue;
        out.push_back({
            .name = std::string(f[0]),
            .tagger = std::string(f[2]),
            .tagger_date = std::string(f[3]),
            .tagger_time = time_or_zero(f[4]),
            .subject = std::string(f[5]),
            .body = std::string(text::trim_end(f[6])),
        });
    }
    return out;
}

std::vector<std::string> parse_recent_branches(std::string_view output, size_t limit) {
    constexpr std::string_view CHECKOUT = "checkout: moving from ";
    std::vector<std::string> out;
    auto add = [&](std::string_view name) {
        if (is_commit_id(name) || std::find(out.begin(), out.end(), name) != out.end()) return;
        out.emplace_back(name);
    };
    for (std::string_view line : line_slices(output)) {
        if (out.size() >= limit) break;
        if (!line.starts_with(CHECKOUT)) continue;
        std::string_view rest = line.substr(CHECKOUT.size());
        size_t to = rest.rfind(" to ");
        if (to == std::string_view::npos) continue;
        // The destination goes in before the source because it was checked out later: "moving from
        // main to dev" gives dev, then main.
        add(rest.substr(to + 4));
        add(rest.substr(0, to));
    }
    // One line can add two names, so a list one short of the limit may end one over it.
    if (out.size() > limit) out.resize(limit);
    return out;
}

}  // namespace branch

Result<Refs> branch::refs(const Repo& repo) {
    auto output = TRY(repo.text({"for-each-ref", REFS_FORMAT, "refs/heads", "refs/remotes", "refs/tags"}));
    return branch::parse_refs(output);
}

Result<std::vector<TagAnnotation>> branch::tag_annotations(const Repo& repo,
                                                           std::span<const std::string> names) {
    // Without a pattern for-each-ref would list every ref, so no names must not reach git.
    if (names.empty()) return std::vector<TagAnnotation>{};
    Args args = {"for-each-ref", ANNOTATION_FORMAT};
    for (const auto& name : names) args.push_back(std::string(TAGS) + name);
    auto output = TRY(repo.output(args));
    return branch::parse_tag_annotations(text::lossy_utf8(output), names);
}

std::vector<std::string> branch::recent_branches(const Repo& repo, size_t limit) {
    // Only the newest 500 reflog entries are searched, so fewer than `limit` names may come back
    // even when older entries hold more.
    auto output = repo.output({"reflog", "show", "--format=%gs", "-n", "500", "HEAD", "--"});
    if (!output) return {};
    return branch::parse_recent_branches(text::lossy_utf8(*output), limit);
}

}  // namespace tavrine
