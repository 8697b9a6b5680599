#include "diff/file_history.h"

#include <algorithm>

#include "diff/command.h"
#include "diff/complete.h"
#include "diff/parse.h"
#include "git/paths.h"
#include "git/repo.h"
#include "git/repo_state.h"
#include "git/streamed.h"
#include "git/target.h"
#include "text/text.h"

namespace tavrine {
namespace {

// Each commit's header record starts with this byte; its fields are those of a CommitSummary.
constexpr char RECORD_START = '\x1e';
constexpr size_t RECORD_FIELDS = 7;

// One attempt's parse: header records switch the current commit, everything else goes to the diff
// grammar, and each finished file is handed to the commit whose header came last.
class HistoryReader {
public:
    explicit HistoryReader(uint64_t limit)
        : limit_(limit), grammar_([this](FileDiff f) { hand_over(std::move(f)); }) {}

    void line(std::string_view bytes) {
        // A hunk that still expects lines takes the line whatever its first byte is.
        if (!bytes.empty() && bytes[0] == RECORD_START && !grammar_.in_hunk()) {
            grammar_.end();
            start_record(bytes.substr(1));
        } else {
            grammar_.line(bytes);
        }
    }

    void end() { grammar_.end(); }

    [[nodiscard]] FileHistory take() { return {std::move(revisions_), headers_ > limit_}; }

private:
    void start_record(std::string_view rest) {
        ++headers_;
        std::string decoded = text::lossy_utf8(rest);
        auto fields = split_fields_n(decoded, RECORD_FIELDS, FIELD_SEP);
        header_ = commit_summary_from_fields(fields);
    }

    // Files under a malformed header, before the first header, or of the one commit past the limit
    // (git is asked for one more, only to tell whether there are more) are dropped.
    void hand_over(FileDiff file) {
        if (!header_ || headers_ > limit_) return;
        if (revisions_.empty() || revisions_.back().id != header_->id) {
            FileRevision revision;
            static_cast<CommitSummary&>(revision) = *header_;
            revisions_.push_back(std::move(revision));
        }
        revisions_.back().files.push_back(std::move(file));
    }

    const uint64_t limit_;
    diff::Grammar grammar_;
    std::optional<CommitSummary> header_;
    uint64_t headers_ = 0;
    std::vector<FileRevision> revisions_;
};

// What the diff text does not tell, for all files of all revisions at once: text diffs of binary
// content, kinds of binary files, and blob sizes. Every side is a commit, so only objects are read.
void complete(const Repo& repo, std::vector<FileRevision>& revisions, diff::Textconv textconv) {
    constexpr auto side = diff::NewSide::Objects;
    std::vector<FileDiff*> files;
    for (auto& revision : revisions) {
        for (auto& file : revision.files) files.push_back(&file);
    }

    // Renames without changes print no "index" line: their content is looked up in their own commit.
    for (auto& revision : revisions) {
        for (auto& file : revision.files) {
            if (!diff::unchanged_rename(file)) continue;
            auto to = target::Endpoint::commit(revision.id);
            diff::complete_unchanged_renames(repo, to, to, std::span(&file, 1));
        }
    }

    std::vector<FileDiff*> checked;
    std::vector<FileDiff> batch;
    for (FileDiff* file : files) {
        if (file->binary || file->lfs || file->hunks.empty() || !file->file_type ||
            file->file_type->category == binary::Category::Svg) {
            continue;
        }
        checked.push_back(file);
        batch.push_back(std::move(*file));
    }
    auto binary = diff::binary_after_all(repo, side, batch, textconv);
    for (size_t i = 0; i < checked.size(); ++i) {
        FileDiff& file = *checked[i] = std::move(batch[i]);
        if (i < binary.size() && binary[i]) {
            file.hunks.clear();
            file.added = file.removed = 0;
            file.binary = true;
            file.not_utf8 = false;
        }
    }

    std::vector<std::pair<size_t, FileDiff>> untyped;
    for (size_t i = 0; i < files.size(); ++i) {
        FileDiff& file = *files[i];
        if (file.binary && !file.file_type && !diff::link_or_submodule(file))
            untyped.emplace_back(i, std::move(file));
    }
    diff::enrich_file_types(repo, side, untyped);
    for (auto& [i, file] : untyped) *files[i] = std::move(file);

    std::vector<FileDiff*> sized;
    std::vector<diff::SizeQuery> queries;
    for (FileDiff* file : files) {
        if (!file->binary && !file->too_large) continue;
        sized.push_back(file);
        queries.push_back({file->old_id, file->new_id, file->new_path});
    }
    if (queries.empty()) return;
    auto sizes = diff::blob_sizes(repo, side, queries);
    for (size_t i = 0; i < sized.size() && i < sizes.size(); ++i) {
        if (!sized[i]->old_size) sized[i]->old_size = sizes[i].first;
        if (!sized[i]->new_size) sized[i]->new_size = sizes[i].second;
    }
}

}  // namespace

Resolved FileRevision::resolved() const {
    return Resolved::commit(id, parents.empty() ? std::nullopt : std::optional(parents.front()), subject);
}

Result<FileHistory> file_history::history_attempt(const Repo& repo, const Args& args, uint64_t limit,
                                                  diff::Textconv textconv) {
    HistoryReader reader(limit);
    auto ran = repo.run_streamed(args, [&](LineReader& lines) -> Status {
        for (;;) {
            auto line = lines.next_line();
            if (!line) return fail(std::move(line).error().context("failed to read git's output"));
            if (!*line) break;
            reader.line(**line);
        }
        reader.end();
        return {};
    });
    if (!ran) return fail(std::move(ran).error());
    if (!*ran) return fail(std::move(*ran).error());
    FileHistory history = reader.take();
    complete(repo, history.revisions, textconv);
    return history;
}

Result<FileHistory> file_history::file_history(const Repo& repo, std::string_view path,
                                               const HistoryOptions& options) {
    std::string followed(path);
    if (!options.rev) {
        if (!state::rev_parse(repo, "HEAD")) return FileHistory{};
        // A file staged as renamed has its history under its old name.
        if (auto source = paths::staged_rename_source(repo, path)) followed = std::move(*source);
    }
    return followed_history(repo, followed, options);
}

Result<FileHistory> file_history::followed_history(const Repo& repo, std::string_view followed,
                                                   const HistoryOptions& options) {
    const uint64_t limit = std::max<uint64_t>(options.limit, 1);

    // The revision comes from outside: the builder keeps it from being read as an option.
    auto command = diff::Command::log(options.rev.value_or("HEAD"),
                                      {"--no-show-signature", "--follow", "--no-merges", "--patch",
                                       "--max-count=" + std::to_string(limit + 1),
                                       "--format=%x1e%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%ai%x1f%s"});
    command.context(options.context).ignore_whitespace(options.ignore_whitespace).path(followed);

    auto first = history_attempt(repo, command.args(), limit, diff::Textconv::On);
    if (first) return first;
    auto retry =
        history_attempt(repo, command.textconv(diff::Textconv::Off).args(), limit, diff::Textconv::Off);
    if (retry) return retry;
    Error error = std::move(first).error().context("Retry without text conversion also failed: " +
                                                   retry.error().full());
    return fail(std::move(error));
}

}  // namespace tavrine
