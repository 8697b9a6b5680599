/*
 * Builds the diff's file menu, shows it and carries out the chosen entry, next to a few builders
 * for rows and buttons. file_menu_entries derives the list from the view's current diff,
 * FileMenuView makes a clickable item per entry, and a click ends in choose_file_menu_entry, which
 * clears view.file_menu before it acts. The open menu's state lives in the view, so dismissing the
 * popover clears the same field. card_size, set_entries and paintEvent walk the entries with the
 * same heights and must be changed together.
 */
#include "repo_view/file_menu.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>

#include "diff_view/diff_view.h"
#include "repo_view/repo_view.h"
#include "repo_view/scope_bar.h"
#include "services/fonts.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "text/text.h"

namespace tavrine::app {

FrameElement menu_item(std::string id, std::string label) {
    FrameElement e;
    e.id = std::move(id);
    e.text = std::move(label);
    e.height = 26;
    e.padding_left = e.padding_right = 10;
    e.radius = 5;
    e.font_px = 12.5f;
    e.clickable = true;
    e.hover_background = Role::Hover;
    return e;
}

FrameElement notice_button(std::string id, std::string label, bool primary) {
    FrameElement e;
    e.id = std::move(id);
    e.text = std::move(label);
    e.height = 28;
    e.padding_left = e.padding_right = 12;
    e.radius = 6;
    e.font_px = 12.5f;
    e.clickable = true;
    if (primary) {
        e.background = Role::Accent;
        e.color = Role::TextOnAccent;
        // The hover colour is the same accent; the factor below lowers its alpha to 85%, which is
        // the whole hover effect.
        e.hover_background = Role::Accent;
        e.hover_factor = 0.85f;
    } else {
        e.color = Role::Text;
        e.border = Role::BorderStrong;
        e.hover_background = Role::Hover;
    }
    return e;
}

FrameElement toolbar_button(std::string id, std::string label, std::string hint, bool enabled) {
    FrameElement e = menu_item(std::move(id), std::move(label));
    e.key_hint = std::move(hint);
    e.gap = 8;
    // A row that can't be used is muted and loses its click and hover fill. It leaves the
    // element's disabled flag alone, which would also draw it at half opacity.
    e.color = enabled ? Role::Text : Role::TextMuted;
    e.clickable = enabled;
    if (!enabled) e.hover_background = Role::None;
    return e;
}

// "a\n\nb\n" yields "a", " ", "b", " " and then nullopt; an empty text yields one " " first. The
// object holds a view into the caller's text, which must outlive it, while the returned pieces are
// copies.
std::optional<std::string> OutputLines::next() {
    if (done_) return std::nullopt;
    size_t end = rest_.find('\n');
    // Without a newline, end is npos and substr takes the whole rest. That last piece is still
    // returned; done_ ends the walk at the next call.
    std::string_view piece = rest_.substr(0, end);
    if (end == std::string_view::npos) {
        done_ = true;
        rest_ = {};
    } else {
        rest_.remove_prefix(end + 1);
    }
    return piece.empty() ? std::string(" ") : std::string(piece);
}

std::vector<FileMenuEntry> file_menu_entries(const RepoView& view) {
    std::vector<FileMenuEntry> entries;
    entries.push_back({"file-menu-history", t("file-menu-history"), "", FileMenuAction::History, false});
    entries.push_back({"file-menu-copy-path", t("file-menu-copy-path"), "", FileMenuAction::CopyPath, false});
    const auto& model = view.diff_view ? view.diff_view->shown_model() : nullptr;
    size_t files = model && model->shared ? model->shared->files.size() : 0;
    if (files == 0) return entries;
    // Counted over the files of this diff, so a collapsed path that is not among them can't affect
    // the label or the choice below.
    size_t collapsed = 0;
    for (const auto& file : model->shared->files)
        if (view.diff_view->collapsed().contains(file->path)) ++collapsed;
    namespace d = ui::actions::diff;
    // One collapsed file is enough to offer expanding: 1 of 5 gives the expand entry, and
    // collapsing is offered at 0 of 5.
    if (collapsed > 0)
        entries.push_back({"file-menu-expand-all",
                           t("expand-all-files", {{"collapsed", collapsed}, {"files", files}}),
                           frame_hint(view, d::ExpandAll), FileMenuAction::ExpandAll, true});
    else
        entries.push_back({"file-menu-collapse-all", t("collapse-all-files"),
                           frame_hint(view, d::CollapseAll), FileMenuAction::CollapseAll, true});
    return entries;
}

void choose_file_menu_entry(RepoView& view, const FileMenuEntry& entry) {
    if (!view.file_menu) return;
    // A copy, because the cases below reset view.file_menu before they use the path and revision.
    FileMenu menu = *view.file_menu;
    switch (entry.action) {
    case FileMenuAction::History:
        view.file_menu.reset();
        view.open_file_history(menu.path, menu.revision);
        break;
    case FileMenuAction::CopyPath:
        view.file_menu.reset();
        QGuiApplication::clipboard()->setText(to_qstring(text::lossy_utf8(menu.path)));
        break;
    case FileMenuAction::ExpandAll:
        view.file_menu.reset();
        view.diff_view->expand_all();
        break;
    case FileMenuAction::CollapseAll:
        view.file_menu.reset();
        view.diff_view->collapse_all();
        break;
    }
    view.request_redraw();
}

namespace {
// Matches the height menu_item gives its element; the items, the card and the painted hints all
// step by it.
constexpr int ROW = 26;
constexpr int SEPARATOR = 9;
constexpr int MENU_WIDTH = 240;
}  // namespace

FileMenuView::FileMenuView(QWidget* window, RepoView& view)
    : Popover(window, "file-menu",
              [view = QPointer<RepoView>(&view)](QPointF) {
                  // The popover may outlive the view; the QPointer then reads null and the
                  // dismissal does nothing.
                  if (!view) return;
                  view->file_menu.reset();
                  view->request_redraw();
              }),
      view_(view) {}

QSize FileMenuView::card_size(const std::vector<FileMenuEntry>& entries) {
    // The 8 is 4 pixels above the first row and 4 below the last. Three entries with one separator
    // give 8 + 3 * 26 + 9 = 95.
    int height = 8;
    for (const auto& entry : entries) height += ROW + (entry.separator_before ? SEPARATOR : 0);
    return {MENU_WIDTH, height};
}

void FileMenuView::set_entries(std::vector<FileMenuEntry> entries) {
    // Unchanged entries keep their widgets, and with them hover and a press in progress. The
    // geometry is compared too, because the rows are placed from card() and must be rebuilt after
    // a move or resize.
    if (entries == entries_ && !findChildren<FrameItem*>().isEmpty() && placed_ == geometry()) return;
    placed_ = geometry();
    entries_ = std::move(entries);
    // deleteLater keeps a row valid if this runs from its own click signal; hiding takes it off
    // the screen at once, before the new rows appear.
    for (auto* old : findChildren<FrameItem*>(Qt::FindDirectChildrenOnly)) old->deleteLater(), old->hide();
    QPoint corner = card().topLeft();
    int y = corner.y() + 4;
    for (const auto& entry : entries_) {
        if (entry.separator_before) y += SEPARATOR;
        FrameElement element = menu_item(entry.id, entry.label);
        element.key_hint = entry.hint;
        auto* item = new FrameItem(element, this);
        item->setGeometry(corner.x() + 4, y, MENU_WIDTH - 8, ROW);
        item->show();
        // The handler owns its entry, since a later call replaces entries_ and would leave a
        // reference dangling.
        FileMenuEntry chosen = entry;
        connect(item, &FrameItem::clicked, this,
                [this, chosen](QPointF) { choose_file_menu_entry(view_, chosen); });
        y += ROW;
    }
    update();
}

// FrameItem uses key_hint just for its tooltip, so the hints are painted here, beneath the row
// widgets. y must advance exactly as in set_entries, or hints and lines drift away from their
// rows.
void FileMenuView::paintEvent(QPaintEvent* event) {
    Popover::paintEvent(event);
    QPainter painter(this);
    QRect box = card();
    int y = box.top() + 4;
    painter.setFont(interface_font(11));
    for (const auto& entry : entries_) {
        if (entry.separator_before) {
            // The line takes the fifth of the separator's 9 pixels, with 4 left free on both
            // sides.
            painter.fillRect(QRectF(box.left(), y + 4, box.width(), 1), role_color(Role::Border));
            y += SEPARATOR;
        }
        if (!entry.hint.empty()) {
            painter.setPen(role_color(Role::TextMuted));
            // 14 is the row's 4 pixel inset plus the 10 pixel padding from menu_item, so the hint
            // ends where the row's content would.
            painter.drawText(QRect(box.left(), y, box.width() - 14, ROW), Qt::AlignRight | Qt::AlignVCenter,
                             to_qstring(entry.hint));
        }
        y += ROW;
    }
}

}  // namespace tavrine::app
