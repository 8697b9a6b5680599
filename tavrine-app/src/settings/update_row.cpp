/*
 * Turns the updater's state into a status text and one action, and runs that action when the
 * button is clicked. update_row_view() maps each state to a view without touching a widget;
 * show_state() keeps that view and draws it; act() later goes by the kept view, so a click does
 * what the button says. With an updater, its changed signal drives show_state(); without one the
 * row has no button and show_state() does nothing.
 */
#include "settings/update_row.h"

#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "services/version.h"
#include "settings/colors.h"
#include "settings/controls.h"
#include "ui/tooltip.h"

namespace tavrine::app::settings {

UpdateRowView update_row_view(const updater::UpdateState& state, std::string_view running_version) {
    using namespace updater;
    const std::string running(running_version);
    struct Visit {
        // Borrows the string of the enclosing function; the visit ends before that string goes,
        // and the views hold their own text.
        const std::string& running;
        UpdateRowView operator()(const Idle&) const {
            return {t("settings-version-current", {{"version", running}}), UpdateAction::CheckNow, true};
        }
        UpdateRowView operator()(const Checking&) const {
            return {t("settings-update-checking"), UpdateAction::CheckNow, false};
        }
        UpdateRowView operator()(const Downloading& d) const {
            return {t("settings-update-downloading", {{"version", d.version}}), UpdateAction::CheckNow,
                    false};
        }
        UpdateRowView operator()(const Ready& r) const {
            return {t("settings-update-ready", {{"version", r.version}}), UpdateAction::Restart, true};
        }
        UpdateRowView operator()(const Available& a) const {
            return {t("settings-update-available", {{"version", a.version}}), UpdateAction::Download, true};
        }
        UpdateRowView operator()(const UpToDate&) const {
            return {t("settings-update-latest", {{"version", running}}), UpdateAction::CheckNow, true};
        }
        // A failed check says so in the program's words; what the network or the server said (curl's
        // "Could not resolve host: …") is the tooltip.
        UpdateRowView operator()(const Failed& f) const {
            // A failed install puts its message in the status itself and leaves the tooltip empty.
            if (f.install) return {f.message, UpdateAction::CheckNow, true};
            return {t("toast-update-check-failed"), UpdateAction::CheckNow, true, f.message};
        }
    };
    return std::visit(Visit{running}, state);
}

namespace {

QString action_label(UpdateAction action) {
    switch (action) {
    case UpdateAction::CheckNow: return tq("settings-update-check");
    case UpdateAction::Restart: return tq("settings-update-restart");
    case UpdateAction::Download: return tq("settings-update-download");
    }
    return {};
}

}  // namespace

UpdateRow::UpdateRow(QPointer<updater::Updater> updater, UrlOpener open_url, QWidget* parent)
    : SettingRow(parent), updater_(std::move(updater)), open_url_(std::move(open_url)) {
    setObjectName("update-row");
    // button_ stays null on this path, and show_state() tests it before it uses status_, which is
    // null too.
    if (!updater_) {
        QWidget* left = label_column(tq("settings-updates"),
                                     tq("settings-version-plain", {{"version", APP_VERSION}}), this, &hint_);
        title_ = left->findChild<PanelLabel*>();
        set_parts(left, nullptr);
        return;
    }
    QWidget* left = label_column(tq("settings-version"), {}, this, &status_);
    title_ = left->findChild<PanelLabel*>();
    status_->setObjectName("update-status");
    button_ = new PanelButton("update-action", {}, this);
    set_parts(left, button_);
    connect(button_, &Clickable::clicked, this, &UpdateRow::act);
    connect(updater_, &updater::Updater::changed, this, [this] {
        if (updater_) show_state(updater_->state());
    });
    // The signal reports later changes, so the state at construction has to be drawn here.
    show_state(updater_->state());
}

void UpdateRow::show_state(const updater::UpdateState& state) {
    if (!button_) return;
    view_ = update_row_view(state, APP_VERSION);
    const auto* available = std::get_if<updater::Available>(&state);
    // Kept as a copy so that act() still has the address once `state` is gone; any other state
    // clears it.
    available_ = available ? std::optional(*available) : std::nullopt;
    status_->setText(to_qstring(view_.status));
    // Set on every call, so a state without detail replaces the text a failed check left behind.
    ui::set_tooltip(status_,
                    view_.detail.empty() ? ui::TooltipBuilder{} : ui::tooltip(to_qstring(view_.detail)));
    button_->set_label(action_label(view_.action));
    button_->set_active(view_.enabled);
}

void UpdateRow::act() {
    // updater_ is a QPointer and turns null when the updater is destroyed, which can happen while
    // the row still stands.
    if (!updater_ || !view_.enabled) return;
    switch (view_.action) {
    case UpdateAction::CheckNow:
        // The result shows in this row only: no toast.
        updater_->check(updater::Announce::No);
        break;
    case UpdateAction::Restart: updater_->install_and_restart(); break;
    case UpdateAction::Download:
        if (!available_) break;
        // No browser opens when download_address() yields nothing for this address and base.
        if (auto url = download_address(available_->url, updater_->config().base_url)) open_url_(*url);
        break;
    }
}

}  // namespace tavrine::app::settings
