// One control or text of the tab's frame (top bar, choosers, menus) as a plain record that tests read
// without a window, and the thin painted widget that draws one record under its element id. The bars
// build their records from the view's fields; the widgets only paint them and report clicks.
#pragma once

#include <QColor>
#include <QPointF>
#include <QWidget>

#include <cfloat>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/icons.h"
#include "ui/truncation.h"

namespace tavrine::app {

// The colour roles of the frame, mapped onto the active palette when drawn.
enum class Role : uint8_t {
    None,
    BgDeep,
    PanelBg,
    BarBg,
    RaisedBg,
    Hover,
    Border,
    BorderStrong,
    Text,
    TextSecondary,
    TextMuted,
    Accent,
    AccentTint,
    TextOnAccent,
    Warning,
    Danger,
};
[[nodiscard]] QColor role_color(Role role);
// The role's colour with its alpha multiplied by `factor`.
[[nodiscard]] QColor role_color(Role role, float factor);

struct FrameElement {
    std::string id;    // the element id, and the widget's objectName
    std::string text;  // empty for icon-only controls
    std::string tooltip;
    std::string key_hint;
    std::optional<Icon> lead_icon;
    Role lead_color = Role::Accent;
    float lead_size = 14;
    std::optional<Icon> trail_icon;
    Role trail_color = Role::TextMuted;
    float trail_size = 12;
    float font_px = 13;
    int weight = 400;
    bool mono = false;
    Role color = Role::Text;
    Role background = Role::None;
    Role hover_background = Role::None;  // None: no hover look
    float hover_factor = 1;              // the hover colour's alpha factor
    Role hover_color = Role::None;       // the text's colour while hovered; None: `color`
    bool underline_on_hover = false;     // links
    Role border = Role::None;            // a 1 px border all round; None: none
    bool active = false;                 // keeps the hover look (its popover is open)
    float height = 28;
    std::optional<float> width;  // fixed width; none: the natural width
    float max_width = FLT_MAX;
    float min_width = 0;
    float shrink = 0;  // 0: keeps its natural width
    float padding_left = 0, padding_right = 0;
    float gap = 7;
    float margin_left = 0;
    float radius = 0;
    bool clickable = false;
    bool disabled = false;  // drawn at half opacity, takes no click
    ui::Truncation truncation = ui::Truncation::End;
    // A group drawn on one rounded background (the crumb): neighbours with the same group share it.
    std::string group;

    bool operator==(const FrameElement&) const = default;
};

// The width the element asks for: its text and icons with paddings and gaps, capped at `max_width`.
[[nodiscard]] float natural_width(const FrameElement& element);

// Draws one element; its objectName is the element id. A click (press and release over it) is reported
// with where the press happened, in window coordinates, so a popover closed by that press is not
// reopened by its release.
class FrameItem : public QWidget {
    Q_OBJECT
public:
    explicit FrameItem(FrameElement element, QWidget* parent = nullptr);

    void set_element(FrameElement element);
    [[nodiscard]] const FrameElement& element() const { return element_; }
    [[nodiscard]] QString text() const;
    // 0 to 1; the crumb title fades in through it.
    void set_opacity(qreal opacity);
    [[nodiscard]] qreal opacity() const { return opacity_; }

    [[nodiscard]] QSize sizeHint() const override;

signals:
    void clicked(QPointF press_in_window);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    FrameElement element_;
    qreal opacity_ = 1;
    bool hovered_ = false;
    std::optional<QPointF> press_;
};

// Brings a bar's `items` (children of `parent`) in line with `elements`, matched by id: an item that
// stays keeps its hover and its place in the focus chain; a new one is made and shown, its clicks going
// to `on_click` with its id; one that went is hidden and deleted once control returns to the loop.
void sync_frame_items(QWidget* parent, std::vector<FrameItem*>& items,
                      const std::vector<FrameElement>& elements,
                      const std::function<void(const std::string& id, QPointF press)>& on_click);

}  // namespace tavrine::app
