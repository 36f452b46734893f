// Menu commands through the real window on the offscreen platform: the users list, the
// Switch to Tab items, Quick Help and the dialogs.

#include "app/app.h"
#include "app/main_window.h"
#include "chatview/chat_view.h"
#include "dialogs/about_box.h"
#include "dialogs/colour_picker.h"
#include "dialogs/help_window.h"
#include "dialogs/users_list_window.h"
#include "input/command_ids.h"
#include "platform/secret_store.h"
#include "settings/registry_key.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace tavlo {
namespace {

/// Receives the URLs the program asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

class MenuCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings settings;
        settings.servers[0].Server = QStringLiteral("127.0.0.1");
        settings.servers[0].SSL = false; // the loopback peer speaks plain text
        settings.servers[0].Port = 1;    // nothing listens there
        RegistryKey key;
        SecretStore secrets;
        ASSERT_TRUE(settings.save(key, secrets));
        app = std::make_unique<App>(AppOptions{});
        ASSERT_TRUE(app->start());
        window = app->window();
        input = window->inputBox();
    }
    void TearDown() override { app.reset(); }

    QAction* item(MenuId menu, int number) const { return window->action(menu, number); }

    std::unique_ptr<App> app;
    MainWindow* window = nullptr;
    QLineEdit* input = nullptr;
};

TEST_F(MenuCommandsTest, SwitchToTabItemsFollowTheTabs)
{
    app->tabs().openTab(QStringLiteral("#one"));
    app->tabs().openTab(QStringLiteral("#r&d"));
    app->refreshMenuState();
    EXPECT_EQ(item(MenuId::Commands, Cmd::SwitchToTab[1])->text(), QStringLiteral("#one"));
    EXPECT_EQ(item(MenuId::Commands, Cmd::SwitchToTab[2])->text(), QStringLiteral("#r&&d"));
    EXPECT_FALSE(item(MenuId::Commands, Cmd::SwitchToTab[3])->isEnabled());
    EXPECT_EQ(item(MenuId::Commands, Cmd::SwitchToTab[4])->text(), QStringLiteral("<empty>"));
    app->menuCommand(Cmd::SwitchToTab[1]);
    EXPECT_EQ(app->tabs().currentTabName(), QStringLiteral("#one"));
    EXPECT_TRUE(item(MenuId::TabPopup, Cmd::CloseCurrentTab)->isEnabled());
    // Not connected: Request Topic is grayed and, chosen anyway, shows nothing.
    EXPECT_FALSE(item(MenuId::TabPopup, Cmd::RequestTopic)->isEnabled());
}

/// The view spans the window again and reaches down to the input box: the list only ever
/// takes width from it. (The input box's own height may still change while a loaded machine
/// polishes the window, so the height is checked against the layout, not a figure from before.)
void expectFullWidth(const WindowLayout& layout, const QRect& full)
{
    EXPECT_EQ(layout.view.left(), full.left());
    EXPECT_EQ(layout.view.width(), full.width());
    EXPECT_EQ(layout.view.top(), full.top());
    EXPECT_EQ(layout.view.bottom() + 2, layout.input.top()); // one row between them
}

TEST_F(MenuCommandsTest, UsersListOpensAtThirtyPercentAndCloses)
{
    window->resize(480, 800);
    const QRect fullView = window->currentLayout().view;
    app->menuCommand(Cmd::UsersList);
    UsersListWindow* list = window->usersList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->geometry(), window->currentLayout().usersList);
    EXPECT_EQ(list->width(), 144); // 30 % of 480
    EXPECT_EQ(window->currentLayout().view.width(), 480 - 144);
    EXPECT_EQ(window->inputBox()->width(), 480);
    EXPECT_EQ(list->model().rowCount(), 0); // "System" shows no rows
    EXPECT_FALSE(list->actionsMenu()->actions().isEmpty());
    EXPECT_TRUE(window->inputBox()->hasFocus() || !window->isActiveWindow());

    // It follows the tab: a switch rebuilds it at the end of the turn.
    app->tabs().openTab(QStringLiteral("#c"));
    app->tabs().selectTabByName(QStringLiteral("#c"));
    EXPECT_TRUE(list->rebuildPending());
    EXPECT_TRUE(QTest::qWaitFor([list] { return !list->rebuildPending(); }, 2000));

    // Joins and leaves reach it only while it is open.
    app->addUserToList(QStringLiteral("bob"));
    EXPECT_EQ(list->model().rows(), QStringList{QStringLiteral("bob")});
    app->removeUserFromList(QStringLiteral("BOB"));
    EXPECT_EQ(list->model().rowCount(), 0);

    app->menuCommand(Cmd::UsersList);
    EXPECT_EQ(window->usersList(), nullptr);
    expectFullWidth(window->currentLayout(), fullView);
    EXPECT_FALSE(app->usersListOpen());
    app->addUserToList(QStringLiteral("bob")); // closed: nothing to do, nothing breaks

    // "Close" in the list's own menu closes it too.
    app->menuCommand(Cmd::UsersList);
    window->usersList()->runMenuCommand(Cmd::UsersListClose);
    EXPECT_TRUE(QTest::qWaitFor([this] { return window->usersList() == nullptr; }, 2000));
    expectFullWidth(window->currentLayout(), fullView);
}

TEST(MenuCommandsTrace, ClearCurrentTabEmptiesTheViewAndPrintsTheNoticeUnlogged)
{
    const QString dir = test::makeTempDir(QStringLiteral("trace"));
    Settings settings;
    settings.Logging = true;
    settings.LogPath = dir + QStringLiteral("/Logs");
    RegistryKey key;
    SecretStore secrets;
    ASSERT_TRUE(settings.save(key, secrets));
    AppOptions options;
    options.traceLinesFile = dir + QStringLiteral("/trace.txt");
    auto app = std::make_unique<App>(options);
    ASSERT_TRUE(app->start());
    app->tabs().openTab(QStringLiteral("#a"));
    app->tabs().selectTabByName(QStringLiteral("#a"));
    auto* view = dynamic_cast<ChatView*>(app->tabs().currentView());
    ASSERT_NE(view, nullptr);
    app->tabs().addLineToTab(QStringLiteral("#a"), QStringLiteral("gone"));
    app->menuCommand(Cmd::ClearCurrentTab);
    EXPECT_EQ(view->model().lines().size(), 1); // the notice alone
    app.reset();
    QFile trace(options.traceLinesFile);
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QList<QByteArray> records = trace.readAll().split('\n');
    // The welcome line, the notice, and the empty rest after the last line feed.
    ASSERT_EQ(records.size(), 3);
    EXPECT_TRUE(records[0].startsWith("System\t<font color=\"green\">")) << records[0].constData();
    EXPECT_EQ(records[1],
              QByteArray("#a\t<font color=\"red\">Current tab has been cleared.</font>"));
    // The notice is the tab's own: no log file for it.
    EXPECT_FALSE(QFileInfo::exists(settings.LogPath)) << settings.LogPath.toStdString();
}

TEST_F(MenuCommandsTest, QuickHelpShowsTheInstalledPageInAWindowOfItsOwn)
{
    // Nothing may go to the desktop's handler: without a browser it opens nothing.
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    app->menuCommand(Cmd::QuickHelp);
    HelpWindow* help = window->helpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->isWindow());
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Tavlo Quick Help"));
    EXPECT_TRUE(
        help->browser()->source().toLocalFile().endsWith(QStringLiteral("/tavlo-help.htm")));
    EXPECT_TRUE(help->browser()->toPlainText().contains(QStringLiteral("System")));
    // A second time brings the same window back.
    help->hide();
    app->menuCommand(Cmd::QuickHelp);
    EXPECT_EQ(window->helpWindow(), help);
    EXPECT_TRUE(help->isVisible());
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_TRUE(recorder.urls.empty());
}

TEST_F(MenuCommandsTest, AboutAndColoursOpenTheirDialogs)
{
    bool aboutShown = false;
    QTimer::singleShot(0, [&] {
        auto* box = window->findChild<AboutBox*>();
        aboutShown = box != nullptr && box->isVisible();
        if (box != nullptr) {
            box->accept();
        }
    });
    app->menuCommand(Cmd::About);
    EXPECT_TRUE(aboutShown);

    input->setText(QStringLiteral("hi "));
    QTimer::singleShot(0, [&] {
        auto* picker = window->findChild<ColourPicker*>();
        ASSERT_NE(picker, nullptr);
        QTest::mouseClick(picker->swatch(4), Qt::LeftButton);
        QTest::mouseClick(picker->swatch(1), Qt::LeftButton);
    });
    app->menuCommand(Cmd::Colors);
    EXPECT_EQ(input->text(), QStringLiteral("hi \x03"
                                            "4,1"));
}

} // namespace
} // namespace tavlo

#include "menu_commands_test.moc"
