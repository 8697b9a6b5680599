/*
 * Checks the card that RepoView shows above a single commit: the subject, the parents, the badges
 * and the result of the signature check. Tests build the history with git, open the view, and use
 * show() to move the scope to one commit and wait for its card. The subjects of parents come from
 * the commit list the view has loaded, so changing that list changes the card. Signatures are made
 * with the signing tools found on the machine and kept in view->signatures, which has an entry for
 * unsigned commits as well. Their test also logs the git calls of the view, to show that a commit
 * is checked once.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "diff_view/diff_view.h"
#include "loading/load_cache.h"
#include "repo_view_test_support.h"

namespace tavrine::app::test {
namespace {

using tavrine::testing::ScopedEnv;

// Command output ends in a newline, which must go before an id or a key path can be an argument.
// Only trailing newlines and spaces are removed, and an empty text stays empty.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class RepoViewCard : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        LoadCache::global().clear();
    }
    void TearDown() override {
        // The view is destroyed before the global cache is emptied.
        view.reset();
        LoadCache::global().clear();
    }
    void open() {
        view = std::make_unique<RepoView>(repo.repo());
        ASSERT_TRUE(pump_until([&] { return view->meta.meta_loaded && settled(); }));
    }
    // Waits for the prefetch as well as the load, so that no background work of one step runs into
    // the next.
    bool settled() const { return !view->loading && !view->prefetch_key; }
    // Shows one commit and waits until its card has its signature check.
    const CommitCard& show(const std::string& id) {
        // A range whose two ends are the same commit shows just that one.
        view->scope = scope::Commits{id, id};
        view->load_scope(InPlace::No);
        // An unsigned commit gets an entry too, with no value in it, so waiting for the key works
        // for both kinds.
        EXPECT_TRUE(pump_until([&] { return settled() && view->signatures.contains(id); })) << id;
        // The card belongs to the diff view, so read it before the next show() changes what is
        // displayed.
        return view->diff_view->commit_card();
    }

    TempRepo repo;
    std::unique_ptr<RepoView> view;
};

// root (tag v1, light) ← one ← merge (HEAD main, tag v2, annotated) → side (an
// empty message) ← root.
TEST_F(RepoViewCard, ParentsCarryTheirListedSubjectsAndTheCommitItsBadges) {
    std::string root = repo.commit_file("a.txt", "a\n", "root");
    // The branch starts at root, before "one" is committed, so the later merge has two separate
    // sides to join.
    repo.branch("side");
    std::string one = repo.commit_file("b.txt", "b\n", "one");
    repo.checkout("side");
    repo.write("c.txt", "c\n");
    repo.git({"add", "-A"});
    // Committed directly with git because an empty message is refused unless this flag is given.
    repo.git({"commit", "-q", "--allow-empty-message", "-m", ""});
    std::string side = repo.head();
    repo.checkout("main");
    repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
    std::string merge = repo.head();
    repo.git({"tag", "v1", root});
    // An annotated tag is an object of its own that points to the commit; its badge must still
    // appear on the merge.
    repo.git({"tag", "-a", "v2", "-m", "two", merge});
    open();

    const auto& card = show(merge);
    ASSERT_TRUE(card.header);
    EXPECT_EQ(card.header->details.id, merge);
    EXPECT_EQ(card.header->details.subject, "merge side");
    // Git's order; a listed parent with no message has an empty subject, which is
    // not an absent one.
    EXPECT_EQ(card.header->parents, (std::vector<CommitRef>{{one, "one"}, {side, ""}}));
    EXPECT_EQ(card.header->labels, (std::vector<CommitLabel>{{"main", std::nullopt, LabelKind::Head},
                                                             {"v2", std::nullopt, LabelKind::Tag}}));

    const auto& root_card = show(root);
    ASSERT_TRUE(root_card.header);
    // The first commit has no parents, which gives an empty list on a card that does have a
    // header.
    EXPECT_TRUE(root_card.header->parents.empty());
    EXPECT_EQ(root_card.header->labels, (std::vector<CommitLabel>{{"v1", std::nullopt, LabelKind::Tag}}));

    const auto& side_card = show(side);
    ASSERT_TRUE(side_card.header);
    EXPECT_EQ(side_card.header->parents, (std::vector<CommitRef>{{root, "root"}}));
    EXPECT_EQ(side_card.header->labels, (std::vector<CommitLabel>{{"side", std::nullopt, LabelKind::Local}}));

    // A parent the history does not list has no subject at all.
    auto listed = std::make_shared<std::vector<CommitSummary>>();
    // Copies the history without the side commit, as if it had not been listed, and puts the copy
    // in place of the loaded one.
    for (const auto& c : *view->meta.commits)
        if (c.id != side) listed->push_back(c);
    view->meta.commits = listed;
    // The merge was shown before with an empty subject for side. Now the subject must be absent,
    // so it has to come from the current list and not from the earlier card.
    const auto& unlisted = show(merge);
    ASSERT_TRUE(unlisted.header);
    EXPECT_EQ(unlisted.header->parents, (std::vector<CommitRef>{{one, "one"}, {side, std::nullopt}}));
}

TEST_F(RepoViewCard, ACommitOutsideTheHistoryHasNoBadges) {
    repo.commit_file("a.txt", "a\n", "root");
    std::string tree = trimmed(repo.git({"rev-parse", "HEAD^{tree}"}));
    // commit-tree writes a commit object and moves no branch, so no ref leads to this commit and
    // the history does not list it. Its parent is HEAD, which is listed, so the parent still has
    // its subject.
    std::string loose = trimmed(repo.git({"commit-tree", tree, "-p", "HEAD", "-m", "loose"}));
    open();
    const auto& card = show(loose);
    ASSERT_TRUE(card.header);
    EXPECT_EQ(card.header->details.subject, "loose");
    EXPECT_EQ(card.header->parents, (std::vector<CommitRef>{{repo.head(), "root"}}));
    EXPECT_TRUE(card.header->labels.empty());
}

// How one signing tool signs a commit with a key the repository trusts and with
// one it does not know.
struct Signer {
    const char* tool;
    std::function<void(const TempRepo&, const tavrine::testing::TempDir&)> set_up;
    // Changes the signing key in the repository's config, so it takes effect for the commits made
    // after the call.
    std::function<void(const TempRepo&, bool known)> use_key;
    SignatureStatus unknown;  // what the check says of a key it does not know
};

// Asks the shell, whose exit status is 0 when the program is found. The name goes into the command
// unquoted, so it must be a plain program name.
bool on_path(const char* tool) {
    std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

std::vector<Signer> signers() {
    Signer ssh{"ssh-keygen",
               [](const TempRepo& repo, const tavrine::testing::TempDir& keys) {
                   // Both keys are made without a passphrase, so signing never stops to ask for
                   // one.
                   for (const char* name : {"known", "stranger"}) {
                       auto made = tavrine::testing::run_program(
                           {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", name, "-f", keys / name});
                       // Returns from this function only. The test has to ask for a fatal failure
                       // itself after calling set_up.
                       ASSERT_TRUE(made.success()) << made.err;
                   }
                   // Each line of this file pairs an identity with a public key. The stranger's
                   // key is left out, so its signature is valid but comes from nobody the
                   // repository trusts.
                   tavrine::testing::write_file(
                       keys / "allowed",
                       "test@example.com " + tavrine::testing::read_file(keys / "known.pub"));
                   repo.git({"config", "gpg.format", "ssh"});
                   repo.git({"config", "gpg.ssh.allowedSignersFile", keys / "allowed"});
                   repo.git({"config", "user.signingkey", keys / "known.pub"});
                   // use_key is not given the key folder, so both paths are kept in the config
                   // under names of the test's own.
                   repo.git({"config", "tavrine-test.stranger", keys / "stranger.pub"});
                   repo.git({"config", "tavrine-test.known", keys / "known.pub"});
               },
               [](const TempRepo& repo, bool known) {
                   std::string key =
                       trimmed(repo.git({"config", known ? "tavrine-test.known" : "tavrine-test.stranger"}));
                   repo.git({"config", "user.signingkey", key});
               },
               SignatureStatus::Untrusted};
    // gpg knows a key when it is in the keyring; the stranger's key is deleted
    // after it signed.
    Signer gpg{
        "gpg",
        [](const TempRepo& repo, const tavrine::testing::TempDir&) {
            // The keyring is the one GNUPGHOME points to, so the test has to set that variable
            // before this runs.
            for (const char* uid : {"Known <test@example.com>", "Stranger <stranger@example.com>"}) {
                auto made =
                    tavrine::testing::run_program({"gpg", "--batch", "--passphrase", "", "--quick-gen-key",
                                                   uid, "ed25519", "sign", "never"});
                ASSERT_TRUE(made.success()) << made.err;
            }
            repo.git({"config", "gpg.format", "openpgp"});
        },
        [](const TempRepo& repo, bool known) {
            repo.git({"config", "user.signingkey", known ? "test@example.com" : "stranger@example.com"});
        },
        SignatureStatus::Unverified};
    std::vector<Signer> found;
    // Tools that are not installed are left out, so the result can be empty and the caller has to
    // handle that.
    for (auto& signer : {ssh, gpg})
        if (on_path(signer.tool)) found.push_back(signer);
    return found;
}

// Each signing tool there is: a good signature, one by a key the check does not
// know, a tampered one, and an unsigned commit, each as the card shows it.
TEST_F(RepoViewCard, ShowsWhatTheSignatureCheckSays) {
    auto tools = signers();
    if (tools.empty()) GTEST_SKIP() << "neither ssh-keygen nor gpg is installed to sign a commit with";
    for (const auto& signer : tools) {
        SCOPED_TRACE(signer.tool);
        // gpg must not touch the home folder of whoever runs the tests.
        tavrine::testing::TempDir keys;
        // Set before set_up, because gpg makes its keys in the folder this names.
        ScopedEnv gnupg("GNUPGHOME", keys.path());
        // The agent gpg started for this home ends with it.
        struct AgentStop {
            // Declared after the key folder and the variable, so it is destroyed before them.
            // GNUPGHOME still names this round's folder when gpgconf runs, and so the right agent
            // is stopped.
            bool gpg;
            ~AgentStop() {
                if (gpg) (void)tavrine::testing::run_program({"gpgconf", "--kill", "gpg-agent"});
            }
        } agent_stop{std::string(signer.tool) == "gpg"};
        TempRepo signed_repo;
        signer.set_up(signed_repo, keys);
        // A failed assertion inside set_up has only left that function, so the round is ended
        // here.
        if (::testing::Test::HasFatalFailure()) return;
        std::string plain = signed_repo.commit_file("a.txt", "a\n", "plain");
        // Chooses the key, commits one new file with a signature and returns the commit's id.
        auto sign = [&](const std::string& file, bool known) {
            signer.use_key(signed_repo, known);
            signed_repo.write(file, file + "\n");
            signed_repo.git({"add", "-A"});
            signed_repo.git({"commit", "-q", "-S", "-m", "signed " + file});
            return signed_repo.head();
        };
        std::string good = sign("good.txt", true);
        // Has to come before the key is deleted below, as signing needs the secret key.
        std::string unknown = sign("unknown.txt", false);
        if (std::string(signer.tool) == "gpg") {
            std::string listing =
                tavrine::testing::run_program(
                    {"gpg", "--batch", "--with-colons", "--list-secret-keys", "stranger@example.com"})
                    .out;
            // In this listing a fingerprint line is "fpr", a run of colons and then 40 hex digits.
            // `at` is the newline before it, so at + 4 is the first colon, and skipping the colons
            // leads to the digits. In batch mode gpg deletes a secret key only by its fingerprint.
            size_t at = listing.find("\nfpr:");
            ASSERT_NE(at, std::string::npos) << listing;
            std::string fingerprint = listing.substr(listing.find_first_not_of(':', at + 4), 40);
            auto deleted = tavrine::testing::run_program(
                {"gpg", "--batch", "--yes", "--delete-secret-and-public-key", fingerprint});
            ASSERT_TRUE(deleted.success()) << deleted.err;
        }
        // The good commit's signature over another message.
        std::string object = signed_repo.git({"cat-file", "commit", good});
        // The message is the last part of a commit object, so the last match is the right one.
        // Both texts are 15 characters long, and the signature header above is left as it was, so
        // it no longer fits the content.
        object.replace(object.rfind("signed good.txt"), 15, "signed evil.txt");
        // Stores the changed text as a commit object of its own with a new id; the good commit
        // stays as it is.
        auto forged = signed_repo.git_raw({"hash-object", "-t", "commit", "-w", "--stdin"}, object);
        ASSERT_TRUE(forged.success()) << forged.err;
        std::string bad = trimmed(forged.out);
        signed_repo.git({"branch", "forged", bad});

        std::string log = keys / "git-calls";
        // Put in place after all commits are made, so the log holds the calls of the view and not
        // those of the setup. Each call is written as one line of arguments before the real git
        // runs.
        tavrine::testing::ScriptGitScope logging("echo \"$*\" >> '" + log + "'\nexec /usr/bin/git \"$@\"\n");
        // Built here and not with open(), because this round has its own repository.
        view = std::make_unique<RepoView>(signed_repo.repo());
        ASSERT_TRUE(pump_until([&] { return view->meta.meta_loaded && settled(); }));
        struct Case {
            const char* name;
            std::string id;
            std::optional<SignatureStatus> status;
        };
        const Case cases[] = {{"good", good, SignatureStatus::Good},
                              {"unknown key", unknown, signer.unknown},
                              {"tampered", bad, SignatureStatus::Bad},
                              {"unsigned", plain, std::nullopt}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const auto& card = show(c.id);
            ASSERT_TRUE(card.header);
            // Must be a fatal check, since the signature is read below.
            ASSERT_EQ(card.signature.has_value(), c.status.has_value());
            EXPECT_EQ(view->signatures.at(c.id).has_value(), c.status.has_value());
            // An unsigned commit has no signature on its card, so there is nothing more to
            // compare.
            if (!c.status) continue;
            EXPECT_EQ(card.signature->status, *c.status) << card.signature->detail;
            if (c.status == SignatureStatus::Good) {
                EXPECT_NE(card.signature->signer.find("test@example.com"), std::string::npos);
                EXPECT_FALSE(card.signature->key.empty());
            }
        }
        // Shown again: the signature is on the card at once, from the one check made before.
        view->scope = scope::Commits{good, good};
        view->load_scope(InPlace::No);
        // Checked before the event loop runs again: a known result must not start another check,
        // and the card has to carry it already.
        EXPECT_FALSE(view->signature_task.is_live());
        ASSERT_TRUE(view->diff_view->commit_card().signature);
        EXPECT_EQ(view->diff_view->commit_card().signature->status, SignatureStatus::Good);
        ASSERT_TRUE(pump_until([&] { return settled(); }));
        std::string calls = tavrine::testing::read_file(log);
        size_t checks = 0;
        // Goes from one "%G?", the format code for the signature status, to the next. The rest of
        // each line is searched for the good commit's id, so the checks of the other three commits
        // are not counted.
        for (size_t at = calls.find("%G?"); at != std::string::npos; at = calls.find("%G?", at + 1))
            checks += calls.substr(at, calls.find('\n', at) - at).find(good) != std::string::npos;
        EXPECT_EQ(checks, 1u) << calls;
        // The view is a member of the fixture and would outlive this round's repository and key
        // folder, so it is destroyed before they are.
        view.reset();
    }
}

}  // namespace
}  // namespace tavrine::app::test
