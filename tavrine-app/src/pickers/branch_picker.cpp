/*
 * Drives a branch list that the user filters, folds and confirms, and reports the choice through
 * on_event. Branches and tags become sorted entries; filter turns these into rows, which refer to
 * entries by index, and the selection is an index into the rows. Confirming an entry sends an
 * event or moves to another stage: the question of what to do with uncommitted changes, or the
 * form for a new worktree. Those stages keep an entry index, so the entries must not be replaced
 * while one is open. While busy_ is set, confirming and cancelling do nothing.
 */
#include "pickers/branch_picker.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unordered_set>
#include <utility>

#include "git/worktree.h"
#include "services/i18n.h"

namespace tavrine::app {
namespace {

// The result is a view into the argument and lives no longer than it. Text of nothing but white
// space gives an empty view.
std::string_view trim(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\f\v";
    size_t start = text.find_first_not_of(space);
    if (start == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(space);
    return text.substr(start, end - start + 1);
}

// A name that is not listed gets the size of the list, which sorts it behind all listed names and
// lets callers test for membership with "< size".
size_t recent_position(std::span<const std::string> recent, std::string_view name) {
    for (size_t i = 0; i < recent.size(); ++i)
        if (recent[i] == name) return i;
    return recent.size();
}

// Only switching is held back by an unfinished merge, rebase, cherry-pick or revert; picking a
// base gets no text.
std::optional<std::string> blocked_text(PickerMode mode, const std::optional<Operation>& operation) {
    if (mode != PickerMode::Switch || !operation) return std::nullopt;
    switch (*operation) {
    case Operation::Merge: return t("switch-blocked-merge");
    case Operation::Rebase: return t("switch-blocked-rebase");
    case Operation::CherryPick: return t("switch-blocked-cherry-pick");
    case Operation::Revert: return t("switch-blocked-revert");
    }
    return std::nullopt;
}

}  // namespace

// Works on the text alone: it never reads the disk, so symbolic links are not resolved.
// "/a/./b/../c/" becomes "/a/c", and a relative "../x" stays as it is because no named part comes
// before the "..".
std::string normalize_path(std::string_view path) {
    const bool absolute = path.starts_with('/');
    std::vector<std::string_view> parts;
    size_t i = 0;
    // The "<=" lets a last, empty part pass through; the loop ends because i is then one beyond
    // the size.
    while (i <= path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(i, end - i);
        i = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out += '/';
        out += parts[k];
    }
    // Only a relative path can end up empty here, for example "a/..", which becomes "."; the root
    // keeps its "/".
    return out.empty() ? "." : out;
}

// Turns typed text into a path: "~" and "~/x" go to HOME, an absolute path stays, and anything
// else is taken from the work tree. With HOME unset or empty, or for a form such as "~name", the
// tilde is an ordinary character of a relative name. Only the paths that do not come from HOME are
// normalized.
std::string expand_tilde(std::string_view text, std::string_view work_tree) {
    text = trim(text);
    const char* home = std::getenv("HOME");
    if (home && *home) {
        if (text == "~") return home;
        if (text.starts_with("~/") || text.starts_with("~\\")) {
            std::string joined = home;
            if (!joined.ends_with('/')) joined += '/';
            joined += text.substr(2);
            return joined;
        }
    }
    std::string path;
    if (text.starts_with('/')) {
        path = std::string(text);
    } else {
        path = std::string(work_tree);
        path += '/';
        path += text;
    }
    return normalize_path(path);
}

FolderDialogStart folder_dialog_start(std::string_view text, std::string_view suggested,
                                      std::string_view work_tree) {
    namespace fs = std::filesystem;
    FolderDialogStart start;
    fs::path typed(expand_tilde(text, work_tree));
    // The typed text is split into folder and name only if it ends in a real name. A trailing
    // slash, "." or ".." leaves no name to propose, so the dialog then starts from the suggested
    // path's folder.
    if (typed.has_parent_path() && typed.has_filename() && typed.filename() != "." &&
        typed.filename() != ".." && typed.parent_path() != typed) {
        start.folder = typed.parent_path().string();
        start.name = typed.filename().string();
    } else {
        fs::path parent = fs::path(suggested).parent_path();
        start.folder = parent.empty() ? std::string(work_tree) : parent.string();
    }
    std::error_code ec;
    // The folder may not exist yet, so the walk goes up to the nearest one that does: for
    // "/w/new/x" with only "/w" there, the dialog opens in "/w" and still proposes "x". The
    // error_code overload keeps an unreadable folder from throwing.
    for (fs::path folder(start.folder);; folder = folder.parent_path()) {
        if (fs::is_directory(folder, ec)) {
            start.folder = folder.string();
            return start;
        }
        // The parent of the root is the root itself; without this test the walk would never end.
        if (!folder.has_parent_path() || folder.parent_path() == folder) break;
    }
    start.folder = std::string(work_tree);
    return start;
}

// Tells whether a goes before b: branches before tags, then the current branch, local before
// remote, recent before others, the order of the recent list, and the newest date. Each key is
// looked at only when all earlier ones are equal, which keeps this a valid ordering for the sort.
bool compare_branch_entries(const BranchEntry& a, const BranchEntry& b, std::span<const std::string> recent) {
    if (a.tag != b.tag) return !a.tag;
    if (a.current != b.current) return a.current;
    if (a.remote != b.remote) return !a.remote;
    if (a.recent != b.recent) return a.recent;
    size_t pa = recent_position(recent, a.name), pb = recent_position(recent, b.name);
    if (pa != pb) return pa < pb;
    return a.time > b.time;
}

std::vector<BranchEntry> build_branch_entries(PickerMode mode, std::span<const BranchInfo> branches,
                                              std::span<const TagInfo> tags,
                                              std::span<const std::string> recent, std::string_view work_tree,
                                              const std::optional<std::string>& current) {
    // These are views into the names in branches, valid because that span outlives the call.
    std::unordered_set<std::string_view> locals;
    for (const BranchInfo& info : branches)
        if (!info.is_remote) locals.insert(info.name);
    // Both sides of the worktree comparison below are normalized, so two spellings of one path
    // count as the same.
    const std::string own = normalize_path(work_tree);

    std::vector<BranchEntry> entries;
    entries.reserve(branches.size() + (mode == PickerMode::Base ? tags.size() : 0));
    for (const BranchInfo& info : branches) {
        const bool namesake = info.is_remote && locals.contains(branch::local_name(info.name));
        // The current branch is not offered as its own base.
        if (mode == PickerMode::Base && !info.is_remote && current && info.name == *current) continue;
        // When switching, a remote branch with a local namesake is left out, as the local one
        // stands for it. For a base both stay, and has_local keeps the remote one out of the
        // folded group.
        if (mode == PickerMode::Switch && namesake) continue;
        BranchEntry entry;
        entry.name = info.name;
        entry.commit = info.tip;
        entry.time = info.date;
        entry.ahead = info.ahead;
        entry.behind = info.behind;
        entry.remote = info.is_remote;
        entry.has_local = namesake;
        entry.current = !info.is_remote && current && info.name == *current;
        entry.recent = !info.is_remote && recent_position(recent, info.name) < recent.size();
        // Set only for a branch checked out in another work tree; confirm opens that one instead
        // of switching.
        if (info.worktree && normalize_path(*info.worktree) != own) entry.worktree = info.worktree;
        entries.push_back(std::move(entry));
    }
    if (mode == PickerMode::Base) {
        for (const TagInfo& info : tags) {
            BranchEntry entry;
            // A tag that shares its name with a local branch gets the prefix, so git resolves it
            // as the tag and the two entries have different names.
            entry.name = locals.contains(info.name) ? "tags/" + info.name : info.name;
            entry.commit = info.target;
            entry.time = info.date;
            entry.tag = true;
            entries.push_back(std::move(entry));
        }
    }
    // A stable sort keeps entries that tie on all keys in the order they were given.
    std::stable_sort(entries.begin(), entries.end(), [&](const BranchEntry& a, const BranchEntry& b) {
        return compare_branch_entries(a, b, recent);
    });
    return entries;
}

BranchPicker::BranchPicker(Repo repo, BranchPickerSetup setup)
    : blocked_(blocked_text(setup.mode, setup.operation)),
      repo_(std::move(repo)),
      current_(setup.current),
      uncommitted_(setup.uncommitted),
      mode_(setup.mode),
      graph_shows_all_(setup.graph_shows_all) {
    // preselect_ has to be set before filter runs, because filter keeps the preselected branch out
    // of the folds.
    if (mode_ == PickerMode::Base) {
        preselect_ = setup.chosen_base ? setup.chosen_base : setup.default_base;
    } else {
        preselect_ = setup.reviewing;
    }
    // The first list is built without recent branches; apply_loaded brings them in later.
    set_entries(build_branch_entries(mode_, setup.branches, setup.tags, {}, repo_.workdir, current_));
    filter();
    select(0);
    if (auto row = preselect_ ? branch_row_named(*preselect_) : std::nullopt) select(*row);
}

// names_ is filled in the order of entries_, so the index of a match is also the index of its
// entry. The rows still hold old indices after this, so filter must run before they are read.
void BranchPicker::set_entries(std::vector<BranchEntry> entries) {
    entries_ = std::move(entries);
    names_.clear();
    for (const BranchEntry& entry : entries_) names_.add(entry.name);
    search_.reset();
}

void BranchPicker::apply_loaded(std::span<const BranchInfo> branches, std::span<const TagInfo> tags,
                                std::span<const std::string> recent) {
    // The carry rows and the form point into the entries they were opened on.
    if (!std::holds_alternative<ListStage>(stage_)) return;
    // Copied as a string, because set_entries throws away the entry it comes from. If the branch
    // is gone or folded afterwards, the first row stays selected.
    std::optional<std::string> kept;
    if (const PickerRow* row = selected_branch_row()) kept = entries_[row->entry].name;
    set_entries(build_branch_entries(mode_, branches, tags, recent, repo_.workdir, current_));
    filter();
    select(0);
    if (auto row = kept ? branch_row_named(*kept) : std::nullopt) select(*row);
}

// Looks through the visible rows only: a branch that is folded away or filtered out is not found.
std::optional<size_t> BranchPicker::branch_row_named(std::string_view name) const {
    for (size_t row = 0; row < rows_.size(); ++row)
        if (rows_[row].is_branch() && entries_[rows_[row].entry].name == name) return row;
    return std::nullopt;
}

std::optional<FoldGroup> BranchPicker::group_of(const BranchEntry& entry) const {
    if (entry.tag) return FoldGroup::Tags;
    if (entry.remote && !entry.has_local) return FoldGroup::Remotes;
    return std::nullopt;
}

// Builds the rows anew from the query. It leaves selected_ alone, so a caller has to select a row
// afterwards.
void BranchPicker::filter() {
    rows_.clear();
    // A query that is not blank lists the matches in the order of the search, with nothing folded.
    if (!trim(query_).empty()) {
        search_.update(query_, names_, matcher_);
        pattern_ = search_.pattern();
        for (const fuzzy::Match& match : search_.matches()) rows_.push_back(PickerRow::branch(match.index));
        redraw();
        return;
    }
    pattern_ = fuzzy::Pattern();
    search_.reset();
    for (size_t i = 0; i < entries_.size(); ++i) rows_.push_back(PickerRow::branch(i));

    std::vector<std::pair<FoldGroup, size_t>> folded;
    for (FoldGroup group : {FoldGroup::Remotes, FoldGroup::Tags}) {
        if (std::find(unfolded_.begin(), unfolded_.end(), group) != unfolded_.end()) continue;
        size_t count = 0;
        // The preselected branch does not count, since it stays visible. With 5 foldable remotes,
        // one of them preselected, 4 are folded; with 4 remotes the count is 3 and all are shown.
        for (const BranchEntry& entry : entries_)
            if (group_of(entry) == group && !(preselect_ && entry.name == *preselect_)) ++count;
        if (count > 3) folded.emplace_back(group, count);
    }
    if (!folded.empty()) {
        // This has to come before the fold rows are added, as the test reads an entry index from
        // each row.
        std::erase_if(rows_, [&](const PickerRow& row) {
            const BranchEntry& entry = entries_[row.entry];
            if (preselect_ && entry.name == *preselect_) return false;
            auto group = group_of(entry);
            return group &&
                   std::any_of(folded.begin(), folded.end(), [&](auto& f) { return f.first == *group; });
        });
        for (auto [group, count] : folded) rows_.push_back(PickerRow::folded(count, group));
    }
    redraw();
}

std::vector<fuzzy::ByteRange> BranchPicker::highlights(size_t row) {
    std::vector<fuzzy::ByteRange> ranges;
    // A blank pattern, which filter sets for a blank query, marks nothing.
    if (row >= rows_.size() || !rows_[row].is_branch() || pattern_.blank()) return ranges;
    matcher_.highlights(pattern_, names_, rows_[row].entry, ranges);
    return ranges;
}

void BranchPicker::on_query_changed(std::string_view text) {
    query_ = std::string(text);
    notice_.reset();
    filter();
    select(0);
}

void BranchPicker::select(size_t row) {
    // May be 0 with no rows at all, so code that reads selected_ checks it against the row count
    // first.
    selected_ = row;
    // Folded rows sit below the scrolling list, so landing on one scrolls nothing.
    if (row < rows_.size() ? rows_[row].is_branch() : row == 0) scroll_ = row;
}

const PickerRow* BranchPicker::selected_branch_row() const {
    if (selected_ >= rows_.size() || !rows_[selected_].is_branch()) return nullptr;
    return &rows_[selected_];
}

// Moves through the three carry choices or the rows, wrapping at the end. In the worktree form it
// does nothing.
void BranchPicker::select_next() {
    if (auto* carry = std::get_if<CarryStage>(&stage_)) {
        carry->choice = (carry->choice + 1) % 3;
        redraw();
        return;
    }
    if (!std::holds_alternative<ListStage>(stage_) || rows_.empty()) return;
    select((selected_ + 1) % rows_.size());
    redraw();
}

void BranchPicker::select_prev() {
    if (auto* carry = std::get_if<CarryStage>(&stage_)) {
        // Adding 2 modulo 3 steps back by one without going below zero: 0 becomes 2, and 2 becomes
        // 1. The row step below does the same with the row count.
        carry->choice = (carry->choice + 2) % 3;
        redraw();
        return;
    }
    if (!std::holds_alternative<ListStage>(stage_) || rows_.empty()) return;
    select((selected_ + rows_.size() - 1) % rows_.size());
    redraw();
}

// The group stays unfolded for the picker's later lists too, and the selection moves to its first
// branch, as the fold row is gone.
void BranchPicker::unfold(FoldGroup group) {
    if (std::find(unfolded_.begin(), unfolded_.end(), group) == unfolded_.end()) unfolded_.push_back(group);
    filter();
    for (size_t row = 0; row < rows_.size(); ++row) {
        if (rows_[row].is_branch() && group_of(entries_[rows_[row].entry]) == group) {
            select(row);
            break;
        }
    }
    redraw();
}

// Returns the index of the entry, as confirm expects, not of the row. Both groups are unfolded
// first because the lookup sees only visible rows.
std::optional<size_t> BranchPicker::select_branch(std::string_view name) {
    unfolded_ = {FoldGroup::Remotes, FoldGroup::Tags};
    filter();
    // The local name is tried second, since a remote branch with a local namesake is not in the
    // list when switching.
    for (std::string_view wanted : {name, branch::local_name(name)}) {
        if (auto row = branch_row_named(wanted)) {
            select(*row);
            redraw();
            return rows_[*row].entry;
        }
    }
    return std::nullopt;
}

// The order of the tests matters. Showing the current branch or opening another worktree switches
// nothing here, so both still work while a merge or rebase blocks switching, and the question
// about uncommitted changes comes only once a switch is possible.
void BranchPicker::confirm(size_t index) {
    if (index >= entries_.size()) return;
    const BranchEntry& entry = entries_[index];
    if (mode_ == PickerMode::Base) return send(picker_event::Base{entry.name});
    if (entry.current) return send(picker_event::Review{entry.name});
    if (entry.worktree) return send(picker_event::OpenWorktree{*entry.worktree});
    if (blocked_) {
        notice_ = blocked_;
        redraw();
        return;
    }
    if (uncommitted_ > 0) {
        stage_ = CarryStage{index, 0};
        notice_.reset();
        focus_ = PickerFocus::Picker;
        redraw();
        return;
    }
    send(picker_event::Switch{entry.name, entry.remote, false});
}

void BranchPicker::confirm_selected() {
    if (busy_) return;
    if (std::holds_alternative<ListStage>(stage_)) {
        if (selected_ >= rows_.size()) return;
        const PickerRow& row = rows_[selected_];
        if (row.is_branch()) return confirm(row.entry);
        // A fold row opens its group instead of confirming anything.
        return unfold(row.group);
    }
    if (const auto* carry = std::get_if<CarryStage>(&stage_))
        return choose_carry(carry->entry, static_cast<CarryChoice>(carry->choice));
    create_worktree();
}

void BranchPicker::create_worktree() {
    // std::get throws in any other stage; confirm_selected gets here only after ruling out the
    // list and the carry question.
    const auto& form = std::get<WorktreeFormStage>(stage_);
    std::string_view folder = trim(form.folder);
    if (folder.empty()) {
        notice_ = t("picker-worktree-no-folder");
        redraw();
        return;
    }
    const BranchEntry& entry = entries_[form.entry];
    // A relative folder is taken from the work tree: "wt" in "/r" becomes "/r/wt". The form stays
    // open, so a failure can be shown in it.
    send(picker_event::AddWorktree{entry.name, expand_tilde(folder, repo_.workdir), entry.remote});
}

void BranchPicker::confirm_compare() {
    if (busy_ || mode_ != PickerMode::Switch || !std::holds_alternative<ListStage>(stage_)) return;
    // On a fold row there is no branch, and nothing is sent.
    if (const PickerRow* row = selected_branch_row()) send(picker_event::Review{entries_[row->entry].name});
}

void BranchPicker::confirm_worktree() {
    if (busy_ || mode_ != PickerMode::Switch || !std::holds_alternative<ListStage>(stage_)) return;
    if (const PickerRow* row = selected_branch_row()) start_worktree(row->entry);
}

void BranchPicker::show_in_graph() {
    if (busy_ || !graph_shows_all_ || !std::holds_alternative<ListStage>(stage_)) return;
    if (const PickerRow* row = selected_branch_row()) {
        const BranchEntry& entry = entries_[row->entry];
        send(picker_event::ShowInGraph{entry.name, entry.commit});
    }
}

void BranchPicker::cancel() {
    if (busy_) return;
    // From the list this closes the picker; from a later stage it goes back to the list, even when
    // the form was reached through the carry question.
    if (std::holds_alternative<ListStage>(stage_)) return send(picker_event::Dismissed{});
    back_to_list();
}

void BranchPicker::back_to_list() {
    stage_ = ListStage{};
    notice_.reset();
    focus_ = PickerFocus::Query;
    redraw();
}

// Bring and Stash send the same switch and differ only in the last flag, which asks for a stash.
void BranchPicker::choose_carry(size_t index, CarryChoice choice) {
    if (index >= entries_.size()) return;
    const BranchEntry& entry = entries_[index];
    switch (choice) {
    case CarryChoice::Bring: return send(picker_event::Switch{entry.name, entry.remote, false});
    case CarryChoice::Stash: return send(picker_event::Switch{entry.name, entry.remote, true});
    case CarryChoice::Worktree: return start_worktree(index);
    }
}

void BranchPicker::start_worktree(size_t index) {
    if (index >= entries_.size()) return;
    const BranchEntry& entry = entries_[index];
    // Git refuses to check out one branch in two worktrees, so the form does not open for a branch
    // that already has one.
    if (entry.current || entry.worktree) {
        notice_ = t("picker-worktree-exists", {{"branch", entry.name}});
        redraw();
        return;
    }
    // For a remote branch the folder is suggested from its local name.
    std::string branch(entry.remote ? branch::local_name(entry.name) : std::string_view(entry.name));
    std::string suggested = worktree::default_worktree_path(repo_, branch);
    // The suggestion is stored twice: one copy is edited as the folder, the other stays so that
    // use_suggested can restore it.
    stage_ = WorktreeFormStage{suggested, suggested, index};
    focus_ = PickerFocus::Folder;
    notice_.reset();
    redraw();
}

void BranchPicker::click_row(size_t row) {
    if (row >= rows_.size()) return;
    // Unfolding only changes the view, so it is allowed while busy.
    if (!rows_[row].is_branch()) return unfold(rows_[row].group);
    if (!busy_) confirm(rows_[row].entry);
}

void BranchPicker::click_compare(size_t row) {
    if (busy_ || row >= rows_.size() || !rows_[row].is_branch()) return;
    send(picker_event::Review{entries_[rows_[row].entry].name});
}

void BranchPicker::click_worktree(size_t row) {
    if (busy_ || row >= rows_.size() || !rows_[row].is_branch()) return;
    start_worktree(rows_[row].entry);
}

void BranchPicker::click_carry(size_t choice) {
    const auto* carry = std::get_if<CarryStage>(&stage_);
    // The bound keeps the cast below within the three choices.
    if (busy_ || !carry || choice > 2) return;
    choose_carry(carry->entry, static_cast<CarryChoice>(choice));
}

void BranchPicker::use_suggested() {
    if (auto* form = std::get_if<WorktreeFormStage>(&stage_)) {
        form->folder = form->suggested;
        redraw();
    }
}

void BranchPicker::set_folder_text(std::string text) {
    if (auto* form = std::get_if<WorktreeFormStage>(&stage_)) {
        form->folder = std::move(text);
        redraw();
    }
}

void BranchPicker::choose_folder(const FolderDialog& dialog) {
    const auto* form = std::get_if<WorktreeFormStage>(&stage_);
    if (!form || !dialog) return;
    // The dialog may answer after the picker is gone. The callback therefore holds a weak pointer
    // and does nothing once it has expired.
    std::weak_ptr<BranchPicker*> alive = self_;
    dialog(folder_dialog_start(form->folder, form->suggested, repo_.workdir),
           [alive](std::optional<std::string> chosen) {
               auto picker = alive.lock();
               // No chosen folder leaves the typed text as it was.
               if (!picker || !chosen) return;
               (*picker)->focus_ = PickerFocus::Folder;
               (*picker)->set_folder_text(std::move(*chosen));
           });
}

void BranchPicker::set_busy(std::optional<std::string> busy) {
    busy_ = std::move(busy);
    // Starting work clears the notice of an earlier attempt; ending it keeps a notice set
    // meanwhile.
    if (busy_) notice_.reset();
    redraw();
}

void BranchPicker::set_notice(std::optional<std::string> notice) {
    notice_ = std::move(notice);
    redraw();
}

void BranchPicker::send(BranchPickerEvent event) {
    if (on_event) on_event(event);
}

void BranchPicker::redraw() {
    // The constructor already redraws through filter, before a caller can have set the callback,
    // so an empty one must be accepted.
    if (on_redraw) on_redraw();
}

}  // namespace tavrine::app
