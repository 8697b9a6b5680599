/*
 * Turns the output of git's log, diff-tree and cat-file commands into commit records. History
 * lists are parsed record by record while git runs; details, file lists and the signature check
 * collect the whole output first. Log formats put a %x1f between fields and -z ends records with
 * NUL, so line feeds inside a message do no harm. The order of placeholders in each format string
 * must match the field indices read later. No state is kept between calls, and failures travel
 * back as Result values.
 */
#include "git/history.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>

#include "git/repo.h"
#include "git/streamed.h"
#include "text/text.h"

namespace tavrine {
namespace {

// Every NUL-separated record of `text`, leading line feeds removed, cut into at most `n` fields; records
// with fewer fields are skipped.
template <class F>
void each_record(std::string_view text, size_t n, F&& handle) {
    for (auto piece : split_fields(text, '\0')) {
        while (!piece.empty() && piece.front() == '\n') piece.remove_prefix(1);
        if (piece.empty()) continue;
        auto fields = split_fields_n(piece, n, FIELD_SEP);
        if (fields.size() < n) continue;
        // The fields are views, not copies, so the handler has to copy whatever it keeps.
        handle(fields);
    }
}

// Anything else, such as the N git prints when it finds no signature, gives nothing, which sends
// signature() on to the raw commit headers.
std::optional<SignatureStatus> status_of_letter(std::string_view letter) {
    if (letter.size() != 1) return std::nullopt;
    switch (letter[0]) {
    case 'G': return SignatureStatus::Good;
    case 'U': return SignatureStatus::Untrusted;
    case 'X': return SignatureStatus::Expired;
    case 'Y': return SignatureStatus::KeyExpired;
    case 'R': return SignatureStatus::KeyRevoked;
    case 'B': return SignatureStatus::Bad;
    case 'E': return SignatureStatus::Unverified;
    default: return std::nullopt;
    }
}

}  // namespace

// For example, "\nFix \n bug\n\n\nWhy\n" gives the subject "Fix bug" and the body "Why".
MessageParts split_message(std::string_view message) {
    while (!message.empty() && (message.front() == '\r' || message.front() == '\n')) message.remove_prefix(1);
    MessageParts parts;
    auto lines = line_slices(message);
    size_t i = 0;
    for (; i < lines.size(); ++i) {
        auto trimmed = trim_unicode(lines[i]);
        if (trimmed.empty()) {
            // Steps past the blank line so that the body starts after it. Without a blank line the
            // loop ends with i at lines.size() and the body stays empty.
            ++i;
            break;
        }
        if (!parts.subject.empty()) parts.subject += ' ';
        parts.subject += trimmed;
    }
    std::string body;
    for (size_t k = i; k < lines.size(); ++k) {
        if (k > i) body += '\n';
        body += lines[k];
    }
    std::string_view rest = body;
    while (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
    // Only the end is trimmed of white space, so the indentation of the first body line survives.
    parts.body = std::string(trim_unicode_end(rest));
    return parts;
}

Result<std::vector<CommitSummary>> history::history(const Repo& repo, std::span<const std::string> revs,
                                                    uint64_t max_count, const HistoryProgress& progress) {
    Args args = {"log", "-z", fmt::format("--max-count={}", max_count),
                 "--format=%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%ai%x1f%s"};
    args.insert(args.end(), revs.begin(), revs.end());
    // Ends the revisions, so git cannot take one of them for a path.
    args.push_back("--");
    constexpr size_t FIELDS = 7;
    auto ran = repo.run_streamed(args, [&](LineReader& reader) -> Result<std::vector<CommitSummary>> {
        std::vector<CommitSummary> commits;
        // Without a callback the threshold is never reached, so the empty function is never
        // called.
        size_t next_report = progress ? 256 : SIZE_MAX;
        // Declared outside the loop because piece and the fields may point into it until the
        // record has been copied into a CommitSummary.
        std::string cleaned;
        std::array<std::string_view, FIELDS> fields;
        while (auto record = TRY(reader.next_until('\0'))) {
            std::string_view piece = *record;
            while (!piece.empty() && piece.front() == '\n') piece.remove_prefix(1);
            if (piece.empty()) continue;
            if (!text::is_utf8(piece)) {
                cleaned = text::lossy_utf8(piece);
                piece = cleaned;
            }
            // The last field takes the rest, separators included.
            size_t count = 0;
            for (; count + 1 < FIELDS; ++count) {
                size_t sep = piece.find(FIELD_SEP);
                if (sep == std::string_view::npos) break;
                fields[count] = piece.substr(0, sep);
                piece.remove_prefix(sep + 1);
            }
            // Fewer than six separators were found, so the record is incomplete and is skipped.
            if (count + 1 < FIELDS) continue;
            fields[FIELDS - 1] = piece;
            // Dereferencing is sound because exactly seven fields are passed, and the function
            // gives nothing only for fewer.
            commits.push_back(*commit_summary_from_fields(fields));
            if (commits.size() >= next_report) {
                // Calls come at 256, 512, 1024 and so on. A true result only ends the calls;
                // reading goes on to the last record. The span passed points into a vector that
                // may reallocate on the next push, so the callback must not hold on to it.
                next_report = progress(commits) ? SIZE_MAX : next_report * 2;
            }
        }
        return commits;
    });
    // Two layers of result: the outer one is the run itself, the inner one what the parsing lambda
    // returned, such as a read error passed on by TRY.
    if (!ran) return fail(std::move(ran).error());
    if (!*ran) return fail(std::move(*ran).error().context("failed to run git"));
    return std::move(**ran);
}

Result<std::vector<CommitSummary>> history::all_history(const Repo& repo, uint64_t max_count,
                                                        const HistoryProgress& progress) {
    const std::vector<std::string> revs = {"HEAD", "--branches", "--remotes", "--tags"};
    return history::history(repo, revs, max_count, progress);
}

Result<std::vector<CommitDetails>> history::commit_details(const Repo& repo,
                                                           std::span<const std::string> ids) {
    // With no revision named, git log would fall back to HEAD and return a commit nobody asked
    // for.
    if (ids.empty()) return std::vector<CommitDetails>{};
    // The unsorted form of --no-walk shows just the named commits and keeps their order, where the
    // default would sort them by commit time.
    Args args = {"log", "--no-walk=unsorted", "-z",
                 "--format=%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%ai%x1f%cn%x1f%ce%x1f%ci%x1f%B"};
    args.insert(args.end(), ids.begin(), ids.end());
    args.push_back("--");
    auto out = TRY(repo.text(args));
    std::vector<CommitDetails> commits;
    each_record(out, 10, [&](std::span<const std::string_view> fields) {
        // The first six fields match those of a summary. The seventh is the committer's name here,
        // so summary.subject holds that name and is left unused; the real subject comes from
        // split_message.
        auto summary = *commit_summary_from_fields(fields);
        auto message = split_message(fields[9]);
        commits.push_back(CommitDetails{
            .id = std::move(summary.id),
            .parents = std::move(summary.parents),
            .author_name = std::move(summary.author_name),
            .author_email = std::move(summary.author_email),
            .author_time = summary.author_time,
            .author_date = std::move(summary.author_date),
            .committer_name = std::string(fields[6]),
            .committer_email = std::string(fields[7]),
            .committer_date = std::string(fields[8]),
            .subject = std::move(message.subject),
            .body = std::move(message.body),
        });
    });
    return commits;
}

Result<std::vector<CommitFile>> history::commit_files(const Repo& repo, std::string_view commit,
                                                      const std::optional<std::string>& parent) {
    Args args = {"diff-tree",     "-r", "--no-commit-id", "--no-ext-diff", "--find-renames",
                 "--name-status", "-z"};
    // Given a parent, git compares two trees. Otherwise a single commit is named, and --root makes
    // a root commit list its files as added.
    args.push_back(parent ? *parent : "--root");
    args.emplace_back(commit);
    auto out = TRY(repo.output(args));
    std::vector<std::string_view> tokens;
    for (auto token : split_fields(out, '\0')) {
        // Dropping empty tokens, such as the one after the final NUL, also guarantees that reading
        // the first character of a status below is valid.
        if (!token.empty()) tokens.push_back(token);
    }
    std::vector<CommitFile> files;
    size_t i = 0;
    while (i < tokens.size()) {
        char status = tokens[i++][0];
        // Renames and copies carry two paths, old then new. The tokens "R100", "a.txt", "b.txt"
        // become status R with path "b.txt".
        if (status == 'R' || status == 'C') ++i;
        if (i >= tokens.size()) break;
        files.push_back(
            {static_cast<char32_t>(static_cast<unsigned char>(status)), text::lossy_utf8(tokens[i++])});
    }
    return files;
}

Result<std::optional<Signature>> history::signature(const Repo& repo, std::string_view commit) {
    // Run directly because the error text is needed even when git succeeds: it becomes the detail
    // of a signature that could not be checked.
    auto checked = cmd::run(repo.command(
        {"log", "-1", "--no-walk", "--format=%G?%x1f%GS%x1f%GK%x1f%GG", std::string(commit), "--"}));
    if (!checked) return fail(checked.error().context("failed to run git"));
    std::string error_text = text::lossy_utf8(checked->err);
    if (!checked->success()) return fail("git log failed: " + std::string(text::trim(error_text)));

    std::string out = text::lossy_utf8(checked->out);
    auto fields = split_fields_n(out, 4, FIELD_SEP);
    auto field = [&](size_t i) {
        return i < fields.size() ? std::string(text::trim(fields[i])) : std::string();
    };
    if (auto status = status_of_letter(text::trim(fields[0]))) {
        return Signature{field(1), field(2), field(3), *status};
    }

    // git reported nothing: the commit may still carry a signature that cannot be checked here.
    auto object = TRY(repo.output({"cat-file", "commit", std::string(commit)}));
    for (auto header : split_fields(object, '\n')) {
        // The first empty line ends the commit headers, so a message line starting with "gpgsig "
        // is not mistaken for a signature.
        if (header.empty()) break;
        if (header.starts_with("gpgsig ") || header.starts_with("gpgsig-sha256 ")) {
            std::string_view detail = text::trim(error_text);
            while (detail.starts_with("error: ")) detail.remove_prefix(7);
            return Signature{"", "", std::string(detail), SignatureStatus::Unverified};
        }
    }
    return std::optional<Signature>();
}

std::optional<CommitSummary> commit_summary_from_fields(std::span<const std::string_view> fields) {
    if (fields.size() < 7) return std::nullopt;
    CommitSummary commit;
    commit.id = fields[0];
    // Parent ids are separated by blanks in one field; a root commit has an empty field and so no
    // parents.
    commit.parents = owned_words(fields[1]);
    commit.author_name = fields[2];
    commit.author_email = fields[3];
    commit.author_time = parse_signed(fields[4]).value_or(0);
    commit.author_date = fields[5];
    commit.subject = fields[6];
    return commit;
}

}  // namespace tavrine
