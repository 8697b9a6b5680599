/*
 * Drives a whole Updater against a local HTTPS server: check the signed manifest, download and
 * verify the archive, unpack it, install it and restart. The fixture publishes a good 9.9.9 update
 * before each test, and a test then replaces one route, setting or operation to reach another
 * state. Work goes on in the background after check(), so tests call wait() before they look at
 * the result. Time and restarting are replaced by FakeClock and a counter, which keeps the update
 * loop under the test's control and the test process alive.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "services/state.h"
#include "temp_repo.h"
#include "updater/updater.h"
#include "updater_fixtures.h"

using namespace tavrine::app::updater;
using namespace updater_test;
using tavrine::app::AppState;
using tavrine::testing::ScopedEnv;

namespace {

// Hours pass when the test says so.
class FakeClock : public LoopClock {
public:
    struct Pending {
        std::chrono::seconds delay;
        // Becomes null when the object is destroyed, which is how advance() knows not to call a
        // wake-up whose owner is gone.
        QPointer<QObject> context;
        std::function<void()> wake;
    };
    // Kept in the order of the calls, not sorted by delay.
    std::vector<Pending> pending;
    // Nothing waits: the delay is only recorded, for the tests to compare.
    void after(std::chrono::seconds delay, QObject* context, std::function<void()> wake) override {
        pending.push_back({delay, context, std::move(wake)});
    }
    // Runs the next wake-up; false when there is none.
    bool advance() {
        if (pending.empty()) return false;
        // Taken out of the list before it runs, because the loop's wake-up calls after() again,
        // and that push_back could move the elements while one of them is in use.
        Pending next = std::move(pending.front());
        pending.erase(pending.begin());
        // A wake-up skipped for lack of its context still counts as run, so the result is true in
        // that case too.
        if (next.context) next.wake();
        return true;
    }
};

// The TLS identity, the key and the signed archive are made once for the suite, as no test changes
// them. The folders, the server and the restart counter are members and so are new for each test.
class UpdaterStates : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        identity_ = new Identity(Identity::make(dir_->path / "tls"));
        key_ = new SigningKey(SigningKey::make(dir_->path / "key"));
        // A real program that goes into the archive as the new tavrine-app, so that a test can
        // start it after the install and see which build runs.
        std::string probe = read_file(TAVRINE_UPDATER_PROBE);
        // The shape a valid update needs: one top-level folder holding Contents, with a link among
        // its libraries. The stray README must not count as a second folder.
        archive_ = new std::string(make_tar_gz({
            {"tavrine", TarEntry::Dir, "", 0755},
            {"tavrine/Contents/bin/tavrine-app", TarEntry::File, probe, 0755},
            {"tavrine/Contents/lib/libtavrine.so.9", TarEntry::File, "lib", 0644},
            {"tavrine/Contents/lib/libtavrine.so", TarEntry::Symlink, "libtavrine.so.9"},
            {"README", TarEntry::File, "beside the bundle"},
        }));
        // Signed over the finished archive bytes, so it has to follow make_tar_gz.
        archive_signature_ = new std::string(key_->sign(*archive_));
    }
    static void TearDownTestSuite() {
        delete identity_;
        delete key_;
        delete archive_;
        delete archive_signature_;
        delete dir_;
    }

    void SetUp() override {
        // Puts default settings back, as a test may have switched auto_update off in the global
        // state.
        tavrine::app::install_state_globals(AppState{});
        // The installed build is a script that prints another version than the new one, so its
        // text and its output both tell the two apart.
        write_file(contents_ / "bin/tavrine-app", "#!/bin/sh\necho 1.1.17\n");
        fs::permissions(contents_ / "bin/tavrine-app", fs::perms(0755));
        // The archive's address is relative: joined to the base, "/files/..." becomes the
        // /tavrine/files/... route set below.
        publish(R"({"version": "9.9.9", "notes_url": "https://example.org/9.9.9", "assets": {
            "linux-x86_64": {"url": "/files/tavrine-9.9.9.tar.gz", "signature": )" +
                nlohmann_quote(*archive_signature_) + "}}}");
        server_.route("/tavrine/files/tavrine-9.9.9.tar.gz", Response{200, *archive_});
    }

    // Escapes newlines, quotes and backslashes, which is enough for the signature's text. Other
    // control characters would pass through and make the JSON invalid.
    static std::string nlohmann_quote(const std::string& s) {
        std::string out = "\"";
        for (char c : s) {
            if (c == '\n')
                out += "\\n";
            else if (c == '"' || c == '\\')
                out += std::string("\\") + c;
            else
                out += c;
        }
        return out + "\"";
    }

    // The manifest and its signature change together, or the check would fail on the signature
    // before it read the new text.
    void publish(const std::string& manifest) {
        server_.route("/tavrine/latest.json", Response{200, manifest});
        server_.route("/tavrine/latest.json.minisig", Response{200, key_->sign(manifest)});
    }

    // Without an install_dir the updater can only report an update, not install it. The default
    // ops stand for the ordinary rename.
    std::unique_ptr<Updater> make(std::optional<fs::path> install_dir, InstallOps ops = {}) {
        UpdaterConfig config;
        config.base_url = base_;
        config.public_key = key_->public_key;
        config.ca_file = identity_->ca;
        config.cache_dir = [cache = cache_] { return std::optional<fs::path>(cache); };
        // A fixed time makes the query that is added to the manifest's address predictable.
        config.unix_seconds = [] { return int64_t{1'700'000'000}; };
        config.install_ops = std::move(ops);
        auto updater = std::make_unique<Updater>(std::move(install_dir), std::move(config));
        // Counts instead of replacing the running test process.
        updater->set_restart([this] { ++restarts_; });
        return updater;
    }

    // Idle counts as settled too, so wait() is of use only after a check() that has already
    // changed the state.
    static bool settled(const Updater& u) {
        return !std::holds_alternative<Checking>(u.state()) &&
               !std::holds_alternative<Downloading>(u.state());
    }
    static void wait(const Updater& u) {
        // A failed ASSERT leaves only this function, so after a timeout the test goes on and fails
        // at its own look at the state.
        ASSERT_TRUE(QTest::qWaitFor([&] { return settled(u); }, 20'000));
    }

    size_t archive_requests() const {
        auto r = server_.requests();
        // The manifest and its signature are requested as well, so only paths that end in the
        // archive's suffix are counted.
        return std::ranges::count_if(r, [](const std::string& p) { return p.ends_with(".tar.gz"); });
    }

    static TempDir* dir_;
    static Identity* identity_;
    static SigningKey* key_;
    static std::string *archive_, *archive_signature_;
    TempDir home_;
    fs::path contents_ = home_.path / "lib/tavrine/Contents";
    fs::path cache_ = home_.path / "cache";
    // The order of these members matters: base_ needs the origin of the running server, and home_,
    // declared above, outlives the server when the members are destroyed in reverse.
    HttpsServer server_{*identity_};
    std::string base_ = server_.origin() + "/tavrine";
    int restarts_ = 0;
};
TempDir* UpdaterStates::dir_ = nullptr;
Identity* UpdaterStates::identity_ = nullptr;
SigningKey* UpdaterStates::key_ = nullptr;
std::string* UpdaterStates::archive_ = nullptr;
std::string* UpdaterStates::archive_signature_ = nullptr;

// What a program prints when started through `restart_program`, run in a child so the test goes on.
std::string output_of_restart(const fs::path& program) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "no pipe";
    pid_t pid = ::fork();
    // In the child, restart_program replaces the process when it succeeds, so the _exit after it
    // is reached only on failure. _exit skips the exit handlers and buffers inherited from the
    // test program.
    if (pid == 0) {
        ::dup2(pipe_fds[1], 1);
        char name[] = "tavrine-app";
        // The list has to end in a null pointer, as exec expects.
        char* argv[] = {name, nullptr};
        (void)restart_program(program, argv);
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buf[256];
    // Reads until end of file, which comes only because the parent has closed its own copy of the
    // write end. With that one open, the loop would wait for ever.
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

}  // namespace

TEST_F(UpdaterStates, EndToEndTheNewBuildRunsAfterTheRestart) {
    auto updater = make(contents_);
    QSignalSpy outcomes(updater.get(), &Updater::outcome);
    updater->check(Announce::No);
    // check() changes the state before it returns, which is what lets wait() start right after it.
    EXPECT_EQ(updater->state(), UpdateState(Checking{}));
    wait(*updater);
    ASSERT_EQ(updater->state(), UpdateState(Ready{"9.9.9"}));
    EXPECT_EQ(outcomes.count(), 0) << "nobody asked for an announcement";
    ASSERT_TRUE(updater->staged());
    EXPECT_EQ(*updater->staged(), cache_ / "update/9.9.9/tavrine/Contents");
    // Only the owner may enter the folder, since the program that will be run next is unpacked
    // there.
    EXPECT_EQ(fs::status(cache_ / "update").permissions() & fs::perms::all, fs::perms(0700));

    updater->install_and_restart();
    EXPECT_EQ(restarts_, 1);
    // The staged folder has moved into place, so a second install would find nothing to do.
    EXPECT_FALSE(updater->staged());
    EXPECT_TRUE(fs::is_symlink(contents_ / "lib/libtavrine.so"));
    EXPECT_FALSE(fs::exists(contents_.parent_path() / ".Contents.old"));
    // With an install folder known, the program inside it is chosen and the second argument is
    // ignored.
    fs::path program = restart_target(updater->install_dir(), "/proc/self/exe-is-not-used/tavrine-app");
    EXPECT_EQ(program, contents_ / "bin/tavrine-app");
    // Starts the installed file for real: the old script would have printed 1.1.17.
    EXPECT_EQ(output_of_restart(program), "9.9.9\n");
}

TEST_F(UpdaterStates, OutcomesOfAChecks) {
    struct Case {
        const char* name;
        std::string manifest;
        bool installable;
        UpdateState expected;
    };
    const std::string asset = R"("assets": {"linux-x86_64": {"url": "a.tar.gz", "signature": "x"}})";
    // A version that is not newer, or not readable, ends as UpToDate without a look at the assets.
    // A newer one ends as Available with a page to open if the updater cannot install, where a
    // missing asset does not matter. If it can install, it needs an https archive for this
    // platform or it fails.
    const Case cases[] = {
        {"same version", R"({"version": "1.1.17", )" + asset + "}", true, UpToDate{}},
        {"older", R"({"version": "1.0.0", )" + asset + "}", true, UpToDate{}},
        {"two numbers", R"({"version": "1.2", )" + asset + "}", true, UpToDate{}},
        {"build metadata", R"({"version": "1.1.17+build.5", )" + asset + "}", true, UpToDate{}},
        {"not installable, no asset, no notes", R"({"version": "1.2.0", "assets": {}})", false,
         Available{"1.2.0", base_}},
        {"not installable, file notes", R"({"version": "1.2.0", "assets": {}, "notes_url": "file:///x"})",
         false, Available{"1.2.0", base_}},
        {"not installable, web notes",
         R"({"version": "1.2.0", "assets": {}, "notes_url": "https://e.org/n"})", false,
         Available{"1.2.0", "https://e.org/n"}},
        {"no asset for this build",
         R"({"version": "1.2.0", "assets": {"macos-aarch64": {"url": "a", "signature": "x"}}})", true,
         Failed{"no linux-x86_64 build in 1.2.0"}},
        {"an http archive",
         R"({"version": "1.2.0", "assets": {"linux-x86_64": {"url": "http://e.org/a", "signature": "x"}}})",
         true, Failed{"the update address http://e.org/a is not https"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.manifest);
        // A new updater for each case, so that no state is carried over from the one before.
        auto updater = make(c.installable ? std::optional(contents_) : std::nullopt);
        QSignalSpy outcomes(updater.get(), &Updater::outcome);
        updater->check(Announce::Yes);
        wait(*updater);
        EXPECT_EQ(updater->state(), c.expected);
        // Every ending of an announced check is signalled once, failures included, and the
        // announcement is then used up.
        EXPECT_EQ(outcomes.count(), 1);
        EXPECT_FALSE(updater->announcing());
    }
    // The sum over all cases: even the http address is refused before anything is requested.
    EXPECT_EQ(archive_requests(), 0u);
}

TEST_F(UpdaterStates, AFailedFetchReadsWithItsCauses) {
    // Replaces the manifest alone; its signature would still be served.
    server_.route("/tavrine/latest.json", Response{404, "gone"});
    auto updater = make(contents_);
    updater->check(Announce::No);
    wait(*updater);
    auto* failed = std::get_if<Failed>(&updater->state());
    ASSERT_TRUE(failed);
    // The query fits the fixed clock divided by 300: 1,700,000,000 / 300 is 5,666,666.67, with the
    // fraction dropped. It therefore changes every five minutes.
    EXPECT_TRUE(failed->message.starts_with("couldn't fetch " + base_ + "/latest.json?t=5666666: "))
        << failed->message;
}

TEST_F(UpdaterStates, CheckForUpdatesWhileCheckingOnlyAnnounces) {
    auto updater = make(contents_);
    QSignalSpy outcomes(updater.get(), &Updater::outcome);
    updater->check(Announce::No);
    // Joins the check that is under way and only switches its announcement on; the count of three
    // requests below shows that no second check ran.
    updater->check(Announce::Yes);
    updater->check(Announce::No);
    EXPECT_TRUE(updater->announcing()) << "a later quiet call does not take the announcement back";
    wait(*updater);
    EXPECT_EQ(updater->state(), UpdateState(Ready{"9.9.9"}));
    EXPECT_EQ(outcomes.count(), 1);
    EXPECT_EQ(server_.requests().size(), 3u) << "one check: manifest, signature, archive";

    // While Ready: no request, and an announcing call shows the card again.
    updater->check(Announce::Yes);
    updater->check(Announce::No);
    // One more than before: the announcing call signals the known outcome again, and the quiet
    // call adds nothing.
    EXPECT_EQ(outcomes.count(), 2);
    EXPECT_EQ(server_.requests().size(), 3u);
    EXPECT_EQ(updater->state(), UpdateState(Ready{"9.9.9"}));
}

TEST_F(UpdaterStates, TheLoopHonoursTheSettingAndTheVariableButCheckNowDoesNot) {
    auto updater = make(contents_);
    // Shared, because the loop and the test both use it.
    auto clock = std::make_shared<FakeClock>();
    start_auto_update_loop(updater.get(), clock);
    ASSERT_EQ(clock->pending.size(), 1u);
    EXPECT_EQ(clock->pending.front().delay, FIRST_CHECK_DELAY);
    {
        // Holds for the rest of this block, so the first wake-up sees the variable and the second
        // one does not.
        ScopedEnv no_update("TAVRINE_NO_AUTO_UPDATE", "");
        ASSERT_TRUE(clock->advance());
        EXPECT_EQ(updater->state(), UpdateState(Idle{}));
        // A skipped check still queues the next wake-up, so the loop picks up a later change of
        // the setting.
        ASSERT_EQ(clock->pending.size(), 1u);
        EXPECT_EQ(clock->pending.front().delay, CHECK_INTERVAL);

        tavrine::app::Settings off = tavrine::app::Settings::global();
        // Switched off before the variable is restored at the end of the block, so there is no
        // moment at which a check would be allowed.
        off.auto_update = false;
        tavrine::app::Global<tavrine::app::Settings>::set(off);
    }
    ASSERT_TRUE(clock->advance());
    EXPECT_EQ(updater->state(), UpdateState(Idle{})) << "auto_update off";
    // Idle alone could hide a check that came and went; an empty request list rules that out.
    EXPECT_TRUE(server_.requests().empty());

    // "Check now" goes ahead and downloads.
    updater->check(Announce::No);
    wait(*updater);
    EXPECT_EQ(updater->state(), UpdateState(Ready{"9.9.9"}));

    // Allows checks again, so that the missing updater is the only thing that can hold the loop
    // back below.
    tavrine::app::install_state_globals(AppState{});
    updater.reset();
    // The wake-up queued earlier is still in the list, so this is true, but its updater is gone
    // and nothing is queued after it.
    EXPECT_TRUE(clock->advance());
    EXPECT_TRUE(clock->pending.empty()) << "the loop ends with its updater";
}

TEST_F(UpdaterStates, TheLoopChecksWhenAllowed) {
    auto updater = make(contents_);
    auto clock = std::make_shared<FakeClock>();
    // Removes the variable for this test, in case the environment of the test run sets it.
    ScopedEnv unset("TAVRINE_NO_AUTO_UPDATE", std::nullopt);
    start_auto_update_loop(updater.get(), clock);
    ASSERT_TRUE(clock->advance());
    EXPECT_EQ(updater->state(), UpdateState(Checking{}));
    wait(*updater);
    EXPECT_EQ(updater->state(), UpdateState(Ready{"9.9.9"}));
}

TEST_F(UpdaterStates, AnUnpackedFolderIsNeverTrusted) {
    // Placed exactly where the archive will be unpacked, as if an earlier run had already done the
    // work.
    write_file(cache_ / "update/9.9.9/tavrine/Contents/bin/tavrine-app", "planted");
    auto updater = make(contents_);
    updater->check(Announce::No);
    wait(*updater);
    ASSERT_EQ(updater->state(), UpdateState(Ready{"9.9.9"}));
    // The folder found there does not save the download: the archive is fetched and checked again,
    // and its program replaces the planted one.
    EXPECT_EQ(archive_requests(), 1u);
    EXPECT_EQ(read_file(*updater->staged() / "bin/tavrine-app"), read_file(TAVRINE_UPDATER_PROBE));
}

TEST_F(UpdaterStates, ATamperedArchiveFails) {
    std::string tampered = *archive_;
    // One bit in the middle changes while the length stays, and the manifest still carries the
    // signature of the original bytes.
    tampered[tampered.size() / 2] ^= 1;
    server_.route("/tavrine/files/tavrine-9.9.9.tar.gz", Response{200, tampered});
    auto updater = make(contents_);
    updater->check(Announce::No);
    wait(*updater);
    auto* failed = std::get_if<Failed>(&updater->state());
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->message.starts_with("signature check failed: ")) << failed->message;
    EXPECT_FALSE(updater->staged());
    // The failed check leaves no version folder behind, so there is nothing that could be
    // installed later.
    EXPECT_FALSE(fs::exists(cache_ / "update/9.9.9"));
}

TEST_F(UpdaterStates, RestartAndQuit) {
    // Nothing staged: Restart restarts without installing.
    auto idle = make(contents_);
    idle->install_and_restart();
    EXPECT_EQ(restarts_, 1);
    EXPECT_EQ(idle->state(), UpdateState(Idle{}));
    EXPECT_EQ(read_file(contents_ / "bin/tavrine-app"), "#!/bin/sh\necho 1.1.17\n");

    // Quit while Ready installs, without a restart.
    auto ready = make(contents_);
    ready->check(Announce::No);
    wait(*ready);
    ASSERT_EQ(ready->state(), UpdateState(Ready{"9.9.9"}));
    // install_on_quit takes no argument and finds its updater through this global. It is cleared
    // again below, before the updater is destroyed.
    tavrine::app::updater::GlobalUpdater::set(QPointer<Updater>(ready.get()));
    install_on_quit();
    tavrine::app::updater::GlobalUpdater::set(nullptr);
    // Still the one restart from the first half of the test.
    EXPECT_EQ(restarts_, 1);
    EXPECT_EQ(read_file(contents_ / "bin/tavrine-app"), read_file(TAVRINE_UPDATER_PROBE));
    EXPECT_FALSE(ready->staged());
}

TEST_F(UpdaterStates, AFailedInstallIsShownAndTheProgramKeepsRunning) {
    const fs::path staged = cache_ / "update/9.9.9/tavrine/Contents";
    // The staged folder cannot be renamed (as across volumes), and its copy meets a FIFO half-way.
    auto updater = make(contents_, InstallOps{[staged](const char* a, const char* b) {
                            // Matches the staged folder alone, so the installed one can still be
                            // moved aside and put back.
                            if (fs::path(a) == staged) {
                                errno = EXDEV;
                                return -1;
                            }
                            return std::rename(a, b);
                        }});
    updater->check(Announce::No);
    wait(*updater);
    ASSERT_EQ(updater->staged(), staged);
    // Added only when the update is Ready, as the archive has to unpack and verify normally first.
    ASSERT_EQ(::mkfifo((staged / "zz-pipe").c_str(), 0600), 0);
    updater->install_and_restart();
    // Without a completed install there is no restart: the running program goes on and shows the
    // failure.
    EXPECT_EQ(restarts_, 0);
    auto* failed = std::get_if<Failed>(&updater->state());
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->message.starts_with("Couldn't install the update: couldn't move " + staged.string() +
                                            " to " + contents_.string() + ": "))
        << failed->message;
    EXPECT_EQ(read_file(contents_ / "bin/tavrine-app"), "#!/bin/sh\necho 1.1.17\n");
    // The update is given up after the failure, so a later quit does not try the same folder
    // again.
    EXPECT_FALSE(updater->staged());
}

TEST_F(UpdaterStates, AnUpdateOnAnotherVolumeIsCopiedBesideTheBundleBeforeTheInstall) {
    std::string pattern = "/dev/shm/tavrine-updater-XXXXXX";
    struct stat a, b;
    // Needs two real file systems, told apart by their device numbers. mkdtemp comes last, so it
    // runs only when they differ and a skipped test leaves no folder behind; it writes the final
    // name into pattern.
    if (::stat("/dev/shm", &a) != 0 || ::stat(home_.path.c_str(), &b) != 0 || a.st_dev == b.st_dev ||
        !::mkdtemp(pattern.data()))
        GTEST_SKIP() << "no second volume";
    fs::path other_cache = pattern;
    auto updater = make(contents_);
    // Takes over the fixture's configuration and changes only the cache folder. The updater is
    // then built anew, and because the restart hook is not part of the configuration it has to be
    // set again.
    UpdaterConfig config = updater->config();
    config.cache_dir = [other_cache] { return std::optional<fs::path>(other_cache); };
    updater = std::make_unique<Updater>(contents_, config);
    updater->set_restart([this] { ++restarts_; });
    updater->check(Announce::No);
    wait(*updater);
    ASSERT_EQ(updater->state(), UpdateState(Ready{"9.9.9"}));
    // The copy between volumes is already done when the state becomes Ready, so the install itself
    // is left with a rename inside one volume.
    EXPECT_EQ(updater->staged(), contents_.parent_path() / ".Contents.new");
    EXPECT_TRUE(fs::is_symlink(*updater->staged() / "lib/libtavrine.so"));

    updater->install_and_restart();
    EXPECT_EQ(restarts_, 1);
    EXPECT_EQ(read_file(contents_ / "bin/tavrine-app"), read_file(TAVRINE_UPDATER_PROBE));
    EXPECT_EQ(fs::status(contents_ / "bin/tavrine-app").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_FALSE(fs::exists(contents_.parent_path() / ".Contents.new"));
    std::error_code ec;
    // This folder lies outside home_, which does not clean it up. The error_code form keeps a
    // failed removal from throwing.
    fs::remove_all(other_cache, ec);
}
