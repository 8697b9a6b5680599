// The card above the toasts that tells of an update the updater prepared: ready to restart, or
// available but not installable by this copy. It follows the updater's state and hides for the version
// the user closed it for; it keeps no state of its own.
#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <variant>

#include "updater/updater.h"

namespace tavrine::app {

class Workspace;

// What the card shows for a state: nothing, or the state's version with its texts and the action.
struct UpdateCardContent {
    std::string version;
    std::string title, detail, action;
    std::optional<std::string> page;  // opened by the action; none: install and restart
    bool operator==(const UpdateCardContent&) const = default;
};
[[nodiscard]] std::optional<UpdateCardContent> update_card_content(
    const updater::UpdateState& state, const std::optional<std::string>& dismissed);

class UpdateCard : public QWidget {
    Q_OBJECT
public:
    explicit UpdateCard(Workspace& workspace);

    // Reads the updater's state and the dismissed version again.
    void refresh();
    // Stands against the right edge, its bottom 8 px above `bottom`.
    void place(int bottom);
    [[nodiscard]] const std::optional<UpdateCardContent>& content() const { return content_; }

private:
    void watch();
    // The answer to a check that asked to be announced: a toast for a failure or for being up to date,
    // and a card closed before comes back for an update that is there.
    void announce();
    void rebuild();

    Workspace& workspace_;
    QPointer<updater::Updater> watched_;
    std::optional<UpdateCardContent> content_;
};

}  // namespace tavrine::app
