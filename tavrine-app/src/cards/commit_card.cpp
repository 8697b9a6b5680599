/*
 * Lays out the card of a commit as a flat list of positioned elements: summary line, merge box,
 * message, people row and tag rows. commit_card stacks these blocks downwards, and each block
 * reports its height so that the next one knows where to start. Pieces that share a row are first
 * measured, then placed by flow_row, which gets their final position to their build closures.
 * CommitCardCache keeps the last card with the inputs it came from, and CardHeights reads the
 * card's height through it, so a measurement can reuse the layout.
 */
#include "cards/commit_card.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>

#include "diff_rows/text_metrics.h"
#include "model/file_model.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "services/theme.h"
#include "ui/format.h"
#include "ui/shaped_line.h"

namespace tavrine::app::diff_view {

namespace {

// GAP follows each placed block, the last one included; commit_card takes that last gap back when
// it adds PAD_BOTTOM.
constexpr float PAD_TOP = 16, PAD_RIGHT = 20, PAD_BOTTOM = 14, PAD_LEFT = 20, GAP = 10;
constexpr float MESSAGE_LINE_MIN = 17;
constexpr float PEOPLE_GAP = 6;

const TextLook BASE_LOOK{12.5f};
const TextLook MESSAGE_LOOK{12.5f, 400, true};
const TextLook MORE_LOOK{12};
const TextLook MERGE_LABEL_LOOK{11, 600};
const TextLook SIGNATURE_LOOK{11.5f};

// The monospace grid of the message text, measured once: the font does not change while running.
const TextMetrics& message_metrics() {
    static const TextMetrics metrics = text_metrics(MESSAGE_LOOK.size, ui::font_shaper());
    return metrics;
}

// A message line broken into rows of the grid no wider than `width`, after the last blank that fits or,
// in a word longer than a row, anywhere.
std::vector<std::string_view> wrap_mono(std::string_view text, float width) {
    // The rows are views into `text`, so the caller must keep that string alive while it uses
    // them. With room for 5 cells, "abc defg" overflows at the "e", is cut after the blank and
    // gives "abc" and "defg".
    const TextMetrics& m = message_metrics();
    if (mono_width(text, m.char_width, m.wide_cell_width) <= width) return {text};
    std::vector<std::string_view> rows;
    size_t row_start = 0, last_break = 0;
    float used = 0;
    for (int32_t i = 0, n = int32_t(text.size()); i < n;) {
        const int32_t at = i;
        UChar32 c;
        U8_NEXT(text.data(), i, n, c);
        // A byte sequence that is not valid UTF-8 comes back as a negative code point and is
        // counted as one normal cell.
        float w = c < 0 ? m.char_width : cell_width(char32_t(c), m.char_width, m.wide_cell_width);
        // A row takes at least one character, even when the width is smaller than a cell, or the
        // loop would cut empty rows. A blank does not start a new row: it may hang over the edge
        // and is trimmed afterwards.
        if (used + w > width && size_t(at) > row_start && c != ' ') {
            // A break at or before row_start belongs to an earlier row, so the word is cut at the
            // current character instead.
            size_t cut = last_break > row_start ? last_break : size_t(at);
            std::string_view row = text.substr(row_start, cut - row_start);
            while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
            rows.push_back(row);
            row_start = cut;
            // The characters between the cut and the current one have moved to the new row, so
            // their width is measured again. In the example above that is the "d", one cell.
            used =
                mono_width(text.substr(row_start, size_t(at) - row_start), m.char_width, m.wide_cell_width);
        }
        used += w;
        if (c == ' ') last_break = size_t(i);
    }
    std::string_view rest = text.substr(row_start);
    while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
    // Text made of blanks alone still gives one empty row, so the line keeps its height in the
    // card.
    if (!rest.empty() || rows.empty()) rows.push_back(rest);
    return rows;
}

// Puts the label on the left and the wrapped note to its right, inside a 1 px border with 10 px
// side and 6 px top padding. The commit must have at least one parent, because the note names the
// first; commit_card calls this from two parents on.
CardBlock merge_box(const CommitHeader& commit, QPointF origin, float width) {
    const Palette& p = palette();
    CardBlock out;
    out.width = width;
    const std::string label = t("sync-merge");
    const std::string note =
        t("commit-merge-note", {{"count", int64_t(commit.details.parents.size())},
                                {"parent", short_commit_id(commit.details.parents.front())}});
    const float label_w = text_width(label, MERGE_LABEL_LOOK);
    const float note_x = float(origin.x()) + 1 + 10 + label_w + 8;
    // With a width of 400 and a label of 60, the note starts 79 px in and gets 400 - 90 = 310 px.
    // The clamp keeps a narrow box from asking for a negative width.
    const float note_w = std::max(width - (1 + 10 + label_w + 8 + 10 + 1), 0.f);
    const auto rows = wrap_label(note, BASE_LOOK, note_w);
    const float row_h = text_height(BASE_LOOK);
    // The taller of label and note sets the height, so a note of one row still leaves room for the
    // label.
    const float content = std::max(text_height(MERGE_LABEL_LOOK), row_h * float(rows.size()));
    out.height = 1 + 6 + content + 6 + 1;

    CardElement box;
    box.rect = QRectF(origin.x(), origin.y(), width, out.height);
    box.radius = 6;
    box.background = with_alpha(p.severity_info, 0.08f);
    box.border = with_alpha(p.severity_info, 0.3f);
    out.elements.push_back(std::move(box));
    const float top = float(origin.y()) + 7;
    out.elements.push_back(text_element(label, QRectF(origin.x() + 11, top, label_w, content),
                                        p.severity_info, MERGE_LABEL_LOOK));
    // Centres the rows of the note in the content height when the label is the taller of the two.
    float y = top + (content - row_h * float(rows.size())) / 2;
    for (const std::string& row : rows) {
        out.elements.push_back(text_element(row, QRectF(note_x, y, note_w, row_h), p.text_muted, BASE_LOOK));
        y += row_h;
    }
    return out;
}

// Places the first `shown` lines under each other; `shown` must not exceed the number of lines.
CardBlock message_block(const std::vector<std::string_view>& lines, std::size_t shown, uint64_t tab_width,
                        QPointF origin, float width) {
    const Palette& p = palette();
    CardBlock out;
    out.width = width;
    const float row_h = text_height(MESSAGE_LOOK);
    float y = float(origin.y());
    for (std::size_t i = 0; i < shown; ++i) {
        // The wrapped rows point into this local string, which is why each element below gets its
        // own copy of the row.
        const std::string text = message_line_text(lines[i], tab_width);
        const auto rows = wrap_mono(text, width);
        float ry = y;
        for (std::string_view row : rows) {
            // An empty row needs no element, but it still moves the position down, so blank lines
            // of the message stay visible as space.
            if (!row.empty())
                out.elements.push_back(text_element(std::string(row), QRectF(origin.x(), ry, width, row_h),
                                                    p.text_muted, MESSAGE_LOOK));
            ry += row_h;
        }
        // The minimum applies to a whole message line, not to its wrapped rows: with rows of 15
        // px, a line of one row takes 17 px and a line of two rows takes 30.
        y += std::max(MESSAGE_LINE_MIN, ry - y);
    }
    out.height = y - float(origin.y());
    return out;
}

// Measures the text now and leaves the element to the closure, since the position is known once
// the row has been flowed. The closure owns copies of its strings and so does not depend on the
// caller's.
FlowItem text_item(std::string text, const QColor& color, TextLook look = BASE_LOOK, std::string id = {},
                   std::string tooltip = {}) {
    FlowItem item;
    item.width = text_width(text, look);
    item.height = text_height(look);
    item.build = [text = std::move(text), color, look, id = std::move(id), tooltip = std::move(tooltip),
                  w = item.width, h = item.height](QPointF at) {
        CardElement e = text_element(text, QRectF(at.x(), at.y(), w, h), color, look);
        e.id = id;
        e.tooltip = tooltip;
        return CardElements{std::move(e)};
    };
    return item;
}

FlowItem chip_item(std::string id, const std::string& commit, std::string tooltip,
                   std::optional<CardAction> action) {
    // The chip is built once at the zero origin to learn its size; the closure then shifts a copy
    // of those elements to the final place, leaving the measured ones unmoved.
    CardBlock measured = mono_chip(id, commit, {});
    FlowItem item;
    item.width = measured.width;
    item.height = measured.height;
    item.build = [measured = std::move(measured), tooltip = std::move(tooltip),
                  action = std::move(action)](QPointF at) {
        CardElements elements = measured.elements;
        // The tooltip and the action go on the chip's first element, so mono_chip must return at
        // least one.
        elements.front().tooltip = tooltip;
        elements.front().action = action;
        translate(elements, at);
        return elements;
    };
    return item;
}

FlowItem signature_item(const Signature& signature) {
    SignatureLook look = signature_look(signature);
    const float text_w = text_width(look.text, SIGNATURE_LOOK);
    FlowItem item;
    // Border and padding add 7 px on each side: a text of 60 gives a chip of 74, with the label
    // starting 7 px in.
    item.width = 1 + 6 + text_w + 6 + 1;
    item.height = text_height(SIGNATURE_LOOK) + 2;
    item.margin_left = 8;
    item.build = [look = std::move(look), text_w, w = item.width, h = item.height](QPointF at) {
        CardElement box;
        box.id = "commit-signature";
        box.rect = QRectF(at.x(), at.y(), w, h);
        box.radius = 4;
        box.border = with_alpha(look.color, 0.45f);
        box.background = with_alpha(look.color, 0.1f);
        box.tooltip = look.tooltip;
        CardElement label = text_element(look.text, QRectF(at.x() + 7, at.y() + 1, text_w, h - 2), look.color,
                                         SIGNATURE_LOOK);
        return CardElements{std::move(box), std::move(label)};
    };
    return item;
}

// Collects author, times, committer, commit id, parents and signature as flow items, in reading
// order, and lets flow_row place them within the width. `in.commit` must not be null; commit_card
// checks it first.
CardBlock people_row(const CommitCardInputs& in, QPointF origin, float width) {
    const Palette& p = palette();
    const CommitDetails& d = in.commit->details;
    std::vector<FlowItem> items;
    items.push_back(text_item(ui::sanitized(d.author_name), p.text, TextLook{12.5f, 600}, "commit-author",
                              d.author_email.empty() ? "" : d.author_name + " <" + d.author_email + ">"));
    const std::string when = to_utf8(ui::relative_time(d.author_time, in.now, ui::TimeForm::Ago));
    items.push_back(text_item(t("commit-authored", {{"when", when}}), p.text_faint));
    items.push_back(text_item("(" + to_utf8(ui::date_time_label(d.author_date)) + ")", p.text_muted));
    // The committer is named when either the name or the email differs from the author's, so the
    // same name with another address still shows.
    if (d.committer_name != d.author_name || d.committer_email != d.author_email) {
        // One region over both texts: the tooltip names the committer whichever part is under the pointer.
        const std::string by = "· " + t("commit-committed-by"), name = ui::sanitized(d.committer_name);
        const float by_w = text_width(by, BASE_LOOK), name_w = text_width(name, BASE_LOOK);
        FlowItem item;
        item.width = by_w + 4 + name_w;
        item.height = text_height(BASE_LOOK);
        std::string tooltip = d.committer_name + " <" + d.committer_email + ">\n" +
                              to_utf8(ui::date_time_label(d.committer_date));
        // The closure copies `item` as it is at this point, so width and height must be set before
        // it is created.
        item.build = [=, &p](QPointF at) {
            CardElement group;
            group.id = "commit-committed";
            group.rect = QRectF(at.x(), at.y(), item.width, item.height);
            group.tooltip = tooltip;
            return CardElements{
                std::move(group),
                text_element(by, QRectF(at.x(), at.y(), by_w, item.height), p.text_faint, BASE_LOOK),
                text_element(name, QRectF(at.x() + by_w + 4, at.y(), name_w, item.height), p.text_muted,
                             BASE_LOOK)};
        };
        items.push_back(std::move(item));
    }
    items.push_back(text_item("·", p.text_faint));
    items.push_back(chip_item("commit-sha", d.id, d.id + "\n" + t("status-click-to-copy"),
                              card_action::CopyCommitId{d.id}));
    if (!in.commit->parents.empty()) {
        items.push_back(text_item("·", p.text_faint));
        items.push_back(
            text_item(t("commit-parents", {{"count", int64_t(in.commit->parents.size())}}), p.text_faint));
        // The index in the id keeps the chips of several parents apart.
        for (std::size_t i = 0; i < in.commit->parents.size(); ++i) {
            const CommitRef& parent = in.commit->parents[i];
            items.push_back(chip_item("commit-parent-" + std::to_string(i), parent.id, parent_tooltip(parent),
                                      card_action::OpenCommit{parent.id}));
        }
    }
    if (in.signature) items.push_back(signature_item(*in.signature));
    return flow_row(items, origin, width, PEOPLE_GAP);
}

}  // namespace

// Splits at line feeds and drops a carriage return before one. "a\r\nb\n" gives "a" and "b", as a
// final line feed adds no empty line, while "a\n\nb" gives three lines. An empty message gives
// none. The results are views into `message`.
std::vector<std::string_view> message_lines(std::string_view message) {
    std::vector<std::string_view> lines;
    while (!message.empty()) {
        size_t end = message.find('\n');
        std::string_view line = message.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // Without this exit, end + 1 would wrap round to 0, nothing would be removed and the loop
        // would not end.
        if (end == std::string_view::npos) break;
        message.remove_prefix(end + 1);
    }
    return lines;
}

// Up to three lines are shown whole; from four on, three are shown until the user asks for more.
// commit_card repeats the 4 and the 3 for its toggle, so they must change together.
std::size_t shown_line_count(std::size_t lines, bool show_more) { return lines < 4 || show_more ? lines : 3; }

std::string message_line_text(std::string_view line, uint64_t tab_width) {
    if (line.find('\t') == std::string_view::npos) return ui::sanitized(line);
    // Tabs are expanded first, so the tab stops are counted on the line as it was written.
    return ui::sanitized(model::expand_tabs(line, tab_width));
}

// Chooses label, tip and colour by status, then adds signer, key and detail to the tooltip,
// skipping the empty ones. The entry starts as unverified, which also covers a status that no case
// names.
SignatureLook signature_look(const Signature& signature) {
    const Palette& p = palette();
    struct Entry {
        const char* text;
        const char* tip;
        QColor color;
    };
    Entry e{"sig-unverified", "sig-unverified-tip", p.text_muted};
    switch (signature.status) {
    case SignatureStatus::Good: e = {"sig-verified", "sig-verified-tip", p.added_text}; break;
    case SignatureStatus::Untrusted: e = {"sig-signed", "sig-untrusted-tip", p.severity_info}; break;
    case SignatureStatus::Expired: e = {"sig-expired", "sig-expired-tip", p.warning}; break;
    case SignatureStatus::KeyExpired: e = {"sig-key-expired", "sig-key-expired-tip", p.warning}; break;
    case SignatureStatus::KeyRevoked: e = {"sig-key-revoked", "sig-key-revoked-tip", p.danger}; break;
    case SignatureStatus::Bad: e = {"sig-bad", "sig-bad-tip", p.danger}; break;
    case SignatureStatus::Unverified: break;
    }
    // The table holds translation keys; they are looked up here, once the entry is settled.
    SignatureLook look{t(e.text), t(e.tip), e.color};
    if (!signature.signer.empty()) look.tooltip += "\n" + t("sig-signer", {{"signer", signature.signer}});
    if (!signature.key.empty()) look.tooltip += "\n" + t("sig-key", {{"key", signature.key}});
    if (!signature.detail.empty()) look.tooltip += "\n\n" + signature.detail;
    return look;
}

std::string parent_tooltip(const CommitRef& parent) {
    // A missing subject and an empty one mean different things: the first gives the full id and a
    // note that the parent is not listed, the second the short id and a note that there is no
    // message.
    if (!parent.subject) return parent.id + "\n" + t("commit-parent-not-listed");
    const std::string second =
        parent.subject->empty() ? t("commit-no-message") : ui::sanitized(*parent.subject);
    return short_commit_id(parent.id) + "\n" + second;
}

int64_t wall_clock_now() {
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // A system clock set before 1970 gives 0 instead of a negative time.
    return std::max<int64_t>(seconds, 0);
}

CardBlock commit_card(const CommitCardInputs& in, QPointF origin) {
    const Palette& p = palette();
    CardBlock out;
    out.width = in.width;
    // Without a commit the block has the asked width, but no elements and the height it starts
    // with.
    if (!in.commit) return out;
    const CommitHeader& commit = *in.commit;
    // A window not yet sized (or squeezed to nothing) would wrap every character onto a row of its own:
    // below the narrowest card the content keeps that card's layout and is clipped.
    const float inner = std::max(in.width, MIN_CARD_WIDTH) - PAD_LEFT - PAD_RIGHT;
    const float x = float(origin.x()) + PAD_LEFT;
    float y = float(origin.y()) + PAD_TOP;

    CardElement panel;
    panel.background = p.raised;
    out.elements.push_back(std::move(panel));  // its height once the children are placed

    // The argument is built at the current y before this runs and moves y past the block and a
    // gap, so the order of the calls is the order on the card.
    auto place = [&](CardBlock block) {
        append(out.elements, std::move(block.elements));
        y += block.height + GAP;
    };
    place(commit_summary_line(commit, QPointF(x, y), inner));
    if (commit.details.parents.size() >= 2) place(merge_box(commit, QPointF(x, y), inner));
    const auto lines = message_lines(commit.details.body);
    const std::size_t shown = shown_line_count(lines.size(), in.show_more);
    // Placing an empty block would still add a gap, so a commit without a body skips it.
    if (shown > 0) place(message_block(lines, shown, in.tab_width, QPointF(x, y), inner));
    // The toggle appears exactly when lines can be hidden. A body of 10 lines shows 3 and offers 7
    // more; once opened, the same element offers to show less.
    if (lines.size() >= 4) {
        std::string text = in.show_more ? t("commit-show-less")
                                        : t("commit-show-more", {{"count", int64_t(lines.size() - 3)}});
        CardBlock more;
        more.height = text_height(MORE_LOOK);
        CardElement e =
            text_element(text, QRectF(x, y, std::min(text_width(text, MORE_LOOK), inner), more.height),
                         p.accent, MORE_LOOK);
        e.id = "commit-more";
        e.pointer = true;
        e.hover_underline = true;
        e.action = card_action::ToggleShowMore{};
        more.elements.push_back(std::move(e));
        place(std::move(more));
    }
    place(people_row(in, QPointF(x, y), inner));
    if (in.tags)
        for (std::size_t i = 0; i < in.tags->size(); ++i)
            place(tag_row((*in.tags)[i], i, QPointF(x, y), inner, in.now));
    // The last block has already added a GAP of 10, so adding 4 makes the bottom padding 14. If
    // the content ends at 200, y goes from 210 to 214, the border lies there and the height from
    // an origin of 0 is 215.
    y += PAD_BOTTOM - GAP;  // the summary line is always placed

    out.height = y + 1 - float(origin.y());
    // The panel was pushed first, so front() still finds it; nothing may be inserted before it.
    out.elements.front().rect = QRectF(origin.x(), origin.y(), in.width, out.height);
    CardElement border;
    border.rect = QRectF(origin.x(), y, in.width, 1);
    border.background = p.border;
    out.elements.push_back(std::move(border));
    return out;
}

// Holds one card: any difference in the key replaces it, and with it the contents behind the
// returned reference. The key has no origin, because the card is built at the default one.
const CardBlock& CommitCardCache::card(const CommitCardInputs& in, const Keep& keep) {
    Key key{in.commit,    in.show_more, std::nullopt,          in.tags,
            in.tab_width, in.width,     ACTIVE_PALETTE.load(), {}};
    // The signature is compared by its contents, so one that arrives later or changes leads to a
    // new layout.
    if (in.signature) key.signature = *in.signature;
    if (in.commit) {
        // The key holds the relative times as text, not `now` itself, so the passing seconds cause
        // a rebuild only when a displayed wording changes.
        key.times.push_back(
            to_utf8(ui::relative_time(in.commit->details.author_time, in.now, ui::TimeForm::Ago)));
        if (in.tags)
            for (const TagAnnotation& tag : *in.tags)
                key.times.push_back(to_utf8(ui::relative_time(tag.tagger_time, in.now, ui::TimeForm::Ago)));
    }
    if (key_ && *key_ == key) return card_;
    card_ = commit_card(in);
    // The key is replaced after the card is built, so an exception during the build does not pair
    // the new key with the old card.
    key_ = std::move(key);
    keep_ = keep;
    // Counts the layouts made, not the calls: a hit returns before this.
    ++layouts_;
    return card_;
}

// The height comes from the full card at this width, taken through the cache. Asking for
// alternating widths lays the card out again each time, as one card is kept.
float CardHeights::commit_card_height(float width) {
    CommitCardInputs in = inputs_;
    in.width = width;
    return cache_.card(in, keep_).height;
}

// Lays out just the summary line at the given width, without the cache and without the card's
// padding; no commit gives 0.
float CardHeights::commit_summary_height(float width) {
    if (!inputs_.commit) return 0;
    return commit_summary_line(*inputs_.commit, {}, width).height;
}

}  // namespace tavrine::app::diff_view
