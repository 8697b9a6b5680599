// The sync control as records built from a view's fields, and its menu on a real window.
#include <QTest>

#include <atomic>
#include <thread>

#include "repo_view/layout.h"
#include "repo_view/sync_control.h"
#include "repo_view_test_support.h"
#include "services/qstring_utf8.h"

namespace tavrine::app::test {
namespace {

constexpr int64_t NOW = 1'800'000'000;

class SyncControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        repo.commit_file("a.txt", "a\n", "root");
    }
    // A view whose metadata is filled by hand (no event loop runs, so the first load never lands):
    // main tracking origin/main, up to date, fetched a minute ago.
    std::unique_ptr<RepoView> make_view() {
        auto view = std::make_unique<RepoView>(repo.repo());
        view->meta.meta_loaded = true;
        view->meta.remotes.remotes = {"origin"};
        view->meta.current_branch = "main";
        view->meta.upstream = "origin/main";
        view->meta.fetched_at = NOW - 120;
        return view;
    }
    static std::vector<std::pair<Icon, std::string>> pieces(const SyncControlModel& m) {
        std::vector<std::pair<Icon, std::string>> out;
        for (const auto& p : m.pieces) out.emplace_back(p.icon, p.text.value_or(""));
        return out;
    }
    static const SyncMenuRow& row(const SyncControlModel& m, std::string_view id) {
        for (const auto& r : m.menu)
            if (r.id == id) return r;
        throw std::runtime_error("no row");
    }
    TempRepo repo;
};

TEST_F(SyncControlTest, TheMainHalfFollowsWhereTheBranchStands) {
    struct Case {
        const char* name;
        std::function<void(RepoMeta&)> set;
        std::vector<std::pair<Icon, std::string>> pieces;
        SyncAction action;
        std::string tip;  // the tooltip's first line
        Role color = Role::TextSecondary;
    };
    const std::vector<Case> cases = {
        {"detached",
         [](RepoMeta& m) { m.current_branch.reset(); },
         {{Icon::Sync, ""}},
         SyncAction::Fetch,
         "Fetch"},
        {"no upstream",
         [](RepoMeta& m) { m.upstream.reset(); },
         {{Icon::ArrowUp, "Publish"}},
         SyncAction::Push,
         "Push main to a remote and track it"},
        {"no upstream, a push remote",
         [](RepoMeta& m) {
             m.upstream.reset();
             m.remotes.push_remote = "origin";
         },
         {{Icon::ArrowUp, "Publish"}},
         SyncAction::Push,
         "Push main to origin and track it"},
        {"upstream deleted, counts aside",
         [](RepoMeta& m) {
             m.upstream_gone = true;
             m.behind = 3;
             m.ahead = 2;
         },
         {{Icon::ArrowUp, "Publish"}},
         SyncAction::Push,
         "origin/main was deleted on the remote. Push main to publish it again."},
        {"3 behind, 2 ahead",
         [](RepoMeta& m) {
             m.behind = 3;
             m.ahead = 2;
         },
         {{Icon::ArrowDown, "3"}, {Icon::ArrowUp, "2"}},
         SyncAction::Pull,
         "Pull 3 commits from origin/main. Yours (2) can be pushed after.",
         Role::Accent},
        {"1 behind",
         [](RepoMeta& m) { m.behind = 1; },
         {{Icon::ArrowDown, "1"}},
         SyncAction::Pull,
         "Pull 1 commit from origin/main",
         Role::Accent},
        {"2 ahead",
         [](RepoMeta& m) { m.ahead = 2; },
         {{Icon::ArrowUp, "2"}},
         SyncAction::Push,
         "Push 2 commits to origin/main"},
        {"up to date",
         [](RepoMeta&) {},
         {{Icon::Sync, ""}},
         SyncAction::Fetch,
         "main is up to date with origin/main. Click to fetch."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = make_view();
        c.set(view->meta);
        auto m = sync_control(*view, NOW);
        ASSERT_TRUE(m);
        EXPECT_FALSE(m->busy);
        EXPECT_EQ(pieces(*m), c.pieces);
        EXPECT_EQ(m->action, c.action);
        EXPECT_EQ(m->tooltip, c.tip + "\nFetched 2m ago");
        EXPECT_EQ(m->color, c.color);
        EXPECT_FALSE(m->hint.empty());
    }
}

TEST_F(SyncControlTest, HiddenWithoutRemotesOrBeforeTheFirstMetadata) {
    auto view = make_view();
    view->meta.remotes.remotes.clear();
    EXPECT_FALSE(sync_control(*view, NOW));
    auto fresh = std::make_unique<RepoView>(repo.repo());
    EXPECT_FALSE(sync_control(*fresh, NOW)) << "no metadata yet";
    fresh->request_redraw();
    EXPECT_TRUE(fresh->frame->sync_control()->isHidden());
}

TEST_F(SyncControlTest, FetchedText) {
    EXPECT_EQ(fetched_text(std::nullopt, NOW), "Not fetched yet");
    EXPECT_EQ(fetched_text(NOW - 30, NOW), "Fetched just now");
    EXPECT_EQ(fetched_text(NOW + 60, NOW), "Fetched just now") << "a clock a minute behind";
    EXPECT_EQ(fetched_text(NOW - 300, NOW), "Fetched 5m ago");
    auto view = make_view();
    view->meta.fetched_at.reset();
    view->sync_menu_open = true;
    auto m = sync_control(*view, NOW);
    EXPECT_TRUE(m->tooltip.ends_with("\nNot fetched yet"));
    EXPECT_EQ(m->fetched, "Not fetched yet");
}

TEST_F(SyncControlTest, MenuRowsAreDisabledWithTheirReasons) {
    struct Case {
        const char* name;
        std::function<void(RepoMeta&)> set;
        std::string pull_reason;  // empty: enabled
        std::string push_label;
        bool push_enabled;
    };
    const std::vector<Case> cases = {
        {"detached", [](RepoMeta& m) { m.current_branch.reset(); }, "Check out a branch to pull into it",
         "Push", false},
        {"merging", [](RepoMeta& m) { m.operation = OperationState{}; },
         "Finish or abort the merge before pulling", "Push", true},
        {"no upstream", [](RepoMeta& m) { m.upstream.reset(); },
         "main has no upstream to pull from. Push it to publish it first.", "Publish", true},
        {"upstream gone", [](RepoMeta& m) { m.upstream_gone = true; },
         "origin/main was deleted on the remote", "Publish", true},
        {"up to date", [](RepoMeta&) {}, "", "Push", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = make_view();
        c.set(view->meta);
        view->sync_menu_open = true;
        auto m = sync_control(*view, NOW);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->menu.size(), 3u);
        EXPECT_TRUE(row(*m, "sync-fetch").enabled);
        EXPECT_EQ(row(*m, "sync-pull").enabled, c.pull_reason.empty());
        EXPECT_EQ(row(*m, "sync-pull").tooltip, c.pull_reason);
        EXPECT_EQ(row(*m, "sync-push").label, c.push_label);
        EXPECT_EQ(row(*m, "sync-push").enabled, c.push_enabled);
        if (!c.push_enabled) {
            EXPECT_EQ(row(*m, "sync-push").tooltip, "Check out a branch to push it");
        }

        // A disabled row takes no click; the blocker flashes when the pull is asked for anyway.
        if (!c.pull_reason.empty()) {
            choose_sync_row(*view, row(*m, "sync-pull"));
            EXPECT_TRUE(view->sync_menu_open);
            view->pull(PullMode::Default, false);
            ASSERT_TRUE(view->flash);
            EXPECT_EQ(view->flash->text, c.pull_reason);
            EXPECT_FALSE(view->sync_op);
        }
    }
}

TEST_F(SyncControlTest, BusyFaces) {
    auto view = make_view();
    view->sync_op = sync_op::Fetch{};
    view->sync_cancel = std::make_shared<std::atomic<bool>>(false);
    EXPECT_EQ(sync_control(*view, NOW)->busy, "Fetching\u2026");
    EXPECT_TRUE(sync_control(*view, NOW)->cancel);
    view->sync_cancel->store(true);
    EXPECT_FALSE(sync_control(*view, NOW)->cancel);
    view->sync_op = sync_op::Push{};
    EXPECT_EQ(sync_control(*view, NOW)->busy, "Pushing\u2026");
    view->sync_op = sync_op::Pull{};
    view->sync_cancel.reset();
    EXPECT_EQ(sync_control(*view, NOW)->busy, "Pulling\u2026");
    EXPECT_FALSE(sync_control(*view, NOW)->cancel);
    EXPECT_TRUE(sync_control(*view, NOW)->menu.empty());
}

TEST_F(SyncControlTest, AnotherOperationHoldingTheSlotShowsItsOwnBusyFace) {
    auto view = make_view();
    // A branch switch, say, holds the slot with its own activity text.
    auto release = std::make_shared<std::atomic<bool>>(false);
    view->sync_task = ui::spawn(
        view.get(),
        [release] {
            while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        },
        [] {});
    view->set_activity("Switching to feature\u2026");
    auto m = sync_control(*view, NOW);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->busy, "Switching to feature\u2026");
    EXPECT_FALSE(m->cancel);
    view->request_redraw();
    EXPECT_TRUE(view->frame->sync_control()->findChild<QWidget*>("sync-busy"));
    EXPECT_FALSE(view->frame->sync_control()->findChild<QWidget*>("sync-main"));

    for (auto start : std::vector<std::function<void()>>{
             [&] { view->fetch(); }, [&] { view->pull(PullMode::Default, false); }, [&] { view->push(); }}) {
        view->flash.reset();
        start();
        ASSERT_TRUE(view->flash);
        EXPECT_EQ(view->flash->text, "Another operation is running; try again soon");
        EXPECT_FALSE(view->sync_op);
    }
    *release = true;
    view->sync_task = ui::Task();
}

TEST_F(SyncControlTest, TheChevronFromTheKeyboardAlwaysToggles) {
    auto view = make_view();
    view->sync_menu_closed_at = QPointF(5, 5);
    click_sync_more(*view, std::nullopt);
    EXPECT_TRUE(view->sync_menu_open);
    EXPECT_FALSE(view->sync_menu_closed_at);
    click_sync_more(*view, std::nullopt);
    EXPECT_FALSE(view->sync_menu_open);
    // A mouse click elsewhere than the press that closed the menu opens it.
    view->sync_menu_closed_at = QPointF(5, 5);
    click_sync_more(*view, QPointF(6, 5));
    EXPECT_TRUE(view->sync_menu_open);
}

// The control on a real window, over a repository with a remote.
class SyncControlWindow : public SyncControlTest {
protected:
    void SetUp() override {
        SyncControlTest::SetUp();
        bare = std::make_unique<TempRepo>(repo.add_bare_remote("origin"));
        repo.git({"push", "-q", "-u", "origin", "main"});
        view = std::make_unique<RepoView>(repo.repo());
        view->resize(1200, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        ASSERT_TRUE(pump_until([&] {
            return view->meta.meta_loaded && view->meta_applied_generation == view->meta_generation;
        }));
        view->request_redraw();
    }
    QWidget* part(const char* id) {
        // Replaced parts wait hidden for their deletion.
        for (QWidget* found : view->window()->findChildren<QWidget*>(id))
            if (found->isVisible()) return found;
        return nullptr;
    }
    void click(const char* id) {
        QWidget* it = part(id);
        ASSERT_TRUE(it) << id;
        QTest::mouseClick(it, Qt::LeftButton, {}, it->rect().center());
    }
    std::unique_ptr<TempRepo> bare;
    std::unique_ptr<RepoView> view;
};

TEST_F(SyncControlWindow, ThePressOnTheChevronThatClosesTheMenuLeavesItClosed) {
    ASSERT_TRUE(part("sync-main"));
    click("sync-more");
    ASSERT_TRUE(view->sync_menu_open);
    ASSERT_TRUE(part("sync-menu"));
    EXPECT_TRUE(part("sync-fetch") && part("sync-pull") && part("sync-push"));

    click("sync-more");
    EXPECT_FALSE(view->sync_menu_open) << "the press closed it and its click did not reopen it";
    EXPECT_FALSE(part("sync-menu"));
    click("sync-more");
    EXPECT_TRUE(view->sync_menu_open) << "a later click opens it again";

    // A press elsewhere closes it and still reaches what it was over.
    click("toggle-sidebar");
    EXPECT_FALSE(view->sync_menu_open);
}

TEST_F(SyncControlWindow, TheMainHalfRunsWhatItShows) {
    ASSERT_TRUE(part("sync-main"));
    EXPECT_EQ(part("sync-main")->height(), 20) << "drawn the control's full height";
    click("sync-main");
    EXPECT_EQ(view->sync_op, SyncOp(sync_op::Fetch{})) << "up to date: the click fetches";
    EXPECT_EQ(view->activity, "Fetching\u2026");
    ASSERT_TRUE(pump_until([&] { return !view->sync_task.is_live(); }, 20000));
}

TEST_F(SyncControlWindow, FetchFromTheMenuClosesItFirstAndItStaysClosed) {
    click("sync-more");
    ASSERT_TRUE(part("sync-fetch"));
    click("sync-fetch");
    EXPECT_FALSE(view->sync_menu_open);
    EXPECT_TRUE(view->sync_op);
    EXPECT_TRUE(part("sync-busy"));
    EXPECT_FALSE(part("sync-menu"));
    ASSERT_TRUE(pump_until([&] { return !view->sync_task.is_live(); }, 20000));
    ASSERT_TRUE(view->flash);
    EXPECT_EQ(view->flash->text, "Fetched");
    EXPECT_FALSE(view->sync_menu_open);
    EXPECT_TRUE(part("sync-main"));
}

}  // namespace
}  // namespace tavrine::app::test
