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
#include "repo_view/notices.h"

namespace tavrine::app {

class RepoView;
class FrameItem;
class ScopeBarWidget;
class SendControl;
class StatusBar;
class OperationBanner;
struct FailedCommit;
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
    // Shows each notice exactly while its state is present.
    void set_notices(const std::optional<std::string>& sync,
                     const std::optional<FailedCommit>& commit_failure,
                     const std::optional<std::string>& load_error);
    [[nodiscard]] SyncNoticeCard* sync_notice() const { return sync_; }
    [[nodiscard]] CommitFailureCard* commit_failure() const { return failure_; }
    [[nodiscard]] LoadErrorCard* load_error() const { return error_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    QWidget* diff_ = nullptr;
    SyncNoticeCard* sync_ = nullptr;
    CommitFailureCard* failure_ = nullptr;
    LoadErrorCard* error_ = nullptr;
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
    [[nodiscard]] QWidget* status_bar_slot() const;
    [[nodiscard]] QWidget* banner_slot() const;
    [[nodiscard]] StatusBar* status_bar() const { return status_bar_; }
    [[nodiscard]] OperationBanner* banner() const { return banner_; }
    [[nodiscard]] SendControl* send_control() const { return send_; }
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
    SendControl* send_ = nullptr;
    OperationBanner* banner_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* sidebar_ = nullptr;
    DiffColumn* diff_column_ = nullptr;
    StatusBar* status_bar_ = nullptr;
    QPointer<PickerPopover> picker_;
    QPointer<ChangesMenu> changes_menu_;
    QPointer<FileMenuView> file_menu_;
    uint64_t syncs_ = 0;
};

}  // namespace tavrine::app
