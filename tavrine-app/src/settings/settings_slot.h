// The window's settings slot: empty, or the open panel. Toggling opens a new panel over the window's
// content (so it shows the saved settings afresh) and focuses it, or closes the open one and hands the
// focus back to the active tab; the panel's own close requests end the same way.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

#include "settings/panel_hooks.h"
#include "settings/settings_panel.h"

class QWidget;

namespace tavrine::app::settings {

class SettingsSlot : public QObject {
    Q_OBJECT
public:
    // The panel lies over `host`; `focus_active_tab` runs after every close.
    SettingsSlot(QWidget* host, std::function<void()> focus_active_tab, PanelHooks hooks = {});
    ~SettingsSlot() override;

    void toggle();
    void open();
    void close();
    [[nodiscard]] SettingsPanel* panel() const { return panel_; }
    [[nodiscard]] bool is_open() const { return panel_ != nullptr; }

signals:
    // After the panel opened or closed, for a redraw of the window.
    void changed();

private:
    QWidget* host_;
    std::function<void()> focus_active_tab_;
    PanelHooks hooks_;
    QPointer<SettingsPanel> panel_;
};

}  // namespace tavrine::app::settings
