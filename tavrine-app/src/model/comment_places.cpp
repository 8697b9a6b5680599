/*
 * Finds where review comments stand in the text as it is now. For each comment a file of the diff
 * is picked by path, that file's group gives the two endpoints, the text of the comment's side is
 * read from one of them, and the anchor is located in it. The line number found is then turned
 * back into a line of the file model. Texts are kept for one call and shared by comments on the
 * same path, side and group.
 */
#include "model/comment_places.h"

#include <map>
#include <tuple>

#include "git/objects.h"
#include "model/file_model.h"
#include "review/anchor.h"
#include "text/text.h"

namespace tavrine::app::model {
namespace {

// `lines` holds views into `text`, so the text has to be in its final place before it is split:
// moving a short string moves its bytes and would leave the views dangling.
struct SideText {
    std::string text;
    std::vector<std::string_view> lines;
    std::unique_ptr<anchor::Lines> prepared;
};

std::optional<std::string> read_endpoint(const Repo& repo, const target::Endpoint& side,
                                         const std::string& path) {
    switch (side.kind) {
    case target::Endpoint::Kind::Index: return objects::show_index_file(repo, path);
    case target::Endpoint::Kind::Worktree: return objects::read_worktree_file(repo, path);
    case target::Endpoint::Kind::Commit:
        // The empty tree holds no files, so git is not asked; without a text the comment ends as
        // NotFound.
        if (side.id == target::EMPTY_TREE) return std::nullopt;
        return objects::show_file(repo, side.id, path);
    }
    return std::nullopt;
}

// A comment belongs to a file by its new path, or, on the old side, by the path the file had before a
// rename: that is the path the old text stands under.
bool names_file(const FileModel& file, const review::Comment& comment) {
    if (file.path == comment.file) return true;
    return comment.side == review::Side::Old && file.old_path() == comment.file;
}

}  // namespace

std::optional<uint64_t> line_carrying(const FileModel& file, review::Side side, uint32_t number) {
    for (LineCursor at = file.cursor(); !at.done(); at.next()) {
        const LineKind kind = file.lines[at.index()].kind;
        if (side == review::Side::Old) {
            if (kind != LineKind::Added && at.old_no() == number) return at.index();
        } else if (kind != LineKind::Removed && at.new_no() == number) {
            return at.index();
        }
    }
    return std::nullopt;
}

std::vector<LocatedComment> locate_comment_anchors(const Repo& repo, const Resolved& resolved,
                                                   const std::vector<FileHandle>& files,
                                                   std::vector<review::Comment> comments) {
    using Key = std::tuple<std::string, review::Side, uint32_t, uint32_t>;
    // An empty value is kept too, so a text that could not be read is not asked for again.
    std::map<Key, std::optional<SideText>> texts;
    std::vector<LocatedComment> out;
    out.reserve(comments.size());
    for (review::Comment& comment : comments) {
        LocatedComment located;
        std::optional<size_t> index;
        // A path with both staged and unstaged changes is listed once per group. The staged file
        // is passed over here and taken by the second loop only when no other matches.
        for (size_t i = 0; i < files.size() && !index; ++i) {
            if (files[i]->group.tag != DiffSource::Tag::Staged && names_file(*files[i], comment)) index = i;
        }
        for (size_t i = 0; i < files.size() && !index; ++i) {
            if (names_file(*files[i], comment)) index = i;
        }
        const FileModel* file = index ? files[*index].get() : nullptr;
        // A comment without a file is still searched for, under the default group None; it can
        // then be found and yet have no file or line index.
        DiffSource group = file ? file->group : DiffSource{};
        located.file_index = index;
        located.located_line = comment.line;
        located.located_end_line = comment.end_line;

        // There are no text lines to search, so the comment keeps its saved numbers and gets no
        // line index.
        if (file && (file->binary || file->too_large || file->lfs)) {
            located.anchor_state = AnchorState::Unchanged;
            located.comment = std::move(comment);
            out.push_back(std::move(located));
            continue;
        }

        std::string read_path = comment.file;
        if (comment.side == review::Side::Old && file && file->old_path()) read_path = *file->old_path();
        Key key{read_path, comment.side, static_cast<uint32_t>(group.tag), group.index};
        auto [it, inserted] = texts.try_emplace(key);
        if (inserted) {
            auto [from, to] = group_endpoints(resolved, group);
            auto bytes = read_endpoint(repo, comment.side == review::Side::Old ? from : to, read_path);
            if (bytes) {
                SideText& side = it->second.emplace();
                side.text = text::lossy_utf8(*bytes);
                side.lines = anchor::split_lines(side.text);
                side.prepared = std::make_unique<anchor::Lines>(side.lines);
            }
        }
        if (!it->second) {
            located.anchor_state = AnchorState::NotFound;
            located.comment = std::move(comment);
            out.push_back(std::move(located));
            continue;
        }
        anchor::Placement placed =
            comment.anchor.locate(*it->second->prepared, comment.line, comment.end_line);
        located.located_line = placed.line;
        located.located_end_line = placed.end_line;
        located.anchor_state = placed.outcome == anchor::Outcome::InPlace     ? AnchorState::Unchanged
                               : placed.outcome == anchor::Outcome::Relocated ? AnchorState::Relocated
                                                                              : AnchorState::NotFound;
        // The numbers of an anchor that was not found could point at an unrelated line, so they
        // are not looked up. A place in lines the diff folds away gets no index either.
        if (file && located.anchor_state != AnchorState::NotFound) {
            located.line_index = line_carrying(*file, comment.side, located.located_end_line);
        }
        located.comment = std::move(comment);
        out.push_back(std::move(located));
    }
    return out;
}

}  // namespace tavrine::app::model
