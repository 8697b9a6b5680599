// The tab's frame: the 44 px top bar (sidebar toggle, scope sentence, sync and send slots), the
// operation banner's slot, the content row of the sidebar column and the diff column with its notices,
// the status bar's slot, and the popovers raised over the window. It follows the view's fields at every
// redraw and changes its widgets only where those fields changed.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

#include "repo_view/choosers.h"
#include "repo_view/file_menu.h"

namespace tavrine::app {

class RepoView;
class FrameItem;
class ScopeBarWidget;
class SyncControl;

inline constexpr int TOP_BAR_HEIGHT = 44;
inline constexpr float SEND_NARROW_BELOW = 1000;
inline constexpr int DEFAULT_SIDEBAR_WIDTH = 280;

// Whether the send control is asked for its narrow form at this width.
[[nodiscard]] inline bool send_control_narrow(float available_width) {
    return available_width < SEND_NARROW_BELOW;
}

// The diff with the notices laid over it, later ones on top: sync notice, commit failure, load error.
class DiffColumn : public QWidget {
    Q_OBJECT
public:
    explicit DiffColumn(QWidget* parent = nullptr);
    void set_diff(QWidget* diff);
    // Shows each notice exactly while it has a text.
    void set_notices(const std::optional<std::string>& sync, const std::optional<std::string>& commit_failure,
                     const std::optional<std::string>& load_error);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    QWidget* diff_ = nullptr;
    QWidget* sync_ = nullptr;
    QWidget* failure_ = nullptr;
    QWidget* error_ = nullptr;
};

class RepoFrame : public QObject {
    Q_OBJECT
public:
    // Lays `view` out; its diff view moves into the diff column and its loose text fields wait, hidden,
    // in the slots of the panes they belong to.
    explicit RepoFrame(RepoView& view);
    ~RepoFrame() override;

    // Brings the widgets in line with the view's fields.
    void sync();

    [[nodiscard]] QWidget* top_bar() const { return top_bar_; }
    [[nodiscard]] FrameItem* sidebar_toggle() const { return toggle_; }
    [[nodiscard]] ScopeBarWidget* scope_bar() const { return scope_bar_; }
    [[nodiscard]] DiffColumn* diff_column() const { return diff_column_; }
    // The sidebar column, made the first time it is shown; none before.
    [[nodiscard]] QWidget* sidebar() const { return sidebar_; }
    [[nodiscard]] QWidget* status_bar_slot() const { return status_slot_; }
    [[nodiscard]] QWidget* banner_slot() const { return banner_slot_; }
    [[nodiscard]] PickerPopover* picker() const { return picker_; }
    [[nodiscard]] ChangesMenu* changes_menu() const { return changes_menu_; }
    [[nodiscard]] FileMenuView* file_menu() const { return file_menu_; }
    [[nodiscard]] uint64_t syncs() const { return syncs_; }
    [[nodiscard]] SyncControl* sync_control() const { return sync_control_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void make_sidebar();
    void sync_popovers();
    [[nodiscard]] QWidget* overlay_parent() const;

    RepoView& view_;
    QWidget* top_bar_ = nullptr;
    FrameItem* toggle_ = nullptr;
    ScopeBarWidget* scope_bar_ = nullptr;
    QWidget* sync_slot_ = nullptr;
    SyncControl* sync_control_ = nullptr;
    QWidget* send_slot_ = nullptr;
    QWidget* banner_slot_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* sidebar_ = nullptr;
    DiffColumn* diff_column_ = nullptr;
    QWidget* status_slot_ = nullptr;
    QPointer<PickerPopover> picker_;
    QPointer<ChangesMenu> changes_menu_;
    QPointer<FileMenuView> file_menu_;
    uint64_t syncs_ = 0;
};

}  // namespace tavrine::app
