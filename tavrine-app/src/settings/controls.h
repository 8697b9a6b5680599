// The small controls of the settings panel: texts in a palette role, the section title, the setting row
// (label and hint beside a control), the segmented control, the stepper, the toggle switch and the plain
// button. They keep no setting of their own: the panel sets what they show from the settings each time
// those change, and a click only emits a signal. Each carries its element id as its object name.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "services/icons.h"
#include "settings/steps.h"

namespace tavrine::app::settings {

using ColorRole = const QColor& (*)();

// A line of interface text in a colour role of the active palette, at a pixel size. `restyle` takes the
// palette's colour again after a change of theme.
class PanelLabel : public QLabel {
    Q_OBJECT
public:
    PanelLabel(const QString& text, qreal pixels, ColorRole color, QWidget* parent = nullptr,
               int weight = QFont::Normal);
    void set_color(ColorRole color);
    [[nodiscard]] ColorRole color_role() const { return color_; }
    void restyle();

private:
    ColorRole color_;
};

// Calls `restyle` on every PanelLabel under `root`.
void restyle_labels(QWidget* root);

// A heading: padding 14 above, 20 at the sides, 2 below; 10.5 px semibold in the faint colour.
[[nodiscard]] QWidget* section_title(const QString& title, QWidget* parent);

// A row of two columns: a text column that takes the free width (at least 180) and a control at the
// right edge, 16 apart, inside padding 10 above and below and 20 at the sides. When the row is too narrow
// for both, the control wraps under the text column (8 below it) and stays at the right.
class SettingRow : public QWidget {
    Q_OBJECT
public:
    explicit SettingRow(QWidget* parent = nullptr);
    // Takes both (the control may be none).
    void set_parts(QWidget* left, QWidget* control);
    [[nodiscard]] bool wrapped() const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Placement {
        QRect left, control;
        int height = 0;
        bool wrapped = false;
    };
    [[nodiscard]] Placement place(int width) const;

    QWidget* left_ = nullptr;
    QWidget* control_ = nullptr;
};

// A text column of a label (13 px, text colour) over a hint (11.5 px, muted, wrapping).
[[nodiscard]] QWidget* label_column(const QString& label, const QString& hint, QWidget* parent,
                                    PanelLabel** hint_label = nullptr);

// One row: the label over its hint on the left, the control at the right.
[[nodiscard]] SettingRow* setting_row(const QString& label, const QString& hint, QWidget* control,
                                      QWidget* parent);

// Something that reacts to a left click released over it; hover shows while the pointer is on it.
class Clickable : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    [[nodiscard]] bool hovered() const { return hovered_; }
    // An inactive control has no hover look, no pointing hand and sends no click.
    void set_active(bool active);
    [[nodiscard]] bool active() const { return active_; }

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool hovered_ = false;
    bool pressed_ = false;
    bool active_ = true;
};

struct Segment {
    QString label;
    std::optional<Icon> icon;
};

// One choice out of a few. Segment i is named "<id>:<i>".
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    SegmentedControl(const char* id, std::vector<Segment> segments, QWidget* parent = nullptr);
    // None: the stored value matches no segment, so none is selected.
    void set_selected(std::optional<size_t> index);
    [[nodiscard]] std::optional<size_t> selected() const { return selected_; }

signals:
    void chosen(size_t index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<size_t> selected_;
    std::vector<QWidget*> segments_;
};

// A value between a down and an up button ("−" named "<id>:0", "+" named "<id>:1").
class Stepper : public QWidget {
    Q_OBJECT
public:
    explicit Stepper(const char* id, QWidget* parent = nullptr);
    void set_view(const StepperView& view);
    [[nodiscard]] QString value_text() const;
    [[nodiscard]] Clickable* button(Step step) const { return step == Step::Down ? down_ : up_; }

signals:
    void stepped(tavrine::app::settings::Step step);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Clickable* down_;
    Clickable* up_;
    PanelLabel* value_;
};

// An on/off switch: the knob at the right and the track in the accent colour while on.
class ToggleSwitch : public Clickable {
    Q_OBJECT
public:
    explicit ToggleSwitch(const char* id, QWidget* parent = nullptr);
    void set_on(bool on);
    [[nodiscard]] bool is_on() const { return on_; }
    [[nodiscard]] QSize sizeHint() const override { return {34, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_ = false;
};

// The panel's plain button ("Choose…", "Use default", "View licenses…", the update action).
class PanelButton : public Clickable {
    Q_OBJECT
public:
    PanelButton(const char* id, const QString& label, QWidget* parent = nullptr);
    void set_label(const QString& label);
    [[nodiscard]] const QString& label() const { return label_; }
    // The label's colour at this moment: the text colour while active, the faint one while not.
    [[nodiscard]] QColor label_color() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
};

}  // namespace tavrine::app::settings
