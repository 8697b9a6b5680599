/*
 * Shows a FileTree as a query field above a scrolled list, and turns keys, clicks and the wheel
 * into calls on that tree. The tree holds the rows, the selection and the field itself; the view
 * adds the scroll offset and whether it was shown before. When the tree signals a change,
 * follow_scroll carries out any scroll it asked for and the view repaints. Painting rebuilds the
 * clickable regions along with the rows, and message() decides both whether rows are drawn and
 * where the list starts.
 */
#include "sidebar/file_tree_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

#include "model/file_tree.h"
#include "services/fonts.h"
#include "services/i18n.h"
#include "services/icons.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "ui/actions.h"
#include "ui/dispatch.h"
#include "ui/format.h"
#include "ui/scrollbar.h"
#include "ui/text_input.h"
#include "ui/truncated_label.h"

namespace tavrine::app {

namespace {

// The query frame: 6 px below it; inside, 4 px above and below an 18 px line.
constexpr double FRAME_MARGIN = 10;
// 28 px: the 18 px line, 4 px above and below it, and 1 px of border on each side.
constexpr double FRAME_HEIGHT = 4 + 18 + 4 + 2;
constexpr double MESSAGE_HEIGHT = 18 + 10;

ui::LabelStyle text_style(QFont font, QColor color) {
    return ui::LabelStyle{std::move(font), std::move(color), std::nullopt, std::nullopt, false, std::nullopt};
}

}  // namespace

// The tree is held by a QPointer, which turns null if the tree is deleted first, so each action
// handler tests it before use.
FileTreeView::FileTreeView(FileTree* tree, QWidget* parent) : HitsView(parent), tree_(tree) {
    setObjectName("file-tree");
    setMouseTracking(true);
    ui::set_key_context(this, {"FileTree"});
    namespace ft = ui::actions::file_tree;
    ui::on_action(this, ft::SelectNext, [this] {
        if (tree_) tree_->move_selection(1);
    });
    ui::on_action(this, ft::SelectPrev, [this] {
        if (tree_) tree_->move_selection(-1);
    });
    ui::on_action(this, ft::Confirm, [this] {
        if (tree_) tree_->activate(tree_->selected);
    });
    ui::on_action(this, ft::Cancel, [this] {
        if (tree_) tree_->dismiss();
    });
    if (tree_) {
        tree_->query_input->setParent(this);
        // setParent hides a widget, so the field has to be shown again after it moves in here.
        tree_->query_input->show();
        connect(tree_, &FileTree::changed, this, [this] {
            follow_scroll();
            update();
        });
    }
    relayout();
}

// Gives the field up only while this view is still its parent. If another view on the same tree
// has taken it since, it stays there.
FileTreeView::~FileTreeView() {
    // The field belongs to the tree: it must not go with this view.
    if (tree_ && tree_->query_input && tree_->query_input->parent() == this) {
        tree_->query_input->hide();
        tree_->query_input->setParent(nullptr);
    }
}

FileTree* FileTreeView::tree() const { return tree_.data(); }

// The flag is set on the first show whatever the other tests say, so hiding and showing the view
// again never takes the keyboard back.
void FileTreeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The finder opens to be typed into: its field takes the keyboard once it is on screen in the window
    // (a field focused before that, without a window of its own, holds no focus the window knows of).
    if (std::exchange(shown_before_, true) || !tree_ || !tree_->query_input) return;
    tree_->query_input->focus();
}

// The first case that holds wins: an error hides the loading text, and entries is tested before it
// is read. A single entry already counts as an empty tree.
std::string FileTreeView::message() const {
    if (!tree_) return {};
    if (tree_->error) return *tree_->error;
    if (!tree_->entries) return t("loading");
    if (tree_->entries->size() <= 1) return t("file-tree-empty");
    if (tree_->rows.empty()) return t("file-tree-no-match");
    return {};
}

// 28 + 6 = 34 px when rows show, 62 px with a message line.
double FileTreeView::list_top() const { return FRAME_HEIGHT + 6 + (message().empty() ? 0 : MESSAGE_HEIGHT); }

// Keeps 4 px free at the bottom and never goes below zero: a 200 px high view without a message
// has 162 px of list.
double FileTreeView::list_height() const { return std::max(0.0, height() - list_top() - 4); }

// Rows keep 4 px free on each side. At offset 20, row 3 starts at 34 + 78 - 20 = 92. The row is
// not checked against the list, and one scrolled away gets a rectangle outside the list area.
QRectF FileTreeView::row_rect(size_t row) const {
    return {FRAME_MARGIN / 2 - 1, list_top() + static_cast<double>(row) * FILE_TREE_ROW_HEIGHT - offset_,
            std::max(0.0, width() - 8.0), FILE_TREE_ROW_HEIGHT};
}

// A row outside the list, or a tree still without entries, gives the default look.
FileTreeView::RowLook FileTreeView::row_look(size_t row) const {
    RowLook look;
    if (!tree_ || !tree_->entries || row >= tree_->rows.size()) return look;
    const auto& r = tree_->rows[row];
    const auto& entry = (*tree_->entries)[r.entry];
    look.indent = file_tree_indent(r.depth);
    look.folder = entry.is_folder;
    look.chevron_turned = entry.is_folder && !r.open;
    look.current = !entry.is_folder && tree_->current_path == entry.path;
    look.selected = row == tree_->selected;
    return look;
}

void FileTreeView::relayout() {
    if (!tree_) return;
    // The field starts 19 px in (margin, border, 8 px padding) and ends 19 px before the right
    // edge: 262 px wide in a 300 px view.
    tree_->query_input->setGeometry(QRect(static_cast<int>(FRAME_MARGIN + 1 + 8), 1 + 4,
                                          std::max(0, width() - static_cast<int>(2 * FRAME_MARGIN) - 18),
                                          18));
}

void FileTreeView::resizeEvent(QResizeEvent*) {
    relayout();
    // A new height changes how far the list may scroll, and may be the first one that lets a
    // waiting scroll run.
    follow_scroll();
}

// Every change of the offset goes through here, so it stays between 0 and the point where the last
// row meets the bottom. 20 rows are 520 px; with 162 px of list the offset ends at 358.
void FileTreeView::scroll_to(double offset) {
    double most =
        tree_ ? std::max(0.0, static_cast<double>(tree_->rows.size()) * FILE_TREE_ROW_HEIGHT - list_height())
              : 0.0;
    offset_ = std::clamp(offset, 0.0, most);
    update();
}

// Carries out the scroll the tree asked for, once the list has a height.
void FileTreeView::follow_scroll() {
    // Without a height the request stays pending. The current offset is still clamped again, since
    // a filter may have left fewer rows.
    if (!tree_ || !tree_->pending_scroll || height() <= 0) {
        scroll_to(offset_);
        return;
    }
    // Taking the request out makes it run once; a later resize then doesn't jump back to that row.
    TreeScroll wanted = *std::exchange(tree_->pending_scroll, std::nullopt);
    double top = static_cast<double>(wanted.row) * FILE_TREE_ROW_HEIGHT;
    double view = list_height();
    // Unless centring is asked for, the list moves only as far as the row needs. With offset 0 and
    // 162 px of list, row 7 spans 182 to 208, so the offset becomes 46; centred it would be 182 +
    // 13 - 81 = 114.
    if (wanted.centred)
        scroll_to(top + FILE_TREE_ROW_HEIGHT / 2 - view / 2);
    else if (top < offset_)
        scroll_to(top);
    else if (top + FILE_TREE_ROW_HEIGHT > offset_ + view)
        scroll_to(top + FILE_TREE_ROW_HEIGHT - view);
    else
        scroll_to(offset_);
}

void FileTreeView::click_row(size_t row) {
    if (!tree_ || row >= tree_->rows.size()) return;
    tree_->selected = row;
    // This copy is on the stack and turns null if activate deletes the tree, so it is tested
    // before the member.
    QPointer<FileTree> tree = tree_;
    tree->activate(row);
    // A chosen file may have closed the finder: nothing more of it is touched.
    if (tree && tree_) update();
}

void FileTreeView::paintEvent(QPaintEvent*) {
    const Palette& pal = tavrine::app::palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    hits_.clear();
    if (!tree_) return;

    // The half pixel puts the 1 px pen on whole pixels, so antialiasing doesn't blur the border.
    QRectF frame(FRAME_MARGIN + 0.5, 0.5, width() - 2 * FRAME_MARGIN - 1, FRAME_HEIGHT - 1);
    QPainterPath path;
    path.addRoundedRect(frame, 6, 6);
    p.fillPath(path, pal.sunken);
    p.setPen(QPen(pal.accent, 1));
    p.drawPath(path);

    double y = FRAME_HEIGHT + 6;
    if (std::string text = message(); !text.empty()) {
        ui::paint_label(p, QRectF(14, y, width() - 28, 18), ui::TruncatedLabel{text, {}, ui::Truncation::End},
                        text_style(interface_font(12.5), pal.text_muted));
        // Nothing has been added to hits_ by now, so no row can be clicked while a message shows.
        return;
    }
    const auto& entries = *tree_->entries;
    const auto& rows = tree_->rows;
    double top = list_top();
    // Keeps a row that is partly scrolled out from painting over the query frame.
    p.setClipRect(QRectF(0, top, width(), list_height()));
    // Only rows in view are painted. Offset 46 with 162 px of list gives first 1 and end ceil(208
    // / 26) + 1 = 9, so rows 1 to 8.
    auto first = static_cast<size_t>(std::max(0.0, std::floor(offset_ / FILE_TREE_ROW_HEIGHT)));
    auto end = std::min(rows.size(),
                        static_cast<size_t>(std::ceil((offset_ + list_height()) / FILE_TREE_ROW_HEIGHT)) + 1);
    QFont plain = interface_font(12.5);
    QFont strong = interface_font(12.5, QFont::DemiBold);
    for (size_t i = first; i < end; ++i) {
        QRectF rect = row_rect(i);
        RowLook look = row_look(i);
        std::string id = "file-tree-row-" + std::to_string(i);
        auto& hit = hits_.add(id, rect);
        hit.cursor = Qt::PointingHandCursor;
        // The click carries only the row number; click_row checks it against the rows of that
        // moment, which may have changed since this paint.
        hit.on_click = [this, i] { click_row(i); };
        if (look.selected || hits_.shows_hover(id)) {
            QPainterPath back;
            back.addRoundedRect(rect, 5, 5);
            p.fillPath(back, look.selected ? pal.selection : pal.hover);
        }
        double x = rect.left() + look.indent;
        if (look.folder) {
            QRectF icon(x, rect.center().y() - 6, 12, 12);
            // Turns the down chevron about its own centre to point right; restore keeps the turn
            // from the label and the rows after it.
            p.save();
            if (look.chevron_turned) {
                p.translate(icon.center());
                p.rotate(-90);
                p.translate(-icon.center());
            }
            paint_icon(p, icon, Icon::ChevronDown, pal.text_faint);
            p.restore();
        }
        // Files skip the chevron slot as well, so names at one depth line up.
        x += 12 + 4;
        const auto& entry = entries[rows[i].entry];
        QColor color = look.current ? pal.accent : look.folder ? pal.text_muted : pal.text;
        std::string name = to_utf8(ui::sanitize_label(to_qstring(entry.name)));
        ui::paint_label(p, QRectF(x, rect.top(), std::max(0.0, rect.right() - 8 - x), rect.height()),
                        ui::TruncatedLabel{name, {}, ui::Truncation::Middle},
                        text_style(look.current ? strong : plain, color));
    }
}

void FileTreeView::wheelEvent(QWheelEvent* event) {
    scroll_to(offset_ - ui::wheel_pixels(*event, 3, FILE_TREE_ROW_HEIGHT));
    // Accepted even at either end of the list, so the wheel doesn't go on to scroll a parent.
    event->accept();
}

}  // namespace tavrine::app
