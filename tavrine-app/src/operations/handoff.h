// The hand-off status of the branch a tab reviews: the agents waiting for feedback, the comment threads
// no hand-off has carried yet, an unacknowledged hand-off, and whether the checked-out branch was ever
// sent; checked off the main thread, again every 90 s while an agent waits. And what the send control
// in the top bar shows of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "git/repo.h"
#include "git/target.h"
#include "review/waiting.h"

namespace tavrine::app {

struct HandoffStatus {
    std::vector<Waiting> waiting;          // the agents waiting on the reviewed branch
    std::vector<Waiting> waiting_on_head;  // on the checked-out branch, while another one is compared
    uint64_t unsent = 0;                   // threads holding the person's feedback not sent yet
    bool pending = false;                  // a hand-off no agent has acknowledged
    bool has_sent = false;                 // the checked-out branch has a hand-off whose tree git holds
    bool sending = false;                  // a send click's task runs
};

inline constexpr std::chrono::seconds HANDOFF_RECHECK{90};

// One status check, as the background work does it: folds the spools, then reads the reviewed branch's
// log and waiting files and the checked-out branch's last hand-off. `head` is the checked-out branch as
// the tab knows it (an empty inner value: detached), none before the first metadata. An unreadable log
// counts as no events. `sending` is left false.
[[nodiscard]] HandoffStatus check_handoff(const Repo& repo, const Target& target,
                                          const std::optional<std::optional<std::string>>& head);

// What the send control draws.
struct SendControlLook {
    enum class Form : uint8_t { None, Send, Back };
    Form form = Form::None;
    std::optional<std::string> label;  // "Ann is waiting", "Ann is waiting on main"; none when narrow
    std::string button;                // "Send to Ann", "Send to agent", "Back to main"
    std::string tooltip;
    bool outlined = false;          // only an unacknowledged hand-off: nothing new to carry
    std::optional<uint64_t> badge;  // the unsent threads
    bool operator==(const SendControlLook&) const = default;
};
// `branch` is the checked-out branch (none when detached); `narrow` drops the waiting labels.
[[nodiscard]] SendControlLook send_control_look(const HandoffStatus& status,
                                                const std::optional<std::string>& branch, bool narrow);

}  // namespace tavrine::app
