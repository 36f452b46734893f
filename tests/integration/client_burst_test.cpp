// The whole client in this process against a loopback peer that plays the server and sends
// bursts in one write: the worker has parsed the whole burst before the window handles its
// first line, so whatever the window shows must come from the events themselves (a nick's
// channels, the 005's channel types) or from state it keeps, never from the worker's tables
// as they are by then.

#include "app/app.h"
#include "app/main_window.h"
#include "dialogs/users_list_window.h"
#include "integration/loopback_client.h"
#include "platform/secret_store.h"
#include "settings/registry_key.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include <chrono>
#include <memory>
#include <thread>

namespace tavlo {
namespace {

using namespace std::chrono_literals;

class ClientBurstTest : public test::LoopbackClientTest {
protected:
    void SetUp() override
    {
        startClient(QStringLiteral("tavlo"));
        window = app->window();
        app->connect();
        acceptRegistration();
        ASSERT_TRUE(peer->send(":s 001 tavlo :Welcome\r\n"
                               ":s 005 tavlo PREFIX=(ov)@+ CHANTYPES=# :are supported\r\n"
                               ":tavlo!u@h JOIN #c\r\n"
                               ":s 353 tavlo = #c :tavlo @amy bob\r\n"
                               ":s 366 tavlo #c :End of NAMES list\r\n"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return app->tabs().currentTabName() == QStringLiteral("#c"); }, WaitMs))
            << traced().toStdString();
    }

    QStringList rows() const { return window->usersList()->model().rows(); }

    /// Sends `burst` in one write and gives the worker time to parse all of it while this
    /// thread (the window's) handles nothing.
    void sendBurstWhileTheWindowWaits(QByteArrayView burst)
    {
        ASSERT_TRUE(peer->send(burst));
        std::this_thread::sleep_for(300ms);
    }

    MainWindow* window = nullptr;
};

TEST_F(ClientBurstTest, TheUsersListFollowsABurstOfJoinRenamesAndPartsInOrder)
{
    app->toggleUsersList();
    ASSERT_NE(window->usersList(), nullptr);
    const QStringList before{"@amy", "bob", "tavlo"};
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == before; }, WaitMs))
        << rows().join(u' ').toStdString();

    // A nick that comes and goes within the burst, and a nick taken over by another member
    // right after its owner left it.
    sendBurstWhileTheWindowWaits(":carol!u@h JOIN #c\r\n"
                                 ":carol!u@h NICK :dave\r\n"
                                 ":dave!u@h PART #c\r\n"
                                 ":bob!u@h NICK :bert\r\n"
                                 ":amy!u@h NICK :bob\r\n");
    const QStringList after{"@bob", "bert", "tavlo"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows() == after; }, WaitMs))
        << rows().join(u' ').toStdString();
    // Each rename is shown in the channel the nick was in at its line.
    const QString lines = traced();
    for (const char* change :
         {"carol changed name to dave", "bob changed name to bert", "amy changed name to bob"}) {
        EXPECT_TRUE(lines.contains(QString::fromUtf8(change))) << change;
    }
}

TEST_F(ClientBurstTest, TheUsersListOpenedBehindABurstShowsItOnce)
{
    // The list opens while the burst waits in the queue: its rows are as of the events
    // handled, and the queued ones are applied once, on top.
    sendBurstWhileTheWindowWaits(":bob!u@h NICK :carl\r\n"
                                 ":amy!u@h NICK :bob\r\n"
                                 ":x1!u@h JOIN #c\r\n"
                                 ":x1!u@h NICK :x2\r\n"
                                 ":x2!u@h PART #c\r\n"
                                 ":zed!u@h JOIN #c\r\n");
    app->toggleUsersList();
    ASSERT_NE(window->usersList(), nullptr);
    const QStringList expected{"@bob", "carl", "tavlo", "zed"};
    EXPECT_EQ(rows(), expected) << rows().join(u' ').toStdString();
    // Nothing later changes them.
    QTest::qWait(200);
    EXPECT_EQ(rows(), expected) << rows().join(u' ').toStdString();
}

TEST_F(ClientBurstTest, ChannelTypesChangeAtTheirReplyNotBefore)
{
    // Before the 005 "+" starts no channel: eve's line to "+c" is a message to another
    // target, shown in System. After it, "+c" is a channel, not joined: fay's line shows
    // nowhere.
    sendBurstWhileTheWindowWaits(":eve!u@h PRIVMSG +c :before\r\n"
                                 ":s 005 tavlo CHANTYPES=#+ :are supported\r\n"
                                 ":fay!u@h PRIVMSG +c :after\r\n"
                                 ":s 005 tavlo CASEMAPPING=ascii :are supported\r\n"
                                 ":gus!u@h PRIVMSG #c :last\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return traced().contains(QStringLiteral("last")); }, WaitMs))
        << traced().toStdString();
    const QString lines = traced();
    EXPECT_TRUE(lines.contains(QStringLiteral("eve:before"))) << lines.toStdString();
    EXPECT_FALSE(lines.contains(QStringLiteral("after"))) << lines.toStdString();
    EXPECT_EQ(app->session().channelTypes(), QStringLiteral("#+"));
    EXPECT_EQ(app->session().caseMapping(), CaseMapping::Ascii);
}

} // namespace
} // namespace tavlo
