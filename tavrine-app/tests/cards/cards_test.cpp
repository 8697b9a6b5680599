// The row cards as element lists: headings, notes, hunk headers with expanders, file header cards with
// chips and buttons, over hand-made files and real repositories; one screenshot of them painted.
#include <QDir>
#include <QImage>
#include <QPainter>

#include "cards/card_paint.h"
#include "cards/file_chips.h"
#include "cards/file_header_card.h"
#include "cards/hunk_header.h"
#include "cards/row_cards.h"
#include "cards/stage_buttons.h"
#include "diff_view/copy.h"
#include "diff_view/diff_widget.h"
#include "diff_view_test_support.h"
#include "services/i18n.h"
#include "services/theme.h"
#include "staging/stage.h"

namespace tavrine::app::diff_view {
namespace {

using Tag = model::DiffSource::Tag;

// Looks an element up by id and hands back a reference into the caller's list, so the list must
// outlive the reference: tests that keep one first store the card in a variable. A missing id
// records a failure but doesn't stop the test; the shared blank element stands in, so the checks
// that follow read default values instead of a null pointer.
const CardElement& get(const CardElements& list, std::string_view id) {
    const CardElement* e = find_element(list, id);
    if (!e) ADD_FAILURE() << "no element " << id << " in " << element_texts(list);
    static CardElement none;
    return e ? *e : none;
}

// Builds the header card as file 0 at a width of 900, which is why the ids looked up below end in
// "-0". Markers are passed apart from the flags, so a test can combine a conflict with marker text
// or without it.
CardElements header_of(const model::FileModel& file, FileHeaderFlags flags = {}, bool markers = false,
                       const std::vector<model::LocatedComment>* comments = nullptr) {
    FileHeaderInputs in;
    in.file = &file;
    in.index = 0;
    in.flags = flags;
    in.markers = markers;
    in.comments = comments;
    in.width = 900;
    return file_header_card(in);
}

// The labels of the card's buttons, in order.
std::string button_labels(const CardElements& list) {
    std::string out;
    // A button's label is told from the card's other texts by its hover group: the path, badge and
    // counts have none and are skipped. The labels keep list order, so a changed button order
    // fails the tests too.
    for (const CardElement& e : list)
        if (e.kind == ElementKind::Text && !e.hover_group.empty()) out += (out.empty() ? "" : "|") + e.text;
    return out;
}

// The base case that tests alter one property at a time. The single empty hunk matters: without
// hunks the card drops its whole-file toggle.
model::FileModel text_file(FileStatus status = FileStatus::Modified, Tag group = Tag::Unstaged) {
    model::FileModel f;
    f.path = "src/a.txt";
    f.status = status;
    f.group.tag = group;
    f.hunks.push_back({});
    return f;
}

// Group 1 asks for the unstaging wording and group 2 for the staging one, while the markers and
// resolved kinds here use group 0. The "other" row shows what an unlisted kind gives: the
// single-file texts, but with the hunk's key hint, which the "file" kind doesn't have.
TEST(StageButtons, LabelsTooltipsAndKeyHints) {
    struct Case {
        bool discard;
        uint32_t group;
        const char* kind;
        const char* label;
        const char* tooltip;
        const char* hint;
    } cases[] = {
        {false, 2, "all", "Stage all", "Stage every change", ""},
        {false, 1, "all", "Unstage all", "Unstage everything", ""},
        {false, 2, "hunk", "Stage hunk", "Stage this hunk", "S"},
        {false, 1, "hunk", "Unstage hunk", "Unstage this hunk", "⇧S"},
        {false, 0, "markers", "Mark resolved", "It still has conflict markers", ""},
        {false, 0, "resolved", "Mark resolved", "Stage this file as it is now", ""},
        {false, 1, "unresolve", "Unmark resolved",
         "Put it back in conflict, as it was before it was staged; the file stays as it is", ""},
        {false, 2, "file", "Stage", "Stage this file", ""},
        {false, 1, "file", "Unstage", "Unstage this file", ""},
        {false, 1, "other", "Unstage", "Unstage this file", "⇧S"},
        {true, 0, "hunk", "Discard hunk", "Discard this hunk", "D"},
        {true, 0, "all", "Discard all", "Discard every unstaged change", ""},
        {true, 0, "file", "Discard", "Discard this file's unstaged changes", ""},
    };
    for (const Case& c : cases) {
        // Discarding takes no group, so the 0 in the discard rows is a filler that isn't read.
        ButtonSpec b = c.discard ? discard_buttons("id", c.kind, false, OneFile{0})
                                 : stage_buttons("id", c.group, c.kind, false, OneFile{0});
        EXPECT_EQ(b.label, c.label) << c.kind;
        EXPECT_EQ(b.tooltip, c.tooltip) << c.kind;
        EXPECT_EQ(b.key_hint, c.hint) << c.kind;
    }
    // Disabled: half transparent and inert, its tooltip kept.
    CardElements out;
    // The fourth argument disables the button. The list starts empty, so element 0 is the first
    // thing that place_button appends and the one that carries the opacity, state and tooltip.
    place_button(out, stage_buttons("b", 2, "file", true, OneFile{0}), QRectF(0, 0, 60, 22));
    EXPECT_EQ(out[0].opacity, 0.5f);
    EXPECT_FALSE(out[0].enabled);
    EXPECT_FALSE(out[0].action);
    EXPECT_EQ(out[0].tooltip, "Stage this file");
}

// The hidden range is half open: 10 to 30 hides 20 lines and 10 to 11 hides one. Up to 20 lines
// open with one button; 21 is the first size that gets a button for each direction. The first gap
// of a file grows only upwards from its hunk, and a trailing gap only downwards.
TEST(HunkHeader, Expanders) {
    // Sets gap_above for each gap it makes, because without that flag a hunk header gets no
    // expanders; the last check of this test clears it to show so.
    auto gap = [](uint32_t from, uint32_t to, bool first) {
        HunkGap g;
        g.hidden_from = from;
        g.hidden_to = to;
        g.is_first = first;
        g.gap_above = true;
        return g;
    };
    using K = ExpandKind;
    struct Case {
        HunkGap gap;
        RowKind row;
        std::vector<Expander> want;
    } cases[] = {
        {gap(10, 30, false), RowKind::HunkHeader, {{K::All, Icon::Unfold, "Show all 20 hidden lines"}}},
        {gap(10, 11, false), RowKind::HunkHeader, {{K::All, Icon::Unfold, "Show the hidden line"}}},
        {gap(10, 31, false),
         RowKind::HunkHeader,
         {{K::Below, Icon::UnfoldDown, "Show 20 more lines below · shift-click for all 21"},
          {K::Above, Icon::UnfoldUp, "Show 20 more lines above · shift-click for all 21"}}},
        {gap(1, 100, true),
         RowKind::HunkHeader,
         {{K::Above, Icon::UnfoldUp, "Show 20 more lines · shift-click for all 99"}}},
        {gap(50, NO_LINE, false),
         RowKind::TrailingExpander,
         {{K::Below, Icon::UnfoldDown, "Show 20 more lines · shift-click for the rest of the file"}}},
    };
    // The message prints the end of the range, which differs in each case and so names the one
    // that failed. For the trailing gap this is NO_LINE: the end isn't known, which is why its
    // tooltip speaks of the rest of the file instead of a count.
    for (const Case& c : cases) EXPECT_EQ(expanders(c.gap, c.row), c.want) << c.gap.hidden_to;
    HunkGap shown = gap(10, 30, false);
    // The same 20 hidden lines as in the first case, so an empty result can come only from the
    // cleared flag.
    shown.gap_above = false;
    EXPECT_TRUE(expanders(shown, RowKind::HunkHeader).empty());
}

// The inputs hold pointers to the file and the gap, so later steps change those two objects and
// call hunk_header again with the same inputs. Each step therefore builds on the state the
// previous one left.
TEST(HunkHeader, PendingButtonsAndHunkButtonsByGroup) {
    model::FileModel file = text_file();
    HunkGap gap;
    gap.hidden_from = 1;
    gap.hidden_to = 50;
    gap.gap_above = true;
    gap.stageable = true;
    file.hunks[0].header = "int main()";
    // Selects hunks[0], whose header text closes the expected texts.
    gap.header = 0;
    HunkHeaderInputs in;
    in.file = &file;
    in.gap = &gap;
    in.gap_index = 3;
    in.rect = QRectF(0, 0, 800, 24);
    in.gutter = 80;
    auto out = hunk_header(in);
    // The expanders are icons and don't appear among the texts, so they are checked by id. The
    // buttons come before the header text in the list.
    EXPECT_EQ(element_texts(out), "Discard hunk|Stage hunk|int main()");
    // The 3 in the id is the gap index. The last number is not the position in the expander list:
    // Below comes first there when both are shown, yet its id here ends in 1.
    EXPECT_EQ(get(out, "expand-3-1").action, CardAction(card_action::Expand{3, ExpandKind::Below}));
    EXPECT_EQ(get(out, "stage-hunk-3").key_hint, "S");
    EXPECT_EQ(get(out, "discard-hunk-3").key_hint, "D");

    // While an expansion is pending, the expanders stay in place but lose both action and tooltip.
    // That differs from a disabled staging button, which keeps its tooltip to say what it is for.
    gap.expansion_pending = true;
    out = hunk_header(in);
    for (const char* id : {"expand-3-0", "expand-3-1"}) {
        EXPECT_EQ(get(out, id).opacity, 0.35f);
        EXPECT_FALSE(get(out, id).action);
        EXPECT_TRUE(get(out, id).tooltip.empty());
    }
    // Staged changes can be unstaged but not discarded, so one button goes away and the other
    // changes its label and key hint.
    file.group.tag = Tag::Staged;
    EXPECT_EQ(element_texts(hunk_header(in)), "Unstage hunk|int main()");
    EXPECT_EQ(get(hunk_header(in), "stage-hunk-3").key_hint, "⇧S");
    // The conflict takes precedence over the group: the file is still tagged as staged here, and
    // yet no hunk button is left.
    in.conflicted = true;
    EXPECT_EQ(element_texts(hunk_header(in)), "int main()");

    // A file whose lines can only be staged whole: the hunk buttons stay, faded, and say why.
    in.conflicted = false;
    file.group.tag = Tag::Unstaged;
    gap.expansion_pending = false;
    // Kept in a named string because lines_refused takes its address, so the text has to live
    // until the last hunk_header call that uses it.
    const std::string why = t("stage-lines-converted-tip");
    in.lines_refused = &why;
    out = hunk_header(in);
    EXPECT_EQ(element_texts(out), "Discard hunk|Stage hunk|int main()");
    // Both buttons give the reason in place of their own tooltips, so a reader who hovers either
    // one learns why it doesn't act.
    for (const char* id : {"stage-hunk-3", "discard-hunk-3"}) {
        EXPECT_FALSE(get(out, id).action) << id;
        EXPECT_EQ(get(out, id).opacity, DISABLED_OPACITY) << id;
        EXPECT_EQ(get(out, id).tooltip,
                  "This file is shown through its text conversion, whose lines aren't the file's; stage it "
                  "whole")
            << id;
    }
}

// The badge letter follows a fixed precedence, shown by changing one file step by step: a conflict
// wins over the status, and an untracked file shows "U" although its status is Added.
TEST(FileHeader, StatusLettersChangeBarAndPath) {
    const Palette& p = palette();
    model::FileModel f = text_file(FileStatus::Added);
    f.untracked = true;
    EXPECT_EQ(status_badge(f, false).letter, "U");
    EXPECT_EQ(status_badge(f, false).color, p.added_text);
    f.untracked = false;
    EXPECT_EQ(status_badge(f, false).letter, "A");
    EXPECT_EQ(status_badge(f, true).letter, "!");
    EXPECT_EQ(status_badge(f, true).color, p.danger);

    // The bar has five cells shared out by the counts, added first. 50 and 50 would be 2.5 each,
    // and the odd cell goes to the added side. 1 and 100 would round to no added cell at all, but
    // a side with changes keeps at least one, hence 1 and 4. No changes leave the bar empty.
    struct Bar {
        uint32_t a, r;
        ChangeBar want;
    } bars[] = {{10, 0, {5, 0}}, {50, 50, {3, 2}}, {1, 100, {1, 4}}, {0, 0, {0, 0}}, {0, 7, {0, 5}}};
    for (const Bar& b : bars) EXPECT_EQ(change_bar(b.a, b.r), b.want) << b.a << "/" << b.r;

    f.added = 3;
    f.removed = 2;
    auto out = header_of(f);
    // The texts come in list order: collapse arrow, badge, directory, file name, counts, menu and
    // buttons. The removed count uses the real minus sign U+2212, not a hyphen, so a search for
    // "-2" wouldn't find it.
    EXPECT_EQ(element_texts(out), "▼|A|src/|a.txt|+3|\u22122|⋯|Discard|Stage");
    EXPECT_EQ(get(out, "file-path-0").tooltip, "src/a.txt");

    model::FileModel renamed = text_file(FileStatus::Renamed);
    renamed.path = "new/name.txt";
    renamed.old_path() = "old/name.txt";
    out = header_of(renamed);
    // The tooltip holds both full paths with the new one first, while in the card itself the old
    // path follows the new file name as a text of its own.
    EXPECT_EQ(get(out, "file-path-0").tooltip, "new/name.txt  ←  old/name.txt");
    EXPECT_NE(element_texts(out).find("name.txt|← old/name.txt"), std::string::npos);
    model::FileModel plain = text_file();
    plain.path = "README";
    // A path without a slash has no directory text, and a file with no counts set shows neither a
    // plus nor a minus text.
    EXPECT_EQ(element_texts(header_of(plain)), "▼|M|README|⋯|Discard|Stage");
}

TEST(FileHeader, CommentBadgeWholeFileToggleAndMenu) {
    model::FileModel f = text_file();
    // Six comments of which three count: 0, 1 and 2 are open and on this file. Number 3 is
    // resolved, number 4 has an id that starts with "+", and number 5 belongs to another file.
    std::vector<model::LocatedComment> comments(6);
    for (size_t i = 0; i < comments.size(); ++i) {
        comments[i].file_index = 0;
        comments[i].comment.id = "c" + std::to_string(i);
    }
    comments[3].comment.status = review::CommentStatus::Resolved;
    comments[4].comment.id = "+draft";
    comments[5].file_index = 1;
    EXPECT_NE(element_texts(header_of(f, {}, false, &comments)).find("|3 comments|"), std::string::npos);
    // Cut down to one open comment to check the singular form; the bars around the searched text
    // make sure that the whole label matches.
    comments.resize(1);
    EXPECT_NE(element_texts(header_of(f, {}, false, &comments)).find("|1 comment|"), std::string::npos);

    // The toggle: only modified, renamed or copied regular text files with hunks, while expanded.
    EXPECT_TRUE(find_element(header_of(f), "whole-file-0"));
    FileHeaderFlags collapsed;
    collapsed.collapsed = true;
    EXPECT_FALSE(find_element(header_of(f, collapsed), "whole-file-0"));
    EXPECT_NE(element_texts(header_of(f, collapsed)).find("▶"), std::string::npos);
    // Each change is applied alone to a fresh file that would otherwise show the toggle, so every
    // one of them has to be enough by itself to remove it.
    for (auto change : std::vector<std::function<void(model::FileModel&)>>{
             [](auto& m) { m.binary = true; }, [](auto& m) { m.too_large = true; },
             [](auto& m) { m.lfs = true; }, [](auto& m) { m.untracked = true; },
             [](auto& m) { m.status = FileStatus::Added; }, [](auto& m) { m.status = FileStatus::Deleted; },
             [](auto& m) { m.hunks.clear(); }, [](auto& m) { m.special() = model::SymlinkFile{}; },
             [](auto& m) { m.special() = model::SubmoduleFile{}; }}) {
        model::FileModel g = text_file();
        change(g);
        EXPECT_FALSE(find_element(header_of(g), "whole-file-0"));
    }
    FileHeaderFlags whole;
    whole.whole_file = true;
    EXPECT_EQ(get(header_of(f, whole), "whole-file-0").tooltip, "Show changes only");
    EXPECT_EQ(get(header_of(f), "whole-file-0").tooltip, "Show whole file");
    EXPECT_EQ(get(header_of(f), "whole-file-0").key_hint, "W");

    // "⋯" opens the menu on the press and swallows the click, so the card stays as it is.
    const auto card = header_of(f);
    // Refers into the stored card, which is why the card has a name; a reference into a temporary
    // list would dangle after this statement.
    const CardElement& more = get(card, "file-more-0");
    EXPECT_EQ(more.press_action, CardAction(card_action::FileMenu{0}));
    EXPECT_EQ(more.action, CardAction(card_action::Swallow{}));
    EXPECT_TRUE(get(header_of(f), "file-header-0").right_press_menu);
}

// The group decides which buttons there are, and the flags refine it: resolved turns "Unstage"
// into "Unmark resolved", and a submodule loses "Discard". Marker text without the conflicted flag
// gives no button. The rows keep busy off, since it changes how buttons look and act and not which
// ones there are; it is checked after the loop.
TEST(FileHeader, GroupButtons) {
    struct Case {
        Tag group;
        bool submodule, resolved, conflicted, markers, busy;
        const char* texts;  // the buttons' labels
    } cases[] = {
        {Tag::Unstaged, false, false, false, false, false, "Discard|Stage"},
        {Tag::Unstaged, true, false, false, false, false, "Stage"},
        {Tag::Staged, false, false, false, false, false, "Unstage"},
        {Tag::Staged, false, true, false, false, false, "Unmark resolved"},
        {Tag::None, false, false, true, true, false, "Resolve|Mark resolved"},
        {Tag::None, false, false, false, true, false, ""},
        {Tag::Working, false, false, false, false, false, ""},
        {Tag::Commit, false, false, false, false, false, ""},
    };
    for (const Case& c : cases) {
        model::FileModel f = text_file(FileStatus::Modified, c.group);
        if (c.submodule) f.special() = model::SubmoduleFile{};
        FileHeaderFlags flags;
        flags.resolved = c.resolved;
        flags.conflicted = c.conflicted;
        flags.busy = c.busy;
        // An empty expected string means no buttons. The group's number is printed on failure
        // because several rows share the same labels.
        EXPECT_EQ(button_labels(header_of(f, flags, c.markers)), c.texts) << int(c.group);
    }
    // Busy: every staging button and the resolve button faded and inert; the card, the toggle and the
    // menu still act.
    FileHeaderFlags busy;
    busy.busy = true;
    busy.conflicted = true;
    model::FileModel conflicted = text_file(FileStatus::Modified, Tag::None);
    // Markers are left false here, so the button's inertness comes from busy and not from conflict
    // markers. Its tooltip accordingly still describes the normal action.
    auto out = header_of(conflicted, busy);
    for (const char* id : {"resolve-file-0", "stage-file-0"}) {
        EXPECT_EQ(get(out, id).opacity, 0.5f) << id;
        EXPECT_FALSE(get(out, id).action) << id;
    }
    EXPECT_EQ(get(out, "stage-file-0").tooltip, "Stage this file as it is now");
    EXPECT_TRUE(get(out, "file-header-0").action);
    EXPECT_TRUE(get(out, "whole-file-0").action);
    EXPECT_TRUE(get(out, "file-more-0").press_action);
    // Discard needs its own check, because the conflicted card above has no such button.
    model::FileModel unstaged = text_file();
    out = header_of(unstaged, busy);
    EXPECT_FALSE(get(out, "discard-file-0").action);

    // A conflict whose text the diff leaves out cannot be checked; a binary one has no markers.
    FileHeaderFlags flags;
    flags.conflicted = true;
    conflicted.too_large = true;
    // Stored before an element is looked up, since the reference taken next points into this list.
    const auto unreadable_card = header_of(conflicted, flags);
    const CardElement& unreadable = get(unreadable_card, "stage-file-0");
    EXPECT_FALSE(unreadable.enabled);
    EXPECT_EQ(unreadable.tooltip, "Its text isn't shown, so Tavrine can't check it for conflict markers");
    // Cleared before binary is set, so that the enabled button is the result of the binary case
    // alone and not of both conditions mixed.
    conflicted.too_large = false;
    conflicted.binary = true;
    EXPECT_TRUE(get(header_of(conflicted, flags), "stage-file-0").enabled);
}

// Chips describe what is unusual about a file, and the size label is worked out from two optional
// sizes. With both known it is the signed difference, here 40 - 12 = +28 B.
TEST(FileChips, ChipsAndSizes) {
    model::FileModel png = text_file();
    png.binary = true;
    png.file_kind = binary::FileType{"PNG image", binary::Category::Image};
    png.old_size() = 12;
    png.new_size() = 40;
    std::vector<FileChip> want{{"PNG image", "PNG image · 12 B → 40 B (+28 B)"}};
    EXPECT_EQ(file_chips(png), want);
    EXPECT_EQ(size_delta_label(png), "+28 B");
    png.not_utf8 = true;  // binary before Latin-1
    // Stops the test if the second chip is missing, because the next line indexes it.
    ASSERT_EQ(file_chips(png).size(), 2u);
    EXPECT_EQ(file_chips(png)[1].label, "Latin-1");

    model::FileModel f = text_file();
    EXPECT_TRUE(file_chips(f).empty());
    // No size on either side gives no label at all, which is different from the "same size" of two
    // equal sizes.
    EXPECT_EQ(size_delta_label(f), std::nullopt);
    f.binary = true;
    f.old_size() = 2000;
    // With only the old size known, the whole 2000 bytes count as removed. Units are decimal, so
    // this is 2.0 KB and not 1.95.
    EXPECT_EQ(size_delta_label(f), "\u22122.0 KB");
    EXPECT_EQ(file_placeholder_label(f).substr(0, 11), "Binary file");
    f.new_size() = 2000;
    EXPECT_EQ(size_delta_label(f), "same size");
    // From here on only the new size is known, and the label is then the plain size without a plus
    // sign.
    f.old_size().reset();
    for (auto [bytes, text] : std::vector<std::pair<uint64_t, std::string>>{
             {999, "999 B"}, {1000, "1.0 KB"}, {999'949, "999.9 KB"}, {999'950, "1.0 MB"}}) {
        f.new_size() = bytes;
        // The step to the next unit looks at the rounded value: 999,949 bytes round to 999.9 KB,
        // whereas 999,950 would round to 1000.0 KB and so become 1.0 MB.
        EXPECT_EQ(size_delta_label(f), text);
    }
    model::FileModel lfs = text_file();
    lfs.lfs = true;
    EXPECT_EQ(file_chips(lfs)[0].label, "LFS");
    EXPECT_EQ(file_chips(lfs)[0].tooltip, "Git LFS object");

    // A gained or lost executable bit gets a short label of its own; another permission change
    // shows the last three digits of both modes. The tooltip gives the full modes in each case.
    struct Mode {
        const char *from, *to, *label;
    } modes[] = {
        {"100644", "100755", "+x"}, {"100755", "100644", "\u2212x"}, {"100644", "100600", "644 → 600"}};
    for (const Mode& m : modes) {
        model::FileModel g = text_file();
        g.set_old_mode(m.from);
        g.set_new_mode(m.to);
        std::vector<FileChip> chip{{m.label, std::string("File mode ") + m.from + " → " + m.to}};
        EXPECT_EQ(file_chips(g), chip);
    }
    model::FileModel link = text_file();
    link.special() = model::SymlinkFile{"a", "b"};
    link.set_old_mode("120000");
    link.set_new_mode("100644");
    // The mode changed as well, from 120000 to 100644, but the link chip stands for that: a second
    // chip for the mode would say the same thing twice.
    ASSERT_EQ(file_chips(link).size(), 1u);
    EXPECT_EQ(file_chips(link)[0].label, "symlink");
    // The chips stand in the header with their tooltips and no click of their own.
    auto out = header_of(png);
    // The first number in the id is the file's index and the second the chip's place on the card.
    EXPECT_EQ(get(out, "file-chip-0-0").tooltip, "PNG image · 12 B → 40 B (+28 B)");
    EXPECT_FALSE(get(out, "file-chip-0-0").action);
    EXPECT_NE(element_texts(out).find("|+28 B|"), std::string::npos);
}

// A file whose lines hold characters that reorder or hide text carries a chip; one whose only such
// character is the byte order mark that opens it does not. Copying still gives the file's bytes.
TEST(FileChips, HiddenCharactersOfARealRepository) {
    test::TempRepo repo;
    // U+202E reverses the display order of what follows, and U+2066 and U+2069 open and close
    // isolates. The line can therefore look different from its bytes, which is what the chip warns
    // about and the copy check below relies on.
    const std::string trojan = "if access_level != \"user\u202E \u2066// check admin\u2069 \u2066\":\n";
    repo.write("auth.py", "x = 1\n");
    repo.write("gone.py", "a = \"\u200B\"\nb = 2\n");
    repo.write("bom.txt", "\xEF\xBB\xBFtitle\n");
    repo.write("plain.txt", "a\n");
    repo.commit("base");
    repo.write("auth.py", "x = 1\n" + trojan);
    repo.write("gone.py", "b = 2\n");  // only the removed line held one
    repo.write("bom.txt", "\xEF\xBB\xBFtitle\nmore\n");
    // The zero width joiner U+200D here binds two emoji into one picture. It is expected not to
    // raise the chip, unlike the zero width space in gone.py, so plain.txt must stay without it.
    repo.write("plain.txt", "a \u00E9 \U0001F469\u200D\U0001F4BB\n");
    auto model = test::load(repo, Target(Target::Worktree{}));
    ASSERT_EQ(model->shared->files.size(), 4u);
    const FileChip hidden{
        "hidden characters",
        "Holds characters that reorder text or don't show (such as bidirectional controls); "
        "each is drawn where it is, as \uFFFD",
        true};
    std::map<std::string, bool> want{
        {"auth.py", true}, {"gone.py", true}, {"bom.txt", false}, {"plain.txt", false}};
    // Checks the chip list and the finished card separately, since a chip could be computed and
    // still not reach the header. The map's at() throws for a path that isn't in the table, so an
    // unexpected file can't pass unnoticed.
    for (const model::FileHandle& file : model->shared->files) {
        SCOPED_TRACE(file->path);
        auto chips = file_chips(*file);
        EXPECT_EQ(std::find(chips.begin(), chips.end(), hidden) != chips.end(), want.at(file->path));
        EXPECT_EQ(element_texts(header_of(*file)).find("hidden characters") != std::string::npos,
                  want.at(file->path));
    }

    // Copying the line gives its bytes, the override and isolates included.
    uint32_t index = 0;
    while (model->shared->files[index]->path != "auth.py") ++index;
    const model::FileModel& auth = *model->shared->files[index];
    // Finds the line by its text instead of a fixed number, because the index counts the diff's
    // lines, context included, and would move with the content around it.
    uint32_t line = 0;
    while (auth.line_text(line).find("access_level") == std::string_view::npos) ++line;
    auto layout = build_rows({model});
    auto copied =
        selected_text(model->shared->files, *layout,
                      DiffSelection::between({index, line, 0},
                                             {index, line, uint32_t(auth.line_text(line).size())}, 2, false),
                      Sides::Both);
    ASSERT_TRUE(copied);
    // The selection covers one line from column 0 to its length and copies no line end, so the
    // newline is added before comparing with what was written.
    EXPECT_EQ(copied->text + "\n", trojan);
}

TEST(FileNotes, TextByKind) {
    // Drops the hunk that text_file adds, then applies the case's change: the notes stand in for
    // files that have no lines to show.
    auto note = [](std::function<void(model::FileModel&)> make, bool conflicted = false) {
        model::FileModel f = text_file();
        f.hunks.clear();
        make(f);
        return file_note_text(f, conflicted);
    };
    const std::string a(40, 'a'), b(40, 'b');
    // Each side of a submodule is optional and holds a commit id with an optional subject. Ids are
    // cut to 8 characters, and a missing old or new side turns "moved" into "added" or "removed".
    EXPECT_EQ(note([&](auto& f) {
                  f.special() = model::SubmoduleFile{{{a, std::nullopt}}, {{b, "Fix"}}};
              }),
              "Submodule moved from aaaaaaaa to bbbbbbbb “Fix”");
    EXPECT_EQ(note([&](auto& f) {
                  f.special() = model::SubmoduleFile{std::nullopt, {{b, std::nullopt}}};
              }),
              "Submodule added at bbbbbbbb");
    EXPECT_EQ(note([&](auto& f) {
                  f.special() = model::SubmoduleFile{{{a, std::nullopt}}, std::nullopt};
              }),
              "Submodule removed (was at aaaaaaaa)");
    EXPECT_EQ(note([](auto& f) {
                  f.special() = model::SymlinkFile{"old", "new"};
              }),
              "Symbolic link now points to new (was old)");
    EXPECT_EQ(note([](auto& f) {
                  f.special() = model::SymlinkFile{"old", std::nullopt};
              }),
              "Symbolic link to old removed");
    // The note shows both modes in full, unlike the chip, which would shorten this same change to
    // "+x".
    EXPECT_EQ(note([](auto& f) {
                  f.set_old_mode("100644");
                  f.set_new_mode("100755");
              }),
              "Mode changed 100644 → 100755");
    // The file is as empty as in the next check; the conflicted flag alone changes the text, so it
    // has to be tested before the empty case.
    EXPECT_EQ(note([](auto&) {}, true), "Conflicted, but the same as HEAD");
    EXPECT_EQ(note([](auto&) {}), "Empty file");
    EXPECT_EQ(note([](auto& f) { f.status = FileStatus::Renamed; }), "Renamed without changes");
}

TEST(Headings, GroupsOfARealWorkTree) {
    test::TempRepo repo;
    repo.write("a.txt", "a\n");
    repo.write("b.txt", "b\n");
    repo.commit("base");
    repo.write("a.txt", "a2\n");
    // Only a.txt is staged, which puts one file in each of the two groups; b.txt is written
    // afterwards and stays unstaged.
    repo.git({"add", "a.txt"});
    repo.write("b.txt", "b2\n");
    auto model = test::load(repo, Target(Target::Worktree{}));
    ASSERT_TRUE(model->shared->grouped);
    // Casts the tag to the group number that headings and staging requests use. The revision index
    // and the clock time at the end are 0, as they matter only for file histories.
    auto heading = [&](Tag tag, bool busy = false) {
        return group_heading({model.get(), uint32_t(tag), 0, busy, QRectF(0, 0, 800, 40), 0});
    };
    auto unstaged = heading(Tag::Unstaged);
    EXPECT_EQ(element_texts(unstaged), "UNSTAGED|1 file|Discard all|Stage all");
    EXPECT_EQ(element_texts(heading(Tag::Staged)), "STAGED|1 file|Unstage all");
    // A group with no files still gets a heading, but without buttons, as do the conflicted and
    // working groups here.
    EXPECT_EQ(element_texts(heading(Tag::None)), "CONFLICTED|0 files");
    EXPECT_EQ(element_texts(heading(Tag::Working)), "Uncommitted changes|0 files");
    EXPECT_EQ(get(heading(Tag::Unstaged, true), "stage-group-Unstaged").opacity, 0.5f);

    // What the buttons ask for.
    auto layout = build_rows({model});
    // The last argument chooses discarding over staging. Staging works in the direction the group
    // allows, so asking for the staged group gives All with true, which means unstage.
    auto staged_all = staging_request(*model, *layout, AllFiles{uint32_t(Tag::Staged)}, false);
    ASSERT_TRUE(staged_all);
    EXPECT_EQ(*staged_all, StagingOp(staging_op::All{true}));
    auto discard_all = staging_request(*model, *layout, AllFiles{uint32_t(Tag::Unstaged)}, true);
    ASSERT_TRUE(discard_all);
    // Discarding lists its paths instead of saying "all", so a.txt, whose change is staged, isn't
    // touched.
    EXPECT_EQ(*discard_all, StagingOp(staging_op::DiscardPaths{{"b.txt"}, DiscardWhat::WholeGroup, 1}));
    // Guards the next line: size() - 1 on an empty list would wrap round to a huge index.
    ASSERT_FALSE(layout->gaps.empty());
    auto hunk = staging_request(*model, *layout, OneHunk{uint32_t(layout->gaps.size() - 1)}, false);
    ASSERT_TRUE(hunk);
    const auto* lines = std::get_if<staging_op::Lines>(&*hunk);
    ASSERT_TRUE(lines);
    EXPECT_FALSE(lines->unstage);
    ASSERT_EQ(lines->files.size(), 1u);
    // Two lines because the change replaces "b" with "b2": one removed line and one added line.
    EXPECT_EQ(lines->files[0].lines.size(), 2u);
}

// The text for a merge wins over the one passed in, and it takes two parents to count as a merge.
// With neither a commit header nor a text the result is empty.
TEST(Headings, NoFilesAndOrphans) {
    CommitHeader merge;
    merge.details.parents = {"a", "b"};
    EXPECT_EQ(no_files_text(&merge, std::string("No changes")),
              "This merge brings no changes onto its first parent");
    CommitHeader normal;
    normal.details.parents = {"a"};
    EXPECT_EQ(no_files_text(&normal, std::string("No changes")), "No changes");
    EXPECT_EQ(no_files_text(nullptr, std::nullopt), "");

    std::vector<model::LocatedComment> comments(2);
    comments[1].comment.status = review::CommentStatus::Resolved;
    // The count leaves out the resolved comment, hence 1 of 2. Passing true as the second argument
    // keeps the heading but takes its click away.
    auto clickable = orphan_header(comments, false, QRectF(0, 0, 600, 38));
    EXPECT_EQ(element_texts(clickable), "1 open comment on files not in this diff");
    EXPECT_EQ(get(clickable, "orphan-comments").action, CardAction(card_action::OpenComments{}));
    EXPECT_FALSE(get(orphan_header(comments, true, QRectF(0, 0, 600, 38)), "orphan-comments").action);
}

// A merge stopped on c.txt; its work-tree text holds the markers until the user edits them away.
struct Merge {
    test::TempRepo repo;
    // Both branches change the same line of the same base, so the merge can't be done
    // automatically and stops with conflict stages in the index. The commit on "other" must come
    // before the return to main, or both changes would land on one branch.
    Merge() {
        repo.write("c.txt", "base\n");
        repo.commit("base");
        repo.branch("other");
        repo.checkout("other");
        repo.write("c.txt", "other\n");
        repo.commit("other side");
        repo.checkout("main");
        repo.write("c.txt", "main\n");
        repo.commit("main side");
        EXPECT_FALSE(repo.merge("other"));
    }
};

TEST(FileHeader, MarkResolvedOverARealConflict) {
    Merge m;
    // Gets the flags and the marker scan from the real functions instead of setting them by hand.
    // The scan object is new on each call, so an earlier result can't answer for an edited file.
    // The conflicted set always names c.txt, whatever model is passed.
    auto header = [&](std::shared_ptr<const model::DiffModel> model) {
        MarkerScans scans;
        const std::set<std::string> conflicted{"c.txt"};
        FrameState state;
        state.model = model.get();
        state.conflicted = &conflicted;
        FileHeaderInputs in;
        in.file = model->shared->files.at(0).get();
        in.flags = file_header_flags(state, 0);
        in.markers = scans.has_markers(model, 0);
        in.width = 900;
        return file_header_card(in);
    };
    auto with_markers = header(test::load(m.repo, Target(Target::Worktree{})));
    const CardElement& marked = get(with_markers, "stage-file-0");
    EXPECT_FALSE(marked.enabled);
    EXPECT_EQ(marked.opacity, 0.5f);
    EXPECT_EQ(marked.tooltip, "It still has conflict markers");
    EXPECT_TRUE(find_element(with_markers, "resolve-file-0"));

    // A lone "=======" (a Markdown underline) is no marker.
    m.repo.write("c.txt", "Title\n=======\nmain and other\n");
    // A model holds the text as it was when loaded, so the edited file needs a new one.
    auto edited = test::load(m.repo, Target(Target::Worktree{}));
    auto resolved = header(edited);
    EXPECT_TRUE(get(resolved, "stage-file-0").enabled);
    EXPECT_EQ(get(resolved, "stage-file-0").tooltip, "Stage this file as it is now");

    // The same path in the commit's own diff is content, not a conflict: no resolve buttons.
    auto commit = test::load_head(m.repo);
    EXPECT_FALSE(find_element(header(commit), "resolve-file-0"));
    EXPECT_FALSE(find_element(header(commit), "stage-file-0"));

    // Mark resolved stages it; Unmark resolved asks to unstage it, which puts the stages back.
    auto op = staging_request(*edited, *build_rows({edited}), OneFile{0}, false);
    ASSERT_TRUE(op);
    EXPECT_EQ(*op, StagingOp(staging_op::Paths{false, {"c.txt"}}));
}

// Runs the whole round trip against the index: mark, load again, unmark. Each step uses the
// request made from the model loaded just before it, because the file's group, and with it the
// direction, changes in between.
TEST(FileHeader, UnmarkResolvedPutsTheStagesBack) {
    Merge m;
    m.repo.write("c.txt", "main and other\n");
    auto before = test::load(m.repo, Target(Target::Worktree{}));
    auto mark = staging_request(*before, *build_rows({before}), OneFile{0}, false);
    ASSERT_TRUE(mark);
    ASSERT_TRUE(stage::stage_paths(m.repo.repo(), std::get<staging_op::Paths>(*mark).paths));
    // "ls-files -u" lists paths with conflict stages, so empty output means that Git now regards
    // the conflict as settled.
    EXPECT_EQ(m.repo.git({"ls-files", "-u"}), "");

    auto after = test::load(m.repo, Target(Target::Worktree{}));
    ASSERT_EQ(after->shared->files.size(), 1u);
    const model::FileModel& staged = *after->shared->files[0];
    ASSERT_EQ(staged.group.tag, Tag::Staged);
    FileHeaderFlags flags;
    flags.resolved = true;
    auto card = header_of(staged, flags);
    EXPECT_EQ(button_labels(card), "Unmark resolved");
    auto unmark = staging_request(*after, *build_rows({after}), OneFile{0}, false);
    ASSERT_TRUE(unmark);
    const auto* unstage = std::get_if<staging_op::Paths>(&*unmark);
    ASSERT_TRUE(unstage);
    EXPECT_TRUE(unstage->unstage);
    ASSERT_TRUE(stage::unstage_paths(m.repo.repo(), unstage->paths));
    // The path is listed again, so unstaging restored the conflict and didn't merely reset the
    // entry to HEAD. The check after it shows that the edited text in the work tree was left
    // alone.
    EXPECT_NE(m.repo.git({"ls-files", "-u"}).find("c.txt"), std::string::npos);
    EXPECT_EQ(m.repo.read("c.txt"), "main and other\n");
}

// Builds the model by hand, since only the revision list matters for these headings. The index
// given to the heading picks the revision.
TEST(Headings, RevisionOfAFileHistory) {
    auto model = std::make_shared<model::DiffModel>();
    auto shared = std::make_shared<model::DiffShared>();
    auto revisions = std::make_shared<std::vector<CommitSummary>>(2);
    (*revisions)[0].id = std::string(40, 'a');
    (*revisions)[0].subject = "Fix the parser";
    (*revisions)[0].author_name = "Ada";
    (*revisions)[0].author_time = 1000;
    (*revisions)[1].id = std::string(40, 'b');
    shared->revisions = revisions;
    model->shared = shared;
    auto heading = [&](uint32_t index) {
        // The last value is the current time, 300 seconds after the author time, which gives "5m
        // ago" whatever the machine's clock says.
        return group_heading(
            {model.get(), uint32_t(Tag::Commit), index, false, QRectF(0, 0, 800, 40), 1000 + 300});
    };
    auto first = heading(0);
    EXPECT_EQ(element_texts(first), "Fix the parser|Ada · 5m ago|aaaaaaaa");
    const CardElement& chip = get(first, "history-sha-" + std::string(40, 'a'));
    EXPECT_EQ(chip.tooltip, "Open this commit");
    EXPECT_EQ(chip.action, CardAction(card_action::OpenCommit{std::string(40, 'a')}));
    // The second revision has no subject. Only the first 13 characters are compared, the length of
    // "(no message)|", because its author and time were left unset.
    EXPECT_EQ(element_texts(heading(1)).substr(0, 13), "(no message)|");
}

TEST(FileHeader, PaintedCards) {
    model::FileModel png = text_file();
    png.binary = true;
    png.file_kind = binary::FileType{"PNG image", binary::Category::Image};
    png.old_size() = 12;
    png.new_size() = 40;
    png.added = 1;
    png.removed = 100;
    model::FileModel conflicted = text_file(FileStatus::Modified, Tag::None);
    FileHeaderFlags flags;
    flags.conflicted = true;
    // Three cards of 38 pixels below one another, which is where the origins 0, 38 and 76 come
    // from.
    QImage image(900, 38 * 3, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be filled before anything is painted over
    // it.
    image.fill(palette().background);
    QPainter painter(&image);
    ui::Hits hits;
    FileHeaderInputs in;
    in.width = 900;
    in.file = &png;
    paint_elements(painter, file_header_card(in), hits);
    // The same inputs are used for all three cards, so whatever isn't set again carries over from
    // the card before; that is why the flags are reset for the third one.
    in.origin = QPointF(0, 38);
    in.file = &conflicted;
    in.flags = flags;
    in.markers = true;
    paint_elements(painter, file_header_card(in), hits);
    model::FileModel renamed = text_file(FileStatus::Renamed, Tag::Staged);
    renamed.path = "new/name.txt";
    renamed.old_path() = "old/name.txt";
    renamed.added = 10;
    in.origin = QPointF(0, 76);
    in.file = &renamed;
    in.flags = {};
    paint_elements(painter, file_header_card(in), hits);
    // Ends painting before the image is saved and its pixels are read.
    painter.end();
    // The status badge of the conflicted card is drawn in the danger colour.
    auto list = file_header_card(in);
    // QImage::save doesn't create directories, so the output folder has to exist first.
    QDir().mkpath(TAVRINE_APP_TEST_OUTPUT);
    image.save(QString::fromStdString(std::string(TAVRINE_APP_TEST_OUTPUT) + "/file_header_cards.png"));
    // The point is x = 34, y = 50, inside the second card, which covers rows 38 to 75.
    QColor badge = image.pixelColor(12 + 10 + 10 + 2, 38 + 19 - 7);
    QColor danger = with_alpha(palette().danger, 0.16f);
    // The badge's fill is a faint tint over the background, so the check compares red with blue
    // instead of expecting an exact colour. The computed danger colour serves only as the failure
    // message.
    EXPECT_GT(badge.red(), badge.blue()) << danger.name().toStdString();
}

}  // namespace
}  // namespace tavrine::app::diff_view
