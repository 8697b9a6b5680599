/*
 * Lists comments under file headings and paints them, together with the filter tabs, in one
 * widget. set_comments() takes a new version or filter and calls rebuild(), which sorts and
 * filters into model_ and works out each entry's top in tops_. paintEvent() looks up the visible
 * entries there, makes their texts on demand in looks_ and registers the clickable areas in hits_.
 * Those hits then serve clicks, hover and tooltips, and a click leaves the pane as a signal.
 */
#include "sidebar/comments_pane.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "services/fonts.h"
#include "services/i18n.h"
#include "services/theme.h"
#include "sidebar/files_list.h"
#include "sidebar/sidebar_model.h"
#include "ui/floating_card.h"
#include "ui/format.h"
#include "ui/pack_row.h"
#include "ui/scrollbar.h"
#include "ui/tooltip.h"
#include "ui/truncated_label.h"

namespace tavrine::app {

namespace {

// The sum is 42 px; paintEvent() repeats the same numbers for the control and its tabs, so both
// places have to change together.
constexpr float HEADER_HEIGHT = 10 + 2 + 22 + 2 + 6;  // padding, the control's 2 px, a tab, 6 below
constexpr float LIST_PADDING = 8;

// Pixel sizes are whole numbers of at least 1: 12.5 rounds to 13 and 11.5 to 12, in measuring and
// drawing alike.
QFont sized(QFont font, double pixels, int weight = QFont::Normal) {
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}
QFont ui_font(double pixels, int weight = QFont::Normal) { return sized(QFont(), pixels, weight); }
QFont code_font(double pixels) { return sized(mono_font(), pixels); }

ui::LabelStyle label_style(const QFont& font, const QColor& color) {
    ui::LabelStyle out;
    out.font = font;
    out.color = color;
    return out;
}

float width_of(const std::string& text, const ui::LabelStyle& s) {
    return ui::line_cache().whole(text, {}, s)->line.width();
}

void draw(QPainter& p, const QRectF& rect, const ui::LabelStyle& s, std::string text,
          ui::Truncation truncation = ui::Truncation::End) {
    if (rect.width() <= 0) return;
    ui::paint_label(p, rect, ui::TruncatedLabel{std::move(text), {}, truncation}, s);
}

// The heights of the two kinds of entries, from the fonts they draw in.
float heading_height() { return 10 + ui::label_height(label_style(code_font(11), {})) + 3; }
float row_height() {
    return 6 + ui::label_height(label_style(ui_font(11), {})) + 2 +
           ui::label_height(label_style(ui_font(12.5), {})) + 6;
}

bool accepts(CommentFilter filter, review::CommentStatus status) {
    switch (filter) {
    case CommentFilter::Open: return status == review::CommentStatus::Open;
    case CommentFilter::Done: return status != review::CommentStatus::Open;
    case CommentFilter::All: return true;
    }
    return true;
}

std::string kind_text(review::Kind kind) {
    switch (kind) {
    case review::Kind::Question: return t("comment-kind-question");
    case review::Kind::Suggestion: return t("comment-kind-suggestion");
    case review::Kind::Comment: break;
    }
    return t("comment-kind-comment");
}

std::string severity_text(review::Severity severity) {
    switch (severity) {
    case review::Severity::Info: return t("severity-info");
    case review::Severity::Minor: return t("severity-minor");
    case review::Severity::Major: return t("severity-major");
    case review::Severity::Critical: return t("severity-critical");
    }
    return {};
}

}  // namespace

std::string without_backticks(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (char c : body)
        if (c != '`') out += c;
    return out;
}

std::string comment_first_line(std::string_view body) {
    auto end = body.find('\n');
    if (end != std::string_view::npos) {
        body = body.substr(0, end);
        // This applies to a line feed's carriage return; a body of one line that ends in a bare
        // carriage return keeps it.
        if (body.ends_with('\r')) body.remove_suffix(1);
    }
    return without_backticks(body);
}

// Sorts indices rather than comments, so each Row can point back into `comments`. With a.cpp:9,
// b.cpp:3 and a.cpp:2 as input and all of them accepted, the order becomes 2, 0, 1 and the entries
// are heading a.cpp, Row{2, 0}, Row{0, 1}, heading b.cpp, Row{1, 2}.
CommentsPaneModel comments_pane_model(const std::vector<model::LocatedComment>& comments,
                                      CommentFilter filter) {
    CommentsPaneModel out;
    std::vector<size_t> order;
    order.reserve(comments.size());
    for (size_t i = 0; i < comments.size(); ++i) {
        const auto& c = comments[i].comment;
        if (c.id == DRAFT_COMMENT_ID) continue;
        (c.status == review::CommentStatus::Open ? out.open : out.done) += 1;
        if (accepts(filter, c.status)) order.push_back(i);
    }
    // Byte order of the path (a prefix first), then the line; ties keep the diff's order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const auto& x = comments[a].comment;
        const auto& y = comments[b].comment;
        if (int c = x.file.compare(y.file)) return c < 0;
        return x.line < y.line;
    });
    out.entries.reserve(order.size() * 2);
    const std::string* last = nullptr;
    size_t number = 0;
    for (size_t i : order) {
        const auto& file = comments[i].comment.file;
        // Compares the raw paths, so two files whose sanitised names look alike keep separate
        // headings. `last` points into `comments`, which does not change here.
        if (!last || *last != file) out.entries.emplace_back(comment_entry::Heading{ui::sanitized(file)});
        last = &file;
        out.entries.emplace_back(comment_entry::Row{i, number++});
    }
    return out;
}

std::string comments_empty_text(const CommentsPaneModel& model, CommentFilter filter) {
    return filter == CommentFilter::Open && model.done > 0 ? t("comments-none-open") : t("comments-none");
}

CommentRowLook comment_row_look(const model::LocatedComment& located) {
    const auto& c = located.comment;
    CommentRowLook look;
    if (c.severity) {
        look.tag = severity_text(*c.severity);
        // The enumerator's position picks the colour in paintEvent(), so reordering Severity would
        // change the colours.
        look.severity = static_cast<size_t>(*c.severity);
    } else {
        look.tag = kind_text(c.kind);
    }
    look.line = "L" + std::to_string(c.line);
    look.author = ui::sanitized(c.author);
    if (!c.replies.empty()) look.replies = "\u21a9 " + std::to_string(c.replies.size());
    // A resolved or dismissed comment shows that state even when its anchor was not found;
    // "outdated" is left for the rest.
    if (c.status == review::CommentStatus::Resolved)
        look.state = t("comment-status-resolved");
    else if (c.status == review::CommentStatus::Dismissed)
        look.state = t("comment-status-dismissed");
    else if (located.anchor_state == model::AnchorState::NotFound)
        look.state = t("comment-outdated");
    look.first_line = ui::sanitized(comment_first_line(c.body));
    look.dimmed = c.status != review::CommentStatus::Open;
    return look;
}

std::vector<CommentFilterTab> comment_filter_tabs(const CommentsPaneModel& model) {
    return {{"comments-open", t("comments-open", {{"count", model.open}}), CommentFilter::Open},
            {"comments-done", t("comments-done", {{"count", model.done}}), CommentFilter::Done},
            {"comments-all", t("comments-all"), CommentFilter::All}};
}

// -- the widget

CommentsPane::CommentsPane(QWidget* parent) : HitsView(parent) {
    setObjectName("comments-pane");
    setMouseTracking(true);
    list_area_ = new QWidget(this);
    list_area_->setObjectName("comment-rows");
    // The child is there for its geometry; without this attribute it would take the clicks and
    // wheel events meant for the pane beneath it.
    list_area_->setAttribute(Qt::WA_TransparentForMouseEvents);
    scrollbar_ =
        new ui::OverlayScrollbar(std::make_unique<ui::ViewScrollSource<CommentsPane>>(this, list_area_),
                                 std::make_shared<ui::ScrollbarState>(), this);
    scrollbar_->follow(list_area_);
    // max_offset() reads tops_.back(), so there has to be one element before the first rebuild().
    tops_ = {0};
}

void CommentsPane::set_comments(const std::vector<model::LocatedComment>& comments, uint64_t version,
                                CommentFilter filter) {
    // The version stands for the content: changed comments under an unchanged version and filter
    // are ignored. version_ starts at UINT64_MAX, so a first call with any other number goes
    // through.
    if (version == version_ && filter == filter_) return;
    bool new_filter = filter != filter_;
    version_ = version;
    filter_ = filter;
    comments_ = comments;
    rebuild();
    // A new filter starts at the top; a new version keeps the scroll position, clamped below
    // because the list may have shrunk. Both need the tops_ that rebuild() has just made.
    if (new_filter) offset_ = 0;
    offset_ = std::clamp(offset_, 0.0, max_offset());
    update();
}

// Keeps looks_ at one slot per entry and tops_ at one more, so tops_[i + 1] is valid for the last
// entry too. Emptying looks_ matters: its texts belong to the old entries.
void CommentsPane::rebuild() {
    ++rebuilds_;
    model_ = comments_pane_model(comments_, filter_);
    looks_.assign(model_.entries.size(), {});
    tops_.assign(model_.entries.size() + 1, 0);
    float heading = heading_height(), row = row_height(), y = 0;
    for (size_t i = 0; i < model_.entries.size(); ++i) {
        tops_[i] = y;
        y += std::holds_alternative<comment_entry::Row>(model_.entries[i]) ? row : heading;
    }
    // The bottom padding goes into the total, which makes the last entry seem 8 px taller than it
    // is; paintEvent() corrects for that.
    tops_.back() = y + (model_.entries.empty() ? 0 : LIST_PADDING);
}

float CommentsPane::list_top() const { return HEADER_HEIGHT; }
float CommentsPane::list_height() const { return std::max(0.0f, static_cast<float>(height()) - list_top()); }

double CommentsPane::max_offset() const {
    // A list 500 px tall in a 300 px view gives 200; one that fits gives 0, so the range 0 to
    // max_offset() is valid for std::clamp.
    return std::max(0.0, static_cast<double>(tops_.back()) - list_height());
}

void CommentsPane::scroll_to(double offset) {
    double clamped = std::clamp(offset, 0.0, max_offset());
    if (clamped == offset_) return;
    offset_ = clamped;
    update();
    scrollbar_->update();
}

std::optional<QRectF> CommentsPane::element(std::string_view id) const {
    if (const auto* hit = hits_.find(id)) return hit->rect;
    return std::nullopt;
}

std::string CommentsPane::tooltip_of(std::string_view id) const {
    if (const auto* hit = hits_.find(id)) return hit->tooltip;
    return {};
}

void CommentsPane::resizeEvent(QResizeEvent*) {
    // tops_ does not depend on the width, so a resize moves the list area and the offset's limit
    // without a rebuild().
    list_area_->setGeometry(0, static_cast<int>(list_top()), width(), static_cast<int>(list_height()));
    offset_ = std::clamp(offset_, 0.0, max_offset());
}

void CommentsPane::paintEvent(QPaintEvent*) {
    const Palette& pal = tavrine::app::palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), pal.panel);
    // Hits are registered anew by each paint; element() and tooltip_of() answer from the last one,
    // so a row scrolled out of view is not found.
    hits_.clear();
    painted_ = 0;

    // The segmented control: Open, Done and All, the current one raised.
    QRectF control(10, 10, 0, 26);
    auto tabs = comment_filter_tabs(model_);
    auto tab_style = label_style(ui_font(11.5), pal.text);
    float x = 10 + 2;
    std::vector<QRectF> tab_rects;
    for (const auto& tab : tabs) {
        float w = 9 + width_of(tab.label, tab_style) + 9;
        tab_rects.emplace_back(x, 12, w, 22);
        x += w;
    }
    control.setWidth(x + 2 - 10);
    QPainterPath frame;
    frame.addRoundedRect(control.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.fillPath(frame, pal.sunken);
    p.setPen(pal.border);
    p.drawPath(frame);
    for (size_t i = 0; i < tabs.size(); ++i) {
        const auto& tab = tabs[i];
        const QRectF& r = tab_rects[i];
        auto& hit = hits_.add(tab.id, r);
        hit.cursor = Qt::PointingHandCursor;
        // filter_ does not change here but in set_comments(), once the receiver of the signal
        // passes the new filter in.
        hit.on_click = [this, filter = tab.filter] { emit filter_clicked(filter); };
        bool current = tab.filter == filter_;
        QPainterPath path;
        path.addRoundedRect(r, 4, 4);
        if (current) {
            const ui::BoxShadow shadows[] = {{QPointF(0, 1), 3, 0, QColor(0, 0, 0, 26)},
                                             {QPointF(0, 1), 2, -1, QColor(0, 0, 0, 26)}};
            ui::paint_shadows(p, r, 4, shadows);
            p.fillPath(path, pal.raised);
        } else if (hits_.shows_hover(tab.id)) {
            p.fillPath(path, pal.hover);
        }
        draw(p, r.adjusted(9, 0, -9, 0), label_style(ui_font(11.5), current ? pal.text : pal.text_muted),
             tab.label);
    }

    // The list, clipped below the header.
    float top = list_top();
    QRectF area(0, top, width(), list_height());
    p.save();
    p.setClipRect(area);
    if (model_.empty()) {
        draw(p, QRectF(18, top + 10, width() - 36, ui::label_height(label_style(ui_font(12), {}))),
             label_style(ui_font(12), pal.text_faint), comments_empty_text(model_, filter_));
        p.restore();
        return;
    }
    double view_top = offset_, view_bottom = offset_ + area.height();
    // Finds the entry that the view's top edge falls in. With tops_ {0, 30, 70, 118} and an offset
    // of 40, upper_bound stops at 70 (index 2) and one step back gives entry 1, which covers 30 to
    // 70. The last element is the total height, not an entry, so the search leaves it out.
    auto first = static_cast<size_t>(
        std::upper_bound(tops_.begin(), tops_.end() - 1, static_cast<float>(view_top)) - tops_.begin());
    first = first > 0 ? first - 1 : 0;
    float left = LIST_PADDING, inner = std::max(0.0f, static_cast<float>(width()) - 2 * LIST_PADDING);
    for (size_t i = first; i < model_.entries.size() && tops_[i] < view_bottom; ++i) {
        float y = top + tops_[i] - static_cast<float>(offset_);
        float h = tops_[i + 1] - tops_[i];
        ++painted_;
        if (const auto* heading = std::get_if<comment_entry::Heading>(&model_.entries[i])) {
            auto s = label_style(code_font(11), pal.text_muted);
            draw(p, QRectF(left + 8, y + 10, inner - 16, ui::label_height(s)), s, heading->path,
                 ui::Truncation::Start);
            continue;
        }
        const auto& row = std::get<comment_entry::Row>(model_.entries[i]);
        // The last entry's span includes the list's bottom padding, so its height comes from
        // row_height() instead. It is a row, since comments_pane_model() puts a row after each
        // heading.
        if (i + 1 == model_.entries.size()) h = row_height();
        // Made on the first paint and reused until rebuild() clears it, so a long list pays just
        // for the rows that came into view.
        if (!looks_[i]) looks_[i] = comment_row_look(comments_[row.comment]);
        const auto& look = *looks_[i];
        const auto& comment = comments_[row.comment].comment;
        QRectF rect(left, y, inner, h);
        std::string id = "comment-row-" + std::to_string(row.number);
        // Cut to the list area, or a row half scrolled away would take clicks and hover over the
        // filter tabs.
        auto& hit = hits_.add(id, rect.intersected(area));
        hit.cursor = Qt::PointingHandCursor;
        hit.tooltip = without_backticks(comment.body);
        // Captures a copy of the id, because the hit outlasts this paint and comments_ may be
        // replaced before the click.
        hit.on_click = [this, comment_id = comment.id] { emit comment_clicked(comment_id); };
        p.save();
        if (look.dimmed) p.setOpacity(0.6);
        if (hits_.shows_hover(id)) {
            QPainterPath path;
            path.addRoundedRect(rect, 6, 6);
            p.fillPath(path, pal.hover);
        }
        // First line: tag, line, author, replies, state.
        auto small = ui_font(11);
        float line1 = ui::label_height(label_style(small, {}));
        QRectF first_line(rect.left() + 8, rect.top() + 6, rect.width() - 16, line1);
        auto tag_style = label_style(ui_font(11, QFont::DemiBold),
                                     look.severity ? pal.severity(*look.severity) : pal.text_muted);
        auto line_style = label_style(code_font(11), pal.text_faint);
        auto author_style = label_style(small, pal.text_muted);
        auto faint = label_style(small, pal.text_faint);
        // Tag and line come first, then the author, the one item that is not fixed, then the two
        // optional ones. at() goes by position in `placed`, so the drawing has to follow this
        // order.
        std::vector<ui::PackItem> items{ui::fixed_item(width_of(look.tag, tag_style)),
                                        ui::fixed_item(width_of(look.line, line_style)),
                                        {width_of(look.author, author_style), 1, 1, 0}};
        if (look.replies) items.push_back(ui::fixed_item(width_of(*look.replies, faint)));
        if (look.state) items.push_back(ui::fixed_item(width_of(*look.state, faint)));
        auto placed = ui::pack_row(items, static_cast<float>(first_line.left()),
                                   static_cast<float>(first_line.width()), 6);
        auto at = [&](size_t k) { return QRectF(placed[k].x, first_line.top(), placed[k].width, line1); };
        draw(p, at(0), tag_style, look.tag);
        draw(p, at(1), line_style, look.line);
        draw(p, at(2), author_style, look.author);
        // The state sits at 3 without replies and at 4 with them.
        size_t k = 3;
        if (look.replies) draw(p, at(k++), faint, *look.replies);
        if (look.state) draw(p, at(k++), faint, *look.state);
        // Second line: the body's first line.
        auto body_style = label_style(ui_font(12.5), pal.text);
        draw(p,
             QRectF(first_line.left(), first_line.bottom() + 2, first_line.width(),
                    ui::label_height(body_style)),
             body_style, look.first_line);
        p.restore();
    }
    p.restore();
}

bool CommentsPane::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return HitsView::event(event);
    ui::show_hit_tooltip(hits_, *static_cast<QHelpEvent*>(event), this);
    return true;
}

void CommentsPane::wheelEvent(QWheelEvent* event) {
    scroll_to(offset_ - ui::wheel_pixels(*event, 3, row_height()));
    // Accepted even when the offset cannot move, so turning the wheel at either end does not
    // scroll a parent.
    event->accept();
}

}  // namespace tavrine::app
