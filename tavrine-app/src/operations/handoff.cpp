/*
 * Works out how a branch's review stands with the agents and what the send control shows of it.
 * check_handoff reads the stores and waiting files into a HandoffStatus; send_control_look derives
 * the look from that status alone, without touching the repository.
 */
#include "operations/handoff.h"

#include <QGuiApplication>

#include <algorithm>

#include "review/feedback.h"
#include "review/review.h"
#include "review/spool.h"
#include "services/i18n.h"
#include "ui/format.h"

namespace tavrine::app {

namespace {

std::string shown_name(const std::string& author) {
    // The name comes from a file any process may write.
    return ui::sanitize_label(QString::fromStdString(author)).toStdString();
}

}  // namespace

HandoffStatus check_handoff(const Repo& repo, const Target& target,
                            const std::optional<std::optional<std::string>>& head) {
    HandoffStatus status;
    (void)review::fold_spools(repo);
    // Opened after the spools are folded in, so that their events count. The fold's result is
    // ignored: if it fails, the log is read as it stands.
    Store reviewed = Store::for_target(repo, target, head);
    auto events = reviewed.events();
    std::vector<review::Event> none;
    const auto& list = events ? *events : none;
    Store on_head = Store::for_target(repo, Target(Target::Worktree{}), head);
    if (std::holds_alternative<Target::ThreeDot>(target))
        status.waiting_on_head = feedback::waiting(repo, on_head.branch);
    status.unsent = feedback::unsent_threads(list);
    auto handed = feedback::handoffs(list);
    status.pending =
        std::any_of(handed.begin(), handed.end(), [](const Handoff& h) { return h.acks.empty(); });
    status.waiting = feedback::waiting(repo, reviewed.branch);
    // Asked of the checked-out branch, unlike the unsent and pending state above.
    status.has_sent = on_head.last_sent().kind == target::LastSent::Kind::Tree;
    return status;
}

SendControlLook send_control_look(const HandoffStatus& status, const std::optional<std::string>& branch,
                                  bool narrow) {
    SendControlLook look;
    std::optional<std::string> agent;
    // Only the first waiting agent is named, however many there are.
    if (!status.waiting.empty()) agent = shown_name(status.waiting.front().author);
    // Anything to send on the reviewed branch wins over agents waiting on the checked-out one.
    if (status.unsent > 0 || agent || status.pending) {
        look.form = SendControlLook::Form::Send;
        if (agent && !narrow) look.label = t("send-agent-waiting", {{"agent", *agent}});
        look.button = agent ? t("send-to", {{"agent", *agent}}) : t("send-to-agent");
        look.tooltip = agent            ? t("send-tip-waiting", {{"agent", *agent}})
                       : status.pending ? t("send-tip-pending")
                                        : t("send-tip");
        // True only for a pending hand-off, as one of the three conditions must hold here. Three
        // unsent threads and no agent give a plain button with badge 3.
        look.outlined = status.unsent == 0 && !agent;
        if (status.unsent > 0) look.badge = status.unsent;
        return look;
    }
    // With a detached HEAD there is no branch to go back to, so the form stays None.
    if (!status.waiting_on_head.empty() && branch) {
        look.form = SendControlLook::Form::Back;
        std::string name = shown_name(*branch);
        if (!narrow)
            look.label = t("send-waiting-on",
                           {{"agent", shown_name(status.waiting_on_head.front().author)}, {"branch", name}});
        look.button = t("send-back-to", {{"branch", name}});
        look.tooltip = t("send-back-to-tip", {{"branch", name}});
    }
    return look;
}

// -- the view's side

}  // namespace tavrine::app
