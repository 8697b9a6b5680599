#include "operations/commit_drafts.h"

#include <QCoreApplication>

#include "repo_view/repo_view.h"
#include "services/global.h"
#include "services/i18n.h"
#include "services/state.h"
#include "sidebar/commit_box_model.h"
#include "text/records.h"
#include "ui/text_input.h"

namespace tavrine::app {

void RepoView::connect_commit_drafts() {
    for (TextInput* field : {commit_summary, commit_description})
        connect(field, &TextInput::text_changed, this, [this] { save_commit_draft_later(); });
    // Quitting destroys the window with its tabs once the event loop is gone: a pending save goes first.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { flush_commit_draft(); });
}

std::string RepoView::current_draft_key() const {
    return draft_key_for(repo.common_dir, meta.current_branch);
}

void RepoView::save_commit_draft() { save_commit_draft_under(current_draft_key()); }

void RepoView::save_commit_draft_under(const std::string& key) {
    std::string text = amend ? stashed_message.value_or(std::string()) : commit_message();
    CommitDrafts drafts = Global<CommitDrafts>::get();
    bool too_long = text.size() > DRAFT_LIMIT;
    if (text.empty() || too_long || text == box_form(meta.draft_message.value_or(std::string())))
        drafts.drafts.erase(key);  // an older, shorter draft would come back in place of the long text
    else
        drafts.drafts[key] = std::move(text);
    // The box keeps the whole text; only keeping it past this run is refused, and the user is told.
    if (too_long && !draft_too_long_told) {
        draft_too_long_told = true;
        flash_message(t("flash-draft-too-long"));
    } else if (!too_long) {
        draft_too_long_told = false;
    }
    // Each install writes the state file: one that changes nothing is left out.
    if (Global<CommitDrafts>::has_value() && drafts == Global<CommitDrafts>::get()) return;
    Global<CommitDrafts>::set(std::move(drafts));
}

void RepoView::save_commit_draft_later() {
    if (untouched_text && *untouched_text != commit_message()) untouched_text.reset();
    if (!amend) {
        uint64_t sequence = ++draft_save_sequence_;
        draft_save_task = sequence;
        view_clock().after(DRAFT_SAVE_DELAY, this, [this, sequence] {
            if (draft_save_task != sequence) return;
            draft_save_task.reset();
            save_commit_draft();
        });
    }
    // The box follows its fields by itself; a redraw of the whole tab would refilter the file list at
    // every keystroke.
}

void RepoView::flush_commit_draft() {
    if (!draft_save_task || !draft_key) return;
    draft_save_task.reset();
    save_commit_draft_under(*draft_key);
}

void RepoView::load_commit_draft() {
    // Before the first metadata the branch is unknown, and a key made then would be wrong.
    if (!meta.meta_loaded) return;
    std::string key = current_draft_key();
    std::string prepared = box_form(meta.draft_message.value_or(std::string()));
    if (draft_key == key) {
        if (amend) return;
        if (untouched_text && *untouched_text == commit_message() && *untouched_text != prepared) {
            untouched_text = prepared;
            set_commit_message(prepared);
            request_redraw();
        }
        return;
    }
    // What was typed in the last half second belongs to the old key: saved there, not under the new one.
    flush_commit_draft();
    draft_save_task.reset();
    draft_key = key;
    amend = false;
    stashed_message.reset();
    std::string shown;
    const auto& drafts = Global<CommitDrafts>::get().drafts;
    if (auto found = drafts.find(key); found != drafts.end()) {
        untouched_text.reset();
        shown = found->second;
    } else {
        untouched_text = prepared;
        shown = prepared;
    }
    set_commit_message(shown);
    commit_box_open = !trim_unicode(shown).empty();
    request_redraw();
}

}  // namespace tavrine::app
