// The whole client in this process against a scripted loopback server, on the offscreen
// platform: MONITOR for the open query tabs after the 005 that offers it, as queries open and
// close, and again after a reconnect; the bottom bar's away mark from 306 / 305, gone with the
// connection; accounts from extended-join and the account tag in the users list, moving with
// a nick change. Then inspircd with Atheme: its 730 / 731 for the query, its 306 / 305, and
// an account it tags.

#include "app/app.h"
#include "app/main_window.h"
#include "dialogs/users_list_model.h"
#include "dialogs/users_list_window.h"
#include "integration/loopback_client.h"
#include "support/inspircd_services_server.h"
#include "support/line_client.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"
#include "tabs/tab_list.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace tavlo {
namespace {

constexpr int WaitMs = 10000;

class ClientPresence : public test::LoopbackClientTest {
protected:
    void SetUp() override { startClient(QStringLiteral("tavlotest"), {}, 200); }

    /// Takes the client's next connection and registers it with `welcome` after the 001.
    void acceptConnection(const QByteArray& welcome)
    {
        acceptRegistration();
        ASSERT_TRUE(peer->send(":srv 001 tavlotest :Welcome\r\n" + welcome));
    }
    TabPresence presence(const char* tab)
    {
        const int index = app->tabs().findTab(QString::fromUtf8(tab));
        return index < 0 ? TabPresence::Unknown : app->tabs().tabAt(index).presence;
    }
    QLabel* awayMark() { return app->window()->awayMark(); }
};

TEST_F(ClientPresence, WatchesQueriesOverAReconnectAndShowsTheOwnAwayState)
{
    app->runLine(QStringLiteral("/query bob"));
    app->connect();
    acceptConnection(":srv 005 tavlotest CHANTYPES=# MONITOR=5 :are supported by this server\r\n");
    ASSERT_EQ(waitForLine("MONITOR "), QByteArray("MONITOR + bob"));
    ASSERT_TRUE(peer->send(":srv 730 tavlotest :bob!b@h\r\n"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return presence("bob") == TabPresence::Online; }, WaitMs));

    app->runLine(QStringLiteral("/query carol"));
    EXPECT_EQ(waitForLine("MONITOR "), QByteArray("MONITOR + carol"));
    ASSERT_EQ(app->tabs().currentTabName(), QStringLiteral("carol"));
    app->closeCurrentTab();
    EXPECT_EQ(waitForLine("MONITOR "), QByteArray("MONITOR - carol"));

    // The bar shows the mark between its two menus while the server has the user away.
    QLabel* mark = awayMark();
    EXPECT_FALSE(mark->isVisible());
    app->runLine(QStringLiteral("/away lunch"));
    ASSERT_EQ(waitForLine("AWAY"), QByteArray("AWAY :lunch"));
    EXPECT_FALSE(mark->isVisible()) << "not before the server says so";
    ASSERT_TRUE(peer->send(":srv 306 tavlotest :You have been marked as being away\r\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mark->isVisible(); }, WaitMs));
    EXPECT_EQ(mark->text(), QStringLiteral("away"));
    const QList<QPushButton*> buttons = mark->parentWidget()->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    const int left = std::min(buttons[0]->geometry().right(), buttons[1]->geometry().right());
    const int right = std::max(buttons[0]->geometry().left(), buttons[1]->geometry().left());
    EXPECT_GT(mark->geometry().left(), left);
    EXPECT_LT(mark->geometry().right(), right);
    EXPECT_GT(mark->width(), 0);
    ASSERT_TRUE(peer->send(":srv 305 tavlotest :You are no longer marked as being away\r\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mark->isVisible(); }, WaitMs));

    // Away, then the connection falls: the mark and the online state go with it.
    ASSERT_TRUE(peer->send(":srv 306 tavlotest :You have been marked as being away\r\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mark->isVisible(); }, WaitMs));
    peer.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mark->isVisible(); }, WaitMs));
    EXPECT_EQ(presence("bob"), TabPresence::Unknown);

    // The retry's server offers MONITOR again: the open query is watched again.
    skipped.clear();
    acceptConnection(":srv 005 tavlotest MONITOR :are supported by this server\r\n");
    EXPECT_EQ(waitForLine("MONITOR "), QByteArray("MONITOR + bob"));
    for (const QByteArray& line : skipped) {
        EXPECT_FALSE(line.startsWith("MONITOR")) << line.toStdString();
    }
}

TEST_F(ClientPresence, ServersWithoutMonitorAreAskedNothing)
{
    app->runLine(QStringLiteral("/query bob"));
    app->connect();
    acceptConnection(":srv 005 tavlotest CHANTYPES=# WATCH=128 :are supported by this server\r\n"
                     ":srv 422 tavlotest :MOTD File is missing\r\n");
    app->runLine(QStringLiteral("/query carol"));
    app->closeCurrentTab();
    app->runLine(QStringLiteral("/quote PING :last"));
    ASSERT_EQ(waitForLine("PING :last"), QByteArray("PING :last"));
    for (const QByteArray& line : skipped) {
        EXPECT_FALSE(line.startsWith("MONITOR")) << line.toStdString();
    }
}

TEST_F(ClientPresence, TheUsersListNamesAccountsFromJoinsAndTags)
{
    app->connect();
    acceptConnection(":tavlotest!t@h JOIN #c\r\n"
                     ":srv 353 tavlotest = #c :tavlotest bob carol\r\n"
                     ":srv 366 tavlotest #c :End of /NAMES list.\r\n");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app->tabs().currentTabName() == QStringLiteral("#c"); }, WaitMs));
    app->toggleUsersList();
    UsersListWindow* list = app->window()->usersList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(peer->send(":dave!d@h JOIN #c daveacct :Dave Real\r\n"
                           ":erin!e@h JOIN #c * :Erin Real\r\n"
                           "@account=carolacct :carol!c@h PRIVMSG #c :hello\r\n"));
    const auto account = [&](const char* nick) {
        return list->model().userAccount(QString::fromUtf8(nick));
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return account("carol") == u"carolacct"; }, WaitMs));
    EXPECT_EQ(account("dave"), QStringLiteral("daveacct"));
    EXPECT_EQ(account("erin"), QString());
    EXPECT_EQ(account("bob"), QString());

    // A nick change takes the account along; whoever takes the old nick has none.
    ASSERT_TRUE(peer->send(":dave!d@h NICK :dave2\r\n:bob!b@h NICK :dave\r\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return account("dave2") == u"daveacct"; }, WaitMs));
    EXPECT_EQ(account("dave"), QString());

    // The list opened later knows them too, and a quit forgets them.
    app->toggleUsersList();
    ASSERT_TRUE(peer->send(":carol!c@h QUIT :bye\r\n"));
    app->toggleUsersList();
    list = app->window()->usersList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return account("carol").isEmpty(); }, WaitMs));
    EXPECT_EQ(account("dave2"), QStringLiteral("daveacct"));
}

// inspircd with its monitor, ircv3_accounttag and services_account modules and Atheme: the
// open query shows bob offline, online as he comes and offline as he goes (731 / 730), the
// own away mark follows /away, and bob's account shows in the users list once he is logged in.
TEST(ClientPresenceServers, InspircdTellsWhenTheQueryIsOnlineAndNamesTheAccount)
{
    const std::string missing = test::InspircdServicesServer::missingReason();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    test::InspircdServicesServer server;
    ASSERT_TRUE(server.isRunning()) << server.log();
    ASSERT_TRUE(server.registerAccount("bobacct", "bob-secret-1"));
    const test::LineClientTls tls = server.tlsClientOptions();
    setenv("SSL_CERT_FILE", tls.caFile.toLocal8Bit().constData(), 1);
    {
        Settings settings;
        test::useLoopbackServer(settings, server.tlsPort(), QStringLiteral("tavlotest"));
        settings.servers[0].SSL = true;
        ASSERT_TRUE(test::saveSettings(settings));
    }
    const QString trace = test::makeTempDir(QStringLiteral("trace")) + QStringLiteral("/t.txt");
    App app(AppOptions{trace, nullptr, 200});
    ASSERT_TRUE(app.start());
    const auto traced = [&] {
        QFile file(trace);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const auto presence = [&] {
        const int index = app.tabs().findTab(QStringLiteral("bob"));
        return index < 0 ? TabPresence::Unknown : app.tabs().tabAt(index).presence;
    };
    app.runLine(QStringLiteral("/query bob"));
    app.connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return traced().contains(u"account-tag"); }, WaitMs))
        << traced().toStdString() << server.log();
    ASSERT_TRUE(QTest::qWaitFor([&] { return presence() == TabPresence::Offline; }, WaitMs))
        << traced().toStdString();

    test::LineClient bob;
    ASSERT_TRUE(bob.connectPlain(server.port()));
    ASSERT_TRUE(bob.registerAs("bob")) << bob.transcript();
    EXPECT_TRUE(QTest::qWaitFor([&] { return presence() == TabPresence::Online; }, WaitMs));

    // The own away state, as the server confirms it.
    QLabel* mark = app.window()->awayMark();
    app.runLine(QStringLiteral("/away testing"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return mark->isVisible(); }, WaitMs));
    app.runLine(QStringLiteral("/away"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mark->isVisible(); }, WaitMs));

    // bob logs in and joins: the users list names his account.
    app.runLine(QStringLiteral("/join #acc"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app.tabs().currentTabName() == QStringLiteral("#acc"); }, WaitMs));
    app.toggleUsersList();
    UsersListWindow* list = app.window()->usersList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(bob.send("PRIVMSG NickServ :IDENTIFY bobacct bob-secret-1"));
    ASSERT_TRUE(bob.waitFor(" 900 bob ")) << bob.transcript();
    ASSERT_TRUE(bob.send("JOIN #acc"));
    ASSERT_TRUE(bob.send("PRIVMSG #acc :logged in now"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return list->model().userAccount(QStringLiteral("bob")) == u"bobacct"; }, WaitMs))
        << traced().toStdString();

    ASSERT_TRUE(bob.send("QUIT :gone"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return presence() == TabPresence::Offline; }, WaitMs));
    app.shutdown();
    unsetenv("SSL_CERT_FILE");
}

} // namespace
} // namespace tavlo
