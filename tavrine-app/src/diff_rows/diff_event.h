// What the diff view of a tab reports to its repository view: what the user did inside the diff.
#pragma once

#include <QPoint>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "diff_rows/staging_op.h"
#include "review/review.h"

namespace tavrine::app {

enum class CommentActionKind : uint8_t { Resolve = 0, Dismiss = 1, Reopen = 2, Apply = 3 };

// The composer's target: a reply to a comment, or new lines of one side of a file.
struct ReplyTarget {
    std::string comment_id;
    bool operator==(const ReplyTarget&) const = default;
};
struct NewTarget {
    std::string path;
    std::pair<uint32_t, uint32_t> lines;  // first and last line number
    review::Side side = review::Side::New;
    bool operator==(const NewTarget&) const = default;
};
using DraftTarget = std::variant<ReplyTarget, NewTarget>;

namespace diff_event {
struct CommentAction {
    std::string comment_id;
    CommentActionKind action = CommentActionKind::Resolve;
};
struct SubmitComment {
    std::string body;
    DraftTarget target;
};
struct Status {
    std::string text;
};
struct CurrentFileChanged {
    std::optional<uint64_t> index;
};
struct OpenCommit {
    std::string id;  // a full commit id
};
struct HeaderInView {
    bool in_view = false;
};
struct CollapseChanged {};
struct ContentChanged {};
struct ExpandFile {
    std::string path;
};
struct Staging {
    StagingOp op;
};
struct ShowComments {};
struct FileMenu {
    uint64_t file_index = 0;
    QPoint position;
};
// The same events under the names the rest of the diff view's code speaks of.
using StatusMessage = Status;
using ContextWanted = ExpandFile;
using StagingRequested = Staging;
using OpenCommentsPane = ShowComments;
using FileMenuRequested = FileMenu;
}  // namespace diff_event

// Numbered 0 to 11 in this order.
using DiffViewEvent =
    std::variant<diff_event::CommentAction, diff_event::SubmitComment, diff_event::Status,
                 diff_event::CurrentFileChanged, diff_event::OpenCommit, diff_event::HeaderInView,
                 diff_event::CollapseChanged, diff_event::ContentChanged, diff_event::ExpandFile,
                 diff_event::Staging, diff_event::ShowComments, diff_event::FileMenu>;

}  // namespace tavrine::app
