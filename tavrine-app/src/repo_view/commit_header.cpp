// The commit card: its parents and badges from the metadata, and its tag messages and signature, read
// off the main thread once per tag object and per commit and handed to the diff view only while its
// card still shows that commit.
#include <fmt/core.h>

#include <algorithm>
#include <cstdio>

#include "diff_view/diff_view.h"
#include "repo_view/repo_view.h"

namespace tavrine::app {

// Reads meta.commits and meta.labels without a check, so both must be set. A parent that is not
// among the loaded commits keeps its id but gets no subject: for a merge with one parent in the
// list and one beyond it, the first shows id and subject, the second its id alone.
CommitHeader commit_header(const CommitDetails& details, const RepoMeta& meta) {
    CommitHeader header{details, {}, {}};
    const auto& commits = *meta.commits;
    for (const auto& parent : details.parents) {
        auto listed = std::find_if(commits.begin(), commits.end(),
                                   [&](const CommitSummary& c) { return c.id == parent; });
        header.parents.push_back(
            {parent, listed == commits.end() ? std::nullopt : std::optional(listed->subject)});
    }
    if (auto labels = meta.labels->find(details.id); labels != meta.labels->end())
        header.labels = labels->second;
    return header;
}

// Annotations are cached by tag object, and two tag names can share one object, so the copy shown
// takes its name from the pair rather than from the cached record. Objects not in the cache are
// left out.
void RepoView::show_tag_annotations(const std::vector<std::pair<std::string, std::string>>& pairs,
                                    const std::string& commit) {
    std::vector<TagAnnotation> list;
    for (const auto& [name, object] : pairs) {
        auto it = tag_annotations.find(object);
        if (it == tag_annotations.end()) continue;
        TagAnnotation shown = it->second;
        shown.name = name;
        list.push_back(std::move(shown));
    }
    diff_view->set_tag_annotations(commit, std::move(list));
}

// Gathers this commit's tags that have a tag object, reads those not yet cached, then deals with
// the signature. Keying by object id means a tag moved to a new object is read afresh, while a
// known object costs no read.
void RepoView::start_header_tasks(const CommitDetails& details) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::map<std::string, std::string> object_of;
    std::vector<std::string> to_read;
    for (const auto& tag : *meta.tags) {
        if (tag.target != details.id || !tag.tag_id) continue;
        pairs.emplace_back(tag.name, *tag.tag_id);
        // Records come back by tag name, so this map leads from the name to the object id the
        // cache is keyed by.
        object_of[tag.name] = *tag.tag_id;
        if (!tag_annotations.contains(*tag.tag_id)) to_read.push_back(tag.name);
    }
    if (to_read.empty()) {
        tag_task = {};
        show_tag_annotations(pairs, details.id);
    } else {
        tag_task = ui::spawn(
            this, [repo = repo, to_read] { return branch::tag_annotations(repo, to_read); },
            [this, pairs, object_of, commit = details.id](Result<std::vector<TagAnnotation>> read) {
                if (!read) {
                    fmt::print(stderr, "tavrine: reading tag messages failed: {}\n", read.error().full());
                    return;
                }
                for (auto& record : *read) {
                    auto it = object_of.find(record.name);
                    if (it != object_of.end()) tag_annotations[it->second] = std::move(record);
                }
                // Passes all the pairs, not just the names read now, so messages cached earlier
                // appear beside the new ones in the order of meta.tags.
                show_tag_annotations(pairs, commit);
            });
    }

    if (auto cached = signatures.find(details.id); cached != signatures.end()) {
        diff_view->set_signature(details.id, cached->second);
        return;
    }
    signature_task = ui::spawn(
        this, [repo = repo, commit = details.id] { return history::signature(repo, commit); },
        [this, commit = details.id](Result<std::optional<Signature>> checked) {
            if (!checked) {
                // Not cached: the next time the card is built the check runs again.
                fmt::print(stderr, "tavrine: checking the signature of {} failed: {}\n", commit,
                           checked.error().full());
                return;
            }
            // The optional is stored as it came, so a commit found to have no signature is
            // remembered too and is not checked again.
            signatures[commit] = *checked;
            diff_view->set_signature(commit, std::move(*checked));
        });
}

}  // namespace tavrine::app
