// The diff stream: git's diff output parsed while git prints it, each finished file routed to the
// caller at once or held back for the content checks that run after git has exited.
#include "diff/stream.h"

#include <algorithm>

#include "diff/command.h"
#include "diff/complete.h"
#include "diff/model.h"
#include "diff/parse.h"
#include "git/streamed.h"
#include "git/target.h"

namespace tavrine::diff {
namespace {

class Router {
public:
    Router(SeenPaths& seen, size_t& counter, const std::function<void(FileDiff)>& on_file)
        : seen_(seen), counter_(counter), on_file_(on_file) {}

    void route(FileDiff file) {
        if (!seen_.insert(file.old_path, file.new_path)) return;
        if (unchanged_rename(file)) {
            rename_numbers_.push_back(counter_);
            renames_.push_back(std::move(file));
        } else if (file.binary || file.lfs) {
            if (file.binary && !file.file_type && !link_or_submodule(file)) {
                kind_checks_.emplace_back(counter_, std::move(file));
            } else {
                on_file_(std::move(file));
            }
        } else if (file.hunks.empty() || !file.file_type ||
                   file.file_type->category == binary::Category::Svg) {
            on_file_(std::move(file));
        } else {
            content_numbers_.push_back(counter_);
            content_checks_.push_back(std::move(file));
        }
        ++counter_;
    }

    // The held-back files, after git has exited: checked in one batch per kind of check, then delivered
    // in git's order.
    void finish(const Repo& repo, const Command& command) {
        const NewSide new_side = command.new_side();
        auto flags = binary_after_all(repo, new_side, content_checks_, command.textconv());
        for (size_t i = 0; i < content_checks_.size() && i < flags.size(); ++i) {
            if (!flags[i]) continue;
            FileDiff& file = content_checks_[i];
            file.hunks.clear();
            file.added = file.removed = 0;
            file.binary = true;
            file.not_utf8 = false;
        }
        enrich_file_types(repo, new_side, kind_checks_);
        if (!renames_.empty()) complete_unchanged_renames(repo, command.from(), command.to(), renames_);

        std::vector<std::pair<size_t, FileDiff*>> held;
        held.reserve(content_checks_.size() + kind_checks_.size() + renames_.size());
        for (size_t i = 0; i < content_checks_.size(); ++i)
            held.emplace_back(content_numbers_[i], &content_checks_[i]);
        for (auto& [number, file] : kind_checks_) held.emplace_back(number, &file);
        for (size_t i = 0; i < renames_.size(); ++i) held.emplace_back(rename_numbers_[i], &renames_[i]);
        std::sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [number, file] : held) on_file_(std::move(*file));
        content_checks_.clear();
        content_numbers_.clear();
        kind_checks_.clear();
        renames_.clear();
        rename_numbers_.clear();
    }

private:
    SeenPaths& seen_;
    size_t& counter_;
    const std::function<void(FileDiff)>& on_file_;
    std::vector<FileDiff> content_checks_;
    std::vector<size_t> content_numbers_;
    std::vector<std::pair<size_t, FileDiff>> kind_checks_;
    std::vector<FileDiff> renames_;
    std::vector<size_t> rename_numbers_;
};

bool complete_file(const FileDiff& file) {
    return !file.hunks.empty() &&
           std::all_of(file.hunks.begin(), file.hunks.end(), [](const Hunk& h) { return h.complete(); });
}

void append_side(std::string& out, const std::optional<std::string>& path) {
    if (!path) {
        out += '\0';
        return;
    }
    out += '\1';
    uint64_t size = path->size();
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    out += *path;
}

}  // namespace

bool SeenPaths::insert(const std::optional<std::string>& old_path,
                       const std::optional<std::string>& new_path) {
    key_.clear();
    append_side(key_, old_path);
    append_side(key_, new_path);
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    size_t mask = slots_.size() - 1;
    size_t hash = std::hash<std::string_view>{}(key_);
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        if (slots_[slot] == 0) {
            entries_.push_back({bytes_.size(), key_.size()});
            bytes_ += key_;
            slots_[slot] = static_cast<uint32_t>(entries_.size());
            return true;
        }
        if (bytes_of(entries_[slots_[slot] - 1]) == key_) return false;
    }
}

void SeenPaths::grow() {
    std::vector<uint32_t> slots(std::max<size_t>(64, slots_.size() * 2), 0);
    size_t mask = slots.size() - 1;
    for (size_t i = 0; i < entries_.size(); ++i) {
        size_t slot = std::hash<std::string_view>{}(bytes_of(entries_[i])) & mask;
        while (slots[slot] != 0) slot = (slot + 1) & mask;
        slots[slot] = static_cast<uint32_t>(i + 1);
    }
    slots_ = std::move(slots);
}

void SeenPaths::clear() {
    bytes_.clear();
    entries_.clear();
    slots_.clear();
}

NewSide new_side_of(const target::Endpoint& to) {
    return to.kind == target::Endpoint::Kind::Worktree ? NewSide::Worktree : NewSide::Objects;
}

Status stream_diff(const Repo& repo, const Command& command, SeenPaths& seen, size_t& counter,
                   const std::function<void(FileDiff)>& on_file, const PartialFiles* partial) {
    Router router(seen, counter, on_file);
    // A file ends where the next one's header starts, so it is complete and goes on at once: while git
    // works out the next file, its model is already being built. Only the file the output ends in waits,
    // to be judged by how git ended.
    std::optional<FileDiff> pending;
    bool output_ended = false;
    Grammar grammar([&](FileDiff file) {
        if (output_ended) {
            pending = std::move(file);
        } else {
            router.route(std::move(file));
        }
    });
    if (partial && partial->lines > 0 && partial->take) {
        grammar.set_partial(partial->lines, partial->wanted, [&](FileDiff part) {
            // Its content would be looked at before it is shown.
            if (part.file_type && part.file_type->category != binary::Category::Svg) return;
            partial->take(std::move(part));
        });
    }
    auto ran = repo.run_streamed(command.args(), [&](LineReader& reader) -> Status {
        for (;;) {
            auto line = reader.next_line();
            if (!line) {
                grammar.drop_current();
                return fail(std::move(line).error().context("failed to read git's output"));
            }
            if (!*line) {
                output_ended = true;
                grammar.end();
                return {};
            }
            grammar.line(**line);
        }
    });

    std::optional<Error> error;
    if (!ran) {
        error = std::move(ran).error();
    } else if (!*ran) {
        error = std::move(*ran).error();
    }
    if (pending && (!error || pending->binary || complete_file(*pending))) router.route(std::move(*pending));
    router.finish(repo, command);
    if (error) return fail(std::move(*error));
    return {};
}

Status stream_diff_with_retry(const Repo& repo, const Command& command, SeenPaths& seen, size_t& counter,
                              const std::function<void(FileDiff)>& on_file, const PartialFiles* partial) {
    Command converted = command;
    auto first = stream_diff(repo, converted.textconv(Textconv::On), seen, counter, on_file, partial);
    if (first) return {};
    Command plain = command;
    auto retry = stream_diff(repo, plain.textconv(Textconv::Off), seen, counter, on_file, partial);
    if (retry) return {};
    // The first failure is what went wrong; the retry's says why falling back did not help.
    return fail(std::move(first).error().context("Retry without text conversion also failed: " +
                                                 retry.error().full()));
}

}  // namespace tavrine::diff
