// The update card as the updater's state moves: which states show it, the version the user closed it
// for, and what its button does.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include <filesystem>

#include "repo_view_test_support.h"
#include "ui/dispatch.h"
#include "workspace/update_card.h"
#include "workspace/workspace.h"

namespace tavrine::app {
namespace {

namespace fs = std::filesystem;
namespace up = updater;
using test::install_settings;
using testing::ScopedEnv;
using testing::TempDir;

TEST(UpdateCard, OnlyReadyAndManualStatesShowACard) {
    install_settings();
    struct Case {
        const char* name;
        up::UpdateState state;
        std::optional<std::string> title, detail, action;
    };
    const Case cases[] = {
        {"ready", up::Ready{"1.2.0"}, "Tavrine 1.2.0 is ready",
         "Restart to finish updating. Your tabs reopen.", "Restart"},
        {"available, not installable", up::Available{"1.3.0", "https://example.com/r"},
         "Tavrine 1.3.0 is available", "This copy can't update itself.", "Download"},
        {"idle", up::Idle{}, {}, {}, {}},
        {"checking", up::Checking{}, {}, {}, {}},
        {"downloading", up::Downloading{"1.2.0"}, {}, {}, {}},
        {"up to date", up::UpToDate{}, {}, {}, {}},
        {"failed", up::Failed{"no"}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        auto content = update_card_content(c.state, std::nullopt);
        ASSERT_EQ(content.has_value(), c.title.has_value()) << c.name;
        if (!content) continue;
        EXPECT_EQ(content->title, *c.title) << c.name;
        EXPECT_EQ(content->detail, *c.detail) << c.name;
        EXPECT_EQ(content->action, *c.action) << c.name;
    }
}

TEST(UpdateCard, ClosingHidesOnlyThatVersionAndDownloadOpensThePage) {
    TempDir config;
    ScopedEnv env("TAVRINE_CONFIG_DIR", config.path());
    install_settings();
    std::optional<up::UpdateState> state = up::Ready{"1.2.0"};
    std::vector<QUrl> opened;
    WorkspaceOptions options;
    options.update_state = [&] { return state; };
    options.open_url = [&](const QUrl& url) { opened.push_back(url); };
    Workspace workspace(AppState{}, std::move(options));
    workspace.resize(900, 600);
    workspace.show();
    UpdateCard& card = *workspace.update_card();
    card.refresh();
    ASSERT_TRUE(card.isVisible());
    EXPECT_EQ(card.findChild<QLabel*>("update-card-title")->text().toStdString(), "Tavrine 1.2.0 is ready");
    EXPECT_EQ(card.findChild<QPushButton*>("update-card-action")->text().toStdString(), "Restart");
    EXPECT_EQ(card.geometry().right(), workspace.width() - 16 - 1);
    EXPECT_LE(card.geometry().bottom(), workspace.height() - 16);

    const fs::path out = fs::path(TAVRINE_APP_TEST_OUTPUT);
    fs::create_directories(out);
    workspace.grab().save(QString::fromStdString((out / "update_card_ready.png").string()));

    card.findChild<QPushButton*>("update-card-close")->click();
    EXPECT_FALSE(card.isVisible());
    EXPECT_EQ(workspace.dismissed_update, "1.2.0");
    state = up::Ready{"1.2.0"};
    card.refresh();
    EXPECT_FALSE(card.isVisible()) << "the same version stays closed";
    state = up::Ready{"1.2.1"};
    card.refresh();
    EXPECT_TRUE(card.isVisible()) << "a newer version shows again";

    state = up::Available{"1.3.0", "https://example.com/releases/1.3.0"};
    card.refresh();
    ASSERT_TRUE(card.isVisible());
    workspace.toasts.show("A toast below the card", std::string("Its detail"));
    EXPECT_LT(card.geometry().bottom(), workspace.findChild<QWidget*>("toasts")->geometry().top())
        << "the card stands above the toasts";
    workspace.grab().save(QString::fromStdString((out / "update_card_manual.png").string()));
    card.findChild<QPushButton*>("update-card-action")->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString().toStdString(), "https://example.com/releases/1.3.0");

    state = std::nullopt;
    card.refresh();
    EXPECT_FALSE(card.isVisible());
}

TEST(UpdateCard, ManualCheckThatFailsIsToasted) {
    TempDir config;
    ScopedEnv env("TAVRINE_CONFIG_DIR", config.path());
    install_settings();
    up::UpdaterConfig unreachable;
    unreachable.base_url = "https://127.0.0.1:9/tavrine";
    unreachable.cache_dir = [&] { return std::optional<fs::path>(fs::path(config.path()) / "cache"); };
    auto* running = new up::Updater(std::nullopt, unreachable);
    up::GlobalUpdater::set(QPointer<up::Updater>(running));
    {
        Workspace workspace(AppState{});
        EXPECT_TRUE(ui::dispatch_action(&workspace, ui::actions::tavrine::CheckForUpdates));
        ASSERT_TRUE(test::pump_until([&] { return !workspace.toasts.list().empty(); }, 20000));
        EXPECT_EQ(workspace.toasts.list()[0].message, "Couldn't check for updates");
        EXPECT_TRUE(workspace.toasts.list()[0].detail);
        EXPECT_FALSE(workspace.update_card()->content());
    }
    up::GlobalUpdater::set(QPointer<up::Updater>());
    delete running;
}

}  // namespace
}  // namespace tavrine::app
