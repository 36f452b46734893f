// The whole client in this process against a real ngircd: the users list opened from the
// menu, a member's row selected with the mouse and an action chosen from the list's own
// menu; another user in the channel sees each one as the server relays it.

#include "app/app.h"
#include "app/main_window.h"
#include "dialogs/users_list_window.h"
#include "input/command_ids.h"
#include "input/input_box.h"
#include "input/menu_table.h"
#include "irc/irc_commands.h"
#include "platform/secret_store.h"
#include "settings/registry_key.h"
#include "support/line_client.h"
#include "support/loopback_settings.h"
#include "support/ngircd_server.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"
#include "tabs/topic_line.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace tavlo {
namespace {

using namespace std::chrono_literals;
using test::LineClient;
using test::NgircdServer;

constexpr int WaitMs = 15000;

class ClientUsersListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<NgircdServer>();
        ASSERT_TRUE(server->isRunning()) << server->log();

        Settings settings;
        test::useLoopbackServer(settings, server->port(), QStringLiteral("tavlo"));
        // The first to join a new channel is its operator.
        settings.servers[0].jcmd = QStringLiteral("/join #ops");
        ASSERT_TRUE(test::saveSettings(settings));

        trace = test::makeTempDir(QStringLiteral("users")) + QStringLiteral("/trace.txt");
        app = std::make_unique<App>(AppOptions{trace});
        ASSERT_TRUE(app->start());
        window = app->window();
        window->resize(480, 800);
    }

    void TearDown() override
    {
        app.reset();
        server.reset();
    }

    QString traced() const
    {
        QFile file(trace);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    /// The row showing `text` exactly ("@bob", "+bob" or "bob"), or -1.
    int rowOf(const QString& text) const
    {
        return static_cast<int>(window->usersList()->model().rows().indexOf(text));
    }

    /// Clicks the row of `text` as the user would.
    void clickRow(const QString& text)
    {
        UsersListWindow* list = window->usersList();
        // The view hears of a burst of changes within a frame; click what it shows then.
        ASSERT_TRUE(QTest::qWaitFor([list] { return !list->model().viewUpdatePending(); }, 2000));
        const int row = rowOf(text);
        ASSERT_GE(row, 0) << text.toStdString();
        QTreeView* view = list->view();
        const QModelIndex index = list->model().index(row);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        ASSERT_EQ(list->selectedUserNick(), QStringLiteral("bob"));
    }

    /// Chooses `text` from the list's actions menu.
    void choose(const QString& text)
    {
        for (QAction* action : window->usersList()->actionsMenu()->actions()) {
            if (action->text() == text) {
                action->trigger();
                return;
            }
        }
        FAIL() << "no menu item " << text.toStdString();
    }

    /// True once a line matching `pattern` has come to `client`.
    static bool heard(LineClient& client, const std::string& pattern)
    {
        return client.waitFor(pattern, 50ms).has_value();
    }

    std::unique_ptr<NgircdServer> server;
    QString trace;
    std::unique_ptr<App> app;
    MainWindow* window = nullptr;
};

TEST_F(ClientUsersListTest, OpVoiceBanAndKickFromTheListReachTheChannel)
{
    app->connect();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app->tabs().currentTabName() == QStringLiteral("#ops"); }, WaitMs))
        << traced().toStdString();

    LineClient bob;
    LineClient carol;
    for (auto [client, nick] : {std::pair{&bob, "bob"}, std::pair{&carol, "carol"}}) {
        ASSERT_TRUE(client->connectPlain(server->port()));
        ASSERT_TRUE(client->registerAs(nick));
        ASSERT_TRUE(client->send("JOIN #ops"));
        ASSERT_TRUE(client->waitFor(" 366 "));
    }

    QAction* open = window->action(MenuId::Commands, Cmd::UsersList);
    ASSERT_NE(open, nullptr);
    open->trigger();
    ASSERT_NE(window->usersList(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rowOf(QStringLiteral("bob")) >= 0 && rowOf(QStringLiteral("carol")) >= 0; },
        WaitMs));
    EXPECT_GE(rowOf(QStringLiteral("@tavlo")), 0);

    // Each action as the server relays it to the channel, and the row it leaves behind.
    struct Step {
        const char* row;      // bob's row before the action
        const char* item;     // the actions menu's item
        const char* relayed;  // what carol sees
        const char* rowAfter; // bob's row after it; nullptr: gone
    };
    const Step steps[] = {
        {"bob", "Voice", R"(^:tavlo!\S+ MODE #ops \+v :?bob$)", "+bob"},
        {"+bob", "Op", R"(^:tavlo!\S+ MODE #ops \+o :?bob$)", "@bob"},
        // The client sends the nick as the mask; the server completes it.
        {"@bob", "Ban", R"(^:tavlo!\S+ MODE #ops \+b :?bob!\*@\*$)", "@bob"},
        {"@bob", "Kick", R"(^:tavlo!\S+ KICK #ops bob( :.*)?$)", nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.item);
        clickRow(QString::fromUtf8(step.row));
        choose(QString::fromUtf8(step.item));
        ASSERT_TRUE(QTest::qWaitFor([&] { return heard(carol, step.relayed); }, WaitMs))
            << traced().toStdString();
        if (step.rowAfter != nullptr) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return rowOf(QString::fromUtf8(step.rowAfter)) >= 0; }, WaitMs));
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return rowOf(QStringLiteral("@bob")) < 0; }, WaitMs));
        }
    }
    EXPECT_TRUE(heard(bob, R"(^:tavlo!\S+ KICK #ops bob( :.*)?$)"));

    // The ban holds: bob cannot come back.
    ASSERT_TRUE(bob.send("JOIN #ops"));
    EXPECT_TRUE(bob.waitFor(R"( 474 bob #ops )").has_value());
    EXPECT_GE(rowOf(QStringLiteral("carol")), 0);
    EXPECT_LT(rowOf(QStringLiteral("bob")), 0);
}

TEST_F(ClientUsersListTest, OwnOpInAChannelJoinedWithTheListOpenAndEveryLevelInItsPlace)
{
    app->connect();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app->tabs().currentTabName() == QStringLiteral("#ops"); }, WaitMs))
        << traced().toStdString();
    window->action(MenuId::Commands, Cmd::UsersList)->trigger();
    ASSERT_NE(window->usersList(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(QStringLiteral("@tavlo")) == 0; }, WaitMs));

    const auto type = [&](const QString& line) {
        window->inputBox()->setText(line);
        app->sendInputLine();
    };
    // A second channel the user creates, joined with the list open: the own JOIN is listed
    // before the names reply that says "@tavlo".
    type(QStringLiteral("/join #made"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app->tabs().currentTabName() == QStringLiteral("#made"); }, WaitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->usersList()->model().rows() == QStringList{"@tavlo"}; }, WaitMs))
        << window->usersList()->model().rows().join(u' ').toStdString();

    LineClient bob;
    LineClient carol;
    LineClient amy;
    for (auto [client, nick] :
         {std::pair{&bob, "bob"}, std::pair{&carol, "carol"}, std::pair{&amy, "amy"}}) {
        ASSERT_TRUE(client->connectPlain(server->port()));
        ASSERT_TRUE(client->registerAs(nick));
        ASSERT_TRUE(client->send("JOIN #made"));
        ASSERT_TRUE(client->waitFor(" 366 "));
    }
    // The joiners go in their places, not on top.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return window->usersList()->model().rows() ==
                   QStringList{"@tavlo", "amy", "bob", "carol"};
        },
        WaitMs))
        << window->usersList()->model().rows().join(u' ').toStdString();

    // Each change as the server relays it moves its row; the highest level shows.
    struct Step {
        const char* line;
        QStringList rows;
        const char* heading;
    };
    const Step steps[] = {
        {"MODE #made +v carol", {"@tavlo", "+carol", "amy", "bob"}, "4 users, 1 op"},
        {"MODE #made +h bob", {"@tavlo", "%bob", "+carol", "amy"}, "4 users, 1 op"},
        {"MODE #made +o amy", {"@amy", "@tavlo", "%bob", "+carol"}, "4 users, 2 ops"},
        {"MODE #made -o+v amy amy", {"@tavlo", "%bob", "+amy", "+carol"}, "4 users, 1 op"},
        {"MODE #made +ov carol bob", {"@carol", "@tavlo", "%bob", "+amy"}, "4 users, 2 ops"},
        {"MODE #made -h bob", {"@carol", "@tavlo", "+amy", "+bob"}, "4 users, 2 ops"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        // The user's own mode changes, as the users list's actions send them.
        ASSERT_GT(sendRaw(app->session(), QByteArrayView(step.line)), 0);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return window->usersList()->model().rows() == step.rows; }, WaitMs))
            << window->usersList()->model().rows().join(u' ').toStdString();
        // The heading counts by the end of the same turn.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return window->usersList()->heading() == QString::fromUtf8(step.heading); },
            WaitMs))
            << window->usersList()->heading().toStdString();
    }
    // A rename moves the row to its new place.
    ASSERT_TRUE(bob.send("NICK aaron"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return window->usersList()->model().rows() ==
                   QStringList{"@carol", "@tavlo", "+aaron", "+amy"};
        },
        WaitMs))
        << window->usersList()->model().rows().join(u' ').toStdString();
}

TEST_F(ClientUsersListTest, DesktopLayoutShowsTheTopicAndTheListBesideTheChannel)
{
    LineClient bob;
    ASSERT_TRUE(bob.connectPlain(server->port()));
    ASSERT_TRUE(bob.registerAs("bob"));
    ASSERT_TRUE(bob.send("JOIN #second"));
    ASSERT_TRUE(bob.waitFor(" 366 "));
    ASSERT_TRUE(bob.send("TOPIC #second :Second channel \x02topic\x02 with codes"));
    ASSERT_TRUE(bob.waitFor(" TOPIC #second "));

    // Fitted again once its frame is known; sized by the test only after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->placementSettled(); }, WaitMs));
    window->resize(1280, 800);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->usersList() != nullptr; }, WaitMs));
    app->connect();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app->tabs().currentTabName() == QStringLiteral("#ops"); }, WaitMs))
        << traced().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->usersList()->heading() == QStringLiteral("1 user, 1 op"); }, WaitMs))
        << window->usersList()->heading().toStdString();
    EXPECT_TRUE(window->usersList()->isVisible());

    // The topic the user sets comes back from the server and shows over the chat.
    ASSERT_GT(sendRaw(app->session(), QByteArrayView("TOPIC #ops :Our own topic")), 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return window->topicLine()->isVisible() &&
                   window->topicLine()->topic() == QStringLiteral("Our own topic");
        },
        WaitMs));

    // A topic taken away takes the line away.
    ASSERT_GT(sendRaw(app->session(), QByteArrayView("TOPIC #ops :")), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->topicLine()->isVisible(); }, WaitMs))
        << window->topicLine()->topic().toStdString();
    EXPECT_EQ(app->tabs().currentTopic(), QString());

    // Joining a channel with a topic: the reply to the join fills the line, codes taken out.
    window->inputBox()->setText(QStringLiteral("/join #second"));
    app->sendInputLine();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app->tabs().currentTabName() == QStringLiteral("#second"); }, WaitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return window->topicLine()->topic() ==
                   QStringLiteral("Second channel topic with codes");
        },
        WaitMs))
        << window->topicLine()->topic().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->usersList()->heading() == QStringLiteral("2 users, 1 op"); }, WaitMs))
        << window->usersList()->heading().toStdString();
    EXPECT_TRUE(window->usersList()->isVisible());
    EXPECT_GE(window->usersList()->width(), MinUsersListWidth);
    EXPECT_LE(window->usersList()->width(), 1280 / 4);

    // System has neither.
    app->tabs().selectTab(0);
    EXPECT_FALSE(window->usersList()->isVisible());
    EXPECT_FALSE(window->topicLine()->isVisible());
}

} // namespace
} // namespace tavlo
