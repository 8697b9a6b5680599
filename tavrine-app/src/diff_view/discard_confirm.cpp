/*
 * Composes the question asked before changes are thrown away and turns the answer back into the
 * request to send. The composing functions need only the loaded diff and the request;
 * `DiffView::confirm_discard` at the end joins them to the prompt. It gets a question from
 * `discard_question`, shows it through `discard_prompt`, and when an index comes back lets
 * `discard_answer` pick the request to raise. That index is a position in `answers`, so the order
 * in which answers are built and the numbers `discard_answer` tests must change together.
 */
#include "diff_view/discard_confirm.h"

#include <QPointer>

#include <algorithm>
#include <map>

#include "diff_view/diff_view.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "text/text.h"
#include "ui/format.h"

namespace tavrine::app::diff_view {

namespace {

// Twenty untracked files and more make the folder that holds most of them worth naming.
constexpr size_t MOST_IN_THRESHOLD = 20;

// For texts only: requests keep the raw path, because `matched_files` compares paths byte for
// byte.
std::string shown(std::string_view text) {
    return to_utf8(ui::sanitize_label(to_qstring(text::lossy_utf8(text))));
}

std::string shown_name(const std::string& path) {
    auto slash = path.rfind('/');
    return shown(slash == std::string::npos ? path : path.substr(slash + 1));
}

// The pointers borrow from the model's file list, so a `Matched` must not outlive the model it was
// made from.
struct Matched {
    std::vector<const model::FileModel*> files;
    size_t untracked = 0;
};

// The unstaged files a discard of paths would touch: submodules are never discarded.
Matched matched_files(const model::DiffModel* model, const staging_op::DiscardPaths& op) {
    Matched out;
    // Without a loaded diff nothing matches, which callers treat the same as a diff that has none
    // of the paths.
    if (!model || !model->shared) return out;
    for (const auto& file : model->shared->files) {
        if (file->group.tag != model::DiffSource::Tag::Unstaged) continue;
        if (std::holds_alternative<model::SubmoduleFile>(file->special())) continue;
        if (std::find(op.paths.begin(), op.paths.end(), file->path) == op.paths.end()) continue;
        out.files.push_back(file.get());
        if (file->untracked) ++out.untracked;
    }
    return out;
}

DiscardQuestion ask(std::string title, std::string detail, std::string verb, StagingOp op) {
    DiscardQuestion q;
    q.title = std::move(title);
    q.detail = std::move(detail);
    // The confirming verb has to stay at index 0, where `discard_answer` looks for it.
    q.answers = {std::move(verb), t("cancel")};
    q.op = std::move(op);
    return q;
}

std::optional<DiscardQuestion> paths_question(const model::DiffModel* model,
                                              const staging_op::DiscardPaths& op) {
    const Matched matched = matched_files(model, op);
    const size_t n = matched.files.size(), u = matched.untracked;
    // `nothing_to_discard` runs the same match, so `confirm_discard` can tell this case apart and
    // report it.
    if (n == 0) return std::nullopt;
    if (n == 1) {
        const model::FileModel& file = *matched.files.front();
        const std::string name = shown_name(file.path);
        if (file.untracked)
            return ask(t("discard-delete-title", {{"name", name}}), t("discard-delete-detail"),
                       t("discard-delete"), op);
        return ask(t("discard-file-title", {{"name", name}}), t("discard-file-detail"), t("stash-discard"),
                   op);
    }
    // Tracked and untracked files are counted apart in the mixed text: 5 files of which 2 are
    // untracked give a count of 3 and an untracked of 2.
    std::string detail = u == 0   ? t("discard-all-detail", {{"count", n}})
                         : u == n ? t("discard-all-untracked-detail", {{"count", u}})
                                  : t("discard-all-mixed-detail", {{"count", n - u}, {"untracked", u}});
    // The share is taken among the untracked files alone. With 30 of them and 18 below "build/",
    // 36 > 30 holds and the folder is named with the count 18.
    if (u >= MOST_IN_THRESHOLD) {
        std::vector<std::string> untracked;
        for (const auto* file : matched.files)
            if (file->untracked) untracked.push_back(file->path);
        if (auto most = most_in_folder(untracked))
            detail += " " + t("discard-untracked-most-in",
                              {{"count", most->second}, {"folder", shown(most->first)}});
    }
    DiscardQuestion q = ask(t("discard-all-title"), std::move(detail), t("stash-discard"), op);
    // With no untracked file the second answer would equal the first, and with nothing but
    // untracked files it would discard nothing, so it is offered for a mix only.
    if (u > 0 && u < n) {
        // What stays is named by the files it keeps: the flash must not claim that everything went.
        staging_op::DiscardPaths kept{{}, DiscardWhat::Files, n - u};
        // Filters the requested paths, not the matched files: a path that matched nothing stays in
        // the list, while the count given above covers matched tracked files only.
        for (const auto& path : op.paths) {
            bool untracked = std::any_of(matched.files.begin(), matched.files.end(), [&](const auto* file) {
                return file->untracked && file->path == path;
            });
            if (!untracked) kept.paths.push_back(path);
        }
        q.keep_untracked = std::move(kept);
        // Goes between the verb and Cancel, which moves to index 2. It must be added exactly when
        // `keep_untracked` is set, or index 1 would be read wrongly.
        q.answers.insert(q.answers.begin() + 1, t("discard-keep-untracked"));
    }
    return q;
}

// Names the file and where its lines lie, so the reader sees which hunk goes before agreeing. Each
// line counts on its own side; the span runs from the first to the last of them.
std::string one_file_detail(const FileLines& file) {
    const std::string name = shown_name(file.path);
    uint32_t first = UINT32_MAX, last = 0;
    for (const auto& line : file.lines) {
        first = std::min(first, line.line);
        last = std::max(last, line.line);
    }
    // No lines leave `first` at its start value, and a line numbered 0 pulls it down to 0. Neither
    // gives a place to name, so the text goes without one.
    if (first == UINT32_MAX || first == 0) return t("discard-lines-detail", {{"name", name}});
    if (first == last) return t("discard-line-at-detail", {{"name", name}, {"first", std::to_string(first)}});
    return t("discard-lines-at-detail",
             {{"name", name}, {"first", std::to_string(first)}, {"last", std::to_string(last)}});
}

std::optional<DiscardQuestion> lines_question(const staging_op::DiscardLines& op) {
    size_t lines = 0;
    for (const auto& file : op.files) lines += file.lines.size();
    // Files may be listed with no lines in them, so the sum is tested as well as the list.
    if (op.files.empty() || lines == 0) return std::nullopt;
    std::string detail = op.files.size() == 1 ? one_file_detail(op.files[0])
                                              : t("discard-lines-files-detail", {{"count", op.files.size()}});
    return ask(t("discard-lines-title", {{"count", lines}}), std::move(detail), t("stash-discard"), op);
}

}  // namespace

// Counts each path once for every folder above it: "a/b/c.txt" adds to "a/" and "a/b/". The keys
// are views into `paths`, so only the result is copied into a string.
std::optional<std::pair<std::string, size_t>> most_in_folder(const std::vector<std::string>& paths) {
    std::map<std::string_view, size_t> counts;
    for (const auto& path : paths)
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            ++counts[std::string_view(path).substr(0, slash + 1)];
    std::optional<std::pair<std::string, size_t>> best;
    for (const auto& [prefix, count] : counts) {
        // Exactly half is not enough: 2 of 4 fails, 3 of 4 passes. Two folders that each hold more
        // than half must share a path, so one lies inside the other and the longest prefix is the
        // deepest folder.
        if (2 * count <= paths.size()) continue;
        if (!best || prefix.size() > best->first.size()) best = std::pair(std::string(prefix), count);
    }
    return best;
}

bool nothing_to_discard(const model::DiffModel* model, const StagingOp& op) {
    const auto* paths = std::get_if<staging_op::DiscardPaths>(&op);
    return paths && matched_files(model, *paths).files.empty();
}

std::optional<DiscardQuestion> discard_question(const model::DiffModel* model, const StagingOp& op,
                                                std::string_view undo_keys) {
    std::optional<DiscardQuestion> q;
    if (const auto* paths = std::get_if<staging_op::DiscardPaths>(&op)) {
        q = paths_question(model, *paths);
    } else if (const auto* lines = std::get_if<staging_op::DiscardLines>(&op)) {
        q = lines_question(*lines);
    } else if (const auto* redo = std::get_if<staging_op::RedoConflict>(&op)) {
        q = ask(t("resolve-redo-title", {{"name", shown_name(redo->path)}}), t("resolve-redo-detail"),
                t("resolve-redo-verb"), op);
    }
    // Added here once, so all three kinds of question end with the undo hint.
    if (q) q->detail += " " + t("discard-undo-hint", {{"keys", std::string(undo_keys)}});
    return q;
}

std::optional<StagingOp> discard_answer(const DiscardQuestion& question, std::optional<int> index) {
    if (index == 0) return question.op;
    // Without a keep-untracked form index 1 is Cancel and falls through to nothing, as does an
    // empty index.
    if (index == 1 && question.keep_untracked) return question.keep_untracked;
    return std::nullopt;
}

PromptRequest discard_prompt(const DiscardQuestion& question) {
    PromptRequest request;
    request.object_name = "discard-prompt";
    request.window_title = tq("app-name");
    request.message = to_qstring(question.title);
    request.detail = to_qstring(question.detail);
    for (const auto& answer : question.answers) request.answers.push_back(to_qstring(answer));
    request.level = PromptLevel::Warning;
    return request;
}

}  // namespace tavrine::app::diff_view

namespace tavrine::app {

void DiffView::confirm_discard(StagingOp op) {
    auto question =
        diff_view::discard_question(model_.get(), op, key_hint(ui::actions::tavrine::UndoDiscard));
    if (!question) {
        // Only a discard of paths is reported; other requests without a question, such as one of
        // no lines, end silently.
        if (diff_view::nothing_to_discard(model_.get(), op)) status(t("status-nothing-to-discard"));
        return;
    }
    // Shared with the callback, so the question is still there if the answer comes after this
    // function has returned.
    auto asked = std::make_shared<const diff_view::DiscardQuestion>(std::move(*question));
    // The view may close while the prompt waits: the answer then goes nowhere.
    auto answer = [view = QPointer<DiffView>(this), asked](std::optional<int> index) {
        if (!view) return;
        auto chosen = diff_view::discard_answer(*asked, index);
        if (!chosen) return;
        // Only a discard of lines drops the selection and any drag; the other requests leave both
        // as they are.
        if (std::holds_alternative<staging_op::DiscardLines>(*chosen)) {
            view->selection.reset();
            view->drag = {};
        }
        emit view->raised(diff_event::StagingRequested{std::move(*chosen)});
        view->redraw();
    };
    PromptRequest request = diff_view::discard_prompt(*asked);
    // A `prompt` set on the view takes the place of the window's own prompt and receives the same
    // request and callback.
    if (prompt)
        prompt(this, std::move(request), std::move(answer));
    else
        show_prompt(this, std::move(request), std::move(answer));
}

}  // namespace tavrine::app
