// The whole client in this process against inspircd with the flood limits a packaged server
// has: its receive queue holds 8 KB and commands past the penalty threshold wait in it. A burst
// of CTCP requests once got as many answers back, the server's queue for the client overflowed
// and it dropped the client ("RecvQ exceeded").

#include "app/app.h"
#include "irc/irc_session.h"
#include "platform/secret_store.h"
#include "settings/registry_key.h"
#include "support/inspircd_server.h"
#include "support/line_client.h"
#include "support/loopback_settings.h"
#include "support/ngircd_server.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace tavlo {
namespace {

using namespace std::chrono_literals;

constexpr int WaitMs = 20000;
constexpr int Bots = 20;
constexpr int RequestsPerBot = 8;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ClientServerLimits, CtcpBurstFromTwentyBotsLeavesTheClientConnected)
{
    test::InspircdServer server(test::InspircdServer::Limits::Stock);
    ASSERT_TRUE(server.isRunning()) << server.log();
    {
        Settings settings;
        test::useLoopbackServer(settings, server.port(), QStringLiteral("tavlo"));
        settings.servers[0].jcmd = QStringLiteral("/join #limits");
        ASSERT_TRUE(test::saveSettings(settings));
    }
    const QString trace = test::makeTempDir(QStringLiteral("trace")) + QStringLiteral("/t.txt");
    App app(AppOptions{trace});
    ASSERT_TRUE(app.start());
    app.connect();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.tabs().findTab(QStringLiteral("#limits")) > 0; }, WaitMs))
        << readAll(trace).toStdString() << server.log();

    std::vector<std::unique_ptr<test::LineClient>> bots;
    for (int i = 0; i < Bots; ++i) {
        auto bot = std::make_unique<test::LineClient>();
        ASSERT_TRUE(bot->connectPlain(server.port()));
        ASSERT_TRUE(bot->registerAs("bot" + std::to_string(i))) << server.log();
        bots.push_back(std::move(bot));
    }
    // Each bot's requests stay under the penalty threshold with its registration, so the
    // server passes all of them on to the client at once.
    for (const auto& bot : bots) {
        std::string burst;
        for (int r = 0; r < RequestsPerBot; ++r) {
            burst += (r ? "\r\n" : "") + std::string("PRIVMSG tavlo :\x01VERSION\x01");
        }
        ASSERT_TRUE(bot->send(burst));
    }
    // The burst ends after ten quiet seconds, with one line for what was not answered.
    const QString ignored =
        QStringLiteral("Ignored %1 CTCP requests").arg(Bots * RequestsPerBot - 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return readAll(trace).contains(ignored.toUtf8()); }, 30000))
        << readAll(trace).toStdString();

    // Still there: the server knows the nick, and a line from the client still arrives.
    test::LineClient& first = *bots.front();
    ASSERT_TRUE(first.send("WHOIS tavlo"));
    const auto whois = first.waitFor(" (311|401) bot0 tavlo ");
    ASSERT_TRUE(whois.has_value()) << server.log();
    EXPECT_NE(whois->find(" 311 "), std::string::npos) << *whois;
    EXPECT_TRUE(app.session().isConnected());
    ASSERT_TRUE(first.send("JOIN #limits"));
    ASSERT_TRUE(first.waitFor(" 366 bot0 #limits ").has_value());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return readAll(trace).contains("* bot0 has joined #limits"); }, WaitMs))
        << readAll(trace).toStdString();

    // At most the limiter's answers reached the bots: three in ten seconds.
    int answers = 0;
    for (const auto& bot : bots) {
        bot->waitFor("^\x01never\x01$", 200ms); // reads what came, matches nothing
        for (const std::string& line : bot->lines()) {
            answers += line.find("NOTICE bot") != std::string::npos &&
                               line.find("\x01VERSION ") != std::string::npos
                           ? 1
                           : 0;
        }
    }
    EXPECT_EQ(answers, 3);
    EXPECT_EQ(server.log().find("RecvQ exceeded"), std::string::npos) << server.log();
    app.shutdown();
}

} // namespace
} // namespace tavlo
