/*
 * Checks how the update row turns an updater's state into words and a button, and what a click on
 * that button does. Some tests put a state in by hand with show_state, so the texts can be read
 * without a release; another lets a check run and fail against the fixture's local address. The
 * fixture's opener records addresses in opened_, so no browser starts and a test can compare what
 * would have been opened. A row takes the updater as a raw pointer that the fixture owns, and null
 * is a valid value with its own look.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

#include "services/i18n.h"
#include "settings/colors.h"
#include "settings/update_row.h"
#include "settings_test_support.h"

using namespace settings_test;
namespace up = tavrine::app::updater;

namespace {

// An updater that reaches nothing: its checks fail at once, as a machine without a network would.
std::unique_ptr<up::Updater> offline_updater(const std::string& cache) {
    up::UpdaterConfig config;
    config.base_url = "https://127.0.0.1:1/tavrine";
    // The path is captured by value because cache is only a reference, and the updater can call
    // this after offline_updater has returned.
    config.cache_dir = [cache] { return std::optional<std::filesystem::path>(cache); };
    return std::make_unique<up::Updater>(std::nullopt, std::move(config));
}

// Members are initialised in the order written, so dir_ must stay above updater_, which is built
// from its path; it is also destroyed after the updater. Settings are global to the process, so
// SetUp puts fresh ones in place before each test.
class UpdateRowTest : public ::testing::Test {
protected:
    void SetUp() override { Global<Settings>::set(Settings{}); }
    tavrine::testing::TempDir dir_;
    std::unique_ptr<up::Updater> updater_ = offline_updater(dir_.path());
    std::vector<QUrl> opened_;
    UrlOpener opener_ = [this](const QUrl& url) { opened_.push_back(url); };
};

}  // namespace

TEST_F(UpdateRowTest, EveryStateHasItsStatusAndButton) {
    struct Case {
        up::UpdateState state;
        std::string status;
        std::string button;
        bool enabled;
    };
    // The two Failed rows differ in their flag: without it a general sentence replaces the
    // message, with it the message itself is the status. Checking and Downloading disable the
    // button, which also turns its label faint.
    const Case cases[] = {
        {up::Idle{}, "You have Tavrine 1.1.17", "Check now", true},
        {up::Checking{}, "Checking…", "Check now", false},
        {up::Downloading{"2.0.0"}, "Downloading Tavrine 2.0.0…", "Check now", false},
        {up::Ready{"2.0.0"}, "Tavrine 2.0.0 is ready. Restart to finish updating.", "Restart", true},
        {up::Available{"2.0.0", "https://example.org/2.0.0"}, "Tavrine 2.0.0 is available", "Download", true},
        {up::UpToDate{}, "Tavrine 1.1.17 is the latest version", "Check now", true},
        {up::Failed{"Could not resolve host: updates.example.org"}, "Couldn't check for updates", "Check now",
         true},
        {up::Failed{"Couldn't install the update: disk full", true}, "Couldn't install the update: disk full",
         "Check now", true},
    };
    UpdateRow row(updater_.get(), opener_);
    ASSERT_NE(row.button(), nullptr);
    EXPECT_EQ(row.button()->objectName(), "update-action");
    EXPECT_EQ(row.title_label()->text(), "Version");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        row.show_state(c.state);
        EXPECT_EQ(row.status_label()->text().toStdString(), c.status);
        EXPECT_EQ(row.button()->label().toStdString(), c.button);
        EXPECT_EQ(row.button()->active(), c.enabled);
        EXPECT_EQ(row.button()->label_color(),
                  c.enabled ? settings::colors::text() : settings::colors::faint());
    }
}

TEST_F(UpdateRowTest, WithoutAnUpdaterShowsTheRunningVersionAndNoButton) {
    UpdateRow row(nullptr, opener_);
    EXPECT_EQ(row.button(), nullptr);
    EXPECT_EQ(row.findChild<PanelButton*>(), nullptr);
    EXPECT_EQ(row.title_label()->text(), "Updates");
    EXPECT_EQ(row.hint_label()->text(), "Tavrine 1.1.17");
}

TEST_F(UpdateRowTest, CheckNowShowsTheResultInTheRowOnly) {
    QWidget host;
    auto* row = new UpdateRow(updater_.get(), opener_, &host);
    host.show();
    // The spy must be connected before the click, or an outcome sent at once would go unnoticed.
    QSignalSpy outcomes(updater_.get(), &up::Updater::outcome);
    click(row->button());
    EXPECT_FALSE(updater_->announcing());
    // The check ends asynchronously; qWaitFor runs the event loop until the state is Failed or 20
    // seconds have passed.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return std::holds_alternative<up::Failed>(updater_->state()); }, 20'000));
    EXPECT_EQ(outcomes.count(), 0);
    // The row says it in the program's words; what went wrong is the tooltip.
    EXPECT_EQ(row->status_label()->text().toStdString(), "Couldn't check for updates");
    EXPECT_EQ(update_row_view(updater_->state(), "1.0.0").detail,
              std::get<up::Failed>(updater_->state()).message);
    EXPECT_FALSE(update_row_view(updater_->state(), "1.0.0").detail.empty());
    EXPECT_TRUE(row->button()->active());
    EXPECT_TRUE(opened_.empty());
}

TEST_F(UpdateRowTest, DownloadOpensOnlyWebPages) {
    struct Case {
        std::string url;
        std::string opened;
    };
    const Case cases[] = {
        {"https://example.org/notes/2.0.0", "https://example.org/notes/2.0.0"},
        {"http://example.org/2.0.0", "http://example.org/2.0.0"},
        {"https://127.0.0.1:1/tavrine", "https://127.0.0.1:1/tavrine"},
        {"file:///etc/passwd", "https://127.0.0.1:1/tavrine"},
        {"javascript:alert(1)", "https://127.0.0.1:1/tavrine"},
        {"/relative/page", "https://127.0.0.1:1/tavrine"},
    };
    QWidget host;
    auto* row = new UpdateRow(updater_.get(), opener_, &host);
    host.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        opened_.clear();
        row->show_state(up::Available{"2.0.0", c.url});
        click(row->button());
        // This has to be an ASSERT, since front() on an empty vector is undefined.
        ASSERT_EQ(opened_.size(), 1u);
        EXPECT_EQ(opened_.front().toString().toStdString(), c.opened);
        // show_state changes only the row: the updater itself is still Idle after the click.
        EXPECT_TRUE(std::holds_alternative<up::Idle>(updater_->state()));
    }
    // Neither the address nor the fallback is a web page, so there is nothing to open.
    EXPECT_EQ(download_address("ftp://x/y", "file:///z"), std::nullopt);
}
