/*
 * Draws the list of toasts as a column of cards over the parent's lower right corner. No card is
 * updated in place: a changed() from the list or a palette change drops the cards and builds new
 * ones from list(). A card's close button only tells the list, whose changed() then brings the
 * rebuild. The stack's size must be settled before it is moved, so a rebuild ends with place().
 */
#include "workspace/toast_view.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "services/fonts.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "ui/tooltip.h"
#include "ui/truncated_label.h"

namespace tavrine::app {

namespace {

constexpr int CARD_WIDTH = 440;
constexpr int MARGIN_RIGHT = 16;
// Clear of the status bar along the window's bottom.
constexpr int MARGIN_BOTTOM = 36;

// HexArgb keeps the alpha, as #AARRGGBB, which style sheets can read; the default form would make
// a translucent colour opaque.
QString css(const QColor& color) { return color.name(QColor::HexArgb); }

QLabel* text_label(const std::string& text, qreal size, int weight, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(to_qstring(text), parent);
    label->setWordWrap(true);
    // Plain text keeps anything that looks like markup in an error message literal.
    label->setTextFormat(Qt::PlainText);
    label->setFont(interface_font(size, weight));
    label->setStyleSheet(QString("color: %1; background: transparent; border: none;").arg(css(color)));
    return label;
}

QWidget* toast_card(const Toast& toast, Toasts& toasts, QWidget* parent) {
    const Palette& p = app::palette();
    auto* card = new QFrame(parent);
    card->setObjectName(QString("toast-%1").arg(toast.id));
    card->setFixedWidth(CARD_WIDTH);
    // The rule names the card by id because QLabel is itself a QFrame: a bare QFrame rule would
    // reach the labels inside too.
    card->setStyleSheet(
        QString("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
            .arg(card->objectName(), css(p.popover), css(toast.success ? p.accent : p.danger)));
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(15);
    shadow->setOffset(0, 10);
    shadow->setColor(QColor(0, 0, 0, 26));
    card->setGraphicsEffect(shadow);

    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 8, 10);
    row->setSpacing(10);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    column->addWidget(text_label(toast.message, 12.5, QFont::Medium, p.text, card));
    if (toast.detail) column->addWidget(text_label(*toast.detail, 11.5, QFont::Normal, p.text_muted, card));
    if (toast.path) {
        QFont code = mono_font();
        code.setPixelSize(11);
        auto* path =
            new ui::TruncatedLabelView(ui::TruncatedLabel{*toast.path, {}, ui::Truncation::End}, card);
        path->setObjectName(QString("toast-path-%1").arg(toast.id));
        ui::LabelStyle style;
        style.font = code;
        style.color = p.text_faint;
        path->set_style(style);
        ui::set_tooltip(path, ui::tooltip(to_qstring(*toast.path)));
        column->addWidget(path);
    }
    row->addLayout(column, 1);

    auto* close = new QPushButton(QString::fromUtf8("\u00d7"), card);
    close->setObjectName(QString("toast-close-%1").arg(toast.id));
    close->setFixedSize(18, 18);
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: none;"
                                 " border-radius: 4px; }"
                                 "QPushButton:hover { color: %2; background: %3; }")
                             .arg(css(p.text_faint), css(p.text), css(p.hover)));
    // The number is copied, since `toast` refers to a list element that may be gone by the time of
    // the click.
    uint64_t id = toast.id;
    QObject::connect(close, &QPushButton::clicked, &toasts, [&toasts, id] { toasts.close(id); });
    row->addWidget(close, 0, Qt::AlignTop);
    return card;
}

}  // namespace

ToastStack::ToastStack(Toasts& toasts, QWidget* parent) : QWidget(parent), toasts_(toasts) {
    setObjectName("toasts");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    connect(&toasts_, &Toasts::changed, this, &ToastStack::rebuild);
    rebuild();
}

void ToastStack::rebuild() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    // takeAt hands over the layout item but not its widget. The widget goes by deleteLater because
    // a click on a card's close button leads here while that button is still emitting.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // A card added to a stack already on screen would only be shown later by the layout, after the
    // stack took the size of the cards it had: shown now, it counts in the size and gets painted.
    for (const Toast& toast : toasts_.list()) {
        QWidget* card = toast_card(toast, toasts_, this);
        column->addWidget(card);
        card->show();
    }
    // Makes the layout count the new cards at once, so that adjustSize() in place() does not work
    // from the old ones.
    column->activate();
    setVisible(!toasts_.list().empty());
    place();
}

// With a parent of 1000 by 700 and a stack of 440 by 100, the stack lands at x = 1000 - 440 - 16 =
// 544 and y = 700 - 100 - 36 = 564.
void ToastStack::place() {
    QWidget* host = parentWidget();
    if (!host) return;
    adjustSize();
    move(host->width() - width() - MARGIN_RIGHT, host->height() - height() - MARGIN_BOTTOM);
    raise();
}

void ToastStack::changeEvent(QEvent* event) {
    // The colours are written into each card's style sheet when it is built, so a new palette
    // needs new cards.
    if (event->type() == QEvent::PaletteChange) rebuild();
    QWidget::changeEvent(event);
}

}  // namespace tavrine::app
