/*
 * Builds a centred column of labels and buttons and switches it between two forms, one for opening
 * a repository and one for getting git. The constructor makes the widgets of both forms, then
 * calls the same setters used later to fill in what it left open: the button's hint, the form and
 * the colours. Clicks leave as signals, so what follows is up to the receiver. Colours come from
 * app::palette(), read at each paint for the background and on a palette change for the style
 * sheets.
 */
#include "workspace/empty_state.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "services/fonts.h"
#include "services/i18n.h"
#include "services/theme.h"
#include "ui/focus_ring.h"

namespace tavrine::app {

namespace {

// With the alpha in the name (#AARRGGBB), so that the translucent hover fill stays translucent in
// the style sheet.
QString css(const QColor& color) { return color.name(QColor::HexArgb); }

QPushButton* action_button(const char* id, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(id);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(interface_font(13));
    // Clear of the button's accent fill, with a gap of the background between.
    ui::set_focus_frame(button, {QMargins(4, 4, 4, 4), 12, ui::FocusRingShown::FromKeyboard});
    return button;
}

}  // namespace

EmptyState::EmptyState(QWidget* parent) : QWidget(parent) {
    setObjectName("empty-state");
    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);
    // Equal stretches here and at the end keep the column vertically centred, whichever of its
    // widgets are hidden.
    column->addStretch(1);

    title_ = new QLabel(tq("app-name"), this);
    title_->setObjectName("empty-title");
    title_->setFont(interface_font(28, QFont::Bold));
    message_ = new QLabel(this);
    message_->setObjectName("empty-message");
    message_->setFont(interface_font(14));
    message_->setAlignment(Qt::AlignCenter);
    open_ = action_button("open-empty", this);
    get_git_ = action_button("get-git", this);
    get_git_->setText(tq("empty-git-download"));
    terminal_ = new QLabel(tq("empty-terminal", {{"command", "tavrine open ."}}), this);
    terminal_->setObjectName("empty-terminal");
    QFont code = mono_font();
    code.setPixelSize(12);
    terminal_->setFont(code);

    for (QWidget* child : {static_cast<QWidget*>(title_), static_cast<QWidget*>(message_)})
        column->addWidget(child, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    column->addWidget(open_, 0, Qt::AlignHCenter);
    column->addWidget(get_git_, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    column->addWidget(terminal_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(open_, &QPushButton::clicked, this, &EmptyState::open_clicked);
    connect(get_git_, &QPushButton::clicked, this, &EmptyState::get_git_clicked);
    // The open button and the message have no text until these two calls, and without the second
    // the buttons of both forms would show together.
    set_open_hint({});
    set_git_missing(false);
    restyle();
}

void EmptyState::set_git_missing(bool missing) {
    git_missing_ = missing;
    message_->setText(tq(missing ? "empty-git-missing" : "empty-tagline"));
    open_->setVisible(!missing);
    terminal_->setVisible(!missing);
    get_git_->setVisible(missing);
}

// Builds the whole label anew, so hints don't pile up: "Ctrl+O" gives the label, two spaces and
// "Ctrl+O", an empty hint the bare label.
void EmptyState::set_open_hint(const QString& hint) {
    QString label = tq("empty-open");
    if (!hint.isEmpty()) label += "  " + hint;
    open_->setText(label);
}

void EmptyState::changeEvent(QEvent* event) {
    // A theme change reaches the window as a new palette: the colours follow it.
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}

void EmptyState::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), app::palette().background);
}

// The style sheets hold the colours as fixed text, so they have to be built again whenever the
// palette changes.
void EmptyState::restyle() {
    const Palette& p = app::palette();
    title_->setStyleSheet(QString("color: %1;").arg(css(p.text)));
    message_->setStyleSheet(QString("color: %1;").arg(css(p.text_muted)));
    terminal_->setStyleSheet(QString("color: %1;").arg(css(p.text_faint)));
    const QString button = QString(
                               "QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
                               " padding: 8px 16px; }"
                               "QPushButton:hover { background: %3; }")
                               .arg(css(p.accent), css(p.on_accent), css(with_alpha(p.accent, 0.85f)));
    open_->setStyleSheet(button);
    get_git_->setStyleSheet(button);
}

}  // namespace tavrine::app
