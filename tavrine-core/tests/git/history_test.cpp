/*
 * Runs the history functions against real git in throwaway repositories and compares what they
 * return with commits whose ids the test has just made. A test builds commits through TempRepo,
 * takes a Repo handle from it, calls one function and checks the result for success before reading
 * it. Two helpers write history that ordinary commits would not give: one keeps a message byte for
 * byte, the other imports several hundred commits in one stream. Signature tests share a fixture
 * that redirects GNUPGHOME, and the long history is also fed to the graph code to compare a
 * partial layout with the full one.
 */
#include "git/history.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "git/graph.h"
#include "git/repo.h"
#include "ssh_signing.h"
#include "temp_repo.h"
#include "text/text.h"

namespace tavrine {
namespace {

using testing::TempRepo;
using Strings = std::vector<std::string>;
using Views = std::vector<std::string_view>;

// A commit on top of HEAD with the message exactly as given.
std::string commit_verbatim(const TempRepo& repo, const std::string& message) {
    // The tree comes from the index, so right after a commit the new commit changes no files.
    // Git's output ends in a line feed, which must go before the id can be an argument.
    std::string tree = testing::without_newlines(repo.git({"write-tree"}));
    // commit-tree stores standard input without the cleanup git commit does, so trailing blank
    // lines survive. HEAD must already name a commit, as it becomes the parent.
    auto out = repo.git_raw({"commit-tree", tree, "-p", "HEAD"}, message);
    EXPECT_TRUE(out.success()) << out.err;
    std::string id = testing::without_newlines(out.out);
    // commit-tree only writes the object; without this step HEAD would stay on the parent.
    repo.git({"update-ref", "HEAD", id});
    return id;
}

// The subject is the whole first paragraph with its lines trimmed and joined by one blank: "First
// half\n  second half  " becomes "First half second half". The body is what follows, with blank
// lines at its start and end dropped, indentation inside it kept and CRLF turned into a line feed.
TEST(SplitMessage, SubjectAndBody) {
    struct Case {
        const char* name;
        std::string message, subject, body;
    };
    const Case cases[] = {
        {"title_body_indent_trailing_feeds", "Title\n\nBody line\n    indented\n\n\n", "Title",
         "Body line\n    indented"},
        {"two_line_first_paragraph", "First half\n  second half  \n\nThe body.\n", "First half second half",
         "The body."},
        {"leading_blank_lines", "\r\n\n\nTitle\n\nBody", "Title", "Body"},
        {"no_blank_line", "Only\nlines\n", "Only lines", ""},
        {"blank_lines_before_body", "T\n\n\n\nB\n", "T", "B"},
        {"crlf", "T\r\n\r\nB1\r\nB2\r\n", "T", "B1\nB2"},
        {"empty", "", "", ""},
    };
    for (auto& c : cases) {
        auto parts = split_message(c.message);
        EXPECT_EQ(parts.subject, c.subject) << c.name;
        EXPECT_EQ(parts.body, c.body) << c.name;
    }
}

TEST(History, RecordsRootMergeAndSeparatorInSubject) {
    TempRepo repo;
    std::string root = repo.commit_file("a", "a\n", "root");
    repo.branch("side");
    // A hex escape takes in all hex digits that follow it, and here it ends because j is not one.
    // A letter from a to f in that place would change the byte.
    std::string main_tip = repo.commit_file("b", "b\n", "sub\x1fject with separator");
    repo.checkout("side");
    std::string side_tip = repo.commit_file("c", "c\n", "on side");
    repo.checkout("main");
    ASSERT_TRUE(repo.merge("side"));
    std::string merge = repo.head();

    auto r = repo.repo();
    Strings head = {"HEAD"};
    auto commits = history::history(r, head, 10);
    ASSERT_TRUE(commits) << commits.error().full();
    ASSERT_EQ(commits->size(), 4u);
    EXPECT_EQ((*commits)[0].id, merge);
    // The merge was run on main, so main's tip is the first parent and the side branch the second.
    EXPECT_EQ((*commits)[0].parents, (Strings{main_tip, side_tip}));
    EXPECT_EQ(commits->back().id, root);
    EXPECT_TRUE(commits->back().parents.empty());
    EXPECT_EQ(commits->back().author_name, "Test Author");
    EXPECT_EQ(commits->back().author_email, "author@example.com");
    // A time that cannot be parsed becomes 0, as the last test in this namespace shows, so the
    // lower bound proves that a real number was read.
    EXPECT_GT(commits->back().author_time, 1500000000);
    EXPECT_EQ(commits->back().author_date.size(), 25u);  // "2024-01-01 10:00:00 +0000"
    bool found = false;
    for (auto& c : *commits) found = found || c.subject == "sub\x1fject with separator";
    EXPECT_TRUE(found);

    EXPECT_EQ(history::history(r, head, 1)->size(), 1u);
    // A revision git cannot resolve must give an error, not an empty list.
    Strings bad = {"nope"};
    EXPECT_FALSE(history::history(r, bad, 10));
}

TEST(History, AllHistoryReachesBranchesTagsAndRemotes) {
    TempRepo repo;
    repo.commit_file("a", "a\n", "base");
    auto remote = repo.add_bare_remote();
    repo.git({"checkout", "-q", "-b", "tagged"});
    std::string tagged = repo.commit_file("t", "t\n", "tagged");
    repo.git({"tag", "v1"});
    repo.git({"checkout", "-q", "main"});
    // The branch has to go so that the tag v1 alone keeps this commit reachable. It is not merged
    // into main, so -d would refuse and -D is needed.
    repo.git({"branch", "-D", "tagged"});
    repo.git({"checkout", "-q", "-b", "pushed"});
    std::string pushed = repo.commit_file("p", "p\n", "pushed");
    repo.git({"push", "-q", "origin", "pushed"});
    repo.git({"checkout", "-q", "main"});
    // With the local branch gone, the commit is reachable only through the remote-tracking ref
    // that the push left behind.
    repo.git({"branch", "-D", "pushed"});
    auto all = history::all_history(repo.repo(), 100);
    ASSERT_TRUE(all) << all.error().full();
    Strings ids;
    for (auto& c : *all) ids.push_back(c.id);
    // The three are base, tagged and pushed. Base is an ancestor of both others and is also main's
    // tip, yet it must be counted once.
    EXPECT_EQ(all->size(), 3u);
    EXPECT_NE(std::find(ids.begin(), ids.end(), tagged), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), pushed), ids.end());
}

TEST(CommitDetails, WholeMessagesInTheOrderAsked) {
    TempRepo repo;
    std::string a = repo.commit_file("a", "a\n", "first");
    std::string b = commit_verbatim(repo, "Two line\nfirst paragraph\n\nBody line\n    indented\n\n\n");
    auto r = repo.repo();
    Strings ids = {b, a};
    auto details = history::commit_details(r, ids);
    ASSERT_TRUE(details) << details.error().full();
    ASSERT_EQ(details->size(), 2u);
    EXPECT_EQ((*details)[0].id, b);
    EXPECT_EQ((*details)[0].parents, Strings{a});
    EXPECT_EQ((*details)[0].subject, "Two line first paragraph");
    EXPECT_EQ((*details)[0].body, "Body line\n    indented");
    EXPECT_EQ((*details)[0].committer_name, "Test Committer");
    EXPECT_EQ((*details)[0].committer_email, "committer@example.com");
    EXPECT_EQ((*details)[1].id, a);
    EXPECT_EQ((*details)[1].subject, "first");
    EXPECT_EQ((*details)[1].body, "");

    // The fake stands in for git while it is in scope, so it comes after the calls that need the
    // real one. An empty id list must succeed with no run at all.
    testing::FakeGitScope fake;
    EXPECT_TRUE(history::commit_details(r, {}).value().empty());
    EXPECT_EQ(fake.runs(), 0u);
}

TEST(CommitFiles, RootRenameAndExplicitParent) {
    TempRepo repo;
    repo.write("keep", "k\n");
    repo.write("old", "a file long enough to be recognised as the same file\n");
    std::string root = repo.commit("root");
    repo.git({"mv", "old", "new"});
    repo.write("keep", "changed\n");
    repo.write("added", "x\n");
    std::string second = repo.commit("second");
    auto r = repo.repo();

    auto root_files = history::commit_files(r, root, std::nullopt);
    ASSERT_TRUE(root_files) << root_files.error().full();
    // A root commit has no parent to compare with, so its files all count as added.
    EXPECT_EQ(*root_files, (std::vector<CommitFile>{{'A', "keep"}, {'A', "old"}}));

    auto files = history::commit_files(r, second, std::nullopt);
    ASSERT_TRUE(files) << files.error().full();
    // A rename is listed once, under its new path with R, and the old path does not appear. The
    // list is in path order: added, keep, new.
    EXPECT_EQ(*files, (std::vector<CommitFile>{{'A', "added"}, {'M', "keep"}, {'R', "new"}}));
    // Root is the only parent of the second commit, so naming it must give the same list as
    // leaving the parent out.
    EXPECT_EQ(history::commit_files(r, second, root).value(), *files);
    EXPECT_FALSE(history::commit_files(r, "nope", std::nullopt));
}

class SignatureTest : public ::testing::Test {
protected:
    // gpg must not touch the home folder of whoever runs the tests.
    testing::TempDir gnupg_;
    // Members are initialised in the order they are declared, so gnupg_ must stay above this line:
    // its path is read here. Destruction runs backwards, and the folder outlives the setting that
    // points to it.
    testing::ScopedEnv home_{"GNUPGHOME", gnupg_.path()};
};

TEST_F(SignatureTest, UnsignedAndBogusSignature) {
    TempRepo repo;
    std::string plain = repo.commit_file("a", "a\n", "plain");
    auto r = repo.repo();
    // The result has two layers: the outer one tells whether git could be asked, the inner one
    // whether the commit has a signature. Unsigned is a success with nothing inside.
    EXPECT_EQ(history::signature(r, plain).value(), std::nullopt);

    std::string tree = testing::without_newlines(repo.git({"rev-parse", "HEAD^{tree}"}));
    // A commit object written by hand. Lines that continue the gpgsig header begin with one blank,
    // and the first empty line ends the headers, so "signed?" is the message. The signature text
    // holds no real signature, hence Unverified with no signer.
    std::string object =
        "tree " + tree +
        "\nauthor A <a@x> 1700000000 +0000\ncommitter A <a@x> 1700000000 +0000\n"
        "gpgsig -----BEGIN PGP SIGNATURE-----\n bogus\n -----END PGP SIGNATURE-----\n\nsigned?\n";
    // hash-object checks the form of a commit before storing it, so the tree, author and committer
    // lines must be well formed. No ref is moved; the object is reached by its id alone.
    auto made = repo.git_raw({"hash-object", "-t", "commit", "-w", "--stdin"}, object);
    ASSERT_TRUE(made.success()) << made.err;
    auto sig = history::signature(r, testing::without_newlines(made.out));
    ASSERT_TRUE(sig) << sig.error().full();
    ASSERT_TRUE(*sig);
    EXPECT_EQ((*sig)->status, SignatureStatus::Unverified);
    EXPECT_EQ((*sig)->signer, "");

    // The id is well formed but names no object, so here git log itself fails and its error is
    // passed on.
    auto missing = history::signature(r, "0000000000000000000000000000000000000001");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message().starts_with("git log failed: ")) << missing.error().message();
}

TEST_F(SignatureTest, SshSignatureCheckedOrNot) {
    testing::SshSigningKey key;
    ASSERT_TRUE(key.made());
    TempRepo repo;
    key.sign_in(repo);
    repo.write("a", "a\n");
    repo.git({"add", "a"});
    repo.git({"commit", "-q", "-S", "-m", "signed"});
    auto r = repo.repo();

    // With no allowed signers git cannot check it: git's error, less its "error: ", is the detail.
    auto unchecked = history::signature(r, repo.head());
    ASSERT_TRUE(unchecked) << unchecked.error().full();
    ASSERT_TRUE(*unchecked);
    EXPECT_EQ((*unchecked)->status, SignatureStatus::Unverified);
    EXPECT_TRUE((*unchecked)->detail.starts_with("gpg.ssh.allowedSignersFile")) << (*unchecked)->detail;

    // The commit and the handle stay the same and only the allowed signers change, so the second
    // answer must follow the settings at the time of the call. The signer is the address
    // registered here.
    key.allow_in(repo, "test@example.com");
    auto good = history::signature(r, repo.head());
    ASSERT_TRUE(good) << good.error().full();
    ASSERT_TRUE(*good);
    EXPECT_EQ((*good)->status, SignatureStatus::Good);
    EXPECT_EQ((*good)->signer, "test@example.com");
    EXPECT_TRUE((*good)->key.starts_with("SHA256:")) << (*good)->key;
    EXPECT_NE((*good)->detail.find("Good"), std::string::npos) << (*good)->detail;
}

// 700 commits: a main line with a topic branch merged every 10 commits, and a remote branch.
std::string long_history(const TempRepo& repo) {
    std::string stream;
    size_t mark = 0;
    // Appends one commit to the fast-import stream and returns its mark, such as ":7", for later
    // commits to name as a parent. Marks count up from 1 and also number the subjects.
    auto commit = [&](int64_t time, const Strings& parents) {
        ++mark;
        std::string subject = "change " + std::to_string(mark);
        stream += "commit refs/heads/main\nmark :" + std::to_string(mark) + "\n";
        stream += "committer C <c@example.com> " + std::to_string(1'600'000'000 + time) + " +0000\n";
        // The count after "data" must be the exact byte length of the subject, or git would read
        // the stream from the wrong place.
        stream += "data " + std::to_string(subject.size()) + "\n" + subject + "\n";
        // The first parent is given with "from" and further ones with "merge". The very first
        // commit has neither and becomes the root.
        for (size_t k = 0; k < parents.size(); ++k) stream += (k ? "merge " : "from ") + parents[k] + "\n";
        stream += "\n";
        return ":" + std::to_string(mark);
    };
    std::string tip = commit(0, {});
    // Ten rounds add twelve commits: nine plain ones, then two on the side and their merge. Round
    // 30 adds one more for the remote branch.
    for (int i = 1; tip.size() && mark < 690; ++i) {
        if (i % 10 == 0) {
            std::string side = commit(i * 100 + 10, {tip});
            // The inner call runs before the outer one, so the second side commit is already in
            // the stream when the merge names its mark.
            tip = commit(i * 100 + 50, {tip, commit(i * 100 + 20, {side})});
        } else {
            tip = commit(i * 100, {tip});
        }
        // This commit is dated 3005 while its parent, the merge of the same round, is dated 3050,
        // so the child looks older than its parent.
        if (i == 30) stream += "reset refs/remotes/origin/old\nfrom " + commit(i * 100 + 5, {tip}) + "\n\n";
    }
    // Side and remote commits are written to refs/heads/main too, so this reset puts the branch on
    // the tip of the main line whatever was written last.
    stream += "reset refs/heads/main\nfrom " + tip + "\n\n";
    auto imported = repo.git_raw({"fast-import", "--quiet"}, stream);
    EXPECT_TRUE(imported.success()) << imported.err;
    repo.git({"symbolic-ref", "HEAD", "refs/heads/main"});
    return std::string(text::trim(repo.git({"rev-parse", "HEAD"})));
}

TEST(History, ProgressSeesGrowingPrefixesAndTheirFirstGraphRowsAreTheWholeGraphs) {
    TempRepo repo;
    const std::optional<std::string> head = long_history(repo);
    std::vector<std::vector<CommitSummary>> seen;
    auto all = history::all_history(repo.repo(), 10000, [&](std::span<const CommitSummary> so_far) {
        // The span is only a view, so the records are copied to be compared after the call.
        // Returning false asks for further reports.
        seen.emplace_back(so_far.begin(), so_far.end());
        return false;
    });
    ASSERT_TRUE(all) << all.error().full();
    ASSERT_GT(all->size(), 600u);
    EXPECT_EQ(*all, *history::all_history(repo.repo(), 10000));  // the same with or without progress
    ASSERT_EQ(seen.size(), 2u);                                  // at 256 and 512 records
    for (const auto& prefix : seen) {
        // std::equal with three iterators does not check the length of the second range, so this
        // must hold before the comparison.
        ASSERT_LE(prefix.size(), all->size());
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), all->begin()));
    }
    EXPECT_EQ(seen[0].size(), 256u);
    EXPECT_EQ(seen[1].size(), 512u);

    auto sorted = graph::sort(*all, head);
    auto rows = graph::layout(sorted, head).rows;
    // Only the first 256 records are given and 200 rows asked for. They must match the first 200
    // rows of the full layout, or rows already drawn would change once the rest arrives.
    auto first = graph::first_rows(seen[0], head, 200);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->rows.size(), 200u);
    EXPECT_TRUE(std::equal(first->rows.begin(), first->rows.end(), rows.begin()));
    EXPECT_TRUE(std::equal(first->commits.begin(), first->commits.end(), sorted.begin()));

    // A reader that has what it needs is asked no more.
    size_t calls = 0;
    // The callback returns true on its first call, so the report at 512 records must not come.
    ASSERT_TRUE(history::all_history(repo.repo(), 10000,
                                     [&](std::span<const CommitSummary>) { return ++calls > 0; }));
    EXPECT_EQ(calls, 1u);
}

// The seven fields are id, parents split at blanks, name, address, time, date and subject. An
// unreadable time becomes 0 and the commit is kept, but with one field fewer there is no commit at
// all.
TEST(CommitSummaryFromFields, FillsEveryFieldAndToleratesBadTime) {
    Views fields = {"abc", "p1 p2", "Ann", "ann@x", "notanumber", "2024-01-01 10:00:00 +0100", "s\x1fub"};
    auto commit = commit_summary_from_fields(fields);
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->parents, (Strings{"p1", "p2"}));
    EXPECT_EQ(commit->author_time, 0);
    EXPECT_EQ(commit->subject, "s\x1fub");
    fields.pop_back();
    EXPECT_FALSE(commit_summary_from_fields(fields));
}

}  // namespace
}  // namespace tavrine
