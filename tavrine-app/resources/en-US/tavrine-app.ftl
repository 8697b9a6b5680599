# Tavrine's English text, and the fallback for every other language.
# Arguments in { $braces } are filled in by the program; plural forms pick from the number with [one] and
# *[other]. Add a message under the group of the part of the interface that shows it, named with the
# group's prefix.

## Application and window

app-name = Tavrine
window-title = { $repo } — Tavrine
open-repo-prompt = Open Repository

## Tabs and the window's own buttons

open-repo = Open repository
tab-changed = { $count } changed
tab-close = Close
tab-close-others = Close other tabs
tab-close-right = Close tabs to the right
tab-reveal-finder = Reveal in Finder
tab-reveal-explorer = Show in Explorer
tab-reveal-file-manager = Show in file manager
tab-copy-path = Copy path
tab-remove-worktree = Remove worktree…
tab-menu = All repositories
rail-title = REPOSITORIES
flash-copied-repo-path = Copied the repository path
window-menu = Menu
window-minimize = Minimize
window-maximize = Maximize
window-restore = Restore
window-close = Close window

## Empty window

empty-tagline = Review what you and your agents changed before it becomes a pull request.
empty-open = Open a repository…
empty-terminal = or from a terminal:  { $command }
empty-git-missing = Tavrine uses Git, which isn't installed. Install it, then restart Tavrine.
empty-git-download = Download Git

## Menu bar

menu-app = Tavrine
menu-about = About Tavrine
menu-check-updates = Check for Updates…
menu-settings = Settings…
menu-install-cli = Install tavrine Command…
menu-quit = Quit Tavrine

menu-file = File
menu-open-repo = Open Repository…
menu-close-tab = Close Tab
menu-switch-branch = Switch Branch…
menu-refresh = Refresh

menu-repository = Repository
menu-fetch = Fetch
menu-pull = Pull
menu-push = Push
menu-stage-all = Stage All Changes
menu-undo-discard = Undo Discard

menu-view = View
menu-command-palette = Command Palette…
menu-toggle-sidebar = Toggle Sidebar
menu-toggle-layout = Unified / Split
menu-toggle-all-branches = Toggle All Branches
menu-file-history = File History…
menu-collapse-all = Collapse All Files
menu-expand-all = Expand All Files
menu-more-context = Show More Lines
menu-whole-file = Show Whole File

menu-go = Go
menu-next-hunk = Next Hunk
menu-prev-hunk = Previous Hunk
menu-next-file = Next File
menu-prev-file = Previous File
menu-next-comment = Next Comment
menu-prev-comment = Previous Comment
menu-next-tab = Next Tab
menu-prev-tab = Previous Tab

## Toasts

toast-open-failed = Couldn't open { $name }
open-forwarded-title = Open { $name }?
open-forwarded-detail = Another program asked Tavrine to open { $path }. Opening a repository runs git there with that repository's own settings, which can name commands for git to run. Open it only if you started this yourself or know where the repository comes from.
open-forwarded-nested = It lies inside { $repo } ({ $path }), which is open in Tavrine: a program working there may have made it.
open-forwarded-confirm = Open
toast-reopen-failed = Couldn't reopen { $name } from last time
toast-drafts-refused = { $count ->
    [one] A commit draft was too long to bring back
   *[other] { $count } commit drafts were too long to bring back
}
toast-drafts-refused-detail = Drafts over 64 KiB aren't kept. A copy of the state file that held them lies beside it, under a name ending in .rejected.
toast-watch-limit = Some file changes may go unnoticed
toast-watch-limit-detail = The system's limit on watched folders is reached, so Tavrine can't watch every folder of every open repository. It checks again when you switch to a tab. To raise the limit: { $command }
toast-update-check-failed = Couldn't check for updates
update-install-failed = Couldn't install the update: { $error }

## Flash messages

flash-refreshed = Refreshed
flash-unreadable-folder = { $others ->
    [0] Can't read { $path }: its changes aren't shown
    [one] Can't read { $path } and one other folder: their changes aren't shown
   *[other] Can't read { $path } and { $others } other folders: their changes aren't shown
}
flash-no-discard-to-undo = There's no discard to undo
flash-comment-applied = Applied suggestion #{ $id }
flash-comment-applied-unresolved = Applied suggestion #{ $id }, but marking it resolved failed: { $error }
flash-comment-resolved = Resolved #{ $id }
flash-comment-dismissed = Dismissed #{ $id }
flash-comment-reopened = Reopened #{ $id }
flash-replied = Replied to #{ $id }
flash-comment-added = Added #{ $id }
flash-apply-needs-checkout = Check out { $branch }, or open it in a worktree, to apply its suggestions
flash-commit-not-listed = { $sha } isn't in the commit list
flash-sent-to = Sent to { $agent }
flash-sent-nobody = Sent. No agent is waiting, so a prompt for yours is on the clipboard
flash-nothing-new = Nothing new to send. A prompt for your agent is on the clipboard
error-diff-loading = The diff is still loading
flash-operation-running = Another operation is running; try again soon
flash-discarded-file = Discarded { $name }
flash-discarded-files = Discarded { $count } files
flash-discarded-all = Discarded all unstaged changes
flash-discarded-lines = Discarded { $count ->
        [one] { $count } line
       *[other] { $count } lines
    }
flash-took-side = Resolved { $name }
flash-redid-conflict = Restored the conflict markers in { $name }
flash-undo-resolve = { $name } is back as it was, in conflict
flash-undo-discard = Brought back what was discarded
flash-leftover-discard = A discard of { $count ->
    [one] one file
   *[other] { $count } files
} was cut short; Undo brings back what it took
flash-undo-discard-none-one = Nothing was brought back: { $path } changed since the discard
flash-undo-discard-except-one = Brought back what was discarded, except { $path }, which changed since
flash-undo-discard-none = Nothing was brought back: every file changed since the discard
flash-undo-discard-except = Brought back what was discarded, except { $count } files that changed since
undo = Undo

## Staging jobs

stage-busy-staging = Staging…
stage-busy-unstaging = Unstaging…
stage-busy-discarding = Discarding { $count ->
        [one] { $count } file…
       *[other] { $count } files…
    }
stage-busy-discarding-lines = Discarding lines…
stage-busy-undoing = Bringing back { $count ->
        [one] { $count } file…
       *[other] { $count } files…
    }
stage-busy-resolving = Resolving…

## Fetch, pull and push

sync-fetching = Fetching
sync-pulling-from = Pulling from { $upstream }
sync-publishing = Publishing { $branch } to { $remote }
sync-pushing-to = Pushing to { $upstream }
sync-pushing-branch = Pushing { $branch }
sync-canceling = Canceling…
sync-no-remotes-fetch = This repository has no remotes to fetch from
sync-no-remotes-push = This repository has no remotes to push to
sync-pull-detached = Check out a branch to pull into it
sync-push-detached = Check out a branch to push it
sync-pull-blocked-merge = Finish or abort the merge before pulling
sync-pull-blocked-rebase = Finish or abort the rebase before pulling
sync-pull-blocked-cherry-pick = Finish or abort the cherry-pick before pulling
sync-pull-blocked-revert = Finish or abort the revert before pulling
sync-pull-no-upstream = { $branch } has no upstream to pull from. Push it to publish it first.
sync-upstream-gone = { $upstream } was deleted on the remote
sync-restore-failed-too = Putting your changes back failed too: { $error }
sync-the-upstream = the upstream
sync-publish-which = Publish { $branch } to which remote?
sync-publish-which-detail = Nothing says where this branch should go. The remote you pick becomes its upstream.
sync-divergent = How should the branches be combined?
sync-divergent-detail = { $branch } and { $upstream } each have commits the other doesn't. Rebase puts your commits on top of { $upstream }. Merge joins the two with a merge commit.
sync-rebase = Rebase
sync-merge = Merge
sync-dirty = Your uncommitted changes are in the way
sync-dirty-detail = Tavrine can stash them, pull, and put them back.
sync-stash-pull = Stash, Pull and Restore
sync-rejected = The push was refused
sync-rejected-detail = { $upstream } has commits that { $branch } doesn't. Pull them first, then push again.
sync-sign-in-advice = Tavrine can't ask for passwords. Sign in once from a terminal (for example with git fetch) so your credential helper remembers it, or add your SSH key to ssh-agent ({ $command }).
sync-conflicts = The pull stopped with conflicts. Resolve them, then commit the merge (or run git rebase --continue) in a terminal.
sync-conflicts-rebase = The pull stopped with conflicts. Resolve them, then run git rebase --continue in a terminal.
sync-conflicts-merge = The pull stopped with conflicts. Resolve them, then commit the merge in a terminal.
sync-conflicts-stashed = Your uncommitted changes are in a stash, shown in the sidebar, to restore afterwards.
sync-busy = Another fetch, pull or push is running
sync-canceled = Canceled
sync-fetched-done = Fetched
sync-up-to-date = Already up to date
sync-pulled = { $count ->
        [one] Pulled { $count } commit from { $upstream }
       *[other] Pulled { $count } commits from { $upstream }
    }
sync-pulled-from = Pulled from { $upstream }
sync-pulled-restore-clash = { $pulled }, but your uncommitted changes clash with it. They're back in the working tree with conflict markers to resolve, and the stash is kept (in the sidebar) in case you need it.
sync-published = Published { $branch }
sync-pushed = Pushed { $branch } to { $upstream }
sync-create-pr = Create a pull request ↗
sync-open-link = Open link ↗

## Sync control

sync-not-fetched = Not fetched yet
sync-fetched-just-now = Fetched just now
sync-fetched = Fetched { $when }
sync-busy-fetching = Fetching…
sync-busy-pulling = Pulling…
sync-busy-pushing = Pushing…
sync-fetch = Fetch
sync-pull = Pull
sync-push = Push
sync-publish = Publish
sync-a-remote = a remote
sync-publish-tip = Push { $branch } to { $remote } and track it
sync-upstream-gone-tip = { $upstream } was deleted on the remote. Push { $branch } to publish it again.
sync-pull-tip = { $count ->
        [one] Pull { $count } commit from { $upstream }
       *[other] Pull { $count } commits from { $upstream }
    }
sync-pull-then-push-tip = { $count ->
        [one] Pull { $count } commit from { $upstream }. Yours ({ $ahead }) can be pushed after.
       *[other] Pull { $count } commits from { $upstream }. Yours ({ $ahead }) can be pushed after.
    }
sync-push-tip = { $count ->
        [one] Push { $count } commit to { $upstream }
       *[other] Push { $count } commits to { $upstream }
    }
sync-up-to-date-tip = { $branch } is up to date with { $upstream }. Click to fetch.
sync-more = Fetch, pull or push

## Status bar

status-no-hidden-lines = No hidden lines on screen
status-copied-lines = { $count ->
    [one] Copied { $count } line
   *[other] Copied { $count } lines
}
status-nothing-to-copy = Nothing to copy
status-copied = Copied { $what }
copy-location-old = { $path }:{ $line } (old)

## Sidebar: files and history

files-filter = Filter files…
pane-files = Files
pane-comments = Comments
pane-history = History
file-tree-no-match = No file matches
composer-merge = Commit the merge
composer-staged = Commit staged changes
composer-amend = Amend the last commit
composer-all = { $count ->
        [one] Commit { $count } changed file
       *[other] Commit all { $count } changed files
    }
history-find = Find a file's history…
history-renamed-from = from { $path }
history-find-tip = Choose a file to see every commit that changed it
history-find-hint = Type to filter · { $enter } shows its history · esc goes back
history-one-branch = Branch
history-all-branches = All
all-branches-tip = Every branch, remote branch and tag
no-commits-to-show = No commits to show
stash-section = { $count ->
    [one] STASH
   *[other] STASHES · { $count }
}
stash-title = Stashed changes
stash-restore = Restore
stash-restore-tip = Apply them to the working tree and drop the stash
commit-open-comments = { $count ->
    [one] { $count } open comment on this commit
   *[other] { $count } open comments on this commit
}
commit-not-pushed = Not pushed to { $upstream }
commit-files-show = Show its files
commit-files-hide = Hide its files
file-tree-empty = No files in this repository yet

## Commit box

commit-summary = Summary
commit-description = Description
composer-title = New commit
composer-hide = Fold the commit box away
commit-amend = Amend
commit-amend-tip = Change the last commit instead of making a new one
commit-skip-hooks = Skip hooks
commit-skip-hooks-tip = Don't run pre-commit and commit-msg hooks for the next commit
commit-summary-long = Summaries read best in { $max } characters or fewer
commit-body-long = Line { $line } of the description is over { $max } characters
commit-amend-pushed = The last commit is already pushed. Amending it means a force push, which Tavrine doesn't do.
commit-button-amending = Amending…
commit-busy = Committing…
commit-busy-amending = Amending the last commit…
commit-cancelling = Cancelling the commit…
commit-cancelled = Commit cancelled
commit-button-amend = Amend last commit
commit-button-merge = Commit merge
commit-button-all = Commit all
commit-button = Commit
commit-blocked-rebase = A rebase is in progress; finish it in a terminal
commit-blocked-conflicts = Resolve and stage the conflicted files first
commit-blocked-summary = Write a summary first
commit-blocked-nothing = There's nothing to commit
commit-all-title = Commit all changes?
commit-all-detail = Nothing is staged, so Tavrine stages every change, untracked files included, and commits them. It won't ask again.
commit-all-confirm = Commit All
commit-amend-pushed-title = Amend a commit that is already pushed?
commit-amend-pushed-detail = Pushing it afterwards needs a force push, which Tavrine doesn't do.
commit-amend-confirm = Amend
commit-failed-hook = A commit hook stopped the commit
commit-failed = The commit failed
commit-without-hooks = Commit without hooks
commit-unstage-failed = The changes staged for this commit are still staged: { $error }
flash-committed = Committed { $sha }
flash-draft-too-long = This message is over 64 KiB, too long to keep as a draft: it stays in the box until Tavrine quits
flash-amended = Amended { $sha }
flash-undid-commit = Undid { $sha }; its changes are staged again
flash-undo-commit-blocked = Can't undo the last commit: { $reason }

## Review comments

comment-apply = Apply
composer-comment-placeholder = Comment…
composer-reply-placeholder = Reply…
composer-comment = Comment
comment-reply = Reply
comment-resolve = Resolve
comment-dismiss = Dismiss
comment-reopen = Reopen
comment-collapse = Collapse
comment-resolved = Resolved
comment-dismissed = Dismissed
comment-status-resolved = resolved
comment-status-dismissed = dismissed
comment-kind-question = question
comment-kind-suggestion = suggestion
comment-outdated = outdated
comment-not-in-diff = not in diff
comment-suggested-change = Suggested change
severity-info = info
severity-minor = minor
severity-major = major
severity-critical = critical
draft-title-line = New comment on { $file }, line { $line }
draft-title-line-old = New comment on { $file }, line { $line } (old side)
draft-title-lines = New comment on { $file }, lines { $line }–{ $end }
draft-title-lines-old = New comment on { $file }, lines { $line }–{ $end } (old side)
status-finish-comment = Finish or cancel the comment you're writing first
send-to-agent = Send to agent
send-to = Send to { $agent }
send-agent-waiting = { $agent } is waiting
send-tip-waiting = { $agent } is waiting for your feedback: your replies, new comments, resolves and dismisses since the last send
send-tip-pending = Sent, but no agent has picked it up yet. Tell yours to run `tavrine inbox`, or to wait with `tavrine wait`.
send-tip = Hand your replies, comments, resolves and dismisses since the last send to the agent
send-waiting-on = { $agent } is waiting on { $branch }
send-back-to = Back to { $branch }
send-back-to-tip = Its review is { $branch }'s: go back to reply and send

## Comments pane

comments-open = Open { $count }
comments-done = Done { $count }
comments-all = All
comments-none-open = Every comment here is resolved or dismissed
comments-none = No comments here
comment-kind-comment = comment

## Pickers and command palette

palette-placeholder = Type a command, branch, file or commit…
picker-base = Compare against…
picker-switch = Switch to branch…
picker-worktree-folder-placeholder = Folder for the new worktree
picker-worktree-exists = { $branch } is already checked out in a worktree
picker-worktree-no-folder = Choose a folder for the worktree
switch-blocked-merge = A merge is in progress here. Finish or abort it before switching branches.
switch-blocked-rebase = A rebase is in progress here. Finish or abort it before switching branches.
switch-blocked-cherry-pick = A cherry-pick is in progress here. Finish or abort it before switching branches.
switch-blocked-revert = A revert is in progress here. Finish or abort it before switching branches.
picker-no-branches = No branches yet
picker-no-match = No branch matches
picker-folded-remotes = { $count ->
    [one] { $count } remote branch
   *[other] { $count } remote branches
}
picker-folded-tags = { $count ->
    [one] { $count } tag
   *[other] { $count } tags
}
picker-badge-current = current
picker-badge-worktree = worktree
picker-checked-out-in = Checked out in { $path }
picker-action-compare = Compare
picker-action-compare-tip = Compare with the base without checking it out
picker-action-worktree = Worktree
picker-action-worktree-tip = Check out in a new worktree
tip-switch = Switch to { $branch }
tip-new-worktree = Open { $branch } in a new worktree
carry-uncommitted = { $count ->
    [one] You have { $count } uncommitted file.
   *[other] You have { $count } uncommitted files.
}
carry-bring = Bring them to { $branch }
carry-bring-note = What git does: they stay in the working tree.
carry-stash = Stash them on { $branch }
carry-stash-note = Restore them from the sidebar when you're back on { $branch }.
carry-worktree-note = Leave this one as it is.
picker-worktree-title = New worktree for { $branch }
picker-worktree-tracking = Makes a local branch { $branch } tracking { $remote }.
picker-worktree-note = Each worktree is its own folder, opened in its own tab.
picker-worktree-folder = FOLDER
picker-worktree-choose = Choose…
picker-worktree-suggested = Use suggested
picker-worktree-create = Create worktree
picker-hint-confirm = { $enter } choose · ↑↓ move · { $escape } back
picker-hint-current = { $enter } back to its changes
picker-hint-worktree = { $enter } create · { $escape } back
picker-hint-folded = { $enter } show them · or type to search them
picker-hint-base-tag = { $enter } compare against this tag
picker-hint-base-branch = { $enter } compare against this branch
picker-hint-elsewhere = { $enter } open its worktree · { $cmd_enter } compare
picker-hint-blocked = { $cmd_enter } compare · switching waits until the operation is done
picker-hint-switch = { $enter } switch · { $cmd_enter } compare · { $alt_enter } new worktree
picker-hint-graph = { $shift_enter } show in graph
palette-no-match = Nothing matches
palette-show = Show { $what }
palette-sidebar-tab = Sidebar: { $tab }
palette-kind-branch = Branch
palette-kind-file = File
palette-kind-commit = Commit
flash-commit-not-shown = { $name } points at a commit older than the ones shown

## Settings

settings-git-placeholder = git on PATH

## Times and dates
# $unit is one of minutes, hours, days, months; $count the whole number of them.

time-just-now = just now
time-span = { $count }{ $unit ->
        [minutes] m
        [hours] h
        [days] d
       *[months] mo
    }
time-ago = { time-span } ago
# $month is the month's number, 1 to 12.
month-short = { $month ->
        [1] Jan
        [2] Feb
        [3] Mar
        [4] Apr
        [5] May
        [6] Jun
        [7] Jul
        [8] Aug
        [9] Sep
        [10] Oct
        [11] Nov
       *[12] Dec
    }
# $year is text, so that it never shows a group separator.
date = { $day } { month-short } { $year }
date-time = { $date }, { $time }

## Diff groups

group-conflicted = CONFLICTED
group-staged = STAGED
group-unstaged = UNSTAGED
uncommitted-changes = Uncommitted changes

## Diff rows: headings, notes, hunk headers and file headers

file-count = { $count ->
    [one] { $count } file
   *[other] { $count } files
}
orphan-comments = { $count ->
    [one] { $count } open comment on files not in this diff
   *[other] { $count } open comments on files not in this diff
}
note-merge-no-changes = This merge brings no changes onto its first parent
note-submodule-moved = Submodule moved from { $old } to { $new }
note-submodule-removed = Submodule removed (was at { $commit })
note-submodule-added = Submodule added at { $commit }
note-submodule = Submodule changed
note-symlink-changed = Symbolic link now points to { $new } (was { $old })
note-symlink-removed = Symbolic link to { $target } removed
note-symlink = Symbolic link to { $target }
note-symlink-plain = Symbolic link
note-renamed = Renamed without changes
note-mode-changed = Mode changed { $old } → { $new }
note-conflict-same-as-head = Conflicted, but the same as HEAD
note-empty-file = Empty file
history-open-commit = Open this commit
expand-hidden = { $count ->
    [one] Show the hidden line
   *[other] Show all { $count } hidden lines
}
expand-below = Show { $count } more lines below
expand-above = Show { $count } more lines above
expand-more = Show { $count } more lines
expand-shift-all = shift-click for all { $count }
expand-shift-rest = shift-click for the rest of the file
file-comments = { $count ->
    [one] { $count } comment
   *[other] { $count } comments
}
file-show-changes = Show changes only
file-show-whole = Show whole file
file-same-size = same size
file-lfs = Git LFS object
file-too-large = Too large to show
file-binary = Binary file
chip-symlink = symlink
chip-symlink-tip = A symbolic link; its target is shown instead of contents
chip-submodule = submodule
chip-submodule-tip = A submodule; the change is the commit it points to
chip-too-large = too large
chip-binary = binary
chip-latin1-tip = Not valid UTF-8: lines that aren't are shown as Latin-1
chip-hidden-chars = hidden characters
chip-hidden-chars-tip = Holds characters that reorder text or don't show (such as bidirectional controls); each is drawn where it is, as �
chip-mode-tip = File mode { $old } → { $new }
resolve = Resolve
resolve-tip = Settle the conflict with one side's version, or start it over
mark-resolved-unreadable-tip = Its text isn't shown, so Tavrine can't check it for conflict markers
stage-all = Stage all
stage-all-tip = Stage every change
unstage-all = Unstage all
unstage-all-tip = Unstage everything
stage-hunk = Stage hunk
stage-hunk-tip = Stage this hunk
unstage-hunk = Unstage hunk
unstage-hunk-tip = Unstage this hunk
stage-lines-converted-tip = This file is shown through its text conversion, whose lines aren't the file's; stage it whole
mark-resolved = Mark resolved
mark-resolved-markers-tip = It still has conflict markers
mark-resolved-tip = Stage this file as it is now
unmark-resolved = Unmark resolved
unmark-resolved-tip = Put it back in conflict, as it was before it was staged; the file stays as it is
stage = Stage
stage-file-tip = Stage this file
unstage = Unstage
unstage-file-tip = Unstage this file
discard-hunk = Discard hunk
discard-hunk-tip = Discard this hunk
discard-all = Discard all
discard-all-tip = Discard every unstaged change
stash-discard = Discard
discard-file-tip = Discard this file's unstaged changes

## The commit card
commit-show-more = { $count ->
    [one] Show { $count } more line
   *[other] Show { $count } more lines
}
commit-show-less = Show less
commit-authored = authored { $when }
commit-committed-by = committed by
commit-parents = { $count ->
    [one] parent
   *[other] parents
}
commit-parent-not-listed = Not in the commit list
commit-merge-note = Merges { $count } commits. The diff shows what it changed on its first parent, { $parent }.
status-click-to-copy = Click to copy
sig-verified = ✓ Verified
sig-verified-tip = Good signature
sig-signed = ✓ Signed
sig-untrusted-tip = Good signature, but the key isn't trusted
sig-expired = Signature expired
sig-expired-tip = Good signature that has expired
sig-key-expired = Key expired
sig-key-expired-tip = Good signature from a key that has since expired
sig-key-revoked = Key revoked
sig-key-revoked-tip = Signed by a key that has been revoked
sig-bad = ✕ Bad signature
sig-bad-tip = The signature doesn't match this commit
sig-unverified = Signed · unverified
sig-unverified-tip = Signed, but it can't be checked here
sig-signer = Signer: { $signer }
sig-key = Key: { $key }
tag-tagged-by = tagged by { $who } { $when }
tag-tagged = tagged { $when }
## Diff view: staging and discarding from the diff
# $key is the key that does the other thing, as the key map shows it ("Shift+S").

status-stage-from-uncommitted = Stage from Uncommitted changes
status-already-staged = That's already staged; { $key } unstages it
status-not-staged = That isn't staged; { $key } stages it
status-stage-whole-file = Stage this file whole
status-no-hunk = No hunk on screen
status-no-lines-selected = No changed lines are selected
status-discard-from-uncommitted = Discard from Uncommitted changes
status-discard-staged = Unstage it first; only unstaged changes can be discarded
status-discard-whole-file = Discard this file whole
status-nothing-to-discard = Nothing to discard
stage-lines = { $count ->
    [one] Stage { $count } line
   *[other] Stage { $count } lines
}
unstage-lines = { $count ->
    [one] Unstage { $count } line
   *[other] Unstage { $count } lines
}
discard-lines-title = { $count ->
    [one] Discard { $count } changed line?
   *[other] Discard { $count } changed lines?
}
discard-lines-detail = They'll be taken out of { $name }.
discard-lines-at-detail = They'll be taken out of { $name }, lines { $first }–{ $last }.
discard-line-at-detail = They'll be taken out of { $name }, at line { $first }.
discard-lines-files-detail = They'll be taken out of { $count } files.
discard-delete-title = Delete { $name }?
discard-delete-detail = It's untracked, so discarding it deletes it.
discard-delete = Delete
discard-file-title = Discard changes to { $name }?
discard-file-detail = Its unstaged changes will be lost; anything staged stays.
discard-all-title = Discard all unstaged changes?
discard-all-detail = { $count ->
    [one] Unstaged changes to { $count } file will be lost.
   *[other] Unstaged changes to { $count } files will be lost.
}
discard-all-untracked-detail = { $count ->
    [one] { $count } untracked file will be deleted.
   *[other] { $count } untracked files will be deleted.
}
discard-all-mixed-detail = Unstaged changes to { $count ->
        [one] { $count } file
       *[other] { $count } files
    } will be lost, and { $untracked ->
        [one] { $untracked } untracked file
       *[other] { $untracked } untracked files
    } deleted.
discard-untracked-most-in = { $count } of them are in { $folder }.
# $keys is the undo key as the key map shows it ("Ctrl+Z").
discard-undo-hint = You can undo it ({ $keys }) until you discard something else.
discard-keep-untracked = Keep untracked files
resolve-redo-title = Restore the conflict markers in { $name }?
resolve-redo-detail = Your edits to it will be lost, and its markers made afresh from both sides.
resolve-redo-verb = Restore

## Image and drawing previews

preview-before = Before
preview-after = After
preview-added = Added
preview-none = No preview
loading = Loading…
preview-too-large = Too large to preview ({ $size })
preview-unreadable = Can't read the file
preview-unknown-format = Not an image format Tavrine can show
preview-decode-failed = Can't decode: { $error }
preview-render-failed = Can't render: { $error }
preview-render-failed-plain = Can't render
preview-empty-image = empty image

## Repository tab
changes-all = All changes
changes-committed = Committed
changes-uncommitted = Uncommitted
changes-since-send = Since last send
commit-no-message = (no message)
no-commits-yet = No commits yet
scope-choose-base = choose a base
diff-empty-no-base = No base branch found. Choose one with “{ $choose }” above.
diff-empty = No changes
diff-empty-uncommitted = No uncommitted changes
diff-empty-commit = This commit doesn't change any files
diff-empty-commits = These commits don't change any files
diff-no-newline = no newline at end of file
history-empty = No commits change this file
load-ended-unexpectedly = the load ended unexpectedly
head-detached-tag = { $tag } (detached)
head-detached = detached HEAD
flash-not-ancestor = { $oldest } isn't an ancestor of { $newest }
resolve-keep = Keep the version from { $name }
resolve-keep-ours = Keep our version
resolve-keep-theirs = Keep their version
resolve-keep-incoming = Keep the incoming version
resolve-keep-before = Keep the version from before { $name }
resolve-redo = Restore the conflict markers

## Settings panel

settings-title = Settings
settings-close = Close
settings-footer = Applies to every tab and is saved between launches.
settings-section-diff = DIFF
settings-section-appearance = APPEARANCE
settings-section-git = GIT
settings-section-remotes = REMOTES
settings-section-updates = UPDATES
settings-section-licenses = LICENSES
settings-context = Context lines
settings-context-hint = Unchanged lines shown around each change
settings-context-all = all
settings-ignore-whitespace = Ignore whitespace
settings-ignore-whitespace-hint = Hide changes that only touch spaces or indentation
settings-tab-width = Tab width
settings-tab-width-hint = Columns per tab stop
settings-show-whitespace = Show whitespace
settings-show-whitespace-hint = Mark spaces with · and tabs with →
settings-whitespace-off = Off
settings-whitespace-leading = Leading
settings-whitespace-all = All
settings-theme = Theme
settings-theme-hint = System matches the OS
settings-theme-system = System
settings-theme-dark = Dark
settings-theme-light = Light
settings-theme-high-contrast = High contrast
settings-layout = Layout
settings-layout-hint = Toggle anytime with U
settings-layout-unified = Unified
settings-layout-split = Split
settings-tab-position = Repository tabs
settings-tab-position-hint = Across the title bar or down the left edge
settings-tab-position-top = Top
settings-tab-position-left = Left
settings-font-size = Code font size
settings-font-size-hint = Size of diff text
settings-git = Git program
settings-git-choose = Choose…
settings-git-use-default = Use default
settings-git-prompt = Choose git
settings-git-checking = Checking…
settings-git-runs = git { $version }, running { $path }
settings-git-default = git { $version } from PATH, running { $path }
settings-git-not-found = No git found on PATH. Install git or choose one.
settings-git-gone = { $path } is gone, so Tavrine is running git from PATH.
settings-git-not-full-path = Give the full path to git
settings-git-folder = That's a folder. Choose the git program in it.
settings-git-missing = There's no file there
settings-git-wont-run = It won't run: { $error }
settings-git-not-git = That program doesn't answer like git
settings-auto-fetch = Fetch in the background
settings-auto-fetch-hint = Keeps each branch's ↓ ↑ counts current. Stops for a repository git can't sign in to.
settings-fetch-interval = Fetch every
settings-fetch-interval-hint = Minutes between background fetches
# $minutes is a number.
settings-minutes = { $minutes }m
settings-auto-update = Update automatically
settings-auto-update-hint = Download new versions in the background; they install when you restart
settings-updates = Updates
settings-version = Version
settings-version-plain = Tavrine { $version }
settings-version-current = You have Tavrine { $version }
settings-update-checking = Checking…
settings-update-downloading = Downloading Tavrine { $version }…
settings-update-ready = Tavrine { $version } is ready. Restart to finish updating.
settings-update-available = Tavrine { $version } is available
settings-update-latest = Tavrine { $version } is the latest version
settings-update-check = Check now
settings-update-restart = Restart
settings-update-download = Download
settings-licenses = Open source licenses
settings-licenses-hint = MIT license, third-party notices and source downloads
settings-licenses-view = View licenses…

## Window: worktree removal, the command link, the about box, licences and the update card

cancel = Cancel
worktree-remove-title = Remove this worktree?
worktree-remove-detail-dirty = { $count ->
    [one] The folder { $path } is deleted, and its { $count } uncommitted file with it.
   *[other] The folder { $path } is deleted, and its { $count } uncommitted files with it.
}
worktree-remove-detail-branch = The folder { $path } is deleted. { $branch } stays, with its commits.
worktree-remove-detail = The folder { $path } is deleted. The branch stays, with its commits.
worktree-remove-lose-changes = Remove and lose changes
worktree-remove = Remove worktree
toast-worktree-remove-failed = Couldn't remove the worktree
toast-cli-installed = Installed the tavrine command
toast-cli-installed-detail = { $path } now runs this app's CLI. Run tavrine setup in a terminal to teach your agents the command.
toast-cli-install-failed = Couldn't install the tavrine command
toast-cli-not-bundled = Run the installed Tavrine to install the command.
toast-licenses-failed = Couldn't open licenses
about-title = About Tavrine
about-version = Tavrine { $version }
about-license = MIT License
about-ok = OK
about-open-licenses = Open Source Licenses…
update-card-ready = Tavrine { $version } is ready
update-card-ready-detail = Restart to finish updating. Your tabs reopen.
update-card-manual = This copy can't update itself.
## The tab's frame: top bar, scope sentence, choosers and the file menu
sidebar-show = Show sidebar
sidebar-hide = Hide sidebar
scope-vs = vs
scope-branch-tip = Switch branch, or review another without checking it out
scope-base-tip = What to compare against
scope-changes-tip = Which changes to show
scope-the-base = the base
scope-not-checked-out = not checked out
scope-history = History of { $path }
scope-back = Back to { $branch }
compare-open-worktree = Open worktree
compare-open-worktree-tip = { $branch } is checked out in { $path }
compare-check-out = Check out
compare-check-out-tip = Switch this working tree to { $branch }
commits = { $count ->
        [one] { $count } commit
       *[other] { $count } commits
    }
history-commits-more = { $count ->
        [one] Latest commit
       *[other] Latest { $count } commits
    }
commits-and-uncommitted = { $count ->
        [one] { $count } commit + uncommitted
       *[other] { $count } commits + uncommitted
    }
review-branch-behind = { $count ->
        [one] Branch is { $count } commit behind { $base }
       *[other] Branch is { $count } commits behind { $base }
    }
review-head-behind = { $count ->
        [one] HEAD is { $count } commit behind { $base }
       *[other] HEAD is { $count } commits behind { $base }
    }
changes-all-detail = { $branch }'s commits and uncommitted changes, against { $base }
changes-committed-detail = { $branch }'s commits, against { $base }
changes-uncommitted-detail = Staged and unstaged, ready to commit
changes-since-send-detail = What changed after you last sent feedback to the agent
changes-since-send-none = Send feedback to an agent first; this shows what it changes after
file-menu-history = File History
file-menu-copy-path = Copy Path
expand-all-files = Expand all files ({ $collapsed } of { $files } collapsed)
collapse-all-files = Collapse all files
status-not-watching = Not watching for changes
status-unreadable = Some folders can't be read
status-unreadable-tip = Tavrine can't read these folders, so their changes aren't shown. Once their permissions let you read them, switch back to this tab or window.
status-not-watching-tip = Tavrine couldn't watch this repository's files, so changes show up only when you switch back to this tab or window
status-partly-watched = Some folders unwatched
status-partly-watched-tip = The system's limit on watched folders is reached, so changes in some folders show up only when you switch back to this tab or window
status-stale = The file list may be out of date
status-stale-tip = Git couldn't read the work-tree status; the last one is shown
status-context = { $count ->
        [one] { $count } line of context
       *[other] { $count } lines of context
    }
status-context-all = Whole files
context-lines = { $count ->
        [one] { $count } line
       *[other] { $count } lines
    }
context-whole-files = Whole files
status-ignoring-whitespace = Ignoring whitespace
status-whitespace = Whitespace
status-whitespace-tip = Ignore whitespace changes, or mark spaces and tabs
status-command-palette-tip = Commands, branches, files and commits
state-merging = Merging { $other } into { $branch }
state-merging-into = Merging into { $branch }
state-rebasing-onto = Rebasing { $branch } onto { $other }
state-rebasing = Rebasing { $branch }
state-cherry-picking-commit = Cherry-picking { $other }
state-cherry-picking = Cherry-picking
state-reverting-commit = Reverting { $other }
state-reverting = Reverting
state-conflicts = { $count ->
        [0] no conflicts left
        [one] { $count } conflicted file
       *[other] { $count } conflicted files
    }
close = Close

## Branch switching, worktrees, stashes and the commit tip menu

op-switching = Switching to { $branch }…
op-adding-worktree = Creating a worktree for { $branch }…
op-restoring-stash = Restoring stashed changes…
stash-switch-message = Left here by Tavrine when switching branches
flash-switched = Switched to { $branch }
flash-switched-stashed = Switched to { $branch }. Your changes are stashed on { $from }.
error-stash-restore-failed-too = and restoring the stashed changes failed too: { $error }
error-stash-kept = The stash is kept
flash-stash-restored = Restored the stashed changes
flash-stash-discarded = Discarded the stashed changes
stash-discard-title = Discard these stashed changes?
stash-discard-detail = { $count ->
        [one] Its { $count } file of changes can't be got back afterwards.
       *[other] Its { $count } files of changes can't be got back afterwards.
    }
commit-undo-last = Undo last commit
tip-compare = Compare with { $branch }
tip-open-worktree = Open { $branch }'s worktree
all-branches-off = Show only this branch
all-branches-on = Show all branches
