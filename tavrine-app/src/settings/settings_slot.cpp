#include "settings/settings_slot.h"

#include "settings/settings_panel.h"

namespace tavrine::app::settings {

SettingsSlot::SettingsSlot(QWidget* host, std::function<void()> focus_active_tab, PanelHooks hooks)
    : QObject(host), host_(host), focus_active_tab_(std::move(focus_active_tab)), hooks_(std::move(hooks)) {}

SettingsSlot::~SettingsSlot() = default;

void SettingsSlot::toggle() {
    if (panel_)
        close();
    else
        open();
}

void SettingsSlot::open() {
    if (panel_) return;
    panel_ = new SettingsPanel(host_, hooks_);
    connect(panel_, &SettingsPanel::closed, this, &SettingsSlot::close);
    panel_->show();
    panel_->raise();
    panel_->setFocus(Qt::OtherFocusReason);
    emit changed();
}

void SettingsSlot::close() {
    if (!panel_) return;
    SettingsPanel* panel = panel_;
    panel_ = nullptr;
    // The close may come from inside the panel (its button, a key it handles): it goes once that
    // returns, and finds nothing more to apply meanwhile.
    panel->shut();
    panel->hide();
    panel->deleteLater();
    if (focus_active_tab_) focus_active_tab_();
    emit changed();
}

}  // namespace tavrine::app::settings
