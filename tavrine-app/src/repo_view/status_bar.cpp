/*
 * Computes the status bar as a plain model from the view's state and the global settings, then
 * turns that model into child items and paints what lies beneath them. A refresh compares the new
 * model with the last one, rebuilds and places the items only on a difference, and then brings the
 * popup menu into line. Clicks travel back by element id to functions that change the view or the
 * settings, and the next refresh shows the result. The ids therefore tie together model, layout,
 * painting and click handling, and must agree in all four.
 */
#include "repo_view/status_bar.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "diff_view/diff_view.h"
#include "repo_view/repo_view.h"
#include "repo_view/scope_bar.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "settings/change_settings.h"
#include "text/text.h"
#include "ui/dispatch.h"
#include "ui/floating_card.h"
#include "ui/format.h"
#include "ui/pack_row.h"

namespace tavrine::app {

namespace {

constexpr float BAR_TEXT = 11;
constexpr float GAP = 12;
constexpr float PAD = 12;
constexpr float DOT = 6;
constexpr float SEGMENT_W = 24, SEGMENT_H = 16;

// Outside text on one line: control characters made visible, never read as markup.
std::string shown(std::string_view text) {
    return to_utf8(ui::sanitize_label(to_qstring(text::lossy_utf8(text))));
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The view points into the process environment, so use it at once rather than storing it. An unset
// HOME gives nullopt, while one that is set but empty gives an empty view, which shorten_path
// treats as having no home.
std::optional<std::string_view> home_folder() {
    const char* home = std::getenv("HOME");
    if (!home) return std::nullopt;
    return std::string_view(home);
}

// The work-tree path in its display form: what the clipboard gets and the tooltip shows.
std::string display_path(const RepoView& view) { return text::lossy_utf8(view.repo.workdir); }

FrameElement bar_text(std::string id, std::string text, Role color) {
    FrameElement e;
    e.id = std::move(id);
    e.text = std::move(text);
    e.font_px = BAR_TEXT;
    e.color = color;
    e.height = 16;
    return e;
}

FrameElement undo_link(std::string id) {
    FrameElement e = bar_text(std::move(id), t("undo"), Role::Accent);
    e.clickable = true;
    e.underline_on_hover = true;
    return e;
}

// The RaisedBg background does more than colour the segment: paintEvent looks for it to decide
// which of the two gets the shadow. A selected segment has no hover background, since only the
// other one offers a change.
FrameElement layout_segment(std::string id, Icon icon, const std::string& label, bool selected,
                            std::string hint) {
    FrameElement e;
    e.id = std::move(id);
    e.width = SEGMENT_W;
    e.height = SEGMENT_H;
    e.radius = 4;
    e.trail_icon = icon;
    e.trail_size = 12;
    e.trail_color = selected ? Role::Text : Role::TextMuted;
    e.clickable = true;
    e.tooltip = label;
    e.key_hint = std::move(hint);
    if (selected)
        e.background = Role::RaisedBg;
    else
        e.hover_background = Role::Hover;
    return e;
}

// What the watch slot says, when it says anything: a status that could not be read matters most, since
// the list on screen may be wrong right now.
std::optional<FrameElement> watch_indicator(const RepoView& view) {
    // The first matching condition wins and hides the later ones, so the order of the branches is
    // the order of importance.
    const char *text = nullptr, *tip = nullptr;
    if (view.meta.status_stale) {
        text = "status-stale", tip = "status-stale-tip";
    } else if (view.not_watching) {
        text = "status-not-watching", tip = "status-not-watching-tip";
    } else if (view.watcher && (view.partly_watched || view.watch_limit_reported)) {
        text = "status-partly-watched", tip = "status-partly-watched-tip";
    } else if (!view.unreadable_folders.empty()) {
        FrameElement e = bar_text("watch-warning", t("status-unreadable"), Role::Warning);
        // Reserves 11 px at the left of the text for the warning dot, which paintEvent draws on
        // the bar itself and not as part of this element.
        e.padding_left = DOT + 5;
        std::string list;
        // Each folder gets its own tooltip line; the leading newline also parts the first one from
        // the tip. Names are sanitized one by one, so a newline inside a name cannot pass for a
        // separator added here.
        for (const auto& folder : view.unreadable_folders) list += "\n" + ui::sanitized(folder);
        e.tooltip = t("status-unreadable-tip") + list;
        return e;
    }
    if (!text) return std::nullopt;
    FrameElement e = bar_text("watch-warning", t(text), Role::Warning);
    e.padding_left = DOT + 5;
    e.tooltip = t(tip);
    return e;
}

// StatusBar::place uses this to gather the message and its links into one shared slot. A new link
// that belongs beside the message must be listed here, or it is laid out as a separate slot.
bool in_message_area(const std::string& id) {
    return id == "status-message" || id == "status-link" || id == "status-undo" ||
           id == "status-undo-discard" || id == "status-cancel-commit";
}

void change(const std::function<void(Settings&)>& edit) { settings::change_settings(edit); }

}  // namespace

// Replaces a leading home folder with a tilde. With home "/home/u/", the trailing separator is
// dropped first, so "/home/u/src" becomes "~/src" and "/home/u" becomes "~".
std::string shorten_path(std::string_view path, std::optional<std::string_view> home) {
    if (!home) return std::string(path);
    std::string_view folder = *home;
    while (!folder.empty() && is_separator(folder.back())) folder.remove_suffix(1);
    // A home of "/" is empty once its separators are stripped; without this test every path would
    // match it and gain a tilde.
    if (folder.empty() || !path.starts_with(folder)) return std::string(path);
    // The match must end at a folder boundary: with home "/home/u", the path "/home/user2" stays
    // as it is.
    if (path.size() > folder.size() && !is_separator(path[folder.size()])) return std::string(path);
    return "~" + std::string(path.substr(folder.size()));
}

// Counts at or above WHOLE_FILES mean the whole file and are worded without a number. The long
// form is for the bar's button, the short one for menu rows.
std::string context_label(uint32_t count, bool long_form) {
    if (count >= WHOLE_FILES) return t(long_form ? "status-context-all" : "context-whole-files");
    return t(long_form ? "status-context" : "context-lines", {{"count", uint64_t{count}}});
}

std::optional<QUrl> openable_link(std::string_view address) {
    QUrl url(to_qstring(text::lossy_utf8(address)), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return std::nullopt;
    QString scheme = url.scheme().toLower();
    if (scheme != "http" && scheme != "https") return std::nullopt;
    return url;
}

std::vector<StatusMenuRow> whitespace_rows(const Settings& s) {
    std::vector<StatusMenuRow> rows;
    rows.push_back({"ws-ignore", t("settings-ignore-whitespace"), s.ignore_whitespace, false});
    rows.push_back({"", t("settings-show-whitespace"), false, true});
    struct Choice {
        ShowWhitespace value;
        const char* label;
    };
    // The id suffix comes from to_string, and choose_status_row rebuilds the same string to find
    // the chosen value, so both must keep using the same prefix and conversion.
    for (auto [value, label] : {Choice{ShowWhitespace::Off, "settings-whitespace-off"},
                                Choice{ShowWhitespace::Leading, "settings-whitespace-leading"},
                                Choice{ShowWhitespace::All, "settings-whitespace-all"}})
        rows.push_back(
            {"ws-show-" + std::string(to_string(value)), t(label), s.show_whitespace == value, false});
    return rows;
}

std::vector<StatusMenuRow> context_rows(const Settings& s) {
    std::vector<StatusMenuRow> rows;
    rows.push_back({"", t("settings-context"), false, true});
    // The number travels inside the id: the row for 3 is "context-3", which choose_status_row
    // parses back. If the current setting is not one of the choices, no row is marked as current.
    for (uint32_t n : CONTEXT_CHOICES)
        rows.push_back({"context-" + std::to_string(n), context_label(n, false), n == s.context, false});
    return rows;
}

// The order of the elements matters to StatusBar::place: message items must come before
// "status-whitespace", and "split" must directly follow "unified".
StatusBarModel status_bar(const RepoView& view) {
    const Settings& s = Settings::global();
    StatusBarModel out;
    if (auto watch = watch_indicator(view)) out.elements.push_back(std::move(*watch));

    std::string path = display_path(view);
    FrameElement workdir = bar_text("workdir", shown(shorten_path(path, home_folder())), Role::TextMuted);
    workdir.mono = true;
    workdir.hover_color = Role::TextSecondary;
    // place caps this minimum at the natural width, so a short path is not widened to 60 px.
    workdir.min_width = 60;
    workdir.shrink = 4;
    workdir.truncation = ui::Truncation::Middle;
    workdir.clickable = true;
    workdir.tooltip = path + "\n" + t("status-click-to-copy");
    out.elements.push_back(std::move(workdir));

    // A long operation's progress first, then a slow job's label, then the flash.
    const auto& message = view.activity        ? view.activity
                          : view.busy_label    ? view.busy_label
                          : view.staging_label ? view.staging_label
                          : view.flash         ? std::optional<std::string>(view.flash->text)
                                               : std::nullopt;
    // Must mirror the priority chain above. It is true only when the flash is the text on screen,
    // which keeps the flash's link and undo offers from appearing beside an operation's label.
    bool showing_flash = !view.activity && !view.busy_label && !view.staging_label && view.flash;
    if (message) {
        // The link belongs to the flash it came with: never to an operation's label shown over it.
        auto link = showing_flash && view.flash_link ? openable_link(*view.flash_link) : std::nullopt;
        // The id decides what a click does: "status-link" opens the address, while
        // "status-message" has no handler.
        FrameElement text = bar_text(link ? "status-link" : "status-message", shown(*message),
                                     link ? Role::Accent : Role::TextSecondary);
        text.shrink = 1;
        if (link) {
            text.clickable = true;
            text.underline_on_hover = true;
            // Shows the real target, because the message text need not name it.
            text.tooltip = shown(to_utf8(link->toString()));
        }
        out.elements.push_back(std::move(text));
    }
    // The link goes away once the group is cancelled, even if the commit is still winding down.
    if (view.committing && view.commit_group && !view.commit_group->cancelled()) {
        FrameElement cancel = bar_text("status-cancel-commit", t("cancel"), Role::Accent);
        cancel.clickable = true;
        cancel.underline_on_hover = true;
        out.elements.push_back(std::move(cancel));
    }
    // The flash only offers the undo; the metadata is asked again on each build, so a blocker that
    // turns up later withdraws the link while the message stays.
    if (showing_flash && view.flash_offers_undo_commit && !view.meta.undo_blocker)
        out.elements.push_back(undo_link("status-undo"));
    if (showing_flash && view.flash_offers_undo_discard && view.last_discard)
        out.elements.push_back(undo_link("status-undo-discard"));

    bool ws_open = view.status_menu_open && view.status_menu == StatusMenu::Whitespace;
    out.elements.push_back(status_menu_button(
        "status-whitespace", t(s.ignore_whitespace ? "status-ignoring-whitespace" : "status-whitespace"),
        s.ignore_whitespace ? Role::Warning : Role::TextSecondary, ws_open, t("status-whitespace-tip")));
    bool context_open = view.status_menu_open && view.status_menu == StatusMenu::Context;
    out.elements.push_back(status_menu_button("status-context", context_label(s.context, true),
                                              Role::TextSecondary, context_open, t("settings-context-hint")));
    // Only one menu can be open, as status_menu holds a single value. Rows are rebuilt with every
    // model, so an open menu follows changes to the settings.
    if (ws_open) out.open_menu = StatusMenu::Whitespace, out.rows = whitespace_rows(s);
    if (context_open) out.open_menu = StatusMenu::Context, out.rows = context_rows(s);

    // Reads the layout from the diff view and not from the settings; with no diff view, the
    // unified segment appears selected.
    bool split = view.diff_view && view.diff_view->layout() == Layout::Split;
    std::string layout_hint = frame_hint(view, ui::actions::diff::ToggleLayout);
    out.elements.push_back(
        layout_segment("unified", Icon::DiffUnified, t("settings-layout-unified"), !split, layout_hint));
    out.elements.push_back(
        layout_segment("split", Icon::DiffSplit, t("settings-layout-split"), split, layout_hint));

    // The chip's text is the key hint of the palette action, so it follows the hint that
    // frame_hint returns.
    FrameElement chip = bar_text("status-palette", frame_hint(view, ui::actions::tavrine::OpenCommandPalette),
                                 Role::TextMuted);
    chip.font_px = 10.5f;
    chip.height = 16;
    chip.padding_left = chip.padding_right = 5;
    chip.radius = 4;
    chip.border = Role::Border;
    chip.hover_background = Role::Hover;
    chip.hover_color = Role::TextSecondary;
    chip.clickable = true;
    chip.tooltip = t("status-command-palette-tip");
    out.elements.push_back(std::move(chip));
    return out;
}

// Closes the menu before applying the choice, so an id that matches nothing still closes it.
void choose_status_row(RepoView& view, std::string_view id) {
    view.status_menu_open = false;
    view.request_redraw();
    if (id == "ws-ignore") {
        change([](Settings& s) { s.ignore_whitespace = !s.ignore_whitespace; });
        return;
    }
    for (ShowWhitespace value : {ShowWhitespace::Off, ShowWhitespace::Leading, ShowWhitespace::All})
        if (id == "ws-show-" + std::string(to_string(value))) {
            change([value](Settings& s) { s.show_whitespace = value; });
            return;
        }
    if (id.starts_with("context-")) {
        std::string_view digits = id.substr(8);
        uint64_t n = 0;
        // The whole remainder must be a number: "context-12x" stops early, "context-" has no
        // digits, and a value beyond 64 bits reports an error. Each of these leaves the setting
        // alone.
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (error != std::errc() || end != digits.data() + digits.size()) return;
        // Parsing in 64 bits and capping before the cast keeps large values from wrapping:
        // 5000000000 becomes WHOLE_FILES, where a bare cast would give 705032704.
        auto context = static_cast<uint32_t>(std::min<uint64_t>(n, WHOLE_FILES));
        change([context](Settings& s) { s.context = context; });
    }
}

// Routes clicks by element id and also accepts menu row ids, which it passes to choose_status_row.
// An id without a branch, such as "watch-warning", does nothing.
void click_status_item(RepoView& view, std::string_view id, StatusClick click) {
    if (id == "workdir") {
        QGuiApplication::clipboard()->setText(to_qstring(display_path(view)));
        view.flash_message(t("flash-copied-repo-path"));
    } else if (id == "status-link") {
        view.open_flash_link();
    } else if (id == "status-undo") {
        emit view.undo_commit_requested();
    } else if (id == "status-undo-discard") {
        view.undo_discard();
    } else if (id == "status-cancel-commit") {
        view.cancel_commit();
    } else if (id == "status-whitespace") {
        view.toggle_status_menu(StatusMenu::Whitespace, click);
    } else if (id == "status-context") {
        view.toggle_status_menu(StatusMenu::Context, click);
    } else if (id == "unified" || id == "split") {
        Layout layout = id == "split" ? Layout::Split : Layout::Unified;
        // Only the setting is written here; the highlighted segment moves once the diff view
        // reports the new layout.
        change([layout](Settings& s) { s.layout = layout; });
    } else if (id == "status-palette") {
        ui::dispatch_action(&view, ui::actions::tavrine::OpenCommandPalette);
    } else if (id == "ws-ignore" || id.starts_with("ws-show-") || id.starts_with("context-")) {
        choose_status_row(view, id);
    }
}

// Keeps a reference to the view, which must outlive the bar's use of it.
StatusBar::StatusBar(RepoView& view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName("status-bar");
    setFixedHeight(STATUS_BAR_HEIGHT);
    // Qt will not clear the background for an opaque widget, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The popup is created with the window and not with this bar, so it is deleted here explicitly.
// Deleting a null pointer is a no-op when no menu is open.
StatusBar::~StatusBar() { delete popup_.data(); }

// Returns null when the current model has no such element, which is normal for optional ones like
// "watch-warning", so callers must check.
FrameItem* StatusBar::item(std::string_view id) const {
    for (FrameItem* it : items_)
        if (it->element().id == id) return it;
    return nullptr;
}

void StatusBar::refresh() {
    StatusBarModel next = status_bar(view_);
    if (next != model_) {
        ++rebuilds_;
        model_ = std::move(next);
        sync_frame_items(this, items_, model_.elements, [this](const std::string& id, QPointF press) {
            // Handling a click can end up destroying the bar, and view_ is reached through it. The
            // guarded pointer tells whether it may still be used afterwards.
            QPointer<StatusBar> alive(this);
            click_status_item(view_, id, StatusClick{press});
            if (alive) view_.request_redraw();
        });
        // Items must exist before they can be placed, and must be placed before sync_popup below
        // anchors the menu to its button.
        place();
        update();
    }
    // Runs even when the model is unchanged, because the popup also depends on whether the bar is
    // visible.
    sync_popup();
}

// Makes the popup match the model: it is created on demand, moved to its button and filled with
// the current rows, or dismissed when no menu is open, its button is absent or the bar is hidden.
void StatusBar::sync_popup() {
    FrameItem* button = model_.open_menu ? item(status_menu_button_id(*model_.open_menu)) : nullptr;
    QWidget* window = view_.window();
    if (!button || !isVisible()) {
        if (popup_) {
            popup_->hide();
            // Deletion is deferred because this may be reached while the popup's own chosen signal
            // is still being handled. Clearing the pointer at once makes the next opening build a
            // new popup.
            popup_->deleteLater();
            popup_ = nullptr;
        }
        return;
    }
    if (!popup_) {
        popup_ = new StatusMenuPopup(window, view_);
        connect(popup_, &StatusMenuPopup::chosen, this,
                [this](const std::string& id) { choose_status_row(view_, id); });
    }
    // The button's position is relative to the bar, so it is mapped to window coordinates for the
    // popup.
    popup_->set_rows(model_.rows, QRect(button->mapTo(window, QPoint(0, 0)), button->size()));
    popup_->show();
    popup_->raise();
}

void StatusBar::resizeEvent(QResizeEvent*) {
    place();
    // The button may have moved with the new width, so an open menu is anchored again after
    // placing.
    sync_popup();
}

// Works in two passes: items are first gathered into slots with a basis width and limits, then
// pack_row assigns positions and the slots hand their space to their items.
void StatusBar::place() {
    // Top-level groups: the message area (message and its undo links) grows into the free width, the
    // layout switch is one boxed slot, every other item is a slot of its own.
    struct Slot {
        std::vector<FrameItem*> items;
        ui::PackItem pack;
    };
    std::vector<Slot> groups;
    Slot area;
    // Width in the message area that cannot be given up: gaps plus items that do not shrink. It is
    // the area's minimum, and is later subtracted to find the message's share.
    float area_fixed = 0;
    bool area_added = false;
    for (FrameItem* it : items_) {
        const FrameElement& e = it->element();
        float natural = natural_width(e);
        if (in_message_area(e.id)) {
            if (!area.items.empty()) area.pack.basis += GAP, area_fixed += GAP;
            area.pack.basis += natural;
            if (e.shrink == 0) area_fixed += natural;
            area.items.push_back(it);
            continue;
        }
        // The area is added even when empty, so that it can take up the free width between the
        // path and the controls. The slot is a copy, so message items arriving after this point
        // would not be laid out.
        if (!area_added && (e.id == "status-whitespace")) {
            area.pack.grow = 1;
            area.pack.shrink = 1;
            area.pack.min = area_fixed;
            groups.push_back(area);
            area_added = true;
        }
        if (e.id == "split" && !groups.empty() && groups.back().items.size() == 1 &&
            groups.back().items[0]->element().id == "unified") {
            groups.back().items.push_back(it);
            // Two 24 px segments plus a 1 px border on each side make 50 px.
            groups.back().pack = ui::fixed_item(2 * SEGMENT_W + 2);
            continue;
        }
        groups.push_back({{it}, {natural, 0, e.shrink, std::min(e.min_width, natural)}});
    }
    std::vector<ui::PackItem> packs;
    for (const Slot& slot : groups) packs.push_back(slot.pack);
    // In a bar narrower than both paddings the available width is zero, not negative.
    auto placed = ui::pack_row(packs, PAD, std::max(0.0f, static_cast<float>(width()) - 2 * PAD), GAP);
    auto put = [this](FrameItem* it, float x, float w) {
        float h = it->element().height;
        // Centred under the 1 px top border.
        int y = static_cast<int>(std::lround(1 + (height() - 1 - h) / 2));
        it->setGeometry(static_cast<int>(std::lround(x)), y, static_cast<int>(std::lround(w)),
                        static_cast<int>(h));
    };
    for (size_t i = 0; i < groups.size(); ++i) {
        const Slot& slot = groups[i];
        float x = placed[i].x;
        if (slot.items.size() == 2 && slot.items[0]->element().id == "unified") {
            // The extra pixel leaves room for the left edge of the box that paintEvent draws
            // around both segments.
            put(slot.items[0], x + 1, SEGMENT_W);
            put(slot.items[1], x + 1 + SEGMENT_W, SEGMENT_W);
            continue;
        }
        if (slot.items.size() == 1 && !in_message_area(slot.items[0]->element().id)) {
            put(slot.items[0], x, placed[i].width);
            continue;
        }
        // The message area: the message takes what its links leave it.
        float room = placed[i].width - area_fixed;
        for (FrameItem* it : slot.items) {
            const FrameElement& e = it->element();
            // The inner max matters because std::clamp requires its upper bound not to be below
            // the lower one; with no room left the message gets zero width.
            float w =
                e.shrink == 0 ? natural_width(e) : std::clamp(natural_width(e), 0.0f, std::max(0.0f, room));
            put(it, x, w);
            x += w + GAP;
        }
    }
}

// Paints only what lies under the child items, which Qt draws afterwards on top: the background,
// the top border, the warning dot and the box around the layout segments.
void StatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), role_color(Role::PanelBg));
    painter.fillRect(QRect(0, 0, width(), 1), role_color(Role::Border));
    painter.setRenderHint(QPainter::Antialiasing);
    if (FrameItem* watch = item("watch-warning")) {
        QRectF dot(watch->x(), watch->geometry().center().y() + 0.5 - DOT / 2, DOT, DOT);
        painter.setPen(Qt::NoPen);
        painter.setBrush(role_color(Role::Warning));
        painter.drawRoundedRect(dot, 3, 3);
    }
    FrameItem* unified = item("unified");
    FrameItem* split = item("split");
    if (unified && split) {
        // Grows the segments' joint rectangle by the 1 px border that place left around them.
        QRectF box = QRectF(unified->geometry().united(split->geometry())).adjusted(-1, -1, 1, 1);
        QPainterPath path;
        // Moving the outline in by half a pixel centres the 1 px pen on whole pixels, so the
        // antialiased border stays sharp.
        path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        painter.fillPath(path, role_color(Role::BgDeep));
        painter.setPen(QPen(role_color(Role::Border), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        // The small shadow under the selected segment.
        FrameItem* selected = unified->element().background == Role::RaisedBg ? unified : split;
        static const std::array<ui::BoxShadow, 2> shadows{
            ui::BoxShadow{QPointF(0, 1), 3, 0, QColor(0, 0, 0, 26)},
            ui::BoxShadow{QPointF(0, 1), 2, -1, QColor(0, 0, 0, 26)}};
        ui::paint_shadows(painter, QRectF(selected->geometry()), 4, shadows);
    }
}

}  // namespace tavrine::app
