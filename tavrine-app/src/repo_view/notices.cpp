/*
 * Draws message cards as child widgets and works out how tall each must be for its text. A shared
 * base paints the shadow, fill and border; the cards call its paint handler first and then put
 * their text on top. Measuring and painting go through the same wrapping helper, so both must use
 * the same font and width or the text is cut off. The heights the cards report are for the visible
 * box alone, so the owner enlarges that box with around() before setting the geometry. Clicks only
 * leave as signals: a card does not close itself.
 */
#include "repo_view/notices.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "repo_view/file_menu.h"
#include "repo_view/repo_view.h"
#include "services/fonts.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "text/text.h"
#include "ui/floating_card.h"

namespace tavrine::app {

namespace {

constexpr int RADIUS = 8;
constexpr int SYNC_PAD = 12;
constexpr int SYNC_GAP = 10;
constexpr int CLOSE = 18;
constexpr int CARD_PAD = 14;
constexpr int COLUMN_GAP = 10;
constexpr int BUTTON_GAP = 8;
constexpr int BUTTON_HEIGHT = 28;
constexpr int TITLE_PX = 13;

QString plain(const std::string& text) { return to_qstring(text::lossy_utf8(text)); }

// Plain text wrapped at word boundaries, and inside a word only when one word is wider than the line
// (long addresses and paths in git's output).
std::unique_ptr<QTextLayout> wrap(QString text, const QFont& font, int width) {
    // A layout breaks lines only at line separators: the text's own line breaks become those.
    text.remove(QLatin1Char('\r'));
    // With the carriage returns gone, a CRLF ending gives one separator and not two breaks.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        // Callers subtract padding from the card width, so a very narrow card can ask for zero or
        // less; the floor keeps the line width positive.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        // Each line starts where the one before ends. Without this step all lines would lie on top
        // of each other and the measured height would be that of one line.
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

// Does a full layout just to measure it, and rounds up so that a fraction of a pixel never cuts
// the last line: 31.2 becomes 32.
int wrapped_height(const QString& text, const QFont& font, int width) {
    return static_cast<int>(std::ceil(wrap(text, font, width)->boundingRect().height()));
}

// Draws with the pen the caller has set. The clip is undone by restore(), so it does not affect
// what is painted afterwards.
void paint_wrapped(QPainter& painter, const QRect& rect, const QString& text, const QFont& font) {
    painter.save();
    painter.setClipRect(rect);
    wrap(text, font, rect.width())->draw(&painter, rect.topLeft());
    painter.restore();
}

QFont title_font() { return interface_font(TITLE_PX, 600); }

QFont output_font() {
    QFont font = mono_font();
    font.setPixelSize(12);
    return font;
}

}  // namespace

// -- the surface

NoticeSurface::NoticeSurface(const char* name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    setAttribute(Qt::WA_NoSystemBackground);
    // An explicitly hidden child stays hidden when its parent is shown, so the owner has to show
    // the card itself.
    hide();
}

// There is no margin at the top, since the shadows are shifted downwards. A widget of 444 by 118
// holds a box of 420 by 100 that starts at x 12.
QRect NoticeSurface::box() const { return rect().adjusted(SIDE, 0, -SIDE, -BELOW); }

// The exact inverse of box(): both must use the same margins.
QRect NoticeSurface::around(QRect box) { return box.adjusted(-SIDE, 0, SIDE, BELOW); }

void NoticeSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF card(box());
    static const std::array<ui::BoxShadow, 2> shadows{
        ui::BoxShadow{QPointF(0, 10), 15, -3, QColor(0, 0, 0, 26)},
        ui::BoxShadow{QPointF(0, 4), 6, -4, QColor(0, 0, 0, 26)}};
    ui::paint_shadows(painter, card, RADIUS, shadows);
    QPainterPath path;
    // The half-pixel inset centres the one-pixel border on whole pixels, which keeps straight
    // edges sharp and inside the box.
    path.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), RADIUS, RADIUS);
    painter.fillPath(path, role_color(Role::RaisedBg));
    painter.setPen(QPen(role_color(Role::Danger, 0.55f), 1));
    painter.drawPath(path);
}

// -- sync notice

SyncNoticeCard::SyncNoticeCard(QWidget* parent) : NoticeSurface("sync-notice", parent) {
    FrameElement e;
    e.id = "notice-close";
    e.text = "\u00d7";
    e.font_px = 14;
    e.width = CLOSE;
    e.height = CLOSE;
    e.radius = 4;
    e.color = Role::TextMuted;
    e.hover_color = Role::Text;
    e.hover_background = Role::Hover;
    e.clickable = true;
    e.padding_left = 4;
    close_ = new FrameItem(e, this);
    connect(close_, &FrameItem::clicked, this, [this](QPointF) { emit closed(); });
}

// Only repaints. A new text may need another height, so the owner has to ask card_height() again
// and resize the card.
void SyncNoticeCard::set_text(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    update();
}

int SyncNoticeCard::card_height(int width) const {
    // The same subtraction as in text_rect(): for a width of 420 the text gets 420 - 24 - 10 - 18
    // = 368. If the two differ, the painted text wraps differently from the measured one.
    int text_w = width - 2 * SYNC_PAD - SYNC_GAP - CLOSE;
    int text_h = wrapped_height(plain(text_), interface_font(12.5), text_w);
    return std::max(text_h, CLOSE) + 2 * SYNC_PAD;
}

QRect SyncNoticeCard::text_rect() const {
    QRect b = box();
    return QRect(b.left() + SYNC_PAD, b.top() + SYNC_PAD,
                 std::max(0, b.width() - 2 * SYNC_PAD - SYNC_GAP - CLOSE),
                 std::max(0, b.height() - 2 * SYNC_PAD));
}

void SyncNoticeCard::resizeEvent(QResizeEvent*) {
    QRect b = box();
    // QRect::right() is the last pixel inside, hence the + 1. With a box at x 12 and 420 wide, the
    // button starts at 432 - 12 - 18 = 402, ten pixels after the text ends at 392.
    close_->setGeometry(b.right() + 1 - SYNC_PAD - CLOSE, b.top() + SYNC_PAD, CLOSE, CLOSE);
}

void SyncNoticeCard::paintEvent(QPaintEvent* event) {
    NoticeSurface::paintEvent(event);
    QPainter painter(this);
    painter.setPen(role_color(Role::Text));
    paint_wrapped(painter, text_rect(), plain(text_), interface_font(12.5));
}

// -- commit output

OutputBox::OutputBox(QWidget* parent) : QWidget(parent) {
    setObjectName("commit-output");
    setAttribute(Qt::WA_NoSystemBackground);
}

void OutputBox::set_output(const std::string& output) {
    std::vector<std::string> rows;
    OutputLines lines(output);
    while (auto line = output_line(lines)) rows.push_back(text::lossy_utf8(*line));
    // The same output set again keeps the user's scroll position; different output starts at the
    // top.
    if (rows == rows_) return;
    rows_ = std::move(rows);
    scroll_ = 0;
    update();
}

int OutputBox::row_height() const { return QFontMetrics(output_font()).lineSpacing(); }

int OutputBox::content_height() const { return static_cast<int>(rows_.size()) * row_height() + 2 * PAD; }

void OutputBox::scroll_to(int offset) {
    // Content of 500 in a box of 420 allows offsets from 0 to 80; content that fits allows only 0.
    int most = std::max(0, content_height() - height());
    int next = std::clamp(offset, 0, most);
    if (next == scroll_) return;
    scroll_ = next;
    update();
}

void OutputBox::wheelEvent(QWheelEvent* event) {
    if (content_height() <= height()) {
        // An ignored wheel event goes on to the parent widget, so a box with nothing to scroll
        // does not swallow it.
        event->ignore();
        return;
    }
    QPoint pixels = event->pixelDelta();
    // Devices that report pixels are followed exactly. Otherwise a notch of 120 moves three rows;
    // multiplying before dividing keeps smaller steps, so 40 with rows of 15 still moves 15.
    int delta = !pixels.isNull() ? pixels.y() : event->angleDelta().y() * row_height() * 3 / 120;
    scroll_to(scroll_ - delta);
    event->accept();
}

// A taller box allows less scrolling, so the offset is clamped again.
void OutputBox::resizeEvent(QResizeEvent*) { scroll_to(scroll_); }

void OutputBox::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(path, role_color(Role::BgDeep));
    painter.setClipPath(path);
    painter.setFont(output_font());
    painter.setPen(role_color(Role::TextSecondary));
    int h = row_height();
    // Skips the rows above the exposed area. With an offset of 100, rows of 15 and the area
    // starting at 0, it begins at row 90 / 15 = 6, which lies at y 0. Inside the top padding the
    // value would be negative, hence the lower bound.
    int first = std::max(0, (scroll_ + event->rect().top() - PAD) / std::max(1, h));
    for (size_t i = static_cast<size_t>(first); i < rows_.size(); ++i) {
        int y = PAD + static_cast<int>(i) * h - scroll_;
        if (y > height()) break;
        painter.drawText(QRect(PAD, y, width() - 2 * PAD, h),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs,
                         to_qstring(rows_[i]));
    }
    // A thin thumb tells that there is more than fits.
    int total = content_height();
    if (total > height()) {
        // The thumb's share of the box equals the visible share of the content: 420 of 840 gives
        // 210. It never gets shorter than 24, and its travel below is computed from the length
        // actually used.
        qreal thumb = std::max<qreal>(24, height() * qreal(height()) / total);
        qreal top = (height() - thumb) * scroll_ / qreal(total - height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(role_color(Role::TextMuted, 0.6f));
        painter.drawRoundedRect(QRectF(width() - 6, top + 2, 4, thumb - 4), 2, 2);
    }
}

// -- commit failure

CommitFailureCard::CommitFailureCard(QWidget* parent) : NoticeSurface("commit-failure", parent) {
    output_ = new OutputBox(this);
    no_hooks_ = new FrameItem(notice_button("commit-no-hooks", t("commit-without-hooks"), true), this);
    close_ = new FrameItem(notice_button("commit-failure-close", t("close"), true), this);
    connect(no_hooks_, &FrameItem::clicked, this, [this](QPointF) { emit commit_without_hooks(); });
    connect(close_, &FrameItem::clicked, this, [this](QPointF) { emit closed(); });
}

void CommitFailureCard::set_failure(const FailedCommit& failure) {
    hook_failed_ = failure.hook_failed;
    output_->set_output(failure.output);
    no_hooks_->setVisible(hook_failed_);
    // Close is the way forward unless committing without hooks is offered.
    close_->set_element(notice_button("commit-failure-close", t("close"), !hook_failed_));
    // The failure can change without a resize, so the layout is redone here, after the flag and
    // the close button's element that it reads.
    place();
    update();
}

std::string CommitFailureCard::title() const {
    return t(hook_failed_ ? "commit-failed-hook" : "commit-failed");
}

std::vector<FrameItem*> CommitFailureCard::buttons() const {
    if (hook_failed_) return {no_hooks_, close_};
    return {close_};
}

int CommitFailureCard::card_height(int width, int limit) const {
    int title_h = wrapped_height(to_qstring(title()), title_font(), width - 2 * CARD_PAD);
    int fixed = 2 * CARD_PAD + title_h + 2 * COLUMN_GAP + BUTTON_HEIGHT;
    int box = std::clamp(output_->content_height(), OutputBox::MIN_HEIGHT, OutputBox::MAX_HEIGHT);
    // A title of 16 makes the fixed part 28 + 16 + 20 + 28 = 92. Output of 170 then asks for 262;
    // a limit of 200 gives 200, but a limit of 100 gives 152, because the smallest output box wins
    // over the limit.
    return std::min(fixed + box, std::max(limit, fixed + OutputBox::MIN_HEIGHT));
}

void CommitFailureCard::resizeEvent(QResizeEvent*) { place(); }

void CommitFailureCard::place() {
    QRect b = box().adjusted(CARD_PAD, CARD_PAD, -CARD_PAD, -CARD_PAD);
    int title_h = wrapped_height(to_qstring(title()), title_font(), b.width());
    int buttons_top = b.bottom() + 1 - BUTTON_HEIGHT;
    int box_top = b.top() + title_h + COLUMN_GAP;
    output_->setGeometry(b.left(), box_top, b.width(), std::max(0, buttons_top - COLUMN_GAP - box_top));
    // The actions sit at the right edge, in order.
    int right = b.right() + 1;
    auto shown = buttons();
    // Placed from the right edge inwards, so the list is walked backwards. A button left out by
    // buttons() takes no room.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        int w = static_cast<int>(std::ceil(natural_width((*it)->element())));
        (*it)->setGeometry(right - w, buttons_top, w, BUTTON_HEIGHT);
        right -= w + BUTTON_GAP;
    }
}

void CommitFailureCard::paintEvent(QPaintEvent* event) {
    NoticeSurface::paintEvent(event);
    QPainter painter(this);
    painter.setPen(role_color(Role::Text));
    QRect b = box().adjusted(CARD_PAD, CARD_PAD, -CARD_PAD, -CARD_PAD);
    // The title's area ends at the output box, so place() must have run for the current size.
    paint_wrapped(painter, QRect(b.left(), b.top(), b.width(), output_->y() - b.top()), to_qstring(title()),
                  title_font());
}

// -- load error

LoadErrorCard::LoadErrorCard(QWidget* parent) : NoticeSurface("load-error", parent) {}

void LoadErrorCard::set_text(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    update();
}

int LoadErrorCard::card_height(int width) const {
    return wrapped_height(plain(text_), interface_font(13), width - 2 * CARD_PAD) + 2 * CARD_PAD;
}

void LoadErrorCard::paintEvent(QPaintEvent* event) {
    NoticeSurface::paintEvent(event);
    QPainter painter(this);
    painter.setPen(role_color(Role::Text));
    paint_wrapped(painter, box().adjusted(CARD_PAD, CARD_PAD, -CARD_PAD, -CARD_PAD), plain(text_),
                  interface_font(13));
}

}  // namespace tavrine::app
