/*
 * Draws the sidebar and lays out its children: a tab bar on top and, under it, the files list, the
 * comments pane or the history pane. A new state enters through Sidebar::set_state, which derives
 * the tabs and the button text, hands the list its filtered rows, then places the children.
 * Painting also rebuilds the clickable regions, so clicks and hovers are matched against what was
 * drawn last. Clicks leave as signals, and the state changes only when set_state is called again.
 * Layout and painting work out the same positions separately, so a change to a size or gap must be
 * made in both.
 */
#include "sidebar/sidebar.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "services/fonts.h"
#include "services/i18n.h"
#include "services/theme.h"
#include "sidebar/commit_box.h"
#include "ui/focus_ring.h"
#include "ui/format.h"
#include "ui/pack_row.h"
#include "ui/text_input.h"
#include "ui/truncated_label.h"

namespace tavrine::app {

namespace {

// With these heights the tab bar takes y 0 to 38 and the header 38 to 80, so the list starts at
// 80. In a sidebar 600 px high with the button strip showing, the list gets 600 - 80 - 49 = 471
// px.
constexpr float TAB_BAR_HEIGHT = 38;
constexpr float HEADER_HEIGHT = 42;        // 10 top, a 26 px filter box, 6 bottom
constexpr float BUTTON_STRIP_HEIGHT = 49;  // 1 px border, 8 + 32 + 8
constexpr float ROW_PADDING = 8;

// The length is passed on because a string_view need not end in a null character.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt takes whole pixel sizes above zero here, so halves round up: 10.5 gives 11 px and 12.5 gives
// 13 px. The floor of 1 keeps a tiny size valid.
QFont ui_font(double pixels, int weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QFont code_font(double pixels) {
    QFont font = mono_font();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    return font;
}

float text_width(const QFont& font, const QString& text) {
    return static_cast<float>(QFontMetricsF(font).horizontalAdvance(text));
}

// Shortens the text to the width of `rect`, so callers that measured the text add 1 px to keep
// rounding from cutting it. It leaves its own font and pen set on the painter; a caller that
// strokes a shape afterwards has to set its pen again.
void draw_text(QPainter& p, const QRectF& rect, const QFont& font, const QColor& color, const QString& text,
               Qt::TextElideMode elide = Qt::ElideRight,
               Qt::Alignment align = Qt::AlignVCenter | Qt::AlignLeft) {
    p.setFont(font);
    p.setPen(color);
    QString shown = QFontMetricsF(font).elidedText(text, elide, rect.width());
    p.drawText(rect, static_cast<int>(align), shown);
}

// Any letter not listed falls through to the last colour, not only "M".
QColor letter_color(std::string_view letter, const Palette& pal) {
    if (letter == "A" || letter == "U") return pal.added_text;
    if (letter == "D") return pal.removed_text;
    if (letter == "R" || letter == "C") return pal.severity_info;
    if (letter == "!") return pal.severity_critical;
    return pal.severity_major;  // "M": the warning colour
}

// The real minus sign, not a hyphen. Sidebar measures the totals with it in relayout and draws
// them with it in paintEvent; both need the same character or the reserved width is off.
const QString MINUS = QString::fromUtf8("\u2212");

}  // namespace

// -- the list

FilesList::FilesList(QWidget* parent) : HitsView(parent) {
    // Without mouse tracking Qt sends move events only while a button is held, and rows could not
    // light up under a resting pointer.
    setObjectName("files");
    setMouseTracking(true);
    scrollbar_ = new ui::OverlayScrollbar(std::make_unique<ui::ViewScrollSource<FilesList>>(this),
                                          std::make_shared<ui::ScrollbarState>(), this);
}

// Rebuilds the rows from the model and the filter. It runs on every new state, every edit of the
// filter and every resize, and a null model gives an empty list.
void FilesList::set_content(const SidebarState& state, std::string_view filter) {
    bool same_model = state_.model == state.model;
    state_ = state;
    rows_ = state_.model ? matching_files(*state_.model, filter) : std::vector<FileListRow>{};
    size_t files = state_.model && state_.model->shared ? state_.model->shared->files.size() : 0;
    // Sized by the model's files, not by the rows left after filtering, because paint_row looks
    // counts up by file index.
    comment_counts_ = file_comment_counts(state_.comments, files);
    // Set only when the filter holds words and nothing matched; a model that simply has no files
    // leaves the list blank, without the message.
    no_match_ = state_.model && rows_.empty() && !filter_words(filter).empty();
    if (!same_model) offset_ = std::min(offset_, max_offset());
    // A filter that leaves fewer rows, or a taller widget, lowers the greatest offset, so the old
    // one is pulled back into range.
    offset_ = std::clamp(offset_, 0.0, max_offset());
    update();
}

// Zero when all rows fit, which also keeps the range given to std::clamp valid.
double FilesList::max_offset() const {
    return std::max(0.0, static_cast<double>(rows_.size()) * FILE_ROW_HEIGHT - height());
}

// Callers may pass any offset, since it is clamped here. Nothing is repainted when the list is
// already there, for example when the wheel turns at either end. The scrollbar is a widget of its
// own and needs its own update.
void FilesList::scroll_to(double offset) {
    double clamped = std::clamp(offset, 0.0, max_offset());
    if (clamped == offset_) return;
    offset_ = clamped;
    update();
    scrollbar_->update();
}

// Scrolls by the least amount that shows the whole row: one above the view lands at its top, one
// below at its bottom, and one already in view does not move. A file without a row, such as one
// the filter hides, is ignored.
void FilesList::reveal_file(uint64_t index) {
    auto row = row_of_file(rows_, index);
    if (!row) return;
    double top = static_cast<double>(*row) * FILE_ROW_HEIGHT;
    if (top < offset_)
        scroll_to(top);
    else if (top + FILE_ROW_HEIGHT > offset_ + height())
        scroll_to(top + FILE_ROW_HEIGHT - height());
}

// Gives the half-open range of rows that touch the view, partly visible ones included. With row
// height h, offset 2.5h and a view 3h tall, first is 2 and end is ceil(5.5) = 6, so rows 2 to 5
// are drawn. `first` is limited before `end`, because std::clamp needs its lower bound not to
// exceed the upper.
std::pair<size_t, size_t> FilesList::visible_rows() const {
    auto first = static_cast<size_t>(std::max(0.0, std::floor(offset_ / FILE_ROW_HEIGHT)));
    auto end = static_cast<size_t>(std::ceil((offset_ + height()) / FILE_ROW_HEIGHT));
    first = std::min(first, rows_.size());
    return {first, std::clamp(end, first, rows_.size())};
}

namespace {

ui::LabelStyle label_style(const QFont& font, const QColor& color) {
    ui::LabelStyle style;
    style.font = font;
    style.color = color;
    return style;
}

// The width of the whole text, not shortened, so callers can decide how much room to give it.
float label_width(const std::string& text, const ui::LabelStyle& style) {
    return ui::line_cache().whole(text, {}, style)->line.width();
}

// A label in `rect` through the shared line cache, shortened where `truncation` says.
void draw_label(QPainter& p, const QRectF& rect, const ui::LabelStyle& style, std::string text,
                ui::Truncation truncation = ui::Truncation::End) {
    if (rect.width() <= 0) return;
    ui::paint_label(p, rect, ui::TruncatedLabel{std::move(text), {}, truncation}, style);
}

}  // namespace

// Draws one row and registers its clickable region. Needs a valid row and a model with its shared
// files, which holds for rows that visible_rows returns.
void FilesList::paint_row(QPainter& p, size_t row, const QRectF& rect) {
    const Palette& pal = tavrine::app::palette();
    const auto& files = state_.model->shared->files;
    if (const auto* header = std::get_if<file_row::Header>(&rows_[row])) {
        QRectF text = rect.adjusted(ROW_PADDING, 0, -ROW_PADDING, -4);
        draw_text(p, text, ui_font(10.5, QFont::Bold), pal.text_faint, qs(heading_text(header->group)),
                  Qt::ElideRight, Qt::AlignBottom | Qt::AlignLeft);
        // A heading returns before any region is added, so it neither lights up nor reacts to
        // clicks.
        return;
    }
    // This is the file's place in the model, not the row number: headings and the filter shift
    // rows. The region's id, the signals and the comment counts all use it.
    uint64_t index = std::get<file_row::File>(rows_[row]).index;
    const auto& file = *files[index];
    bool history = is_file_history(*state_.model);
    // mousePressEvent reads the index back out of this id, so the two forms, "3" and "revision-3",
    // must stay in step with its parsing.
    std::string id = history ? "revision-" + std::to_string(index) : std::to_string(index);
    auto& hit = hits_.add(id, rect);
    hit.cursor = Qt::PointingHandCursor;
    hit.on_click = [this, index] { emit file_clicked(index); };
    bool current = state_.current_file == index;
    if (current || hits_.shows_hover(id)) {
        QPainterPath path;
        path.addRoundedRect(rect, 5, 5);
        p.fillPath(path, pal.hover);
    }
    float x = static_cast<float>(rect.left()) + ROW_PADDING;
    float right = static_cast<float>(rect.right()) - ROW_PADDING;
    auto at = [&](float left, float width) { return QRectF(left, rect.top(), width, rect.height()); };
    // Pieces drawn from the right edge leftwards; what stays goes to the name and folder or the title.
    auto from_right = [&](const std::string& text, const ui::LabelStyle& style, float gap) {
        // The extra pixel in the drawn rectangle keeps rounding from shortening a label that fits
        // exactly. `right` then moves left past the label and its gap, ready for the next piece.
        float w = label_width(text, style);
        draw_label(p, at(right - w, w + 1), style, text);
        right -= w + gap;
    };
    auto faint = label_style(ui_font(10.5), pal.text_faint);

    // Right to left: size change, line counts, comment badge, chip.
    std::optional<FileRowLook> look;
    // Filled exactly when this is not a file history. The history branch below returns early, so
    // the code after it can use `look` without a check.
    if (!history)
        look = file_row_look(*state_.model, index, state_.conflicted, state_.collapsed, state_.current_file);
    if (look && look->size_delta) from_right(*look->size_delta, faint, 8);
    auto counts = code_font(10.5);
    // Removed lines are drawn first because pieces are laid from the right, which makes the row
    // read "+12 −3" from left to right. A zero count takes no room.
    if (file.removed)
        from_right("\u2212" + std::to_string(file.removed),
                   label_style(counts, with_alpha(pal.removed_text, 0.8f)), 4);
    if (file.added)
        from_right("+" + std::to_string(file.added), label_style(counts, with_alpha(pal.added_text, 0.8f)),
                   4);
    if (file.added || file.removed) right -= 4;  // the 8 px gap after the counts, 4 of it taken above
    if (uint64_t n = comment_counts_[index]) {
        auto style = label_style(ui_font(10.5), pal.accent);
        std::string text = std::to_string(n);
        // The pill is 5 px wider than its number on each side, and the label is inset by the same
        // 5 px, leaving it exactly its own width.
        float w = label_width(text, style) + 10;
        QRectF badge(right - w, rect.center().y() - 8, w, 16);
        QPainterPath path;
        path.addRoundedRect(badge, 7, 7);
        p.fillPath(path, pal.accent_subtle);
        draw_label(p, badge.adjusted(5, 0, -5, 0), style, text);
        right -= w + 8;
    }
    if (look && look->chip) from_right(*look->chip, faint, 8);

    if (history) {
        // A revision: its title, where a rename came from, and when it was written.
        auto revision = revision_look(*state_.model, index);
        if (revision.author_time) {
            QString when = ui::relative_time(*revision.author_time, QDateTime::currentSecsSinceEpoch(),
                                             ui::TimeForm::Ago);
            from_right(when.toStdString(), faint, 8);
        }
        auto title_style = label_style(ui_font(12.5, revision.not_a_commit ? QFont::Medium : QFont::Normal),
                                       current ? pal.text : with_alpha(pal.text, 0.92f));
        float room = std::max(0.0f, right - x);
        // The title takes what it needs and the rename note gets the rest if more than the 8 px
        // gap is left. With 200 px of room and a 150 px title, the note has 42 px. It is shortened
        // at its start.
        float title_w = std::min(room, label_width(revision.title, title_style));
        draw_label(p, at(x, title_w), title_style, revision.title);
        if (revision.renamed_from && room - title_w > 8) {
            draw_label(p, at(x + title_w + 8, room - title_w - 8),
                       label_style(ui_font(11), pal.severity_info),
                       t("history-renamed-from", {{"path", *revision.renamed_from}}), ui::Truncation::Start);
        }
        return;
    }
    draw_label(p, at(x, 12), label_style(ui_font(11, QFont::Bold), letter_color(look->letter, pal)),
               look->letter);
    x += 12 + 8;
    float room = std::max(0.0f, right - x);
    QColor name_color = look->dimmed ? pal.text_muted : current ? pal.text : with_alpha(pal.text, 0.92f);
    auto name_style = label_style(ui_font(12.5), name_color);
    auto folder_style = label_style(ui_font(11), pal.text_faint);
    const auto& name = look->name.name;
    const auto& folder = look->name.folder;
    // The folder gives way twenty times faster than the name, so the name stays readable.
    std::vector<ui::PackItem> items{{label_width(name, name_style), 0, 1, 0}};
    if (!folder.empty()) items.push_back({label_width(folder, folder_style), 0, 20, 0});
    auto placed = ui::pack_row(items, x, room, 6);
    // The width is capped at the room left, so a long name in a narrow sidebar is shortened in its
    // middle and does not run into the counts.
    draw_label(p, at(placed[0].x, std::min(placed[0].width, room)), name_style, name, ui::Truncation::Middle);
    if (placed.size() > 1 && placed[1].width > 0)
        draw_label(p, at(placed[1].x, placed[1].width), folder_style, folder, ui::Truncation::Start);
}

void FilesList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The regions are dropped before the early returns, so an empty list or the no-match message
    // leaves no old row to click.
    hits_.clear();
    painted_ = 0;
    if (!state_.model) return;
    if (no_match_) {
        draw_text(p, QRectF(18, 6, width() - 36, 18), ui_font(12), tavrine::app::palette().text_faint,
                  qs(t("file-tree-no-match")));
        return;
    }
    auto [first, end] = visible_rows();
    for (size_t row = first; row < end; ++row) {
        // The first row can start above the widget: its y is negative when the offset falls inside
        // it.
        QRectF rect(ROW_PADDING, static_cast<double>(row) * FILE_ROW_HEIGHT - offset_,
                    width() - 2 * ROW_PADDING, FILE_ROW_HEIGHT);
        paint_row(p, row, rect);
        ++painted_;
    }
}

void FilesList::wheelEvent(QWheelEvent* event) {
    scroll_to(offset_ - ui::wheel_pixels(*event, 3, FILE_ROW_HEIGHT));
    // Accepted even when the list cannot scroll further, so the wheel event does not travel on to
    // the parent widget.
    event->accept();
}

// The base class handles every press first; a right press on a file or revision row then asks for
// its menu, with the position in window coordinates.
void FilesList::mousePressEvent(QMouseEvent* event) {
    HitsView::mousePressEvent(event);
    if (event->button() != Qt::RightButton) return;
    const ui::Hit* hit = hits_.at(event->position());
    if (!hit) return;
    // File rows are named by their index, revision rows by "revision-" and theirs.
    std::string_view id = hit->id;
    // Nine is the length of "revision-". "revision-12" becomes "12" and gives index 12.
    if (id.starts_with("revision-")) id.remove_prefix(9);
    uint64_t index = 0;
    auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), index);
    // The whole id must be a number: one with anything left over after the digits, or with no
    // digits, asks for no menu.
    if (error != std::errc() || end != id.data() + id.size()) return;
    emit file_menu_requested(index, mapTo(window(), event->position().toPoint()));
}

// -- the sidebar

Sidebar::Sidebar(TextInput* filter, QWidget* parent)
    : HitsView(parent),
      filter_(filter),
      list_(new FilesList(this)),
      comments_(new CommentsPane(this)),
      history_(new HistoryPane(this)) {
    setObjectName("sidebar");
    setMouseTracking(true);
    // The text field is created by the caller; from here on this widget is its Qt parent, which
    // also deletes it.
    filter_->setParent(this);
    connect(filter_, &TextInput::text_changed, this, [this] {
        // A changed filter makes a different list, so it is shown from its top instead of at the
        // old offset.
        list_->scroll_to(0);
        refilter();
    });
    connect(list_, &FilesList::file_clicked, this, &Sidebar::file_clicked);
    connect(list_, &FilesList::file_menu_requested, this, &Sidebar::file_menu_requested);
    connect(comments_, &CommentsPane::filter_clicked, this, &Sidebar::comment_filter_clicked);
    connect(comments_, &CommentsPane::comment_clicked, this, &Sidebar::comment_clicked);
    // Runs last because it uses all the children and lays them out. The state has no model yet, so
    // code reached from here must cope with a null one.
    set_state({});
}

// The order matters: the other steps read `state_`, and relayout reserves the button strip only if
// `open_text_` is already set.
void Sidebar::set_state(SidebarState state) {
    state_ = std::move(state);
    tabs_ = pane_tabs(state_.model.get(), state_.comments, state_.pane);
    // The strip with the open button stands in for the commit box: it needs the files pane, no
    // file history and a box that is not showing. An empty `open_text_` means no strip, for
    // relayout and paintEvent alike.
    bool bottom = files_pane() && !state_.history_path && has_bottom_area(state_.commit_box) &&
                  !shows_commit_box(state_.commit_box, state_.commit_box_open);
    open_text_ = bottom ? open_button_label(state_.commit_box) : std::string();
    if (commit_box_) commit_box_->set_state(state_.commit_form);
    refilter();
    if (state_.pane == SidebarPane::Comments)
        comments_->set_comments(state_.comments, state_.comments_version, state_.comment_filter);
    relayout();
    history_->set_state(state_.history);
    update();
}

// The box must not be null. It may arrive after a state was set, so it gets the current form at
// once, and each change of its height lays the sidebar out again.
void Sidebar::set_commit_box(CommitBox* box) {
    commit_box_ = box;
    commit_box_->setParent(this);
    connect(commit_box_, &CommitBox::height_changed, this, [this] { relayout(); });
    commit_box_->set_state(state_.commit_form);
    relayout();
}

// Worked out back from the field's width, the 16 px being 8 on either side, so it is right only
// once relayout has sized the field.
QRectF Sidebar::filter_box() const { return QRectF(10, TAB_BAR_HEIGHT + 10, filter_->width() + 16, 26); }

void Sidebar::refilter() { list_->set_content(state_, filter_->text()); }

void Sidebar::relayout() {
    bool files = files_pane();
    filter_->setVisible(files && !state_.history_path);
    list_->setVisible(files);
    bool comments = state_.pane == SidebarPane::Comments;
    comments_->setVisible(comments);
    if (comments)
        comments_->setGeometry(0, static_cast<int>(TAB_BAR_HEIGHT), width(),
                               std::max(0, height() - static_cast<int>(TAB_BAR_HEIGHT)));
    // The code that shows or hides the box further down is not reached outside the files pane, so
    // it has to be hidden here.
    if (commit_box_ && !files) commit_box_->hide();
    bool history = state_.pane == SidebarPane::History;
    history_->setVisible(history);
    if (history)
        history_->setGeometry(QRect(0, static_cast<int>(TAB_BAR_HEIGHT), width(),
                                    std::max(0, height() - static_cast<int>(TAB_BAR_HEIGHT))));
    if (!files) return;
    auto totals = state_.model ? line_totals(*state_.model) : LineTotals{};
    QFont counts = code_font(11);
    // Reserves the room the totals take beside the filter box, each with 8 px before it. In a 320
    // px sidebar with totals 30 and 22 px wide this is 68, so the box is 232 px wide and ends at
    // 242; paintEvent then draws the totals at 250 and 288, ending at 310, 10 px from the edge.
    float totals_w = 0;
    if (totals.added) totals_w += text_width(counts, "+" + QString::number(totals.added)) + 8;
    if (totals.removed) totals_w += text_width(counts, MINUS + QString::number(totals.removed)) + 8;
    // The filter box: 10 px in, its field 8 px inside its border.
    float box_w = std::max(0.0f, static_cast<float>(width()) - 20 - totals_w);
    filter_->setGeometry(QRect(10 + 8, static_cast<int>(TAB_BAR_HEIGHT) + 10 + 4,
                               std::max(0, static_cast<int>(box_w) - 16), 18));
    // Comes after setGeometry because filter_box() reads the field's new width. The ring is drawn
    // around the painted box, not around the smaller field inside it.
    ui::set_focus_frame(filter_,
                        {ui::outset_to(filter_box(), filter_->geometry()), 6, ui::FocusRingShown::Always});
    float bottom = open_text_.empty() ? 0 : BUTTON_STRIP_HEIGHT;
    float top = TAB_BAR_HEIGHT + HEADER_HEIGHT;
    bool box_shown = commit_box_ && files && !state_.history_path &&
                     shows_commit_box(state_.commit_box, state_.commit_box_open);
    if (commit_box_) {
        // The list gives way to the box, never the box to the list.
        if (box_shown) {
            // The box may grow up to the header but not over it. In a sidebar 300 px high a box
            // that wants 260 gets 300 - 80 = 220, and the list is left with no height.
            int box_h = std::min(commit_box_->heightForWidth(width()), std::max(0, height() - int(top)));
            commit_box_->setGeometry(0, height() - box_h, width(), box_h);
            bottom = static_cast<float>(box_h);
        }
        commit_box_->setVisible(box_shown);
    }
    list_->setGeometry(
        QRect(0, static_cast<int>(top), width(), std::max(0, static_cast<int>(height() - top - bottom))));
}

// The list is refilled after the layout so that its offset is clamped against its new height.
void Sidebar::resizeEvent(QResizeEvent*) {
    relayout();
    refilter();
}

void Sidebar::paintEvent(QPaintEvent*) {
    const Palette& pal = tavrine::app::palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), pal.panel);
    hits_.clear();

    // The tab bar.
    p.fillRect(QRectF(0, TAB_BAR_HEIGHT - 1, width(), 1), pal.border);
    float x = 8;
    QFont label = ui_font(12.5, QFont::Medium);
    QFont badge_font = ui_font(10.5);
    for (const auto& tab : tabs_) {
        QString text = qs(tab.label);
        // The tab is its label with 10 px on each side, plus 6 px and the badge when there is one.
        // A 40 px label with an 18 px badge gives 60 + 24 = 84, and the next tab starts 2 px
        // further on.
        float w = 10 + text_width(label, text) + 10;
        QString count = tab.shows_badge() ? QString::number(*tab.count) : QString();
        float badge_w = count.isEmpty() ? 0 : text_width(badge_font, count) + 12;
        if (badge_w) w += 6 + badge_w;
        QRectF rect(x, 0, w, TAB_BAR_HEIGHT - 1);
        auto& hit = hits_.add(tab.id, rect);
        hit.cursor = Qt::PointingHandCursor;
        // Copied so that the click handler, which runs after this loop has ended, does not refer
        // to the loop's `tab`.
        SidebarPane pane = tab.pane;
        hit.on_click = [this, pane] { emit pane_tab_clicked(pane); };
        QColor color = tab.active || hits_.shows_hover(tab.id) ? pal.text : pal.text_muted;
        draw_text(p, QRectF(x + 10, 0, text_width(label, text) + 1, TAB_BAR_HEIGHT - 1), label, color, text);
        if (badge_w) {
            QRectF badge(x + 10 + text_width(label, text) + 6, TAB_BAR_HEIGHT / 2 - 8, badge_w, 16);
            QPainterPath path;
            path.addRoundedRect(badge, 8, 8);
            p.fillPath(path, pal.popover);
            draw_text(p, badge, badge_font, pal.text_muted, count, Qt::ElideNone, Qt::AlignCenter);
        }
        // The 2 px accent line covers y 35 to 37, directly above the bar's 1 px border.
        if (tab.active) p.fillRect(QRectF(x, TAB_BAR_HEIGHT - 3, w, 2), pal.accent);
        x += w + 2;
    }
    // The comments and history panes are child widgets and draw themselves below the tab bar.
    if (!files_pane()) return;

    // The header: a file's history names its path; otherwise the filter box and the totals.
    float top = TAB_BAR_HEIGHT;
    if (state_.history_path) {
        // Shortened on the left, so the file's name at the end of a long path stays readable.
        draw_text(p, QRectF(10, top + 10, width() - 20, 26), ui_font(11.5), pal.text_muted,
                  qs(ui::sanitized(*state_.history_path)), Qt::ElideLeft);
    } else {
        QRectF box = filter_box();
        QPainterPath path;
        // A 1 px pen is centred on its path; moving the path in by half a pixel lets the border
        // fill whole pixels instead of blurring over two.
        path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.fillPath(path, pal.sunken);
        p.setPen(pal.border);
        p.drawPath(path);
        auto totals = state_.model ? line_totals(*state_.model) : LineTotals{};
        QFont counts = code_font(11);
        float tx = static_cast<float>(box.right()) + 8;
        if (totals.added) {
            QString text = "+" + QString::number(totals.added);
            draw_text(p, QRectF(tx, box.top(), text_width(counts, text) + 1, 26), counts, pal.added_text,
                      text);
            tx += text_width(counts, text) + 8;
        }
        if (totals.removed) {
            QString text = MINUS + QString::number(totals.removed);
            draw_text(p, QRectF(tx, box.top(), text_width(counts, text) + 1, 26), counts, pal.removed_text,
                      text);
        }
    }

    // The open button.
    if (!open_text_.empty()) {
        // Has to match the space relayout kept free below the list: a 1 px line, 8 px, the 32 px
        // button and 8 px make 49.
        float strip = static_cast<float>(height()) - BUTTON_STRIP_HEIGHT;
        p.fillRect(QRectF(0, strip, width(), 1), pal.border);
        QRectF button(10, strip + 1 + 8, width() - 20, 32);
        auto& hit = hits_.add("open-composer", button);
        hit.cursor = Qt::PointingHandCursor;
        hit.on_click = [this] { emit open_commit_box(); };
        QPainterPath path;
        path.addRoundedRect(button.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        if (hits_.shows_hover("open-composer")) p.fillPath(path, pal.hover);
        p.setPen(pal.border_strong);
        p.drawPath(path);
        // The chevron pointing down.
        QPointF c(button.left() + 10 + 6, button.center().y());
        QPen pen(pal.text_muted, 1.5);
        p.setPen(pen);
        p.drawPolyline(QPolygonF({c + QPointF(-3.5, -1.5), c + QPointF(0, 2), c + QPointF(3.5, -1.5)}));
        // The text starts 30 px in, after a 10 px margin, the chevron's 12 px and an 8 px gap;
        // taking 40 off the width leaves 10 px free on the right.
        draw_text(p, QRectF(button.left() + 10 + 12 + 8, button.top(), button.width() - 40, 32),
                  ui_font(12.5), pal.text, qs(open_text_));
    }
}

}  // namespace tavrine::app
