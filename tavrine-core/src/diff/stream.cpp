// The diff stream: git's diff output parsed while git prints it, each finished file routed to the
// caller at once or held back for the content checks that run after git has exited.
#include <algorithm>

#include "diff/model.h"
#include "diff/complete.h"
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
        if (!seen_.emplace(file.old_path, file.new_path).second) return;
        if (file.binary || file.lfs) {
            if (file.binary && !file.file_type && !link_or_submodule(file)) {
                type_checks_.emplace_back(counter_, std::move(file));
            } else {
                on_file_(std::move(file));
            }
        } else if (file.hunks.empty() || !file.file_type ||
                   file.file_type->category == binary::Category::Svg) {
            on_file_(std::move(file));
        } else {
            content_checks_.push_back(std::move(file));
        }
        ++counter_;
    }

    // The held-back files, after git has exited: the content checks first, then the kinds.
    void finish(const Repo& repo, NewSide new_side, Textconv textconv) {
        auto flags = binary_after_all(repo, new_side, content_checks_, textconv);
        for (size_t i = 0; i < content_checks_.size(); ++i) {
            FileDiff& file = content_checks_[i];
            if (i < flags.size() && flags[i]) {
                file.hunks.clear();
                file.added = file.removed = 0;
                file.binary = true;
                file.not_utf8 = false;
            }
            on_file_(std::move(file));
        }
        content_checks_.clear();
        enrich_file_types(repo, new_side, type_checks_);
        for (auto& [number, file] : type_checks_) on_file_(std::move(file));
        type_checks_.clear();
    }

private:
    SeenPaths& seen_;
    size_t& counter_;
    const std::function<void(FileDiff)>& on_file_;
    std::vector<FileDiff> content_checks_;
    std::vector<std::pair<size_t, FileDiff>> type_checks_;
};

bool complete_file(const FileDiff& file) {
    return !file.hunks.empty() &&
           std::all_of(file.hunks.begin(), file.hunks.end(), [](const Hunk& h) { return h.complete(); });
}

}  // namespace

NewSide new_side_of(const target::Endpoint& to) {
    return to.kind == target::Endpoint::Kind::Worktree ? NewSide::Worktree : NewSide::Objects;
}

Status stream_diff(const Repo& repo, NewSide new_side, const std::vector<std::string>& args,
                   Textconv textconv, SeenPaths& seen, size_t& counter,
                   const std::function<void(FileDiff)>& on_file) {
    Router router(seen, counter, on_file);
    // Each finished file waits until the next one is finished, so the last can be judged by how git ended.
    std::optional<FileDiff> pending;
    Grammar grammar([&](FileDiff file) {
        if (pending) router.route(std::move(*pending));
        pending = std::move(file);
    });
    auto ran = repo.run_streamed(args, [&](LineReader& reader) -> Status {
        for (;;) {
            auto line = reader.next_line();
            if (!line) {
                grammar.drop_current();
                return fail(std::move(line).error().context("failed to read git's output"));
            }
            if (!*line) {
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
    router.finish(repo, new_side, textconv);
    if (error) return fail(std::move(*error));
    return {};
}

Status stream_diff_with_retry(const Repo& repo, NewSide new_side, const std::vector<std::string>& args,
                              SeenPaths& seen, size_t& counter,
                              const std::function<void(FileDiff)>& on_file) {
    if (stream_diff(repo, new_side, args, Textconv::On, seen, counter, on_file)) return {};
    std::vector<std::string> plain = args;
    plain.insert(plain.begin() + (plain.empty() ? 0 : 1), "--no-textconv");
    return stream_diff(repo, new_side, plain, Textconv::Off, seen, counter, on_file);
}

}  // namespace tavrine::diff
