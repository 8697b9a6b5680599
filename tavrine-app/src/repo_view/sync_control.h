// The split sync button of the tab's top bar: its main half shows where the branch stands against its
// upstream and runs the one operation that fits, its chevron opens a menu of all three with the time of
// the last fetch, and while an operation runs it shows that operation's busy label, with a cancel
// button when it can be cancelled. Built as plain records from the view's fields; the widgets only draw
// them and hand their clicks back.
#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "repo_view/choosers.h"
#include "repo_view/frame_item.h"
#include "services/icons.h"

namespace tavrine::app {

class RepoView;

enum class SyncAction : uint8_t { Fetch, Pull, Push };

struct SyncPiece {
    Icon icon = Icon::Sync;
    std::optional<std::string> text;
    bool operator==(const SyncPiece&) const = default;
};

struct SyncMenuRow {
    std::string id;  // "sync-fetch", "sync-pull", "sync-push"
    std::string label, hint;
    bool enabled = true;
    std::string tooltip;  // a disabled row's reason
    bool operator==(const SyncMenuRow&) const = default;
};

struct SyncControlModel {
    // Busy: the running operation's label, and whether the cancel button is offered.
    std::optional<std::string> busy;
    bool cancel = false;
    // Idle: the main half, what it runs, its tooltip and colour; the menu.
    std::vector<SyncPiece> pieces;
    SyncAction action = SyncAction::Fetch;
    std::string tooltip, hint;
    Role color = Role::TextSecondary;
    bool menu_open = false;
    std::vector<SyncMenuRow> menu;
    std::string fetched;  // the menu's footer and the tooltip's second line
    bool operator==(const SyncControlModel&) const = default;
};

// "Not fetched yet", "Fetched just now" or "Fetched <when>" for a fetch at `last_fetch` (Unix seconds).
[[nodiscard]] std::string fetched_text(std::optional<int64_t> last_fetch, int64_t now);
// The control for the view's state at `now`; none while it is hidden (no metadata yet, no remotes).
[[nodiscard]] std::optional<SyncControlModel> sync_control(const RepoView& view, int64_t now);
// The system clock in whole seconds since the epoch, 0 before it.
[[nodiscard]] int64_t unix_now();

// The clicks. The chevron's `press` is where the press happened, none when from the keyboard.
void click_sync_main(RepoView& view, SyncAction action);
void click_sync_more(RepoView& view, std::optional<QPointF> press);
void choose_sync_row(RepoView& view, const SyncMenuRow& row);
void press_outside_sync_menu(RepoView& view, QPointF at);

// The menu: the rows as items named by their ids, a divider and the footer "sync-fetched".
class SyncMenu : public Popover {
    Q_OBJECT
public:
    SyncMenu(QWidget* window, RepoView& view);
    void set_model(const SyncControlModel& model);
    [[nodiscard]] static QSize card_size(const SyncControlModel& model);

private:
    RepoView& view_;
    std::vector<SyncMenuRow> rows_;
    std::string footer_;
};

// The control inside the top bar's sync slot, and the menu it raises over the window.
class SyncControl : public QWidget {
    Q_OBJECT
public:
    SyncControl(RepoView& view, QWidget* parent);
    ~SyncControl() override;
    // Follows the view's fields; false while the control is hidden.
    bool refresh();
    [[nodiscard]] const std::optional<SyncControlModel>& model() const { return model_; }
    [[nodiscard]] SyncMenu* menu() const { return menu_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void sync_menu();

    RepoView& view_;
    std::optional<SyncControlModel> model_;
    QPointer<SyncMenu> menu_;
};

}  // namespace tavrine::app
