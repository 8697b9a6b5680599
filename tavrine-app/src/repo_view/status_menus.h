// The two small menus of the status bar (whitespace handling and context lines): their button, their
// rows and headers, the popup that opens upwards from the button, and the open / closed state the view
// keeps for them. The state rule that matters: the press that closes a menu from outside lands on its
// own button too, and the click that press begins must not open the menu again.
#pragma once

#include <QPointF>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "repo_view/choosers.h"
#include "repo_view/frame_item.h"

namespace tavrine::app {

class RepoView;

enum class StatusMenu : uint8_t { Whitespace = 0, Context = 1 };
[[nodiscard]] std::string_view status_menu_button_id(StatusMenu menu);

// A click on a menu button: from the keyboard (no position), or from the mouse at a window point.
struct StatusClick {
    std::optional<QPointF> mouse;
};

// The view's three menu fields, as the state machine reads and writes them.
struct StatusMenuState {
    bool open = false;
    std::optional<StatusMenu> menu;  // the one opened last; kept while closed
    std::optional<QPointF> dismissed_at;
    bool operator==(const StatusMenuState&) const = default;
};
[[nodiscard]] StatusMenuState toggled(StatusMenuState state, StatusMenu menu, StatusClick click);
[[nodiscard]] StatusMenuState dismissed(StatusMenuState state, QPointF press);

// One entry of an open menu: a choosable row, or a section header (no id).
struct StatusMenuRow {
    std::string id;
    std::string label;
    bool checked = false;
    bool header = false;
    bool operator==(const StatusMenuRow&) const = default;
};

[[nodiscard]] FrameElement status_menu_button(std::string id, std::string label, Role color, bool open,
                                              std::string tooltip);
[[nodiscard]] FrameElement status_menu_header(std::string text);
[[nodiscard]] FrameElement status_menu_row(std::string id, std::string label);

inline constexpr int STATUS_MENU_MIN_WIDTH = 180;
inline constexpr int STATUS_MENU_ROW = 24;
inline constexpr int STATUS_MENU_HEADER = 24;
inline constexpr int STATUS_MENU_GAP = 4;  // between the popup and its button

// Where the popup's card goes: its bottom-right corner `STATUS_MENU_GAP` above the button's top-right
// corner, moved back inside `window` when it would leave it.
[[nodiscard]] QRect status_menu_card(QRect button_in_window, QSize card, QSize window);

// The popup on the window, named "status-menu"; a press outside it dismisses the view's open menu.
class StatusMenuPopup : public Popover {
    Q_OBJECT
public:
    StatusMenuPopup(QWidget* window, RepoView& view);
    void set_rows(std::vector<StatusMenuRow> rows, QRect button_in_window);
    [[nodiscard]] const std::vector<StatusMenuRow>& rows() const { return rows_; }
    [[nodiscard]] static QSize card_size(const std::vector<StatusMenuRow>& rows);

signals:
    void chosen(const std::string& id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<StatusMenuRow> rows_;
    QRect placed_;
};

}  // namespace tavrine::app
