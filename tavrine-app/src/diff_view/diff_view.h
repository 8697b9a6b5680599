// Folder diff_view/: the diff view: its root (DiffView), its element (DiffWidget), layout, painting, pointer
// and keyboard input, scrolling, the selection bar, copying, discard confirmations.
// It may include the core, services/, ui/, fuzzy/, model/, highlight/, preview/, diff_rows/, cards/.
//
// The diff of a tab: the loaded model with its comments, commit card, conflict state and composer draft,
// and the calls through which the repository view installs loads and keeps that state current. Events
// the user raises inside the diff go to the repository view through `event`.
#pragma once

#include <QWidget>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "cards/card_elements.h"
#include "cards/commit_header.h"
#include "cards/composer.h"
#include "diff_rows/diff_event.h"
#include "diff_rows/rows.h"
#include "diff_rows/state.h"
#include "git/branch.h"
#include "git/history.h"
#include "model/diff_model.h"
#include "services/state.h"
#include "ui/actions.h"
#include "ui/prompt.h"

namespace tavrine::app {

namespace ui {
class Keymap;
}

using PathSet = std::set<std::string>;

struct CommitCard {
    std::shared_ptr<const CommitHeader> header;
    std::shared_ptr<const std::vector<TagAnnotation>> tags;
    std::optional<Signature> signature;
    std::optional<double> measured_height;  // none until measured again
    bool show_more = false;                 // the whole message, not its first three lines
};

class DiffView : public QWidget {
    Q_OBJECT
public:
    explicit DiffView(QWidget* parent = nullptr);

    [[nodiscard]] const std::shared_ptr<const model::DiffModel>& shown_model() const { return model_; }
    [[nodiscard]] const std::vector<model::LocatedComment>& comments() const { return comments_; }
    // Changes whenever the comments are replaced, so their readers rebuild only then.
    [[nodiscard]] uint64_t comments_version() const { return comments_version_; }
    [[nodiscard]] const PathSet& collapsed() const { return collapsed_; }
    // The text shown in place of a diff that has no files; "Loading…" until the first diff.
    [[nodiscard]] const std::optional<std::string>& empty_message() const { return empty_message_; }
    void set_empty_message(std::optional<std::string> text);
    bool show_unplaced_comments = false;

    [[nodiscard]] const CommitCard& commit_card() const { return card_; }
    [[nodiscard]] Layout layout() const { return layout_; }
    [[nodiscard]] float font_size() const { return font_size_; }
    [[nodiscard]] ShowWhitespace show_whitespace() const { return show_whitespace_; }

    // The conflict state; each setter replaces and redraws only when the value differs.
    [[nodiscard]] const std::shared_ptr<const PathSet>& conflicted() const { return conflicted_; }
    [[nodiscard]] const std::shared_ptr<const PathSet>& resolved() const { return resolved_; }
    [[nodiscard]] const std::optional<std::string>& resolve_path() const { return resolve_path_; }
    [[nodiscard]] const std::string& keep_ours_label() const { return keep_ours_; }
    [[nodiscard]] const std::string& keep_theirs_label() const { return keep_theirs_; }
    void set_conflicted(std::shared_ptr<const PathSet> paths);
    void set_resolved(std::shared_ptr<const PathSet> paths);
    void set_resolve_path(std::optional<std::string> path);
    void set_keep_labels(std::string ours, std::string theirs);

    std::optional<CommentDraft> draft;
    // Set by the repository view while a staging job of its own runs: the line commands hold back and
    // the stage and discard buttons fade.
    bool staging_pending = false;
    // Files whose picked lines cannot be staged (their diff is shown converted to other lines), by path,
    // with the reason their hunk buttons give; whole-file staging is unaffected.
    std::map<std::string, std::string> lines_refused;

    // Staging and discarding from the diff. Every request leaves as `StagingRequested`; a discard only
    // once the user agreed to it in the window's prompt.
    // The keys that messages and buttons name: these bindings, else the program's own.
    const ui::Keymap* keymap = nullptr;
    [[nodiscard]] std::string key_hint(ui::ActionId action) const;
    // Asks the user; `show_prompt` unless a test answers itself.
    Prompt prompt;
    // The stage and discard buttons of a file, a hunk or a group.
    void stage_request(const diff_view::StageTarget& target);
    void discard_request(const diff_view::StageTarget& target);
    // The selected changed lines, else the hunk in view; refusals are told as status messages.
    void stage_selection(bool unstage);
    void discard_selection();
    // The hunk the hunk commands act on: the current hunk while it is in view, else the one whose lines
    // are at the top of the viewport.
    [[nodiscard]] std::optional<uint32_t> hunk_in_view() const;
    // That hunk's gap and its file's index, when both are in the model; none tells so in the status.
    [[nodiscard]] std::optional<std::pair<uint32_t, size_t>> hunk_for_keys();
    // The hunk a jump landed on or a press picked, while any of it is in view; a gap index.
    [[nodiscard]] std::optional<uint32_t> current_hunk() const;
    // Its rows, header first, [first, end); none without a current hunk in view.
    [[nodiscard]] std::optional<std::pair<size_t, size_t>> current_hunk_rows() const;
    // Makes the hunk holding line `line` of file `file` the current one (a press on one of its lines).
    void pick_hunk(uint32_t file, uint32_t line);
    // Asks before `op` (a discard or the restoring of conflict markers) goes out; a `DiscardLines`
    // clears the selection once agreed to.
    void confirm_discard(StagingOp op);

    // -- review comments: the thread cards and the composer
    // Closed comments the user opened; ids of comments since reopened or gone have no effect.
    [[nodiscard]] const std::unordered_set<std::string>& expanded_comments() const {
        return expanded_comments_;
    }
    void expand_comment(const std::string& id);
    void collapse_comment(const std::string& id);
    // Opens the composer on lines of a file or for a reply (the selection bar's Comment, a card's Reply).
    // The same target only refocuses it; another one replaces a blank draft, while one holding text is
    // kept and brought into view, with a status asking to finish it first.
    void open_composer(DraftTarget target);
    void cancel_composer();
    // Sends the trimmed text once: nothing for a blank text or while a submit is on its way.
    void submit_composer();
    // The owner's word on the submission for `target`: saved closes the composer and gives the diff
    // the focus back; not saved keeps the text for another try. A draft aimed elsewhere meanwhile stays.
    void finish_submission(const DraftTarget& target, bool saved);
    // Set by the composer: the next frame brings the draft's card into view.
    bool reveal_draft = false;
    // Only the draft's card may have changed height: the element measures that one card again.
    bool draft_resized = false;

    // Installs a load; `keep_anchor` keeps the viewport on the same content, else expansions are dropped.
    void set_diff(std::shared_ptr<const model::DiffModel> model, std::vector<model::LocatedComment> comments,
                  bool keep_anchor);
    void set_comments(std::vector<model::LocatedComment> comments);
    void set_commit_header(std::shared_ptr<const CommitHeader> header);
    void set_signature(const std::string& commit, std::optional<Signature> signature);
    // The commit card's show more / show less: the card changes height, so it is measured again.
    void toggle_show_more();
    void reveal_file(const std::string& path);
    // Reveals the model's file `index` itself, not the first file that shares its path.
    void reveal_file_at(size_t index);
    void reveal(const std::string& comment_id);
    void reveal(RevealRequest request);
    [[nodiscard]] std::optional<ScrollAnchor> capture_anchor() const;
    void restore_anchor(const ScrollAnchor& anchor);
    void rebuild_rows();
    void update_draft_card();
    void expand_all();
    void collapse_all();
    void toggle_collapse(uint64_t file);
    void toggle_whole_file(uint64_t file);
    void expand_hidden(const std::string& path, uint32_t from, uint32_t to, ExpandKind direction);
    // Asks once for the whole text of every file that needs it for an expansion or a comment.
    void request_context_loads();
    // Gives back the loaded diff, keeping where the viewport stood for the next one.
    void unload();

    // The rows, and what the element measured for them (which marks the content measured).
    [[nodiscard]] const diff_view::LayoutHandle& rows() const { return rows_; }
    [[nodiscard]] bool measured() const { return measured_; }
    void set_measured(std::vector<float> card_heights, float header_height);
    [[nodiscard]] const std::map<std::string, diff_view::FileExpansion>& expansions() const {
        return expansions_;
    }
    [[nodiscard]] const std::optional<PendingExpansion>& pending_expansion() const {
        return pending_expansion_;
    }
    [[nodiscard]] uint32_t gutter_digits() const;
    [[nodiscard]] float line_height() const { return diff_view::line_height(font_size_); }

    // Scrolling: one offset over the summed row heights, animated toward a target that the element
    // steps every frame; `settle_scroll` is the animation's arrival.
    [[nodiscard]] float scroll_offset() const { return scroll_offset_; }
    [[nodiscard]] float scroll_x() const { return scroll_x_; }
    [[nodiscard]] bool animating() const { return animating_; }
    [[nodiscard]] float scroll_target() const { return scroll_target_; }
    [[nodiscard]] float max_offset() const;
    void set_viewport(float width, float height);
    void scroll_to(double y);
    void scroll_by(double dy);
    void settle_scroll();
    // The row jumped to, if any.
    std::optional<uint64_t> jump(const std::vector<uint64_t>& rows, bool forward);
    // A jump to the next or previous hunk, which becomes the current one.
    void jump_hunk(bool forward);
    void scroll_to_hidden(const std::string& path, uint32_t from, uint32_t to, float offset);
    [[nodiscard]] std::optional<size_t> find_expander_row(const std::string& path, uint32_t from,
                                                          uint32_t to) const;
    [[nodiscard]] const std::optional<RevealRequest>& reveal_request() const { return reveal_; }
    // The element's side of scrolling, once a frame: where the animation got to (it keeps running), a
    // jump (it stops), the end of the animation and the clamped sideways scroll.
    void step_animation(float y) {
        scroll_offset_ = std::clamp(y, 0.f, max_offset());
        drop_hunk_out_of_view();
        emit viewport_moved();
    }
    void jump_to(double y) { set_offset(y); }
    void stop_animation() {
        animating_ = false;
        drop_hunk_out_of_view();
    }
    void set_scroll_x(float x) { scroll_x_ = std::max(x, 0.f); }
    [[nodiscard]] float viewport_width() const { return viewport_width_; }
    [[nodiscard]] float viewport_height() const { return viewport_height_; }

    std::optional<DiffSelection> selection;
    SelectionDrag drag;
    // Copies the selected text and reports it; false (nothing done) without a selection, so that the
    // copy goes on to whatever else may take it.
    bool copy_selection(bool new_side_only);

    // The place kept across an unload.
    [[nodiscard]] const std::optional<ScrollAnchor>& pending_anchor() const { return saved_anchor_; }
    // The pending reveal's comment id or file path.
    [[nodiscard]] std::optional<std::string> pending_reveal() const;
    // The path of the file shown at the top of the viewport.
    [[nodiscard]] std::optional<std::string> top_path() const;
    // The files [first, end) with a row within `screens` viewport heights of what is shown (or of where
    // the scroll is heading); none before the viewport has a size.
    [[nodiscard]] std::optional<std::pair<size_t, size_t>> files_near_viewport(float screens) const;
    // How many times the rows were rebuilt.
    [[nodiscard]] uint64_t rebuilds() const { return rebuilds_; }
    [[nodiscard]] uint64_t redraws() const { return redraws_; }

    void emit_event(const DiffViewEvent& e) { emit raised(e); }

    // The card's tag messages for `commit`; dropped when the card shows another commit, unchanged when
    // equal to what it shows.
    void set_tag_annotations(const std::string& commit, std::vector<TagAnnotation> list);
    // A repaint of what is shown (highlight runs that arrived in the shared file models).
    void request_redraw() { redraw(); }

signals:
    void raised(const tavrine::app::DiffViewEvent& event);
    // The state changed in a way that shows: whatever paints it repaints. The painted element covers
    // this widget whole, so Qt would clip an update() of this widget to nothing.
    void redrawn();
    // The viewport moved or changed size: what it shows may be other files.
    void viewport_moved();
    // The selection's comment button: the composer should open on these lines.
    void open_composer_requested(const tavrine::app::DraftTarget& target);

private:
    void redraw();
    void status(std::string text) { emit raised(diff_event::StatusMessage{std::move(text)}); }
    void on_settings(const Settings& settings);
    [[nodiscard]] const std::vector<model::FileHandle>& files() const;
    [[nodiscard]] std::optional<size_t> file_index(const std::string& path) const;
    [[nodiscard]] std::optional<size_t> file_of(const RevealFile& request) const;
    // The rows of file `f` after its header: [first, end).
    [[nodiscard]] std::pair<size_t, size_t> file_span(size_t f) const;
    [[nodiscard]] std::optional<float> reveal_top(const RevealRequest& request) const;
    // The first changed line of file `f` on screen (else its first changed line, a few lines down) as a
    // place to keep while the file's rows change around it.
    [[nodiscard]] std::optional<ScrollAnchor> changed_line_anchor(size_t f) const;
    void start_scroll(double target);
    // Finds the current hunk in rebuilt rows, or forgets it when they no longer hold it.
    void locate_current_hunk();
    void drop_hunk_out_of_view();
    void set_current_hunk(uint64_t row);
    void set_offset(double y);
    void carry_selection(const model::DiffModel* old_model, const model::DiffModel* new_model);
    void focus_composer();
    void take_focus_back();

    std::shared_ptr<const model::DiffModel> model_;
    std::vector<model::LocatedComment> comments_;
    uint64_t comments_version_ = 0;
    diff_view::LayoutHandle rows_;
    PathSet collapsed_;
    std::map<std::string, diff_view::FileExpansion> expansions_;
    std::optional<PendingExpansion> pending_expansion_;
    // The changed line kept in place while a file's whole text is on its way (`w` on a file not yet whole).
    std::optional<ScrollAnchor> pending_whole_;
    std::set<std::string> context_asked_;
    std::optional<std::string> empty_message_;
    CommitCard card_;
    Layout layout_ = Layout::Unified;
    float font_size_ = 13;
    ShowWhitespace show_whitespace_ = ShowWhitespace::Off;
    std::shared_ptr<const PathSet> conflicted_;
    std::shared_ptr<const PathSet> resolved_;
    std::optional<std::string> resolve_path_;
    std::string keep_ours_, keep_theirs_;
    std::optional<ScrollAnchor> saved_anchor_;
    std::optional<RevealRequest> reveal_;
    // The current hunk by what it shows, a line of a file model, so that rebuilt rows (another layout,
    // a reload that kept the file) find it again; its gap and rows in the present layout.
    struct CurrentHunk {
        model::FileHandle file;
        uint32_t line = 0;
    };
    std::optional<CurrentHunk> current_hunk_;
    std::optional<uint32_t> current_gap_;
    std::pair<size_t, size_t> current_rows_{0, 0};
    float scroll_offset_ = 0, scroll_x_ = 0;
    bool animating_ = false;
    float scroll_target_ = 0;
    float viewport_width_ = 0, viewport_height_ = 0;
    bool measured_ = false;
    std::vector<float> card_heights_;
    std::unordered_set<std::string> expanded_comments_;
    mutable std::pair<const model::DiffModel*, uint32_t> gutter_cache_{nullptr, 3};
    uint64_t rebuilds_ = 0;
    uint64_t redraws_ = 0;
};

}  // namespace tavrine::app
