// The last row of the UPDATES section: the running version and what the self-updater is doing, with
// the one action that fits (check now, download, restart). It only reads the updater's state; every
// action goes to the updater, or to the browser for a copy that cannot update itself.
#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>

#include "settings/controls.h"
#include "settings/panel_hooks.h"
#include "updater/updater.h"

namespace tavrine::app::settings {

enum class UpdateAction : uint8_t { CheckNow, Restart, Download };

struct UpdateRowView {
    std::string status;
    UpdateAction action = UpdateAction::CheckNow;
    bool enabled = true;
    std::string detail;  // the status's tooltip: what went wrong, in the words of whatever failed
    bool operator==(const UpdateRowView&) const = default;
};

[[nodiscard]] UpdateRowView update_row_view(const updater::UpdateState& state,
                                            std::string_view running_version);

class UpdateRow : public SettingRow {
    Q_OBJECT
public:
    // Without an updater the row is a plain setting row: "Updates" over the running version.
    UpdateRow(QPointer<updater::Updater> updater, UrlOpener open_url, QWidget* parent = nullptr);

    // Shows a state (the updater's, at every change of it).
    void show_state(const updater::UpdateState& state);
    [[nodiscard]] PanelButton* button() const { return button_; }
    [[nodiscard]] PanelLabel* status_label() const { return status_; }
    [[nodiscard]] PanelLabel* title_label() const { return title_; }
    [[nodiscard]] PanelLabel* hint_label() const { return hint_; }

private:
    void act();

    QPointer<updater::Updater> updater_;
    UrlOpener open_url_;
    PanelLabel* title_ = nullptr;
    PanelLabel* hint_ = nullptr;
    PanelLabel* status_ = nullptr;
    PanelButton* button_ = nullptr;
    UpdateRowView view_;
    std::optional<updater::Available> available_;  // as drawn, for "Download"
};

}  // namespace tavrine::app::settings
