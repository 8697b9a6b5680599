// The one-line bar at the foot of a tab: whether the tab watches its files, the work-tree folder (a
// click copies it), the current message with its "Undo" or link, the whitespace and context menus, the
// unified / split switch and the command palette chip. Built on every draw from the view's fields and the
// settings, so it runs no git and reads no file; `StatusBar` draws the built records.
#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "repo_view/frame_item.h"
#include "repo_view/status_menus.h"
#include "services/state.h"

namespace tavrine::app {

class RepoView;

inline constexpr int STATUS_BAR_HEIGHT = 24;
inline constexpr uint32_t WHOLE_FILES = 9999;
// The context menu's choices, in its order.
inline constexpr std::array<uint32_t, 10> CONTEXT_CHOICES{0, 1, 2, 3, 5, 8, 10, 20, 50, WHOLE_FILES};

// The path as the bar shows it: "~" for the home folder and what lies under it, else the path whole.
// A home folder of nothing but slashes, or none, leaves every path whole.
[[nodiscard]] std::string shorten_path(std::string_view path, std::optional<std::string_view> home);
// "3 lines of context" on the button (long), "3 lines" in the menu; "Whole files" from 9999 up.
[[nodiscard]] std::string context_label(uint32_t count, bool long_form);
// The address the message's link may open: only http and https addresses with a host and without user
// information, since the text comes from a remote's output.
[[nodiscard]] std::optional<QUrl> openable_link(std::string_view address);

struct StatusBarModel {
    std::vector<FrameElement> elements;  // left to right
    // The rows of the open menu, and which menu that is; none open: no rows.
    std::optional<StatusMenu> open_menu;
    std::vector<StatusMenuRow> rows;
    bool operator==(const StatusBarModel&) const = default;
};

[[nodiscard]] StatusBarModel status_bar(const RepoView& view);
[[nodiscard]] std::vector<StatusMenuRow> whitespace_rows(const Settings& settings);
[[nodiscard]] std::vector<StatusMenuRow> context_rows(const Settings& settings);

// The bar's click handlers by element id; a menu button's click says where it came from.
void click_status_item(RepoView& view, std::string_view id, StatusClick click);
// A menu row: closes the menu, then changes the one setting it names.
void choose_status_row(RepoView& view, std::string_view id);

// Draws the bar's records as items named by their element ids, and the open menu's popup on the window.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    explicit StatusBar(RepoView& view, QWidget* parent = nullptr);
    ~StatusBar() override;

    // Rebuilds the records; items change only where their records did.
    void refresh();
    [[nodiscard]] const StatusBarModel& model() const { return model_; }
    [[nodiscard]] FrameItem* item(std::string_view id) const;
    [[nodiscard]] StatusMenuPopup* popup() const { return popup_; }
    [[nodiscard]] uint64_t rebuilds() const { return rebuilds_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    void sync_popup();

    RepoView& view_;
    StatusBarModel model_;
    std::vector<FrameItem*> items_;
    QPointer<StatusMenuPopup> popup_;
    uint64_t rebuilds_ = 0;
};

}  // namespace tavrine::app
