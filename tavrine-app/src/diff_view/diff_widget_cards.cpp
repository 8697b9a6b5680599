// The row cards of a frame: each visible heading, note, hunk header and file header (and the sticky
// header) built into its element list, its regions added to the frame's hits, and what their clicks do.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>

#include <cmath>

#include "cards/card_paint.h"
#include "cards/comment_card.h"
#include "cards/hunk_header.h"
#include "cards/row_cards.h"
#include "cards/stage_buttons.h"
#include "diff_rows/conflict_tint.h"
#include "diff_view/diff_widget.h"
#include "review/spool.h"
#include "services/global.h"
#include "services/i18n.h"
#include "services/state.h"
#include "services/theme.h"
#include "ui/text_input.h"
#include "ui/tooltip.h"

namespace tavrine::app {

using namespace diff_view;

namespace {

// Translates a file of the diff model into the preview store's own description of it. Nothing
// comes back when preview_kind finds no kind for these facts, and the Preview row then gets no
// panes.
std::optional<preview::PreviewFile> preview_file(const model::DiffModel& model,
                                                 const model::FileModel& file) {
    preview::PreviewFacts facts;
    facts.plain = std::holds_alternative<model::PlainFile>(file.special());
    facts.too_large = file.too_large;
    facts.lfs = file.lfs;
    facts.file_kind = file.file_kind;
    facts.binary = file.binary;
    auto kind = preview::preview_kind(facts);
    if (!kind) return std::nullopt;
    preview::PreviewFile out;
    out.path = file.path;
    // Any status other than Added or Deleted is passed on as Modified.
    out.status = file.status == FileStatus::Added     ? preview::FileStatus::Added
                 : file.status == FileStatus::Deleted ? preview::FileStatus::Deleted
                                                      : preview::FileStatus::Modified;
    out.old_oid = file.old_oid();
    out.new_oid = file.new_oid();
    out.old_size = file.old_size();
    out.new_size = file.new_size();
    out.to_worktree = model.shared->to_worktree;
    // Converted by number, so the values of the model's group tags and of preview::FileGroup must
    // stay in step.
    out.group = preview::FileGroup(uint8_t(file.group.tag));
    out.content_key = file.content_key;
    out.kind = *kind;
    return out;
}

// A null set counts as empty, so callers can pass on a pointer they may not have.
bool contains_path(const std::set<std::string>* set, const std::string& path) {
    return set && set->contains(path);
}

}  // namespace

// Walks the visible blocks in order, fills in each one's elements and adds their hits, then does
// the same for the sticky header. The sticky header must stay last: its hit and menu regions have
// to lie over those of the rows it covers. Along the way it leaves composer_input in the frame,
// which place_composer uses to position the real input widget.
void DiffWidget::build_cards(DiffFrame& frame) {
    DiffView& v = *view_;
    const auto& model = v.shown_model();
    const RowLayout& layout = *v.rows();
    // Non-null only when there is a model with its shared part, so the checks on files below also
    // cover the places that dereference model.
    const auto* files = model && model->shared ? &model->shared->files : nullptr;
    const ActionRunner run = [this](const CardAction& action, QPointF at) { run_card_action(action, at); };
    // Holds plain pointers into the view and to the local set whole, so it must not outlive this
    // call. The header lambda reads it up to the sticky header at the end.
    FrameState state;
    state.model = model.get();
    state.conflicted = v.conflicted().get();
    state.resolved = v.resolved().get();
    state.collapsed = &v.collapsed();
    state.resolve_menu_path = &v.resolve_path();
    state.busy = v.staging_pending;
    // Collects only the paths expanded as a whole; a file with some hidden lines opened is left
    // out.
    std::set<std::string> whole;
    if (files)
        for (const auto& [path, expansion] : v.expansions())
            if (expansion.whole) whole.insert(path);
    state.whole_paths = &whole;
    // Shared by the rows and the sticky header, so both show the same flags, markers and comments
    // for a file. The index must already be checked against files, as nothing here does it.
    auto header = [&](uint64_t index, QPointF origin, float width) {
        FileHeaderInputs in;
        in.file = (*files)[index].get();
        in.index = index;
        in.flags = file_header_flags(state, uint32_t(index));
        // The scan for markers is asked for only when the file is conflicted, as && stops at the
        // first false.
        in.markers = in.flags.conflicted && marker_scans_.has_markers(model, index);
        in.comments = &v.comments();
        in.origin = origin;
        in.width = width;
        return file_header_card(in);
    };
    const float lh = v.line_height();
    // Read once, so that all comment cards of this frame reckon from the same moment.
    const int64_t now = review::now();
    // The store's frame: pictures asked for now count as used in it; the upkeep runs after the rows.
    preview::previews().next_frame();
    for (RowBlock& block : frame.blocks) {
        const Row& row = layout.rows[block.row];
        // What row.a means depends on the kind: an index into files for file headers, notes and
        // previews, into layout.gaps for hunk headers and expanders, and into the comments for
        // comment cards. Each of these cases checks it against its own list first. The break on a
        // failed check leaves only the switch, so add_hits still runs with the elements the block
        // has.
        switch (block.kind) {
        case RowKind::FileHeader:
            if (!files || row.a >= files->size()) break;
            block.elements = header(row.a, block.rect.topLeft(), float(block.rect.width()));
            // Remembered for right_press, which turns a right click inside this rectangle into the
            // file's menu.
            frame.menu_regions.push_back({block.rect, row.a});
            break;
        case RowKind::GroupHeading: {
            HeadingInputs in{model.get(), row.a, row.b, v.staging_pending, block.rect, 0};
            block.elements = group_heading(in);
            break;
        }
        case RowKind::CommitHeader: {
            if (!v.commit_card().header) break;
            const CardBlock& card =
                commit_cards_.card(commit_card_inputs(float(block.rect.width())), commit_card_keep());
            // A card taller than the viewport (a long message shown whole) adds only what shows.
            const QPointF at = block.rect.topLeft();
            for (const CardElement& e : card.elements) {
                QRectF placed = e.rect.translated(at);
                if (!placed.intersects(frame.bounds)) continue;
                block.elements.push_back(e);
                // The cached card keeps its rectangles relative to its own corner. Only the copy
                // gets the placed one, so the card can be reused at another scroll position.
                block.elements.back().rect = placed;
            }
            // Its height moved with a time shown in it (a wrap in a narrow card): measured again.
            if (card.height != measures_.commit_card_height) {
                measures_.measured = false;
                // This frame still uses the row height measured before, so another frame is needed
                // for the rows below to move to their new places.
                frames_.request_frame();
            }
            break;
        }
        case RowKind::NoFiles: {
            const auto* commit = v.commit_card().header.get();
            block.elements = no_files(no_files_text(commit, v.empty_message()), block.rect);
            break;
        }
        case RowKind::OrphanHeader:
            block.elements = orphan_header(v.comments(), v.show_unplaced_comments, block.rect);
            break;
        case RowKind::FileNote:
            if (!files || row.a >= files->size()) break;
            block.elements = file_note(*(*files)[row.a],
                                       contains_path(state.conflicted, (*files)[row.a]->path), block.rect);
            break;
        case RowKind::HunkHeader:
        case RowKind::TrailingExpander: {
            // One gap entry serves both kinds, and the gap names its file. That second index is
            // checked as well before it is used.
            if (!files || row.a >= layout.gaps.size()) break;
            const HunkGap& gap = layout.gaps[row.a];
            if (gap.file >= files->size()) break;
            HunkHeaderInputs in;
            in.file = (*files)[gap.file].get();
            in.gap = &gap;
            in.gap_index = row.a;
            in.kind = block.kind;
            in.conflicted = contains_path(state.conflicted, in.file->path);
            in.busy = v.staging_pending;
            // Points into the view's map and stays unset when the path has no entry there.
            if (auto it = v.lines_refused.find(in.file->path); it != v.lines_refused.end())
                in.lines_refused = &it->second;
            in.rect = block.rect;
            // Made relative to the block: with text_x at 160 and the block starting at 40, the
            // gutter is 120 wide.
            in.gutter = frame.gutter.text_x - float(block.rect.left());
            in.font_size = frame.metrics.font_size;
            in.line_height = lh;
            block.elements = hunk_header(in);
            break;
        }
        case RowKind::CommentCard: {
            const auto& comments = v.comments();
            if (row.a >= comments.size()) break;
            CommentCardInputs in;
            in.comment = &comments[row.a];
            in.expanded = v.expanded_comments().contains(in.comment->comment.id);
            in.tab_width = Settings::global().tab_width;
            in.draft = v.draft ? &*v.draft : nullptr;
            in.width = float(block.rect.width());
            in.origin = block.rect.topLeft();
            in.now = now;
            CommentCardLayout card = comment_card(in);
            block.elements = std::move(card.elements);
            // Set only by a card that has an input area, so a later card without one does not
            // erase it.
            if (card.input) frame.composer_input = card.input;
            break;
        }
        case RowKind::Preview: {
            if (!files || row.a >= files->size()) break;
            auto file = preview_file(*model, *(*files)[row.a]);
            if (!file) break;
            // Rounded down so that the second pane starts on a whole step from the first: a width
            // of 1001 gives two panes of 500 and leaves 1 unused at the right.
            const float half = std::floor(float(block.rect.width()) / 2);
            auto sides = preview::preview_sides(*file, model->shared->repo.get());
            for (preview::Side side : {preview::Side::Before, preview::Side::After}) {
                // The side's number both picks its entry in sides and places its pane: 0 lies at
                // the block's left edge, 1 lies half a width further right.
                auto i = size_t(side);
                preview::PaneInputs in{half,
                                       model->shared->repo,
                                       file->kind == preview::PreviewKind::Svg,
                                       sides[i],
                                       preview::pane_label(*file, side),
                                       preview::pane_size_text(*file, side)};
                QPointF origin(block.rect.left() + float(i) * half, block.rect.top());
                frame.panes.push_back({preview::pane_geometry(origin, half), preview::render_preview(in)});
            }
            break;
        }
        default: break;
        }
        add_hits(hits_, block.elements, run);
    }
    preview::previews().maintain();
    if (frame.sticky && files && frame.sticky->file < files->size()) {
        QPointF origin(frame.bounds.left(), frame.sticky->y);
        // The width stops short of the strip at the right edge, where vertical_bar puts its track.
        frame.sticky_elements = header(frame.sticky->file, origin, float(frame.bounds.width()) - STRIP_WIDTH);
        // The first element's rectangle stands for the whole header here, so file_header_card must
        // return at least one element and put the one that spans the header first.
        frame.menu_regions.push_back({frame.sticky_elements.front().rect, frame.sticky->file});
        add_hits(hits_, frame.sticky_elements, run);
    }
}

// Moves the draft's real input widget to where build_cards left room for it in this frame. It is
// either shown in that place, parked out of sight while it has the focus, or hidden. Without a
// draft or a box there is nothing to do.
void DiffWidget::place_composer(const DiffFrame& frame) {
    DiffView& v = *view_;
    ComposerBox* box = v.draft ? v.draft->composer.box() : nullptr;
    if (!box) return;
    QWidget* port = viewport();
    if (box->parentWidget() != port) box->setParent(port);  // hides it
    const bool focused = box->isAncestorOf(QApplication::focusWidget());
    // Under the sticky header it would cover the header: a child widget lies above all painting.
    if (frame.composer_input && frame.composer_input->top() >= frame.content_top) {
        // toAlignedRect rounds outwards to whole pixels, so the widget covers the area left for it
        // even when the scroll offset is fractional.
        box->setGeometry(frame.composer_input->toAlignedRect());
        if (!box->isVisible()) box->show();
        if (v.draft->wants_focus) {
            // Cleared before the call is queued, so the next paint does not ask for the focus
            // again. The box is the context object of the queued call, which Qt drops if the box
            // is destroyed first.
            v.draft->wants_focus = false;
            // Not from inside the paint: focus moves send their own events.
            QMetaObject::invokeMethod(
                box, [box] { box->input()->focus(); }, Qt::QueuedConnection);
        }
    } else if (focused) {
        // Out of view but still typed in: parked above the viewport, so the focus stays with it.
        box->move(box->x(), -box->height() - 100);
    } else if (box->isVisible()) {
        // Also reached by a parked box once the focus has moved elsewhere, since parking leaves it
        // visible.
        box->hide();
    }
}

// Tooltips are looked up in the same hits that the cards and bars add, as the regions are painted
// and not widgets of their own. Returning true ends the event here; other events take the base
// class's usual path.
bool DiffWidget::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QAbstractScrollArea::viewportEvent(event);
    ui::show_hit_tooltip(hits_, *static_cast<QHelpEvent*>(event), viewport());
    return true;
}

// Opens the file menu when the press lies on a file header and reports whether it did. It reads
// the regions of the stored frame, so it answers for what was last built.
bool DiffWidget::right_press(QPointF at) {
    // The last region added lies on top: the sticky header before the rows beneath it.
    for (auto it = frame_.menu_regions.rbegin(); it != frame_.menu_regions.rend(); ++it) {
        if (!it->first.contains(at)) continue;
        run_card_action(card_action::FileMenu{it->second}, at);
        return true;
    }
    return false;
}

// Carries out a click on a card or an entry of the file menu regions. The visitor has one branch
// for each action it handles and no final else, so a new action type compiles without a branch and
// then does nothing.
void DiffWidget::run_card_action(const CardAction& action, QPointF at) {
    if (!view_) return;
    DiffView& v = *view_;
    // Positions arrive relative to the viewport, but menus are asked for in the coordinates of the
    // window.
    const QPoint window_at = viewport()->mapTo(window(), at.toPoint());
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, card_action::ToggleCollapse>) {
                v.toggle_collapse(a.file);
            } else if constexpr (std::is_same_v<A, card_action::ToggleWholeFile>) {
                v.toggle_whole_file(a.file);
            } else if constexpr (std::is_same_v<A, card_action::FileMenu>) {
                v.emit_event(diff_event::FileMenuRequested{a.file, window_at});
            } else if constexpr (std::is_same_v<A, card_action::OpenResolve>) {
                const auto& model = v.shown_model();
                if (model && model->shared && a.file < model->shared->files.size())
                    open_resolve_menu(model->shared->files[a.file]->path, window_at);
            } else if constexpr (std::is_same_v<A, card_action::Stage>) {
                // Asked again at the click: the button was built with the busy state of its frame,
                // and staging may have begun since.
                if (!v.staging_pending) v.stage_request(a.target);
            } else if constexpr (std::is_same_v<A, card_action::Discard>) {
                // A discard loses work: it goes out only once the user agreed.
                if (!v.shown_model() || v.staging_pending || !confirm_discard) return;
                // When no operation comes back for this target, the user is not asked anything.
                if (auto op = staging_request(*v.shown_model(), *v.rows(), a.target, true))
                    confirm_discard(std::move(*op));
            } else if constexpr (std::is_same_v<A, card_action::Expand>) {
                const RowLayout& layout = *v.rows();
                const auto& model = v.shown_model();
                // The click carries an index from the frame it was built in, while the layout is
                // today's, so the index is checked anew.
                if (!model || !model->shared || a.gap >= layout.gaps.size()) return;
                const HunkGap& gap = layout.gaps[a.gap];
                // A gap whose lines are already on their way ignores further clicks, which keeps a
                // double click from asking twice.
                if (gap.expansion_pending || gap.file >= model->shared->files.size()) return;
                // Shift is read at the moment of the click and overrides the button's own kind:
                // whichever expander is clicked, ExpandKind::All is asked for.
                bool shift = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
                v.expand_hidden(model->shared->files[gap.file]->path, gap.hidden_from, gap.hidden_to,
                                shift ? ExpandKind::All : a.kind);
            } else if constexpr (std::is_same_v<A, card_action::OpenComments>) {
                v.emit_event(diff_event::OpenCommentsPane{});
            } else if constexpr (std::is_same_v<A, card_action::OpenCommit>) {
                v.emit_event(diff_event::OpenCommit{a.id});
            } else if constexpr (std::is_same_v<A, card_action::CopyCommitId>) {
                // The clipboard gets the full id; only the status message shortens it.
                QGuiApplication::clipboard()->setText(QString::fromStdString(a.id));
                v.emit_event(
                    diff_event::StatusMessage{t("status-copied", {{"what", short_commit_id(a.id)}})});
            } else if constexpr (std::is_same_v<A, card_action::ToggleShowMore>) {
                v.toggle_show_more();
            } else if constexpr (std::is_same_v<A, card_action::Comment>) {
                using card_action::CommentClick;
                switch (a.click) {
                case CommentClick::Action:
                    v.emit_event(diff_event::CommentAction{a.id, CommentActionKind(a.action)});
                    break;
                case CommentClick::Expand: v.expand_comment(a.id); break;
                case CommentClick::Collapse: v.collapse_comment(a.id); break;
                case CommentClick::Reply: v.open_composer(ReplyTarget{a.id}); break;
                case CommentClick::Cancel: v.cancel_composer(); break;
                case CommentClick::Submit: v.submit_composer(); break;
                }
            }
        },
        action);
    // Repaints after every action, including those that changed nothing.
    viewport()->update();
}

}  // namespace tavrine::app
