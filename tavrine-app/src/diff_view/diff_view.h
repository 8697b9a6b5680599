// The diff of a tab: the loaded model with its comments, commit card, conflict state and composer draft,
// and the calls through which the repository view installs loads and keeps that state current. Events
// the user raises inside the diff go to the repository view through `event`.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diff_view/diff_event.h"
#include "git/branch.h"
#include "git/history.h"
#include "model/diff_model.h"
#include "services/state.h"

namespace tavrine::app {

// What the commit card of a one-commit load shows.
struct CommitHeader {
    CommitDetails commit;
    std::vector<std::string> tags;
};

// Where the viewport stands relative to the content: the file at its top and the pixels scrolled into it.
struct ScrollAnchor {
    std::string path;
    double offset = 0;
    bool operator==(const ScrollAnchor&) const = default;
};

using PathSet = std::set<std::string>;

struct CommitCard {
    std::shared_ptr<const CommitHeader> header;
    std::shared_ptr<const std::vector<TagAnnotation>> tags;
    std::optional<Signature> signature;
    std::optional<double> measured_height;  // none until measured again
};

struct CommentDraft {
    DraftTarget target;
    bool submitting = false;
};

class DiffView : public QWidget {
    Q_OBJECT
public:
    explicit DiffView(QWidget* parent = nullptr);

    [[nodiscard]] const std::shared_ptr<const model::DiffModel>& shown_model() const { return model_; }
    [[nodiscard]] const std::vector<model::LocatedComment>& comments() const { return comments_; }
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
    bool staging_busy = false;

    // Installs a load; `keep_anchor` keeps the viewport on the same content, else expansions are dropped.
    void set_diff(std::shared_ptr<const model::DiffModel> model, std::vector<model::LocatedComment> comments,
                  bool keep_anchor);
    void set_comments(std::vector<model::LocatedComment> comments);
    void set_commit_header(std::shared_ptr<const CommitHeader> header);
    void set_signature(const std::string& commit, std::optional<Signature> signature);
    void reveal_file(const std::string& path);
    void reveal(const std::string& comment_id);
    [[nodiscard]] std::optional<ScrollAnchor> capture_anchor() const;
    void restore_anchor(const ScrollAnchor& anchor);
    void rebuild_rows();
    void update_draft_card();
    void expand_all();
    void collapse_all();
    // Gives back the loaded diff, keeping where the viewport stood for the next one.
    void unload();

    [[nodiscard]] const std::optional<ScrollAnchor>& pending_anchor() const { return pending_anchor_; }
    [[nodiscard]] const std::optional<std::string>& pending_reveal() const { return pending_reveal_; }
    [[nodiscard]] const std::optional<std::string>& top_path() const { return top_path_; }
    // How many times the rows were rebuilt (the row model itself is the diff view's own).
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

private:
    void redraw();
    void on_settings(const Settings& settings);

    std::shared_ptr<const model::DiffModel> model_;
    std::vector<model::LocatedComment> comments_;
    PathSet collapsed_;
    std::set<std::string> expanded_;
    std::optional<std::string> empty_message_;
    CommitCard card_;
    Layout layout_ = Layout::Unified;
    float font_size_ = 13;
    ShowWhitespace show_whitespace_ = ShowWhitespace::Off;
    std::shared_ptr<const PathSet> conflicted_;
    std::shared_ptr<const PathSet> resolved_;
    std::optional<std::string> resolve_path_;
    std::string keep_ours_, keep_theirs_;
    std::optional<ScrollAnchor> pending_anchor_;
    std::optional<std::string> pending_reveal_;
    std::optional<std::string> top_path_;
    uint64_t rebuilds_ = 0;
    uint64_t redraws_ = 0;
};

}  // namespace tavrine::app
