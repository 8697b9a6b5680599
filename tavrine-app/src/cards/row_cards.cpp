/*
 * Turns model data and a row's rectangle into flat lists of card elements, built anew on every
 * call with no state kept here. The functions share one pattern: choose the text, measure or inset
 * it, then push a background, if there is one, before the text on it. Clicks are not handled here;
 * an element carries an action for whoever receives the list. group_heading has two forms, chosen
 * by whether the model has a revision list, and file_note and orphan_header get their wording from
 * the text and count functions beside them.
 */
#include "cards/row_cards.h"

#include "cards/file_chips.h"
#include "cards/stage_buttons.h"
#include "review/spool.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "ui/format.h"
#include "ui/pack_row.h"

namespace tavrine::app::diff_view {

namespace {

using Tag = model::DiffSource::Tag;

CardElement fill(const QRectF& rect, const QColor& colour) {
    CardElement e;
    e.rect = rect;
    e.background = colour;
    return e;
}

// At most the first 8 bytes; a shorter or empty id comes back whole.
std::string short_id(const std::string& id) { return id.substr(0, std::min<size_t>(id.size(), 8)); }

}  // namespace

CardElements group_heading(const HeadingInputs& in) {
    const Palette& p = palette();
    CardElements out;
    out.push_back(fill(in.rect, p.background));
    const QRectF& r = in.rect;
    // Items sit on the bottom edge, 8 px above it.
    auto line = [&](float height) { return QRectF(0, r.bottom() - 8 - height, 0, height); };
    // Borrowed from the model, not owned. Null without a model, without its shared part or without
    // a revision list, and each of these leads to the plain group form further down.
    const auto* revisions = in.model && in.model->shared ? in.model->shared->revisions.get() : nullptr;
    // A 12 px margin on both sides: a row 600 wide starting at 0 gives left 12 and width 576.
    const float left = float(r.left()) + 12, width = float(r.width()) - 24;
    if (revisions) {
        // The bound check matters because index comes from the caller: one past the list falls
        // through to the plain label instead of reading outside the vector.
        if (in.tag == uint32_t(Tag::Commit) && in.index < revisions->size()) {
            const CommitSummary& rev = (*revisions)[in.index];
            const TextLook title{12.5f, 700}, meta{11.5f};
            const TextLook mono{11.5f, 400, true};
            std::string summary = rev.subject.empty() ? t("commit-no-message") : rev.subject;
            // A now of 0 means the current clock; any other value fixes the time the age is
            // measured against.
            std::string byline = rev.author_name + " · " +
                                 to_utf8(ui::relative_time(rev.author_time, in.now ? in.now : review::now(),
                                                           ui::TimeForm::Ago));
            std::string sha = short_id(rev.id);
            // The order is title, byline, id, and placed[0] to placed[2] below rely on it. The id
            // gets 12 px extra, which the label's 6 px inset on each side uses up.
            std::vector<ui::PackItem> items{{text_width(summary, title), 0, 1, 0},
                                            {text_width(byline, meta), 1, 1000, 0},
                                            ui::fixed_item(12 + text_width(sha, mono))};
            auto placed = ui::pack_row(items, left, width, 8);
            // The title's height serves all three items, so the smaller byline and id share its
            // box and bottom edge.
            QRectF l = line(text_height(title));
            out.push_back(text_element(summary, QRectF(placed[0].x, l.top(), placed[0].width, l.height()),
                                       p.text, title));
            out.push_back(text_element(byline, QRectF(placed[1].x, l.top(), placed[1].width, l.height()),
                                       p.text_faint, meta));
            CardElement chip;
            // Uses the full id, so two commits with the same first 8 characters still get distinct
            // elements. The label below names the same string as its hover group; the two must
            // stay equal.
            chip.id = "history-sha-" + rev.id;
            chip.rect = QRectF(placed[2].x, l.top(), placed[2].width, l.height());
            chip.radius = 4;
            chip.background = p.popover;
            chip.border = p.border;
            chip.hover_background = p.hover;
            chip.pointer = true;
            chip.tooltip = t("history-open-commit");
            chip.action = card_action::OpenCommit{rev.id};
            // Taken before the chip is moved into the list, as the label's rectangle is derived
            // from it.
            QRectF cr = chip.rect;
            out.push_back(std::move(chip));
            CardElement text = text_element(sha, cr.adjusted(6, 0, -6, 0), p.text_muted, mono);
            text.hover_color = p.text;
            text.hover_group = "history-sha-" + rev.id;
            out.push_back(std::move(text));
        } else {
            const TextLook title{12.5f, 700};
            QRectF l = line(text_height(title));
            out.push_back(text_element(model::group_label(Tag(in.tag)),
                                       QRectF(left, l.top(), width, l.height()), p.text, title));
        }
        // With a revision list the heading ends here: no file count and no stage or discard
        // buttons.
        return out;
    }
    const TextLook look{11.5f, 700}, count_look{11.5f};
    std::string label = model::group_label(Tag(in.tag));
    // Counted by scanning all files. Groups of commits share one tag, so only there must the index
    // match too; for other tags in.index is ignored.
    size_t files = 0;
    if (in.model && in.model->shared)
        for (const auto& f : in.model->shared->files)
            if (uint32_t(f->group.tag) == in.tag &&
                (in.tag != uint32_t(Tag::Commit) || f->group.index == in.index))
                ++files;
    std::string count = t("file-count", {{"count", int64_t(files)}});
    std::vector<ButtonSpec> buttons;
    // Only unstaged changes can be discarded as a group. This button is added before the stage
    // button and so takes the earlier slot.
    if (in.tag == uint32_t(Tag::Unstaged))
        buttons.push_back(discard_buttons("discard-group", "all", in.busy, AllFiles{in.tag}));
    if (in.tag == uint32_t(Tag::Staged) || in.tag == uint32_t(Tag::Unstaged)) {
        // Goes only into the element's id; the visible label is translated in stage_buttons.
        std::string name = in.tag == uint32_t(Tag::Staged) ? "Staged" : "Unstaged";
        buttons.push_back(stage_buttons("stage-group-" + name, in.tag, "all", in.busy, AllFiles{in.tag}));
    }
    // Slots 0 and 1 are the label and the count, so button i is found at placed[2 + i]. Another
    // item put before the buttons would have to shift that offset.
    std::vector<ui::PackItem> items{ui::fixed_item(text_width(label, look)), {0, 1, 1, 0}};
    for (const ButtonSpec& b : buttons) items.push_back(ui::fixed_item(b.width()));
    auto placed = ui::pack_row(items, left, width, 8);
    QRectF l = line(text_height(look));
    out.push_back(
        text_element(label, QRectF(placed[0].x, l.top(), placed[0].width, l.height()), p.text_muted, look));
    out.push_back(text_element(count, QRectF(placed[1].x, l.top(), placed[1].width, l.height()), p.text_faint,
                               count_look));
    // Buttons end 8 px above the row's bottom, like the text: with the bottom at 40 and a height
    // of 22 they span 10 to 32.
    for (size_t i = 0; i < buttons.size(); ++i)
        place_button(
            out, buttons[i],
            QRectF(placed[2 + i].x, r.bottom() - 8 - BUTTON_HEIGHT, placed[2 + i].width, BUTTON_HEIGHT));
    return out;
}

// Two or more parents make a merge, and its note wins over the given text. Without either the
// result is empty, which no_files turns into no elements at all.
std::string no_files_text(const CommitHeader* header, const std::optional<std::string>& empty) {
    if (header && header->details.parents.size() >= 2) return t("note-merge-no-changes");
    return empty.value_or(std::string());
}

CardElements no_files(const std::string& text, const QRectF& rect) {
    CardElements out;
    if (text.empty()) return out;
    const TextLook look{13};
    // Capped at the row's width, so long text starts at the left edge rather than before it. In a
    // row 400 wide, text of 100 starts at 150.
    float w = std::min(text_width(text, look), float(rect.width()));
    out.push_back(text_element(text, QRectF(rect.center().x() - w / 2, rect.top(), w, rect.height()),
                               palette().text_faint, look));
    return out;
}

// Counts open comments that have no file index, leaving out the entry with the id "+draft".
int open_orphan_count(const std::vector<model::LocatedComment>& comments) {
    int n = 0;
    for (const auto& c : comments)
        if (!c.file_index && c.comment.status == review::CommentStatus::Open && c.comment.id != "+draft") ++n;
    return n;
}

CardElements orphan_header(const std::vector<model::LocatedComment>& comments, bool inline_cards,
                           const QRectF& rect) {
    const Palette& p = palette();
    CardElements out;
    CardElement header;
    header.id = "orphan-comments";
    header.rect = rect;
    header.background = p.raised;
    // While the cards are inline the header stays inert; otherwise it gets the pointer, hover
    // colour and action together, and the accent text colour below.
    if (!inline_cards) {
        header.pointer = true;
        header.hover_background = p.hover;
        header.action = card_action::OpenComments{};
    }
    out.push_back(std::move(header));
    // The dividing line lies inside the row's last pixel, so it adds no height.
    out.push_back(fill(QRectF(rect.left(), rect.bottom() - 1, rect.width(), 1), p.border));
    out.push_back(text_element(t("orphan-comments", {{"count", open_orphan_count(comments)}}),
                               rect.adjusted(14, 0, -14, 0), inline_cards ? p.text_muted : p.accent,
                               TextLook{12.5f}));
    return out;
}

// A missing subject gives the bare short id, while one that is present but empty still gives the
// quotes. "0123456789ab" with "Fix" becomes 01234567 “Fix”.
std::string commit_ref_label(const std::string& id, const std::optional<std::string>& subject) {
    if (!subject) return short_id(id);
    return short_id(id) + " \u201C" + *subject + "\u201D";
}

// The first matching case wins, so the order is part of the result: a pure rename that also
// changed its mode shows the rename note, and the conflict note appears only when nothing above
// explains the missing text.
std::string file_note_text(const model::FileModel& file, bool conflicted) {
    if (const auto* sub = std::get_if<model::SubmoduleFile>(&file.special())) {
        auto label = [](const model::SubmoduleSide& s) { return commit_ref_label(s.commit, s.subject); };
        // Both sides mean the commit moved, only the old one a removal, only the new one an
        // addition; with neither, a general note names no commit.
        if (sub->old_side && sub->new_side)
            return t("note-submodule-moved",
                     {{"old", label(*sub->old_side)}, {"new", label(*sub->new_side)}});
        if (sub->old_side) return t("note-submodule-removed", {{"commit", label(*sub->old_side)}});
        if (sub->new_side) return t("note-submodule-added", {{"commit", label(*sub->new_side)}});
        return t("note-submodule");
    }
    if (const auto* link = std::get_if<model::SymlinkFile>(&file.special())) {
        if (link->old_target && link->new_target)
            return t("note-symlink-changed", {{"new", *link->new_target}, {"old", *link->old_target}});
        if (link->old_target) return t("note-symlink-removed", {{"target", *link->old_target}});
        if (link->new_target) return t("note-symlink", {{"target", *link->new_target}});
        return t("note-symlink-plain");
    }
    if (file.binary || file.too_large || file.lfs) return file_placeholder_label(file);
    // A rename with hunks does not stop here, since the note would hide that its content changed
    // too.
    if (file.status == FileStatus::Renamed && file.hunks.empty()) return t("note-renamed");
    // An absent mode differs from a present one, so one known side is enough: with only a new mode
    // of 100755 the old one shows as "?".
    if (const auto old_mode = file.old_mode(), new_mode = file.new_mode();
        old_mode != new_mode && (old_mode || new_mode))
        return t("note-mode-changed", {{"old", old_mode.value_or("?")}, {"new", new_mode.value_or("?")}});
    if (conflicted) return t("note-conflict-same-as-head");
    return t("note-empty-file");
}

CardElements file_note(const model::FileModel& file, bool conflicted, const QRectF& rect) {
    CardElements out;
    out.push_back(text_element(file_note_text(file, conflicted), rect.adjusted(20, 0, -20, 0),
                               palette().text_faint, TextLook{12}));
    return out;
}

}  // namespace tavrine::app::diff_view
