#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <filesystem>

#include "diff_view/diff_view.h"
#include "repo_view/layout.h"
#include "repo_view/status_bar.h"
#include "repo_view/status_menus.h"
#include "repo_view_test_support.h"
#include "services/fs_watcher.h"
#include "services/theme.h"
#include "staging/discard.h"
#include "workspace/resolve.h"
#include "workspace/workspace.h"

namespace tavrine::app::test {
namespace {

TEST(StatusBarText, TheWorkTreePathIsShortenedOnlyUnderTheHomeFolder) {
    struct Case {
        const char* name;
        const char* path;
        std::optional<std::string_view> home;
        const char* shown;
    };
    const Case cases[] = {
        {"under home", "/home/u/src/app", "/home/u", "~/src/app"},
        {"a sibling that shares the prefix", "/home/uv/app", "/home/u", "/home/uv/app"},
        {"home itself", "/home/u", "/home/u", "~"},
        {"home with a trailing slash", "/home/u/src/app", "/home/u/", "~/src/app"},
        {"home with trailing slashes, the home itself", "/home/u", "/home/u//", "~"},
        {"home is the root", "/home/u/src", "/", "/home/u/src"},
        {"no home", "/home/u/src", std::nullopt, "/home/u/src"},
        {"empty home", "/home/u/src", "", "/home/u/src"},
        {"a backslash after home", "/home/u\\src", "/home/u", "~\\src"},
    };
    for (const Case& c : cases) EXPECT_EQ(shorten_path(c.path, c.home), c.shown) << c.name;
}

TEST(StatusBarText, ContextLabelsAndTheMenusRows) {
    install_settings();
    struct Case {
        uint32_t count;
        const char* long_form;
        const char* short_form;
    };
    for (auto c :
         {Case{0, "0 lines of context", "0 lines"}, Case{1, "1 line of context", "1 line"},
          Case{4, "4 lines of context", "4 lines"}, Case{9998, "9,998 lines of context", "9,998 lines"},
          Case{9999, "Whole files", "Whole files"}, Case{20000, "Whole files", "Whole files"}}) {
        EXPECT_EQ(context_label(c.count, true), c.long_form) << c.count;
        EXPECT_EQ(context_label(c.count, false), c.short_form) << c.count;
    }
    Settings s;
    s.context = 5;
    auto rows = context_rows(s);
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_TRUE(rows[0].header);
    EXPECT_EQ(rows[0].label, "Context lines");
    std::vector<std::string> ids, labels, checked;
    for (size_t i = 1; i < rows.size(); ++i) {
        ids.push_back(rows[i].id);
        labels.push_back(rows[i].label);
        if (rows[i].checked) checked.push_back(rows[i].id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"context-0", "context-1", "context-2", "context-3", "context-5",
                                             "context-8", "context-10", "context-20", "context-50",
                                             "context-9999"}));
    EXPECT_EQ(labels,
              (std::vector<std::string>{"0 lines", "1 line", "2 lines", "3 lines", "5 lines", "8 lines",
                                        "10 lines", "20 lines", "50 lines", "Whole files"}));
    EXPECT_EQ(checked, (std::vector<std::string>{"context-5"}));
    s.context = 4;
    for (const auto& row : context_rows(s)) EXPECT_FALSE(row.checked) << row.id << ": 4 is not offered";

    s.ignore_whitespace = true;
    s.show_whitespace = ShowWhitespace::Leading;
    rows = whitespace_rows(s);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].id, "ws-ignore");
    EXPECT_TRUE(rows[0].checked);
    EXPECT_TRUE(rows[1].header);
    EXPECT_EQ(rows[1].label, "Show whitespace");
    EXPECT_EQ(rows[2].id, "ws-show-Off");
    EXPECT_FALSE(rows[2].checked);
    EXPECT_EQ(rows[3].id, "ws-show-Leading");
    EXPECT_TRUE(rows[3].checked);
    EXPECT_EQ(rows[4].label, "All");
}

TEST(StatusBarText, OnlyPlainWebAddressesAreOpened) {
    struct Case {
        const char* address;
        bool opens;
    };
    for (auto c : {Case{"https://example.com/o/r/pull/new/feature", true}, Case{"http://example.com/x", true},
                   Case{"HTTPS://example.com/", true}, Case{"https://user:secret@example.com/x", false},
                   Case{"https://token@example.com/x", false}, Case{"file:///etc/passwd", false},
                   Case{"javascript:alert(1)", false}, Case{"ssh://example.com/r", false},
                   Case{"https:///nohost", false}, Case{"https://exa mple.com/", false},
                   Case{"/relative/path", false}, Case{"", false}})
        EXPECT_EQ(openable_link(c.address).has_value(), c.opens) << c.address;
}

// The menu state machine, as sequences of clicks and presses from one starting state.
TEST(StatusMenuState, ThePressThatClosesAMenuDoesNotReopenIt) {
    const QPointF on_ws(500, 690), on_ctx(600, 690), elsewhere(100, 100), on_ws_later(505, 691);
    auto mouse = [](QPointF p) { return StatusClick{p}; };
    StatusClick keyboard{};
    using M = StatusMenu;

    StatusMenuState s;
    s = toggled(s, M::Whitespace, mouse(on_ws));
    EXPECT_TRUE(s.open);
    EXPECT_EQ(s.menu, M::Whitespace);
    // The second click on the same button: its press lands outside the popup first.
    s = dismissed(s, on_ws);
    s = toggled(s, M::Whitespace, mouse(on_ws));
    EXPECT_FALSE(s.open) << "closed, not flickering open again";
    EXPECT_FALSE(s.dismissed_at) << "the record is used up";
    s = toggled(s, M::Whitespace, mouse(on_ws));
    EXPECT_TRUE(s.open) << "a later click opens it";

    // Whitespace open, a click on the context button: only the context menu is open after it.
    s = dismissed(s, on_ctx);
    s = toggled(s, M::Context, mouse(on_ctx));
    EXPECT_TRUE(s.open);
    EXPECT_EQ(s.menu, M::Context);

    // A press outside everything closes it; a later click on its button elsewhere opens it.
    s = dismissed(s, elsewhere);
    EXPECT_FALSE(s.open);
    EXPECT_EQ(s.dismissed_at, elsewhere);
    s = toggled(s, M::Context, mouse(on_ws_later));
    EXPECT_TRUE(s.open);

    // The keyboard toggles whatever the record says.
    s = dismissed(s, on_ctx);
    s = toggled(s, M::Context, keyboard);
    EXPECT_TRUE(s.open);
    s = toggled(s, M::Context, keyboard);
    EXPECT_FALSE(s.open);
    s = toggled(s, M::Context, keyboard);
    EXPECT_TRUE(s.open);

    // A dismissal with nothing open records nothing.
    StatusMenuState closed;
    closed.menu = M::Whitespace;
    EXPECT_EQ(dismissed(closed, on_ws), closed);
    // Another menu's button at the dismissed point still opens that menu.
    StatusMenuState after{false, M::Whitespace, on_ctx};
    EXPECT_TRUE(toggled(after, M::Context, mouse(on_ctx)).open);
}

TEST(StatusMenuState, APopupEndsAtItsButtonsRightEdgeAndStaysInTheWindow) {
    QSize card(200, 120);
    QRect button(900, 680, 80, 18);
    QRect r = status_menu_card(button, card, QSize(1000, 700));
    EXPECT_EQ(r.bottomRight(), QPoint(button.right(), button.top() - STATUS_MENU_GAP - 1));
    EXPECT_EQ(r.size(), card);
    // Too little room above or at the left: moved inside.
    QRect low = status_menu_card(QRect(20, 60, 40, 18), card, QSize(1000, 700));
    EXPECT_EQ(low.topLeft(), QPoint(0, 0));
}

// Takes the addresses the bar asks the system to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

class StatusBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_settings();
        repo.commit_file("a.txt", "a\n", "root");
    }
    std::unique_ptr<RepoView> make_view() {
        auto view = std::make_unique<RepoView>(repo.repo());
        view->meta.current_branch = "main";
        view->available_width = 1200;
        view->request_redraw();
        return view;
    }
    static std::vector<std::string> ids(const RepoView& view) {
        std::vector<std::string> out;
        for (const auto& e : status_bar(view).elements) out.push_back(e.id);
        return out;
    }
    static const FrameElement* element(const StatusBarModel& model, std::string_view id) {
        for (const auto& e : model.elements)
            if (e.id == id) return &e;
        return nullptr;
    }
    TempRepo repo;
};

TEST_F(StatusBarTest, TheMessageShowsTheRunningOperationFirstAndItsOffersOnlyWithTheFlash) {
    auto view = make_view();
    auto message = [&](RepoView& v) -> std::string {
        auto model = status_bar(v);
        for (const char* id : {"status-message", "status-link"})
            if (auto* e = element(model, id)) return e->text;
        return "";
    };
    auto has = [&](RepoView& v, const char* id) { return element(status_bar(v), id) != nullptr; };

    view->flash_message("Committed abc1234");
    view->flash_offers_undo_commit = true;
    EXPECT_EQ(message(*view), "Committed abc1234");
    EXPECT_TRUE(has(*view, "status-undo"));
    int undo_asked = 0;
    QObject::connect(view.get(), &RepoView::undo_commit_requested, [&] { ++undo_asked; });
    click_status_item(*view, "status-undo", {});
    EXPECT_EQ(undo_asked, 1) << "the commit handling takes it from here";
    view->meta.undo_blocker = "it was pushed";
    EXPECT_FALSE(has(*view, "status-undo")) << "no undo while something blocks it";
    view->meta.undo_blocker.reset();

    view->busy_label = "Staging…";
    EXPECT_EQ(message(*view), "Staging…");
    EXPECT_FALSE(has(*view, "status-undo")) << "an operation label takes no offers";
    view->busy_label.reset();
    view->staging_label = "Discarding…";
    EXPECT_EQ(message(*view), "Discarding…");
    EXPECT_FALSE(has(*view, "status-undo"));
    view->staging_label.reset();

    view->flash_message("Fetched");
    EXPECT_FALSE(has(*view, "status-undo")) << "the next flash takes the offer away";

    // A discard's offer needs its record.
    view->flash_message("Discarded a.txt");
    view->flash_offers_undo_discard = true;
    EXPECT_FALSE(has(*view, "status-undo-discard"));
    view->last_discard = std::make_shared<const discard::Undo>();
    EXPECT_TRUE(has(*view, "status-undo-discard"));
    // The record went meanwhile: the click explains instead of starting anything.
    view->last_discard.reset();
    click_status_item(*view, "status-undo-discard", {});
    ASSERT_TRUE(view->flash);
    EXPECT_EQ(view->flash->text, "There's no discard to undo");
    EXPECT_FALSE(view->staging_task.is_live());

    // Outside text stays on one line and is never markup.
    view->flash_message("failed: <b>x</b>\nsecond line");
    EXPECT_EQ(message(*view), "failed: <b>x</b>\u2424second line");
    view->flash.reset();
    EXPECT_EQ(message(*view), "");
}

TEST_F(StatusBarTest, AFlashWithALinkIsAnAccentLinkThatOpensItAndTheNextFlashIsPlain) {
    auto view = make_view();
    UrlCatcher opened;
    QDesktopServices::setUrlHandler("https", &opened, "open");
    QDesktopServices::setUrlHandler("http", &opened, "open");

    view->flash_message("Pushed feature");
    view->flash_link = "https://example.com/o/r/pull/new/feature";
    auto model = status_bar(*view);
    const FrameElement* link = element(model, "status-link");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->color, Role::Accent);
    EXPECT_TRUE(link->underline_on_hover);
    EXPECT_EQ(link->tooltip, "https://example.com/o/r/pull/new/feature");
    click_status_item(*view, "status-link", {});
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0].toString(), "https://example.com/o/r/pull/new/feature");

    // An address with user information is shown as plain text and never opened.
    view->flash_link = "https://me:token@example.com/x";
    EXPECT_FALSE(element(status_bar(*view), "status-link"));
    click_status_item(*view, "status-link", {});
    EXPECT_EQ(opened.urls.size(), 1u);

    view->flash_link = "https://example.com/y";
    view->busy_label = "Fetching…";
    EXPECT_FALSE(element(status_bar(*view), "status-link")) << "an operation's label is no link";
    view->busy_label.reset();

    view->flash_message("Fetched");
    model = status_bar(*view);
    EXPECT_FALSE(element(model, "status-link"));
    ASSERT_TRUE(element(model, "status-message"));
    EXPECT_EQ(element(model, "status-message")->color, Role::TextSecondary);
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
}

TEST_F(StatusBarTest, TheWatchSlotTellsWhatIsNotFollowed) {
    auto view = make_view();
    view->watcher.reset();
    struct Case {
        const char* name;
        bool not_watching, watcher, partly, limit, stale;
        const char* text;  // none: the path comes first
        const char* tip;
    };
    const Case cases[] = {
        {"all watched", false, true, false, false, false, nullptr, nullptr},
        {"not watching", true, false, false, false, false, "Not watching for changes",
         "Tavrine couldn't watch this repository's files, so changes show up only when you switch back to "
         "this tab or window"},
        {"partly watched", false, true, true, false, false, "Some folders unwatched",
         "The system's limit on watched folders is reached, so changes in some folders show up only when you "
         "switch back to this tab or window"},
        {"the limit reported", false, true, false, true, false, "Some folders unwatched", nullptr},
        {"partly, but no watcher runs", false, false, true, false, false, nullptr, nullptr},
        {"a stale status", false, true, false, false, true, "The file list may be out of date",
         "Git couldn't read the work-tree status; the last one is shown"},
        {"stale and not watching", true, false, false, false, true, "The file list may be out of date",
         nullptr},
    };
    for (const Case& c : cases) {
        view->not_watching = c.not_watching;
        view->watcher = c.watcher ? std::make_shared<FsWatcher>([](const Result<FsEvent>&) {}) : nullptr;
        view->partly_watched = c.partly;
        view->watch_limit_reported = c.limit;
        view->meta.status_stale = c.stale;
        auto model = status_bar(*view);
        ASSERT_FALSE(model.elements.empty());
        if (!c.text) {
            EXPECT_EQ(model.elements[0].id, "workdir") << c.name;
            continue;
        }
        EXPECT_EQ(model.elements[0].id, "watch-warning") << c.name;
        EXPECT_EQ(model.elements[0].text, c.text) << c.name;
        EXPECT_EQ(model.elements[0].color, Role::Warning) << c.name;
        if (c.tip) {
            EXPECT_EQ(model.elements[0].tooltip, c.tip) << c.name;
        }
        EXPECT_EQ(model.elements[1].id, "workdir") << c.name;
    }
    view->watcher.reset();
}

TEST_F(StatusBarTest, SettingsRowsStoreTheirNormalisedChangeAndAnUnchangedOneWritesNothing) {
    auto view = make_view();
    int replaced = 0;
    QObject context;
    Global<Settings>::observe(&context, [&](const Settings&) { ++replaced; });

    view->status_menu_open = true;
    view->status_menu = StatusMenu::Context;
    choose_status_row(*view, "context-3");
    EXPECT_FALSE(view->status_menu_open) << "choosing a row closes the menu";
    EXPECT_EQ(replaced, 0) << "the checked row changes nothing";

    choose_status_row(*view, "context-9999");
    EXPECT_EQ(Settings::global().context, 9999u);
    EXPECT_EQ(replaced, 1);
    auto model = status_bar(*view);
    EXPECT_EQ(element(model, "status-context")->text, "Whole files");
    choose_status_row(*view, "context-123456");
    EXPECT_EQ(Settings::global().context, 9999u) << "capped, hence unchanged";
    EXPECT_EQ(replaced, 1);
    choose_status_row(*view, "context-");
    choose_status_row(*view, "context-5x");
    EXPECT_EQ(replaced, 1) << "not a number: nothing";

    Settings odd = Settings::global();
    odd.font_size = 25;
    Global<Settings>::set(odd);
    replaced = 0;
    choose_status_row(*view, "ws-show-All");
    EXPECT_EQ(Settings::global().show_whitespace, ShowWhitespace::All);
    EXPECT_EQ(Settings::global().font_size, 20) << "every field is stored normalised";
    EXPECT_EQ(replaced, 1);

    choose_status_row(*view, "ws-ignore");
    EXPECT_TRUE(Settings::global().ignore_whitespace);
    model = status_bar(*view);
    const FrameElement* ws = element(model, "status-whitespace");
    EXPECT_EQ(ws->text, "Ignoring whitespace");
    EXPECT_EQ(ws->color, Role::Warning);
    view->status_menu_open = true;
    view->status_menu = StatusMenu::Whitespace;
    model = status_bar(*view);
    ASSERT_EQ(model.open_menu, StatusMenu::Whitespace);
    EXPECT_TRUE(model.rows[0].checked);

    click_status_item(*view, "split", {});
    EXPECT_EQ(Settings::global().layout, Layout::Split);
    model = status_bar(*view);
    EXPECT_EQ(element(model, "split")->background, Role::RaisedBg) << "the diff view follows the setting";
    EXPECT_EQ(element(model, "unified")->background, Role::None);
    EXPECT_EQ(element(model, "unified")->key_hint, "U");
    Settings changed = Settings::global();
    changed.context = 4;
    Global<Settings>::set(changed);
    EXPECT_EQ(element(status_bar(*view), "status-context")->text, "4 lines of context");
}

// The state file is written by the window's observer: a row that changes nothing leaves it alone.
TEST_F(StatusBarTest, TheCheckedRowLeavesTheStateFileAlone) {
    TempDir config;
    tavrine::testing::ScopedEnv env{"TAVRINE_CONFIG_DIR", config.path()};
    Workspace workspace(AppState{});
    workspace.resize(1200, 700);
    workspace.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&workspace));
    workspace.open_repo(repo.path(), resolve_repository(repo.path()), Activate::Yes);
    auto* view = workspace.findChild<RepoView*>();
    ASSERT_TRUE(view);
    QString state = QDir(QString::fromStdString(config.path())).filePath("state.json");
    choose_status_row(*view, "context-5");
    ASSERT_TRUE(QFileInfo::exists(state));
    QFile file(state);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\"context\": 5"));
    file.close();
    // Old enough that a new write would show in the modification time.
    QDateTime old = QDateTime::currentDateTime().addSecs(-60);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    file.close();
    choose_status_row(*view, "context-5");
    EXPECT_EQ(QFileInfo(state).lastModified(), old);
}

// On a real window: clicks reach the items by their ids, the popup hangs over its button.
class StatusBarWindow : public StatusBarTest {
protected:
    void SetUp() override {
        StatusBarTest::SetUp();
        view = make_view();
        view->resize(1200, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->request_redraw();
    }
    FrameItem* item(const char* id) { return view->frame->status_bar()->item(id); }
    void click(const char* id) {
        FrameItem* it = item(id);
        ASSERT_TRUE(it) << id;
        QTest::mouseClick(it, Qt::LeftButton, {}, it->rect().center());
    }
    std::unique_ptr<RepoView> view;
};

TEST_F(StatusBarWindow, MenuButtonsOpenCloseAndSwitchTheirPopups) {
    EXPECT_FALSE(item("status-whitespace")->element().tooltip.empty());
    click("status-whitespace");
    ASSERT_TRUE(view->status_menu_open);
    StatusMenuPopup* popup = view->frame->status_bar()->popup();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->objectName(), "status-menu");
    EXPECT_TRUE(item("status-whitespace")->element().tooltip.empty())
        << "an open menu's button has no tooltip";
    // Upwards, ending at the button's right edge.
    QRect button(item("status-whitespace")->mapTo(view.get(), QPoint(0, 0)),
                 item("status-whitespace")->size());
    QRect card = popup->card().translated(popup->pos());
    EXPECT_EQ(card.right(), button.right());
    EXPECT_EQ(card.bottom(), button.top() - STATUS_MENU_GAP - 1);

    click("status-whitespace");
    EXPECT_FALSE(view->status_menu_open) << "the second click closes it and does not reopen it";
    EXPECT_FALSE(view->frame->status_bar()->popup());

    click("status-context");
    ASSERT_TRUE(view->status_menu_open);
    EXPECT_EQ(view->status_menu, StatusMenu::Context);
    click("status-whitespace");
    EXPECT_TRUE(view->status_menu_open);
    EXPECT_EQ(view->status_menu, StatusMenu::Whitespace) << "one click swaps the menus";
    EXPECT_FALSE(item("status-context")->element().active);

    // A press on the diff closes it; a click on the button later opens it again.
    QWidget* diff = view->frame->diff_column();
    QTest::mouseClick(diff, Qt::LeftButton, {}, QPoint(40, 200));
    EXPECT_FALSE(view->status_menu_open);
    click("status-whitespace");
    EXPECT_TRUE(view->status_menu_open);

    // A row chosen by the mouse closes the menu and changes the setting.
    auto* row = view->frame->status_bar()->popup()->findChild<FrameItem*>("ws-show-Leading");
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    EXPECT_FALSE(view->status_menu_open);
    EXPECT_EQ(Settings::global().show_whitespace, ShowWhitespace::Leading);

    // A tab going to the background takes its menu away.
    click("status-context");
    ASSERT_TRUE(view->status_menu_open);
    view->hide();
    EXPECT_FALSE(view->status_menu_open);
    EXPECT_FALSE(view->frame->status_bar()->popup());
}

TEST_F(StatusBarWindow, TheFolderCopiesItsFullPathAndTheBarSitsLast) {
    std::string full = repo.repo().workdir;
    tavrine::testing::ScopedEnv home{"HOME", std::filesystem::path(full).parent_path().string() + "/"};
    view->request_redraw();
    FrameItem* workdir = item("workdir");
    ASSERT_TRUE(workdir);
    EXPECT_EQ(workdir->text().toStdString(), shorten_path(full, std::getenv("HOME")));
    EXPECT_TRUE(workdir->text().startsWith("~/"));
    EXPECT_EQ(workdir->element().tooltip, full + "\nClick to copy");
    EXPECT_TRUE(workdir->element().mono);
    click("workdir");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), full);
    ASSERT_TRUE(view->flash);
    EXPECT_EQ(view->flash->text, "Copied the repository path");

    StatusBar* bar = view->frame->status_bar();
    EXPECT_EQ(bar->height(), STATUS_BAR_HEIGHT);
    EXPECT_EQ(bar->geometry().bottom(), view->height() - 1) << "the last row of the tab";
    // Left to right, none overlapping, the palette chip last and inside the bar's padding.
    int right = 0;
    for (const auto& e : bar->model().elements) {
        FrameItem* it = bar->item(e.id);
        ASSERT_TRUE(it) << e.id;
        EXPECT_GE(it->x(), right) << e.id;
        right = it->geometry().right();
    }
    EXPECT_EQ(bar->model().elements.back().id, "status-palette");
    EXPECT_EQ(right + 1, bar->width() - 12);
    EXPECT_EQ(item("split")->x(), item("unified")->geometry().right() + 1);
}

TEST_F(StatusBarWindow, ARepaintRunsNoGitAndARedrawRebuildsOnlyOnChanges) {
    uint64_t calls = git::GIT_CALLS.load();
    StatusBar* bar = view->frame->status_bar();
    uint64_t rebuilds = bar->rebuilds();
    for (int i = 0; i < 200; ++i) bar->repaint();
    for (int i = 0; i < 20; ++i) view->request_redraw();
    EXPECT_EQ(git::GIT_CALLS.load(), calls);
    EXPECT_EQ(bar->rebuilds(), rebuilds);
    view->flash_message("Something");
    EXPECT_EQ(bar->rebuilds(), rebuilds + 1);
}

// Pictures for a person to look at: the open context menu over a flash with its Undo, in both palettes.
TEST_F(StatusBarWindow, ScreenshotsOfTheOpenContextMenu) {
    QDir().mkpath(TAVRINE_APP_TEST_OUTPUT);
    uint8_t before = ACTIVE_PALETTE.load();
    for (auto [palette_index, name] : {std::pair{DARK_PALETTE, "dark"}, std::pair{LIGHT_PALETTE, "light"}}) {
        ACTIVE_PALETTE = palette_index;
        view->resize(900, 360);
        view->not_watching = true;
        view->flash_message("Committed 1a2b3c4 Fix the parser");
        view->flash_offers_undo_commit = true;
        view->status_menu_open = true;
        view->status_menu = StatusMenu::Context;
        view->request_redraw();
        QTest::qWait(20);
        auto path = QString("%1/status_bar_context_menu_%2.png").arg(TAVRINE_APP_TEST_OUTPUT, name);
        EXPECT_TRUE(view->grab().save(path)) << path.toStdString();
        view->status_menu_open = false;
        view->request_redraw();
    }
    ACTIVE_PALETTE = before;
}

}  // namespace
}  // namespace tavrine::app::test

#include "status_bar_test.moc"
