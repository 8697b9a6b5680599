/*
 * Turns the result of a fetch, pull or push into labels, notices and prompt requests. The helpers
 * at the top pick or shorten texts, and the four prompt builders pass translated strings through
 * request, which converts them for Qt. Nothing here shows a window or keeps state; the caller gets
 * plain values back.
 */
#include "operations/sync_prompts.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include "overloaded.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "text/text.h"

namespace tavrine::app {

std::string link_label(const std::string& address) {
    // Any one of these parts in the address is enough, wherever it stands, so the host does not
    // matter.
    for (const char* page : {"/pull/new/", "/merge_requests/new", "/compare/"})
        if (address.find(page) != std::string::npos) return t("sync-create-pr");
    return t("sync-open-link");
}

// From "Auto-merging a\r\nCONFLICT (content): b\r\n" only "CONFLICT (content): b" is left. An
// error without such a line is returned unchanged, so the user still sees a reason.
std::string conflict_lines(const std::string& restore_error) {
    std::string picked;
    for (auto line : text::split(restore_error, '\n')) {
        // Splitting at the newline leaves the carriage return of a CRLF ending on the line.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.starts_with("CONFLICT")) continue;
        if (!picked.empty()) picked += '\n';
        picked += line;
    }
    return picked.empty() ? restore_error : picked;
}

std::string conflicts_notice(PullMode mode, bool stashed) {
    const char* id = mode == PullMode::Rebase  ? "sync-conflicts-rebase"
                     : mode == PullMode::Merge ? "sync-conflicts-merge"
                                               : "sync-conflicts";
    std::string text = t(id);
    if (stashed) text += " " + t("sync-conflicts-stashed");
    return text;
}

namespace {

// The name is an untranslated identifier, unlike the other texts. Answers keep their order, and
// each builder below puts Cancel last.
PromptRequest request(const char* name, PromptLevel level, std::string message, std::string detail,
                      std::vector<std::string> answers) {
    PromptRequest r;
    r.object_name = name;
    r.window_title = tq("app-name");
    r.message = to_qstring(message);
    r.detail = to_qstring(detail);
    for (auto& answer : answers) r.answers.push_back(to_qstring(answer));
    r.level = level;
    return r;
}

}  // namespace

PromptRequest divergent_prompt(const std::string& branch, const std::string& upstream) {
    return request("sync-divergent-prompt", PromptLevel::Info, t("sync-divergent"),
                   t("sync-divergent-detail", {{"branch", branch}, {"upstream", upstream}}),
                   {t("sync-rebase"), t("sync-merge"), t("cancel")});
}

PromptRequest dirty_prompt(const std::string& git_message) {
    // Git's own message comes first, then the advice after a blank line.
    return request("sync-dirty-prompt", PromptLevel::Warning, t("sync-dirty"),
                   git_message + "\n\n" + t("sync-dirty-detail"), {t("sync-stash-pull"), t("cancel")});
}

PromptRequest rejected_prompt(const std::string& branch, const std::string& upstream) {
    return request("sync-rejected-prompt", PromptLevel::Info, t("sync-rejected"),
                   t("sync-rejected-detail", {{"branch", branch}, {"upstream", upstream}}),
                   {t("sync-pull"), t("cancel")});
}

PromptRequest publish_prompt(const std::string& branch, const std::vector<std::string>& remotes) {
    // The min keeps the end iterator inside a short list: 6 remotes give 4 answers and Cancel, 2
    // give 2 and Cancel.
    std::vector<std::string> answers(
        remotes.begin(), remotes.begin() + static_cast<ptrdiff_t>(std::min(remotes.size(), PUBLISH_CHOICES)));
    answers.push_back(t("cancel"));
    return request("sync-publish-prompt", PromptLevel::Info, t("sync-publish-which", {{"branch", branch}}),
                   t("sync-publish-which-detail"), std::move(answers));
}

// -- the repository view's side

}  // namespace tavrine::app
