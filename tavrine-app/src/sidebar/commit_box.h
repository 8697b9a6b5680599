// The commit box at the bottom of the Files pane: a fold header, the amend and skip-hooks switches, the
// summary and description fields (the tab's own, which it takes as children), the summary's counter,
// the warnings and the commit button. Custom-painted around the two fields; it keeps no state of its own
// beyond what its tab hands it and reports clicks and the `commit_box::` actions back as signals.
#pragma once

#include <QWidget>

#include <optional>
#include <string>
#include <string_view>

#include "sidebar/commit_box_model.h"
#include "ui/hits_view.h"

namespace tavrine::app {

class TextInput;

class CommitBox : public ui::HitsView {
    Q_OBJECT
public:
    CommitBox(TextInput* summary, TextInput* description, QWidget* parent = nullptr);

    void set_state(CommitBoxState state);
    [[nodiscard]] const CommitBoxState& state() const { return state_; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

    // What the box shows now: the counter's text, the long-line warning, the pushed-commit warning, the
    // button's label, whether it takes clicks and its tooltip.
    [[nodiscard]] std::optional<std::string> counter_text() const;
    [[nodiscard]] std::optional<std::string> long_line_warning() const;
    [[nodiscard]] bool shows_pushed_warning() const;
    [[nodiscard]] std::string button_label() const;
    [[nodiscard]] bool button_enabled() const;
    [[nodiscard]] std::optional<std::string> button_tooltip() const;
    // Where an element was drawn last (its element id); an empty rectangle when it was not.
    [[nodiscard]] QRectF element_rect(std::string_view id) const;

signals:
    void fold_clicked();
    void amend_clicked();
    void skip_hooks_clicked();
    // The button or `commit_box::Commit`.
    void commit_requested();
    // The box needs another height (a field grew or shrank, a warning came or went).
    void height_changed();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Geometry {
        QRectF top_row, summary_frame, description_frame, long_line, pushed, button;
        float height = 0;
    };
    [[nodiscard]] Geometry lay_out(float width) const;
    void place_fields();
    void add_hits(const Geometry& geometry);
    void paint_toggle(class QPainter& painter, const QRectF& rect, std::string_view id,
                      const std::string& label, bool checked, bool enabled);

    TextInput* summary_;
    TextInput* description_;
    CommitBoxState state_;
    int last_height_ = 0;
};

}  // namespace tavrine::app
