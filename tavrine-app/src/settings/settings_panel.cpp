/*
 * Builds the modal settings panel and keeps its controls in step with the stored settings. The
 * constructor fills the empty hooks, builds title bar, body and footer, registers the settings
 * observer and then calls sync and place, which use the widgets built before. A click on a
 * stepper, switch or segment goes into change_settings; the click handler does not redraw the
 * control, sync does when the observer hands over the new settings. A restyle follows from the
 * event loop. The geometry comes from the host widget, whose resizes reach place through the event
 * filter.
 */
#include "settings/settings_panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "services/global.h"
#include "services/i18n.h"
#include "services/state.h"
#include "settings/change_settings.h"
#include "settings/colors.h"
#include "settings/controls.h"
#include "settings/git_row.h"
#include "settings/update_row.h"
#include "ui/dispatch.h"
#include "ui/scrollbar.h"
#include "ui/tooltip.h"
#include "updater/updater.h"

namespace tavrine::app::settings {
namespace {

// The panel itself: presses inside it stay inside, so only those on the backdrop close it.
class PanelFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // An ignored press would travel on to the parent, whose mousePressEvent emits `closed`, so a
    // click on an empty spot of the panel would close it.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the 1 px pen on pixel centres, which keeps the straight edges
        // sharp and the outline inside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(path, colors::dialog_background());
        p.setPen(QPen(colors::border(), 1));
        p.drawPath(path);
    }
};

// A line across the panel in the divider colour.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colors::divider()); }
};

class Footer : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Square at the top, following the panel's rounded corners below.
        QRectF r = QRectF(rect()).adjusted(1, 0, -1, -1);
        QPainterPath path;
        path.addRoundedRect(r, 11, 11);
        // The rectangle covers the upper half and with it the two upper arcs. Uniting the shapes
        // paints the overlap once, so even a translucent colour shows no darker band.
        QPainterPath top;
        top.addRect(r.adjusted(0, 0, 0, -r.height() / 2));
        p.fillPath(path.united(top), colors::secondary_background());
    }
};

class CloseButton : public Clickable {
public:
    explicit CloseButton(QWidget* parent) : Clickable(parent) {
        setObjectName("settings-close");
        // The icon is painted at (4, 4) with a side of 16, which is centred only at this size: (24
        // - 16) / 2 = 4.
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (hovered()) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 5, 5);
            p.fillPath(path, colors::hover());
        }
        paint_icon(p, QRectF(4, 4, 16, 16), Icon::Close, hovered() ? colors::text() : colors::muted());
    }
};

// The large shadow under the panel: two soft black layers at 10 %, offset (0, 10) with blur 15 and
// spread -3, and (0, 4) with blur 6 and spread -4. Drawn once per panel size: the layers are many
// antialiased fills, too slow to repeat every frame.
constexpr int SHADOW_MARGIN = 28;

// The returned reference points at the cache: a later call with another size or ratio overwrites
// the pixmap behind it. The theme is not part of the key because the layers are plain black.
const QPixmap& panel_shadow(QSize size, qreal ratio) {
    // The last one made, kept for the next opening (main thread only).
    static QPixmap cached;
    static QSize cached_size;
    static qreal cached_ratio = 0;
    if (!cached.isNull() && cached_size == size && cached_ratio == ratio) return cached;
    cached_size = size;
    cached_ratio = ratio;
    QPixmap& out = cached;
    // The bitmap is sized in device pixels: a panel of 480 x 704 at ratio 2 needs (480 + 56) * 2 =
    // 1072 by (704 + 56) * 2 = 1520. The ratio is set before the painter starts, so the drawing
    // below can use logical units.
    out = QPixmap((QSizeF(size + QSize(2 * SHADOW_MARGIN, 2 * SHADOW_MARGIN)) * ratio).toSize());
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(SHADOW_MARGIN, SHADOW_MARGIN, size.width(), size.height());
    for (auto [dy, blur, spread] : {std::array{10.0, 15.0, -3.0}, std::array{4.0, 6.0, -4.0}}) {
        constexpr int STEPS = 4;
        for (int i = 0; i < STEPS; ++i) {
            // Blur is imitated by stacking ever larger rounded rectangles. The first layer grows
            // by -1.125, 0.75, 2.625 and 4.5, the second by -3.25 up to -1. The farthest reach is
            // downwards, 10 + 4.5 = 14.5, which fits in SHADOW_MARGIN; a larger blur or offset may
            // need a wider margin.
            const qreal grow = spread + blur * (i + 1) / (2.0 * STEPS);
            QPainterPath path;
            path.addRoundedRect(r.translated(0, dy).adjusted(-grow, -grow, grow, grow), 12 + grow, 12 + grow);
            // Integer division gives each step an alpha of 6, so the four steps of a layer
            // together come close to 26, about 10 % of 255.
            p.fillPath(path, QColor(0, 0, 0, 26 / STEPS));
        }
    }
    return cached;
}

// An empty result means the stored value is not in the table; sync passes it on and no segment is
// selected.
template <class Values, class V>
std::optional<size_t> index_of(const Values& values, const V& value) {
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] == value) return i;
    }
    return std::nullopt;
}

// The position in these tables is the segment's index: the handlers in build_body store
// WHITESPACES[i] or THEMES[i], and sync looks the index up again. Their order must match the order
// of the labels there, or a click would store a different value from the one it names.
constexpr std::array WHITESPACES{ShowWhitespace::Off, ShowWhitespace::Leading, ShowWhitespace::All};
constexpr std::array THEMES{Theme::System, Theme::Dark, Theme::Light, Theme::HighContrast};
// Used only for the lookup in sync; the handlers in build_body map index 0 to the first value and
// any other to the second, so a reordering has to be made in both places.
constexpr std::array LAYOUTS{Layout::Unified, Layout::Split};
constexpr std::array TAB_POSITIONS{TabPosition::Top, TabPosition::Left};

}  // namespace

// A height of 600 gives a top of 60 and 600 - 60 - 16 = 524 for the panel; 100 gives the least
// top, 16, and 68; 1200 the greatest, 96, and 1088. Below 32 the second number turns negative,
// which place raises to 0.
FrameGeometry frame_geometry(int viewport_height) {
    int top = std::clamp(viewport_height / 10, 16, 96);
    return {top, viewport_height - top - 16};
}

SettingsPanel::SettingsPanel(QWidget* parent, PanelHooks hooks)
    : SettingsPanel(parent, std::move(hooks), updater::GlobalUpdater::get()) {}

SettingsPanel::SettingsPanel(QWidget* parent, PanelHooks hooks, QPointer<updater::Updater> updater)
    : QWidget(parent) {
    setObjectName("settings-backdrop");
    setFocusPolicy(Qt::StrongFocus);
    ui::set_key_context(this, {"Settings"});
    ui::on_action(this, ui::actions::settings::CloseSettings, [this] { emit closed(); });
    // Has to come before build_body, because GitRow requires complete hooks and the update row
    // takes `open_url` from them.
    hooks = with_defaults(std::move(hooks));

    panel_ = new PanelFrame(this);
    panel_->setObjectName("settings");
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    column->addWidget(build_title_bar());
    column->addWidget(new Divider(panel_));
    column->addWidget(build_body(hooks, std::move(updater)), 1);
    column->addWidget(new Divider(panel_));
    column->addWidget(build_footer());

    Global<Settings>::observe(this, [this](const Settings& s) {
        sync(s);
        // The theme may change with these settings; its observer may run after this one.
        QTimer::singleShot(0, this, [this] { restyle(); });
    });
    // sync uses the control pointers that build_body sets, so this call cannot move above the
    // building of the body.
    sync(Settings::global());
    // A child is not told when its parent is resized; the filter lets eventFilter see the host's
    // resize events.
    if (parent) parent->installEventFilter(this);
    place();
}

SettingsPanel::~SettingsPanel() = default;

// The widgets stay alive here. SettingsSlot::close hides the panel and deletes it later, and
// between those two steps no check result may be applied.
void SettingsPanel::shut() {
    if (git_row_) git_row_->cancel();
}

QWidget* SettingsPanel::build_title_bar() {
    auto* bar = new QWidget(panel_);
    bar->setFixedHeight(47);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 0, 20, 0);
    // The stretch of 1 gives the title the spare width, which pushes the close button to the right
    // edge.
    row->addWidget(new PanelLabel(tq("settings-title"), 14, &colors::text, bar, QFont::DemiBold), 1);
    auto* close = new CloseButton(bar);
    ui::set_tooltip(close, ui::tooltip(tq("settings-close")));
    // The click is passed on as the panel's own signal: the panel does not close itself, its owner
    // does.
    connect(close, &Clickable::clicked, this, &SettingsPanel::closed);
    row->addWidget(close);
    return bar;
}

// Creates the controls that sync fills, adding rows in the order they appear on screen. The local
// helpers tie each control to its setting through change_settings, so a new setting needs its row
// here and a matching line in sync.
QWidget* SettingsPanel::build_body(PanelHooks& hooks, QPointer<updater::Updater> updater) {
    body_ = new QScrollArea(panel_);
    body_->setObjectName("settings-body");
    body_->setFrameShape(QFrame::NoFrame);
    body_->setWidgetResizable(true);
    body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body_->viewport()->setAutoFillBackground(false);
    body_->setAutoFillBackground(false);
    scrollbar_state_ = std::make_shared<ui::ScrollbarState>();
    ui::scrollbar(body_, scrollbar_state_);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 10);
    rows->setSpacing(0);
    auto title = [&](const char* id) { rows->addWidget(section_title(tq(id), content)); };
    auto row = [&](const char* label, const char* hint, QWidget* control) {
        rows->addWidget(setting_row(tq(label), tq(hint), control, content));
    };
    // The kind picks both the field and the rule for the next value. The step is applied to the
    // settings handed to the callback, not to the text the stepper shows.
    auto stepper = [&](const char* id, StepperKind kind) {
        auto* s = new Stepper(id, content);
        connect(s, &Stepper::stepped, this,
                [kind](Step step) { change_settings([&](Settings& x) { apply_step(kind, step, x); }); });
        return s;
    };
    // The pointer to member lets one helper serve any bool setting.
    auto toggle = [&](const char* id, bool Settings::*field) {
        auto* s = new ToggleSwitch(id, content);
        // The stored value when the click arrives, not the one drawn.
        connect(s, &Clickable::clicked, this,
                [field] { change_settings([&](Settings& x) { x.*field = !(x.*field); }); });
        return s;
    };
    // The control reports only an index; `set` turns it into a value of the setting.
    auto segments = [&](const char* id,
                        std::initializer_list<std::pair<const char*, std::optional<Icon>>> items, auto set) {
        std::vector<Segment> list;
        for (auto& [label, icon] : items) {
            // The tab widths are plain digits and are shown as they are; the other labels are
            // translation ids.
            list.push_back({id == std::string_view("tab-width") ? QString(label) : tq(label), icon});
        }
        auto* c = new SegmentedControl(id, std::move(list), content);
        connect(c, &SegmentedControl::chosen, this,
                [set](size_t i) { change_settings([&](Settings& x) { set(x, i); }); });
        return c;
    };

    title("settings-section-diff");
    context_ = stepper("context", StepperKind::Context);
    row("settings-context", "settings-context-hint", context_);
    ignore_ws_ = toggle("ignore-ws", &Settings::ignore_whitespace);
    row("settings-ignore-whitespace", "settings-ignore-whitespace-hint", ignore_ws_);
    // The minimum keeps the index inside the table, so an index of 5 would pick entry 2.
    // TAB_WIDTHS has to keep the order of the labels 2, 4, 8.
    tab_width_ = segments("tab-width", {{"2", {}}, {"4", {}}, {"8", {}}},
                          [](Settings& s, size_t i) { s.tab_width = TAB_WIDTHS[std::min<size_t>(i, 2)]; });
    row("settings-tab-width", "settings-tab-width-hint", tab_width_);
    show_whitespace_ =
        segments("show-whitespace",
                 {{"settings-whitespace-off", {}},
                  {"settings-whitespace-leading", {}},
                  {"settings-whitespace-all", {}}},
                 [](Settings& s, size_t i) { s.show_whitespace = WHITESPACES[std::min<size_t>(i, 2)]; });
    row("settings-show-whitespace", "settings-show-whitespace-hint", show_whitespace_);

    title("settings-section-appearance");
    theme_ = segments("theme",
                      {{"settings-theme-system", {}},
                       {"settings-theme-dark", {}},
                       {"settings-theme-light", {}},
                       {"settings-theme-high-contrast", {}}},
                      [](Settings& s, size_t i) { s.theme = THEMES[std::min<size_t>(i, 3)]; });
    row("settings-theme", "settings-theme-hint", theme_);
    layout_ =
        segments("layout",
                 {{"settings-layout-unified", Icon::DiffUnified}, {"settings-layout-split", Icon::DiffSplit}},
                 [](Settings& s, size_t i) { s.layout = i == 0 ? Layout::Unified : Layout::Split; });
    row("settings-layout", "settings-layout-hint", layout_);
    tab_position_ = segments(
        "tab-position", {{"settings-tab-position-top", {}}, {"settings-tab-position-left", {}}},
        [](Settings& s, size_t i) { s.tab_position = i == 0 ? TabPosition::Top : TabPosition::Left; });
    row("settings-tab-position", "settings-tab-position-hint", tab_position_);
    font_size_ = stepper("font-size", StepperKind::FontSize);
    row("settings-font-size", "settings-font-size-hint", font_size_);

    title("settings-section-git");
    // GitRow takes the hooks by value and gets a copy, so `open_url` is still there for the update
    // row below.
    git_row_ = new GitRow(hooks, content);
    rows->addWidget(git_row_);

    title("settings-section-remotes");
    auto_fetch_ = toggle("auto-fetch", &Settings::auto_fetch);
    row("settings-auto-fetch", "settings-auto-fetch-hint", auto_fetch_);
    fetch_interval_ = stepper("fetch-interval", StepperKind::FetchInterval);
    row("settings-fetch-interval", "settings-fetch-interval-hint", fetch_interval_);

    title("settings-section-updates");
    auto_update_ = toggle("auto-update", &Settings::auto_update);
    row("settings-auto-update", "settings-auto-update-hint", auto_update_);
    update_row_ = new UpdateRow(std::move(updater), hooks.open_url, content);
    rows->addWidget(update_row_);

    title("settings-section-licenses");
    auto* licenses = new PanelButton("open-licenses", tq("settings-licenses-view"), content);
    connect(licenses, &Clickable::clicked, this,
            [this] { ui::dispatch_action(this, ui::actions::tavrine::OpenLicenses); });
    row("settings-licenses", "settings-licenses-hint", licenses);
    // Takes up the height left over when the rows are shorter than the viewport, so they stay
    // together at the top.
    rows->addStretch(1);

    // The content had no parent until now; from here the scroll area owns it. Its layout is
    // already complete, as QScrollArea expects.
    body_->setWidget(content);
    content->setAutoFillBackground(false);  // the scroll area turned it on: the panel shows through
    return body_;
}

QWidget* SettingsPanel::build_footer() {
    auto* footer = new Footer(panel_);
    auto* box = new QVBoxLayout(footer);
    box->setContentsMargins(20, 10, 20, 10);
    auto* text = new PanelLabel(tq("settings-footer"), 11.5, &colors::faint, footer);
    text->setWordWrap(true);
    box->addWidget(text);
    return footer;
}

void SettingsPanel::sync(const Settings& s) {
    // Shown as stored: a value no control offers selects nothing and is corrected by the next change.
    context_->set_view(stepper_view(StepperKind::Context, s));
    font_size_->set_view(stepper_view(StepperKind::FontSize, s));
    // This view depends on `auto_fetch` as well as on the interval, so flipping that switch also
    // enables or disables the stepper.
    fetch_interval_->set_view(stepper_view(StepperKind::FetchInterval, s));
    ignore_ws_->set_on(s.ignore_whitespace);
    auto_fetch_->set_on(s.auto_fetch);
    auto_update_->set_on(s.auto_update);
    tab_width_->set_selected(index_of(TAB_WIDTHS, s.tab_width));
    show_whitespace_->set_selected(index_of(WHITESPACES, s.show_whitespace));
    theme_->set_selected(index_of(THEMES, s.theme));
    layout_->set_selected(index_of(LAYOUTS, s.layout));
    tab_position_->set_selected(index_of(TAB_POSITIONS, s.tab_position));
    update();
}

// The widgets painted in this file fetch their colours while painting, so a repaint is enough for
// them; the labels and the git row get their own pass first.
void SettingsPanel::restyle() {
    restyle_labels(this);
    if (git_row_) git_row_->restyle();
    for (QWidget* w : findChildren<QWidget*>()) w->update();
    update();
}

// Covers the host and centres the panel. A host of 1000 x 800 puts it at x = (1000 - 480) / 2 =
// 260, y = 80 with a height of 704; a host 400 wide gets a panel of 400 at x = 0. The resize event
// this causes calls place again, which then finds the same geometry and ends.
void SettingsPanel::place() {
    if (QWidget* host = parentWidget()) setGeometry(host->rect());
    FrameGeometry frame = frame_geometry(height());
    int width = std::min(PANEL_WIDTH, std::max(0, this->width()));
    // Set before the geometry, because Qt limits setGeometry to the maximum size: with the old
    // maximum still in force, a growing window could not enlarge the panel.
    panel_->setMaximumHeight(std::max(0, frame.max_height));
    panel_->setGeometry((this->width() - width) / 2, frame.top, width, std::max(0, frame.max_height));
}

void SettingsPanel::mousePressEvent(QMouseEvent* event) {
    // Only presses outside the panel get here: the panel keeps its own.
    event->accept();
    emit closed();
}

void SettingsPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), colors::scrim());
    const QRect r = panel_->geometry();
    // The pixmap has a margin on each side, so it starts that much up and left of the panel: for a
    // panel at (260, 80) it is drawn at (232, 52). The panel, a child widget, is painted over its
    // middle.
    p.drawPixmap(r.topLeft() - QPoint(SHADOW_MARGIN, SHADOW_MARGIN),
                 panel_shadow(r.size(), devicePixelRatioF()));
}

void SettingsPanel::resizeEvent(QResizeEvent*) { place(); }

void SettingsPanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        // Deferred to the event loop, outside the delivery of the palette change. With `this` as
        // the context, the call is dropped if the panel is deleted first.
        QTimer::singleShot(0, this, [this] { restyle(); });
    }
    QWidget::changeEvent(event);
}

// Only observes: the base class's result lets the event go on to the host. The host already has
// its new size when the resize event arrives, so place can read it.
bool SettingsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

}  // namespace tavrine::app::settings
