/*
 * Measures, resolves and paints one row of the commit history, with its graph cell, subject and
 * meta lines and, when unfolded, a panel of changed files. The height comes first and sizes the
 * rectangle; the look then settles texts, badges and flags from the pane's state; painting draws
 * from that look and registers the clickable and tooltip areas. All three steps find the commit's
 * files through the same lookup, so they must see the same state and index. The panel's size is
 * taken from the rectangle's bottom edge, so a rectangle of another height stretches or cuts it.
 */
#include "sidebar/commit_rows.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "services/fonts.h"
#include "services/i18n.h"
#include "services/icons.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "ui/format.h"
#include "ui/truncated_label.h"

namespace tavrine::app {

namespace {

constexpr double ROW_HEIGHT = HISTORY_ROW_HEIGHT;
constexpr double TOGGLE_WIDTH = 20;
constexpr double FILES_PADDING = 2;  // above and below the panel's rows
constexpr double UNFOLDED_GAP = 4;   // under an unfolded commit's panel

ui::RefKind badge_kind(LabelKind kind) {
    switch (kind) {
    case LabelKind::Head: return ui::RefKind::Current;
    case LabelKind::Local: return ui::RefKind::Local;
    case LabelKind::Tag: return ui::RefKind::Tag;
    case LabelKind::Remote: return ui::RefKind::Remote;
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return ui::RefKind::Local;
}

// Counts code points by skipping UTF-8 continuation bytes, so an accented branch name does not use
// up more of the author's budget than it shows.
size_t characters(std::string_view text) {
    return static_cast<size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A set that is not there counts as empty.
bool contains(const std::shared_ptr<const std::set<std::string>>& set, const std::string& id) {
    return set && set->contains(id);
}

// Null means the commit is folded. Otherwise the pointer leads into the state's own map, so it
// must not be kept past a change to that map.
const CommitFilesState* files_of(const HistoryPaneState& state, const std::string& id) {
    if (!state.files) return nullptr;
    auto it = state.files->find(id);
    return it == state.files->end() ? nullptr : &it->second;
}

ui::LabelStyle text_style(QFont font, QColor color) {
    return ui::LabelStyle{std::move(font), std::move(color), std::nullopt, std::nullopt, false, std::nullopt};
}

QFont ui_font(double px, int weight = QFont::Normal, bool italic = false) {
    QFont font = interface_font(px, weight);
    font.setItalic(italic);
    return font;
}

QFont code_font(double px) {
    QFont font = mono_font();
    // Qt takes whole pixel sizes above zero, so the size is rounded (11.5 becomes 12) and held at
    // 1 or more.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
    return font;
}

// The width the text takes when nothing is cut, used to reserve room before a label is placed.
// Empty text is 0 wide without asking the cache.
double natural(const std::string& text, const ui::LabelStyle& look) {
    if (text.empty()) return 0;
    return ui::line_cache()
        .natural_size(ui::TruncatedLabel{text, {}, ui::Truncation::End}, look, 1.0)
        .width();
}

// Letters not named here, such as 'M', get the warning colour.
QColor letter_color(char32_t letter, const Palette& pal) {
    if (letter == 'A' || letter == 'U') return pal.added_text;
    if (letter == 'D') return pal.removed_text;
    if (letter == 'R' || letter == 'C') return pal.severity_info;
    if (letter == '!') return pal.danger;
    return pal.warning;
}

// The band's corners: `square_top` and `square_bottom` make those two corners square.
QPainterPath band(const QRectF& rect, double radius, bool square_top, bool square_bottom) {
    // Corners are squared by uniting the rounded shape with a full-width strip as high as the
    // radius, which fills the two cut-outs on that side.
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    if (square_top) {
        QPainterPath top;
        top.addRect(QRectF(rect.left(), rect.top(), rect.width(), radius));
        path = path.united(top);
    }
    if (square_bottom) {
        QPainterPath bottom;
        bottom.addRect(QRectF(rect.left(), rect.bottom() - radius, rect.width(), radius));
        path = path.united(bottom);
    }
    return path;
}

}  // namespace

// The dash between the numbers keeps ids apart: row 1, position 12 and row 11, position 2 would
// otherwise both end in "112".
std::string commit_file_id(size_t row, size_t position) {
    return "commit-file-" + std::to_string(row) + "-" + std::to_string(position);
}

// Must agree with how paint_commit_row divides the rectangle. Three loaded files add 3 *
// COMMIT_FILE_ROW_HEIGHT plus 2 * 2 padding and the gap of 4. An index past the end, or a folded
// commit, gives the plain row height.
double commit_row_height(const HistoryPaneState& state, size_t index) {
    if (!state.commits || index >= state.commits->size()) return ROW_HEIGHT;
    const CommitFilesState* files = files_of(state, (*state.commits)[index].id);
    if (!files) return ROW_HEIGHT;
    // Loading and failed files show a single note, so this height stands unless a list has
    // arrived. A loaded state without a list counts as zero rows.
    double content = COMMIT_FILES_NOTE_HEIGHT;
    if (const auto* loaded = std::get_if<commit_files::Loaded>(files))
        content = COMMIT_FILE_ROW_HEIGHT * static_cast<double>(loaded->files ? loaded->files->size() : 0);
    return ROW_HEIGHT + 2 * FILES_PADDING + content + UNFOLDED_GAP;
}

// Gives nothing for an index past the end. The look keeps a pointer to the graph row inside
// `state`, so it must not outlive that graph.
std::optional<CommitRowLook> commit_row_look(const HistoryPaneState& state, size_t index,
                                             const RowContext& context) {
    if (!state.commits || index >= state.commits->size()) return std::nullopt;
    const auto& commits = *state.commits;
    const CommitSummary& commit = commits[index];
    CommitRowLook look;

    // Stands in when the graph has no row for this commit, so the cell's pointer is never null. It
    // is static because the look carries the pointer out of this function.
    static const graph::Row no_row;
    const graph::Row* row =
        state.graph && index < state.graph->rows.size() ? &state.graph->rows[index] : &no_row;
    uint64_t limit = graph_paint::lane_limit(state.sidebar_width);
    look.cell.row = row;
    look.cell.limit = limit;
    // More lanes in view than the sidebar's width allows: the cell is cut at the limit.
    look.cell.truncated = limit < context.lanes_in_view;
    bool own = contains(state.branch_commits, commit.id);
    bool branch_empty = !state.branch_commits || state.branch_commits->empty();
    // The branch's own commits are on the line. When the branch has none, commits reachable from
    // it take their place, and with no reachable set either, every commit counts.
    look.cell.on_line = own || (branch_empty && (!state.reachable || state.reachable->contains(commit.id)));
    look.cell.head = state.head_id == commit.id;
    look.cell.merge = commit.parents.size() >= 2;
    look.cell_width = graph_paint::cell_width(context.lanes_in_view, limit);

    auto selected = [&](size_t i) { return contains(state.selected, commits[i].id); };
    look.selected = selected(index);
    look.unfolded = files_of(state, commit.id) != nullptr;
    // Neighbouring selected rows join into one block. With rows 3, 4 and 5 selected, 3 is square
    // below, 4 on both sides and 5 above. An unfolded row is square below too, since its panel
    // follows directly.
    if (look.selected) {
        look.square_top = index > 0 && selected(index - 1);
        look.square_bottom = look.unfolded || (index + 1 < commits.size() && selected(index + 1));
    }

    look.no_message = commit.subject.empty();
    look.subject = look.no_message ? t("commit-no-message") : commit.subject;
    // Merges and commits that are not the branch's own get the muted colour when painted.
    look.subject_primary = own && commit.parents.size() < 2;
    look.subject_tooltip = to_qstring(look.subject) + "\n" + to_qstring(commit.author_name) + " <" +
                           to_qstring(commit.author_email) + ">\n" + to_qstring(commit.author_date);
    look.short_id = commit.id.substr(0, std::min<size_t>(7, commit.id.size()));

    size_t badge_chars = 0;
    if (state.labels) {
        if (auto it = state.labels->find(commit.id); it != state.labels->end()) {
            const auto& labels = it->second;
            // The first two labels become badges and the rest only names in a tooltip, one per
            // line. Five labels give two badges, "+3" and three names.
            for (size_t i = 0; i < labels.size(); ++i) {
                if (i < 2) {
                    look.badges.push_back({labels[i].name, labels[i].upstream, badge_kind(labels[i].kind)});
                    badge_chars += characters(labels[i].name);
                    continue;
                }
                if (!look.more_tooltip.empty()) look.more_tooltip += '\n';
                look.more_tooltip += labels[i].name;
            }
            if (labels.size() > 2) look.more_label = "+" + std::to_string(labels.size() - 2);
        }
    }
    // Room for badge names at 7 px a character, after 190 px for the rest: a 330 px sidebar gives
    // (330 - 190) / 7 = 20 characters, and 21 hide the author. Below 190 px the budget is 0. The
    // clamp comes before the cast because converting a negative double to an unsigned type is
    // undefined.
    auto budget = static_cast<size_t>(std::trunc(std::max(0.0, (state.sidebar_width - 190) / 7)));
    look.show_author = badge_chars <= budget;
    look.author = commit.author_name;
    if (state.comment_counts)
        if (auto it = state.comment_counts->find(commit.id); it != state.comment_counts->end())
            look.comments = it->second;
    look.unpushed = contains(state.unpushed, commit.id);
    if (look.unpushed)
        look.unpushed_tooltip = tq("commit-not-pushed", {{"upstream", state.upstream.value_or("")}});
    // Relative to the context's clock, so the text ages only when the look is computed again; the
    // tooltip holds the full date.
    look.time = ui::relative_time(commit.author_time, context.now, ui::TimeForm::Span);
    look.time_tooltip = to_qstring(commit.author_date);
    look.time_text = to_utf8(look.time);
    look.subject_tip = to_utf8(look.subject_tooltip);
    look.time_tip = commit.author_date;
    if (look.unpushed) look.unpushed_tip = to_utf8(look.unpushed_tooltip);
    look.toggle_tip = t(look.unfolded ? "commit-files-hide" : "commit-files-show");
    return look;
}

// `index` must be in range and `look` must come from the same state, as neither is checked here.
// Parts are placed by moving two edges towards each other, `l` from the left and `r` from the
// right.
void paint_commit_row(QPainter& p, const QRectF& rect, const HistoryPaneState& state, size_t index,
                      const CommitRowLook& look, ui::Hits& hits, const CommitRowActions& actions) {
    const Palette& pal = tavrine::app::palette();
    const CommitSummary& commit = (*state.commits)[index];
    std::string n = std::to_string(index);
    // The selectable band is the fixed row height, not the whole rectangle, so clicks in the files
    // panel do not fall on the row's own area.
    QRectF box(rect.left(), rect.top(), rect.width(), ROW_HEIGHT);

    auto& row_hit = hits.add(n, box);
    row_hit.cursor = Qt::PointingHandCursor;
    row_hit.on_click = actions.select;
    // Selection wins over hover; a selected row shows no hover fill.
    if (look.selected) {
        p.fillPath(band(box, 6, look.square_top, look.square_bottom), pal.selection);
    } else if (hits.shows_hover(n)) {
        QPainterPath path;
        path.addRoundedRect(box, 6, 6);
        p.fillPath(path, pal.hover);
    }

    double x = box.left() + 6;
    QRectF cell(x, box.top(), look.cell_width, ROW_HEIGHT);
    graph_paint::paint_cell(p, look.cell, cell);
    x = cell.right() + 8;

    // The toggle at the right edge, then the text column between.
    QRectF toggle(box.right() - 2 - TOGGLE_WIDTH, box.top(), TOGGLE_WIDTH, ROW_HEIGHT);
    // The id changes with the fold state, for example "open-commit-4" to "close-commit-4", and the
    // hover test below must use the same one.
    std::string toggle_id = (look.unfolded ? "close-commit-" : "open-commit-") + n;
    auto& toggle_hit = hits.add(toggle_id, toggle);
    toggle_hit.cursor = Qt::PointingHandCursor;
    toggle_hit.tooltip = look.toggle_tip;
    toggle_hit.on_click = actions.toggle;
    if (hits.shows_hover(toggle_id)) {
        QPainterPath path;
        path.addRoundedRect(toggle.adjusted(0, 10, 0, -10), 4, 4);
        p.fillPath(path, pal.hover);
    }
    {
        QRectF icon(toggle.center().x() - 6, toggle.center().y() - 6, 12, 12);
        p.save();
        // A folded row shows the same chevron turned a quarter counterclockwise, so it points
        // right. Moving to the icon's centre and back makes it turn in place, and save and restore
        // keep the turn away from what is drawn next.
        if (!look.unfolded) {
            p.translate(icon.center());
            p.rotate(-90);
            p.translate(-icon.center());
        }
        paint_icon(p, icon, Icon::ChevronDown, pal.text_faint);
        p.restore();
    }
    double right = toggle.left() - 8;
    // A very narrow row would make this negative; zero keeps the rectangles below valid.
    double width = std::max(0.0, right - x);

    // Subject line: 19 px, meta line 17 px, the pair centred in the row.
    double top = box.top() + (ROW_HEIGHT - 36) / 2;
    QRectF subject(x, top, width, 19);
    auto subject_style =
        text_style(ui_font(12.5, QFont::Normal, look.no_message), look.no_message        ? pal.text_faint
                                                                  : look.subject_primary ? pal.text
                                                                                         : pal.text_muted);
    ui::paint_label(p, subject, ui::TruncatedLabel{look.subject, {}, ui::Truncation::End}, subject_style);
    auto& subject_hit = hits.add("subject-" + n, subject);
    subject_hit.tooltip = look.subject_tip;

    QRectF meta(x, top + 19, width, 17);
    auto meta_style = text_style(ui_font(11), pal.text_faint);
    // Fixed parts from the right: time, unpushed mark, comment chip; then from the left: id, badges,
    // "+N"; the author takes what is left.
    double r = meta.right();
    // Takes its natural width up to 72 px, so a long time text cannot push out the other parts.
    double time_w = std::min(72.0, natural(look.time_text, meta_style));
    QRectF time(r - time_w, meta.top(), time_w, meta.height());
    ui::paint_label(p, time, ui::TruncatedLabel{look.time_text, {}, ui::Truncation::End}, meta_style);
    hits.add("commit-time-" + n, time).tooltip = look.time_tip;
    r = time.left() - 6;
    if (look.unpushed) {
        QRectF mark(r - 11, meta.center().y() - 5.5, 11, 11);
        paint_icon(p, mark, Icon::ArrowUp, pal.text_muted);
        hits.add("unpushed-" + n, mark).tooltip = look.unpushed_tip;
        r = mark.left() - 6;
    }
    if (look.comments) {
        std::string count = std::to_string(look.comments);
        auto chip_style = text_style(ui_font(10, QFont::DemiBold), pal.accent);
        // The 10 is 5 px of padding on each side, taken off again by the adjusted() call that
        // places the number.
        double w = natural(count, chip_style) + 10;
        QRectF chip(r - w, meta.center().y() - 7, w, 14);
        QPainterPath path;
        path.addRoundedRect(chip, 7, 7);
        p.fillPath(path, with_alpha(pal.accent, 0.16f));
        ui::paint_label(p, chip.adjusted(5, 0, -5, 0), ui::TruncatedLabel{count, {}, ui::Truncation::End},
                        chip_style);
        hits.add("commit-comments-" + n, chip).tooltip =
            t("commit-open-comments", {{"count", static_cast<int64_t>(look.comments)}});
        r = chip.left() - 6;
    }
    // "+N" keeps its room: the badges before it give way first.
    auto more_style = text_style(ui_font(10.5), pal.text_faint);
    double more_w = look.more_label.empty() ? 0 : natural(look.more_label, more_style);
    // Lowered only while the badges are placed and given back after "+N" is drawn. With `r` at 200
    // and "+N" 14 wide, badges must end by 180.
    if (more_w > 0) r -= more_w + 6;
    double l = meta.left();
    auto id_style = text_style(code_font(11), pal.text_faint);
    double id_w = natural(look.short_id, id_style);
    ui::paint_label(p, QRectF(l, meta.top(), id_w, meta.height()),
                    ui::TruncatedLabel{look.short_id, {}, ui::Truncation::End}, id_style);
    l += id_w + 6;
    // Badges take the colour of the commit's own lane.
    QColor lane = pal.lane(static_cast<size_t>(look.cell.row ? look.cell.row->color : 0));
    for (const auto& badge : look.badges) {
        QSizeF size = ui::ref_badge_size(badge, lane, ui::BadgeForm::Compact, 1.0);
        // The last badge that fits is narrowed to the room left, and the loop stops once there is
        // none. A badge cut at 180 leaves `l` at 186, so a 14 px "+N" ends at 200, just inside the
        // room reserved for it.
        double w = std::min(size.width(), std::max(0.0, r - l));
        if (w <= 0) break;
        QRectF bounds(l, meta.center().y() - size.height() / 2, w, size.height());
        ui::paint_ref_badge(p, ui::ref_badge_layout(badge, lane, ui::BadgeForm::Compact, bounds));
        hits.add(to_utf8(ui::ref_badge_id(badge)) + "-" + n, bounds).tooltip =
            to_utf8(ui::ref_badge_tooltip(badge));
        l += w + 6;
    }
    if (more_w > 0) {
        QRectF more(l, meta.top(), more_w, meta.height());
        ui::paint_label(p, more, ui::TruncatedLabel{look.more_label, {}, ui::Truncation::End}, more_style);
        hits.add("more-refs-" + n, more).tooltip = look.more_tooltip;
        l += more_w + 6;
        // Returns the reserved room, so that `r - l` below is the true space left. With badges
        // ending at `l` = 150, "+N" moves it to 170 while `r` goes from 180 back to 200, which
        // leaves the author 30 px.
        r += more_w + 6;
    }
    // An author squeezed to an ellipsis says nothing: below a few characters' room it stays out.
    if (look.show_author && r - l >= 24)
        ui::paint_label(p, QRectF(l, meta.top(), r - l, meta.height()),
                        ui::TruncatedLabel{look.author, {}, ui::Truncation::End}, meta_style);

    if (!look.unfolded) return;
    // The files section: the graph strip, then the panel.
    const CommitFilesState* files = files_of(state, commit.id);
    // Starts at the same 6 px inset as the graph cell above, so the lanes line up. The gap is left
    // out of the height, which keeps the panel clear of the next row.
    QRectF section(box.left() + 6, box.bottom(), box.width() - 6,
                   rect.bottom() - box.bottom() - UNFOLDED_GAP);
    // The lanes run on through the gap under the panel, so the graph stays unbroken.
    auto lanes = graph_paint::strip_lanes(*look.cell.row);
    graph_paint::paint_strip(
        p, lanes, look.cell.limit, look.cell.truncated,
        QRectF(section.left(), section.top(), look.cell_width, rect.bottom() - section.top()));
    QRectF panel(section.left() + look.cell_width + 8, section.top(),
                 std::max(0.0, section.width() - look.cell_width - 8), section.height());
    QPainterPath panel_path;
    panel_path.addRoundedRect(panel, 5, 5);
    p.fillPath(panel_path, pal.hover);
    // The same padding that commit_row_height adds twice, so the file rows fill this area exactly.
    QRectF inner = panel.adjusted(0, FILES_PADDING, 0, -FILES_PADDING);
    auto note_style = text_style(ui_font(11.5), pal.text_muted);
    if (std::holds_alternative<commit_files::Loading>(*files)) {
        ui::paint_label(p, inner.adjusted(8, 0, -8, 0),
                        ui::TruncatedLabel{t("loading"), {}, ui::Truncation::End}, note_style);
        return;
    }
    if (const auto* failed = std::get_if<commit_files::Failed>(files)) {
        ui::paint_label(p, inner.adjusted(8, 0, -8, 0),
                        ui::TruncatedLabel{failed->error, {}, ui::Truncation::End}, note_style);
        return;
    }
    // Loading and failed have returned by now; std::get throws if the variant holds anything but a
    // loaded list.
    const auto& loaded = std::get<commit_files::Loaded>(*files);
    if (!loaded.files) return;
    // Only the file rows that meet what is painted.
    QRectF clip = p.clipBoundingRect();
    // Rows are placed by multiplication from the top, so skipping one does not shift the others.
    for (size_t i = 0; i < loaded.files->size(); ++i) {
        QRectF file_rect(inner.left(), inner.top() + COMMIT_FILE_ROW_HEIGHT * static_cast<double>(i),
                         inner.width(), COMMIT_FILE_ROW_HEIGHT);
        // The clip rectangle is empty when the painter has no clip, and then every row is painted.
        // A skipped row registers no click area either, while a row that only touches the clip's
        // edge is still drawn.
        if (!clip.isEmpty() && (file_rect.bottom() < clip.top() || file_rect.top() > clip.bottom())) continue;
        const CommitFile& file = (*loaded.files)[i];
        std::string id = commit_file_id(index, i);
        auto& hit = hits.add(id, file_rect);
        hit.cursor = Qt::PointingHandCursor;
        // The handler and the path are copied into the callback, so a click still works if the
        // file list has been replaced since painting.
        if (actions.open_file) hit.on_click = [open = actions.open_file, path = file.path] { open(path); };
        if (hits.shows_hover(id)) {
            QPainterPath path;
            path.addRoundedRect(file_rect, 5, 5);
            p.fillPath(path, pal.hover);
        }
        double fx = file_rect.left() + 8;
        double fr = file_rect.right() - 8;
        std::string letter = to_utf8(QString::fromUcs4(&file.status, 1));
        ui::paint_label(p, QRectF(fx, file_rect.top(), 10, file_rect.height()),
                        ui::TruncatedLabel{letter, {}, ui::Truncation::End},
                        text_style(ui_font(10.5, QFont::Bold), letter_color(file.status, pal)));
        fx += 10 + 8;
        // Only the shown text is cleaned; the click above passes on the path as it is stored.
        std::string shown = to_utf8(ui::sanitize_label(to_qstring(file.path)));
        // "src/ui/a.cpp" becomes the name "a.cpp" and the folder "src/ui". A path without a slash
        // is all name and has no folder.
        size_t slash = shown.rfind('/');
        std::string name = slash == std::string::npos ? shown : shown.substr(slash + 1);
        std::string folder = slash == std::string::npos ? std::string() : shown.substr(0, slash);
        auto name_style = text_style(ui_font(12), pal.text);
        auto folder_style = text_style(ui_font(11), pal.text_faint);
        double room = std::max(0.0, fr - fx);
        // The name takes its room first, and the folder gets the rest after a 6 px gap. With 200
        // px and a name of 80, the folder may use up to 114; with 6 px or less to spare it is left
        // out.
        double name_w = std::min(room, natural(name, name_style));
        ui::paint_label(p, QRectF(fx, file_rect.top(), name_w, file_rect.height()),
                        ui::TruncatedLabel{name, {}, ui::Truncation::Middle}, name_style);
        if (!folder.empty() && room - name_w > 6) {
            // Cut at its start when too long, so the folders nearest the file stay readable.
            double folder_w = std::min(room - name_w - 6, natural(folder, folder_style));
            ui::paint_label(p, QRectF(fx + name_w + 6, file_rect.top(), folder_w, file_rect.height()),
                            ui::TruncatedLabel{folder, {}, ui::Truncation::Start}, folder_style);
        }
    }
}

}  // namespace tavrine::app
