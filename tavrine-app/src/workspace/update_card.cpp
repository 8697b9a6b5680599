/*
 * Turns the updater's state and the dismissed version into a small content value, and builds the
 * card's widgets from that value. watch() ties the card to the updater registered at the moment;
 * its changed signal leads to refresh(), which rebuilds only when the content differs, and its
 * outcome signal to announce(), which answers with a toast or brings a closed card back. The
 * dismissed version lives in the workspace, so code that changes it has to call refresh()
 * afterwards.
 */
#include "workspace/update_card.h"

#include <QDesktopServices>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "services/fonts.h"
#include "services/global.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "workspace/workspace.h"

namespace tavrine::app {

namespace {

constexpr int CARD_WIDTH = 340;
constexpr int MARGIN = 16;
// Clear of the status bar along the window's bottom, as the toasts stand.
constexpr int MARGIN_BOTTOM = 36;

QString css(const QColor& color) { return color.name(QColor::HexArgb); }

// Multiplies the alpha the colour already has: at 0.5 an opaque colour becomes half transparent,
// and one at 0.5 goes to 0.25.
QColor scaled(QColor color, double alpha) {
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

// Null while no updater is registered. The QPointer also turns null by itself when the updater is
// destroyed, so holders test it before each use.
QPointer<updater::Updater> running_updater() {
    if (!updater::GlobalUpdater::has_value()) return {};
    return updater::GlobalUpdater::get();
}

}  // namespace

std::optional<UpdateCardContent> update_card_content(const updater::UpdateState& state,
                                                     const std::optional<std::string>& dismissed) {
    UpdateCardContent content;
    if (const auto* ready = std::get_if<updater::Ready>(&state)) {
        content.version = ready->version;
        content.title = t("update-card-ready", {{"version", ready->version}});
        content.detail = t("update-card-ready-detail");
        content.action = t("settings-update-restart");
    } else if (const auto* available = std::get_if<updater::Available>(&state)) {
        content.version = available->version;
        content.title = t("settings-update-available", {{"version", available->version}});
        content.detail = t("update-card-manual");
        content.action = t("settings-update-download");
        // A page is what sets the two actions apart: with one, the button opens it; without one,
        // it installs and restarts.
        content.page = available->url;
    } else {
        return std::nullopt;
    }
    // A test for the same version, not for an older or newer one: after version A was closed, A
    // stays hidden while any other version shows.
    if (dismissed && *dismissed == content.version) return std::nullopt;
    return content;
}

UpdateCard::UpdateCard(Workspace& workspace) : QWidget(&workspace), workspace_(workspace) {
    setObjectName("update-card");
    setFixedWidth(CARD_WIDTH);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 8, 10);
    row->setSpacing(10);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(15);
    shadow->setOffset(0, 10);
    shadow->setColor(QColor(0, 0, 0, 26));
    setGraphicsEffect(shadow);
    // A QWidget subclass does not paint the background and border of its style sheet without this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    // The updater may be registered after the window is built.
    updater::GlobalUpdater::observe(this, [this](const QPointer<updater::Updater>&) {
        watch();
        refresh();
    });
    watch();
    refresh();
}

// Safe to call repeatedly: the same updater returns early, so its signals are never connected
// twice. A replaced updater is disconnected first, or its late signals would still reach the card;
// one already destroyed has left watched_ null, and Qt dropped its connections.
void UpdateCard::watch() {
    QPointer<updater::Updater> now = running_updater();
    if (now == watched_) return;
    if (watched_) disconnect(watched_, nullptr, this, nullptr);
    watched_ = now;
    if (!watched_) return;
    connect(watched_, &updater::Updater::changed, this, &UpdateCard::refresh);
    connect(watched_, &updater::Updater::outcome, this, &UpdateCard::announce);
}

void UpdateCard::announce() {
    if (!watched_) return;
    const updater::UpdateState& state = watched_->state();
    if (const auto* failed = std::get_if<updater::Failed>(&state)) {
        workspace_.toasts.show(t("toast-update-check-failed"), failed->message);
    } else if (std::holds_alternative<updater::UpToDate>(state)) {
        Toast& toast = workspace_.toasts.show(
            t("settings-update-latest", {{"version", watched_->config().running_version}}));
        // show() has already told the views of the toast with success still false, so touched() is
        // needed for the accent border to appear.
        toast.success = true;
        workspace_.toasts.touched();
    } else if (std::holds_alternative<updater::Ready>(state) ||
               std::holds_alternative<updater::Available>(state)) {
        // The user asked for this check, so an earlier dismissal no longer counts. It has to be
        // cleared before refresh(), which would otherwise filter out the same version again.
        workspace_.dismissed_update.reset();
        refresh();
    }
    workspace_.update();
}

void UpdateCard::refresh() {
    std::optional<UpdateCardContent> next;
    // A state source in the options takes the updater's place entirely: when it gives nothing,
    // there is no card, even if an updater is watched.
    if (const auto& source = workspace_.options().update_state) {
        if (auto state = source()) next = update_card_content(*state, workspace_.dismissed_update);
    } else if (watched_) {
        next = update_card_content(watched_->state(), workspace_.dismissed_update);
    }
    // Leaves the widgets alone when the content is the same and the row has parts exactly when
    // there is content, so repeated signals do not replace a button under the pointer.
    if (next == content_ && (layout()->count() > 0) == content_.has_value()) return;
    content_ = std::move(next);
    rebuild();
}

void UpdateCard::rebuild() {
    // The old parts go later (a click on one of them may be what rebuilds), but lose their names now so
    // that nothing finds them meanwhile.
    auto retire = [](QWidget* widget) {
        widget->setObjectName(QString());
        widget->hide();
        widget->deleteLater();
    };
    auto* row = static_cast<QHBoxLayout*>(layout());
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* widget = item->widget()) retire(widget);
        // The text column is a nested layout. Its labels are children of the card, not of the
        // layout, so deleting the layout alone would leave them on screen.
        if (QLayout* inner = item->layout()) {
            while (QLayoutItem* child = inner->takeAt(0)) {
                if (QWidget* widget = child->widget()) retire(widget);
                delete child;
            }
        }
        delete item;
    }
    // Hidden while it is built, so that showing it shows the new parts with it.
    hide();
    if (!content_) {
        workspace_.place_corner();
        return;
    }
    const Palette& p = app::palette();
    setStyleSheet(QString("QWidget#update-card { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(css(p.raised), css(scaled(p.accent, 0.5))));

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto label = [this](const std::string& text, qreal size, int weight, const QColor& color,
                        const char* name) {
        auto* l = new QLabel(to_qstring(text), this);
        l->setObjectName(name);
        l->setWordWrap(true);
        l->setTextFormat(Qt::PlainText);
        l->setFont(interface_font(size, weight));
        l->setStyleSheet(QString("color: %1; background: transparent; border: none;").arg(css(color)));
        return l;
    };
    column->addWidget(label(content_->title, 12.5, QFont::Medium, p.text, "update-card-title"));
    column->addWidget(label(content_->detail, 11.5, QFont::Normal, p.text_muted, "update-card-detail"));
    row->addLayout(column, 1);

    auto* action = new QPushButton(to_qstring(content_->action), this);
    action->setObjectName("update-card-action");
    action->setCursor(Qt::PointingHandCursor);
    action->setFont(interface_font(12, QFont::Normal));
    action->setStyleSheet(QString("QPushButton { color: %1; background: %2; border: none; border-radius: 6px;"
                                  " padding: 4px 10px; }"
                                  "QPushButton:hover { background: %3; }")
                              .arg(css(p.on_accent), css(p.accent), css(scaled(p.accent, 0.85))));
    // The page is copied, as content_ may be replaced while the button lives. watched_ is read at
    // the click instead, and nothing happens if the updater has gone by then.
    connect(action, &QPushButton::clicked, this, [this, page = content_->page] {
        if (page) {
            workspace_.open_page(QUrl(to_qstring(*page)));
        } else if (watched_) {
            watched_->install_and_restart();
        }
    });
    row->addWidget(action, 0, Qt::AlignVCenter);

    auto* close = new QPushButton(QString::fromUtf8("\u00d7"), this);
    close->setObjectName("update-card-close");
    close->setFixedSize(18, 18);
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: none;"
                                 " border-radius: 4px; }"
                                 "QPushButton:hover { background: %2; }")
                             .arg(css(p.text_muted), css(p.hover)));
    // The version is copied because refresh() resets content_ while this handler runs. With the
    // dismissal stored first, refresh() finds no content, and rebuild() empties and hides the
    // card.
    connect(close, &QPushButton::clicked, this, [this, version = content_->version] {
        workspace_.dismissed_update = version;
        refresh();
        workspace_.update();
    });
    row->addWidget(close, 0, Qt::AlignVCenter);
    // place() ignores a hidden card, so showing it comes before the workspace is asked to arrange
    // the corner.
    show();
    workspace_.place_corner();
}

// `bottom` is a y in the parent's coordinates; a value above the parent's lower edge means
// something stands below the card. In a parent 800 high with a card 60 high, bottom = 700 gives y
// = 700 - 60 - 8 = 632, while bottom = 800 leaves room for the status bar: 800 - 60 - 36 = 704.
void UpdateCard::place(int bottom) {
    QWidget* host = parentWidget();
    if (!host || isHidden()) return;
    adjustSize();
    int gap = bottom < host->height() ? 8 : MARGIN_BOTTOM;
    move(host->width() - width() - MARGIN, bottom - height() - gap);
    raise();
}

}  // namespace tavrine::app
