// Folder settings/: the settings panel and its controls, setting changes, the git program check.
// It may include the core, services/, ui/, fuzzy/, model/, highlight/, preview/, diff_rows/, cards/,
// diff_view/, sidebar/, loading/, pickers/, operations/, updater/.
//
// The modal settings panel: a dimmed backdrop over the whole window, and on it a 480 px panel with its
// title bar, a scrolling body of the DIFF, APPEARANCE, GIT, REMOTES, UPDATES and LICENSES sections, and
// a footer. Every control shows the stored setting and changes it through `change_settings`; the panel
// follows the settings and the updater while it is open. It asks to be closed with `closed` (its close
// button, a press outside the panel, Escape); its owner then deletes it.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "settings/panel_hooks.h"
#include "updater/updater.h"

class QScrollArea;

namespace tavrine::app {
struct Settings;
}
namespace tavrine::app::ui {
struct ScrollbarState;
class OverlayScrollbar;
}  // namespace tavrine::app::ui

namespace tavrine::app::settings {

class GitRow;
class PanelButton;
class SegmentedControl;
class Stepper;
class ToggleSwitch;
class UpdateRow;
class Clickable;

inline constexpr int PANEL_WIDTH = 480;

// The backdrop's top padding and the panel's greatest height for a viewport `height` high: the top is
// 10 % of it within 16..96, and the panel ends 16 above the bottom.
struct FrameGeometry {
    int top = 0;
    int max_height = 0;
    bool operator==(const FrameGeometry&) const = default;
};
[[nodiscard]] FrameGeometry frame_geometry(int viewport_height);

class SettingsPanel : public QWidget {
    Q_OBJECT
public:
    // Covers `parent` (the window's content) and follows its size. The updater is the process's
    // (`GlobalUpdater`) unless one is given; none leaves the update row without an action.
    explicit SettingsPanel(QWidget* parent, PanelHooks hooks = {});
    SettingsPanel(QWidget* parent, PanelHooks hooks, QPointer<updater::Updater> updater);
    ~SettingsPanel() override;

    // Stops the git checks at once: nothing they find is applied any more. The owner calls it before it
    // deletes the panel.
    void shut();

    [[nodiscard]] QWidget* panel() const { return panel_; }
    [[nodiscard]] QScrollArea* body() const { return body_; }
    [[nodiscard]] GitRow* git_row() const { return git_row_; }
    [[nodiscard]] UpdateRow* update_row() const { return update_row_; }

signals:
    void closed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* build_title_bar();
    QWidget* build_body(PanelHooks& hooks, QPointer<updater::Updater> updater);
    QWidget* build_footer();
    void sync(const Settings& settings);
    void restyle();
    void place();

    QWidget* panel_ = nullptr;
    QScrollArea* body_ = nullptr;
    std::shared_ptr<ui::ScrollbarState> scrollbar_state_;
    GitRow* git_row_ = nullptr;
    UpdateRow* update_row_ = nullptr;
    Stepper* context_ = nullptr;
    Stepper* font_size_ = nullptr;
    Stepper* fetch_interval_ = nullptr;
    ToggleSwitch* ignore_ws_ = nullptr;
    ToggleSwitch* auto_fetch_ = nullptr;
    ToggleSwitch* auto_update_ = nullptr;
    SegmentedControl* tab_width_ = nullptr;
    SegmentedControl* show_whitespace_ = nullptr;
    SegmentedControl* theme_ = nullptr;
    SegmentedControl* layout_ = nullptr;
    SegmentedControl* tab_position_ = nullptr;
};

}  // namespace tavrine::app::settings
