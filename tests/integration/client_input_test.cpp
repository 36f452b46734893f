// The whole client in this process, typed at through its real input box, against a real
// ngircd with raw clients playing the other users: the taken nick answered with the
// alternate, the after-connect lines, /join and talk both ways, and after the server is
// restarted the reconnect with the after-connect lines and the rejoin of every channel; a
// tab's line recalled and sent again, and Ctrl+W leaving a channel.

#include "app/app.h"
#include "app/main_window.h"
#include "platform/secret_store.h"
#include "settings/registry_key.h"
#include "support/line_client.h"
#include "support/loopback_settings.h"
#include "support/ngircd_server.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace tavlo {
namespace {

using namespace std::chrono_literals;
using test::LineClient;
using test::NgircdOptions;
using test::NgircdServer;

/// Reconnect delay plus registration, with room for a loaded machine.
constexpr int ReconnectWaitMs = ReconnectDelayMs + 20000;
constexpr int WaitMs = 15000;

/// True once a line matching `pattern` has come to `client`; reads what is there first.
bool heard(LineClient& client, const std::string& pattern)
{
    client.waitFor("^\x01never\x01$", 5ms); // reads, matches nothing
    const QRegularExpression expression(QString::fromStdString(pattern));
    for (const std::string& line : client.lines()) {
        if (expression.match(QString::fromStdString(line)).hasMatch()) {
            return true;
        }
    }
    return false;
}

/// How many of the lines come to `client` so far contain `text`; reads what is there first.
int linesContaining(LineClient& client, const std::string& text)
{
    client.waitFor("^\x01never\x01$", 5ms); // reads, matches nothing
    int count = 0;
    for (const std::string& line : client.lines()) {
        count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

class ClientInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<NgircdServer>();
        ASSERT_TRUE(server->isRunning()) << server->log();
        port = server->port();
        // The nick the client asks for is taken: it must fall back to the alternate.
        ASSERT_TRUE(squatter.connectPlain(port));
        ASSERT_TRUE(squatter.registerAs("tavlo"));
        ASSERT_TRUE(bob.connectPlain(port));
        ASSERT_TRUE(bob.registerAs("bob"));
        ASSERT_TRUE(bob.send("JOIN #linux"));
        ASSERT_TRUE(bob.waitFor(" 366 "));

        Settings settings;
        test::useLoopbackServer(settings, port, QStringLiteral("tavlo"));
        settings.AltNick = QStringLiteral("tavloalt");
        settings.servers[0].jcmd =
            QStringLiteral("/join #after\r\nhello nobody\r\n/away on a test");
        ASSERT_TRUE(test::saveSettings(settings));

        trace = test::makeTempDir(QStringLiteral("talk")) + QStringLiteral("/trace.txt");
        app = std::make_unique<App>(AppOptions{trace});
        ASSERT_TRUE(app->start());
        box = app->window()->inputBox();
    }

    void TearDown() override
    {
        app.reset();
        server.reset();
    }

    void type(const QString& line)
    {
        box->setFocus();
        QTest::keyClicks(box, line);
        QTest::keyClick(box, Qt::Key_Return);
    }

    QString traced() const
    {
        QFile file(trace);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    std::unique_ptr<NgircdServer> server;
    std::uint16_t port = 0;
    LineClient squatter;
    LineClient bob;
    QString trace;
    std::unique_ptr<App> app;
    InputBox* box = nullptr;
};

TEST_F(ClientInputTest, JoinTalkAlternateNickAfterConnectAndRejoin)
{
    app->connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->connection().registered.load(); }, WaitMs))
        << traced().toStdString();
    EXPECT_EQ(app->settings().Nick, QStringLiteral("tavloalt"));
    EXPECT_EQ(app->settings().AltNick, QStringLiteral("tavlo"));
    EXPECT_TRUE(traced().contains(QStringLiteral("Nickname already in use")));

    // The after-connect lines ran: the channel is joined, the plain line went nowhere.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app->tabs().findTab(QStringLiteral("#after")) > 0; }, WaitMs))
        << traced().toStdString();
    EXPECT_FALSE(traced().contains(QStringLiteral("hello nobody")));

    // The input box's half-typed text survives a reconnect; here it is typed in full.
    type(QStringLiteral("/join #linux"));
    EXPECT_EQ(box->text(), QString());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app->tabs().currentTabName() == QStringLiteral("#linux"); }, WaitMs))
        << traced().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard(bob, ":tavloalt!.* JOIN :?#linux"); }, WaitMs));

    type(QStringLiteral("hello bob"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return heard(bob, ":tavloalt!.* PRIVMSG #linux :hello bob$"); }, WaitMs));
    EXPECT_TRUE(traced().contains(QStringLiteral("#linux\t<font color=\"blue\">tavloalt ")));
    EXPECT_TRUE(traced().contains(QStringLiteral("</font>: hello bob\n")));
    ASSERT_TRUE(bob.send("PRIVMSG #linux :hi tavloalt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return traced().contains(QStringLiteral(": hi tavloalt")); },
                                WaitMs));

    // Something half typed when the server goes away.
    QTest::keyClicks(box, QStringLiteral("half typed"));

    // The server restarts on the same port: the client comes back by itself, runs the
    // after-connect lines and rejoins both channels.
    squatter.close();
    bob.close();
    server.reset();
    NgircdOptions again;
    again.port = port;
    server = std::make_unique<NgircdServer>(again);
    ASSERT_TRUE(server->isRunning()) << server->log();
    LineClient carol;
    ASSERT_TRUE(carol.connectPlain(port));
    ASSERT_TRUE(carol.registerAs("carol"));
    ASSERT_TRUE(carol.send("JOIN #linux"));
    ASSERT_TRUE(carol.send("JOIN #after"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard(carol, ":tavloalt!.* JOIN :?#linux"); },
                                ReconnectWaitMs))
        << traced().toStdString();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return heard(carol, ":tavloalt!.* JOIN :?#after"); }, WaitMs));
    EXPECT_EQ(box->text(), QStringLiteral("half typed"));
    EXPECT_EQ(app->tabs().count(), 3);

    // /away from the after-connect lines holds on the new connection too.
    ASSERT_TRUE(carol.send("WHOIS tavloalt"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return heard(carol, " 301 carol tavloalt :on a test"); }, WaitMs));
}

TEST_F(ClientInputTest, PingUnknownCommandAndAPrivateMessageThatLeavesTheView)
{
    app->connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->connection().registered.load(); }, WaitMs))
        << traced().toStdString();
    type(QStringLiteral("/join #linux"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app->tabs().currentTabName() == QStringLiteral("#linux"); }, WaitMs));

    // A private message opens its tab in the background; the view stays where it was.
    ASSERT_TRUE(bob.send("PRIVMSG tavloalt :psst"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app->tabs().findTab(QStringLiteral("bob")) > 0; }, WaitMs));
    EXPECT_EQ(app->tabs().currentTabName(), QStringLiteral("#linux"));

    // /ping: bob gets a CTCP PING and answers it as clients do; the round trip shows here.
    type(QStringLiteral("/PING bob"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return heard(bob, ":tavloalt!.* PRIVMSG bob :\x01PING [0-9]+\x01$"); }, WaitMs));
    std::string request;
    for (const std::string& line : bob.lines()) {
        if (line.find("PRIVMSG bob :\x01PING ") != std::string::npos) {
            request = line.substr(line.find("\x01"));
        }
    }
    ASSERT_TRUE(bob.send("NOTICE tavloalt :" + request));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return traced().contains(QStringLiteral("#linux\t")) &&
                   traced().contains(QStringLiteral("* PING reply from bob: "));
        },
        WaitMs))
        << traced().toStdString();

    // A command Tavlo does not know goes to the server, which says it does not know it either.
    type(QStringLiteral("/frobnicate now"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return traced().contains(QStringLiteral("Unknown command")); }, WaitMs))
        << traced().toStdString();
}

TEST_F(ClientInputTest, TypedNamesAnswerInTheirTabAndTheJoinsOwnNamesDoNot)
{
    app->connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->connection().registered.load(); }, WaitMs))
        << traced().toStdString();
    ASSERT_TRUE(bob.send("JOIN #other"));
    ASSERT_TRUE(bob.waitFor(" 366 bob #other "));
    type(QStringLiteral("/join #linux"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app->tabs().currentTabName() == QStringLiteral("#linux"); }, WaitMs));
    // The channel's users arrived with the join and are listed in the users list only.
    QTest::qWait(500);
    EXPECT_FALSE(traced().contains(QStringLiteral("Users in"))) << traced().toStdString();

    // Bare: of the current channel. Then a channel the client is not in, with two asked.
    type(QStringLiteral("/names"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // In the server's order, with the status symbols.
            static const QRegularExpression answer(
                QStringLiteral("^#linux\t\\* Users in #linux \\(2\\): "
                               "(tavloalt @bob|@bob tavloalt)$"),
                QRegularExpression::MultilineOption);
            return answer.match(traced()).hasMatch();
        },
        WaitMs))
        << traced().toStdString();
    type(QStringLiteral("/names #nowhere,#other"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return traced().contains(QStringLiteral("* Users in #other (1): @bob")); }, WaitMs))
        << traced().toStdString();
    const QStringList lines = traced().split(u'\n');
    int answers = 0;
    for (const QString& line : lines) {
        if (line.contains(QStringLiteral("Users in"))) {
            ++answers;
            EXPECT_TRUE(line.startsWith(QStringLiteral("#linux\t"))) << line.toStdString();
        }
    }
    EXPECT_EQ(answers, 2) << traced().toStdString();
}

TEST_F(ClientInputTest, UpSendsATabsLineAgainAndCtrlWPartsTheChannel)
{
    app->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->window()));
    app->connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->connection().registered.load(); }, WaitMs))
        << traced().toStdString();
    type(QStringLiteral("/join #linux"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app->tabs().currentTabName() == QStringLiteral("#linux"); }, WaitMs));
    type(QStringLiteral("first words"));
    type(QStringLiteral("second words"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return heard(bob, ":tavloalt!.* PRIVMSG #linux :second words$"); }, WaitMs));

    // Up twice and Enter: the older line goes out once more, to this channel.
    QTest::keyClick(box, Qt::Key_Up);
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(box->text(), QStringLiteral("first words"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->text(), QString());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return linesContaining(bob, "PRIVMSG #linux :first words") == 2; }, WaitMs));

    // Ctrl+W in the channel: PART goes out, and the server's answer closes the tab.
    QTest::keyClick(box, Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard(bob, ":tavloalt!.* PART #linux"); }, WaitMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app->tabs().findTab(QStringLiteral("#linux")) < 0; }, WaitMs))
        << traced().toStdString();
    EXPECT_EQ(app->tabs().currentTabName(), QStringLiteral("System"));
    // Ctrl+W in "System" closes nothing ("#after" of the after-connect lines stays too).
    const int tabs = app->tabs().count();
    QTest::keyClick(box, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(app->tabs().count(), tabs);
    EXPECT_EQ(app->tabs().currentTabName(), QStringLiteral("System"));
    EXPECT_TRUE(app->connection().registered.load());
}

} // namespace
} // namespace tavlo
