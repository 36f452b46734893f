// The whole client in this process against a real ngircd, typed at through its input box: a
// burst of typed lines reaches the channel whole and in order, five at once and the rest at
// the settings' pace, the server keeping the connection; "/ignore" silences a raw client's
// messages and CTCP requests until "/unignore".

#include "app/app.h"
#include "app/main_window.h"
#include "platform/secret_store.h"
#include "presentation/send_queue.h"
#include "settings/registry_key.h"
#include "support/line_client.h"
#include "support/loopback_settings.h"
#include "support/ngircd_server.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include <memory>

namespace tavlo {
namespace {

using namespace std::chrono_literals;
using test::LineClient;
using test::NgircdServer;

constexpr int WaitMs = 15000;

/// True once a line holding `text` (and starting with `start`) has come to `client`; reads
/// what is there without blocking, so the caller's event loop keeps the window's timers
/// running.
bool heard(LineClient& client, const std::string& text, const std::string& start = {})
{
    client.waitFor("^\x01never\x01$", 5ms); // reads, matches nothing
    for (const std::string& line : client.lines()) {
        if (line.starts_with(start) && line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class ClientPaceIgnoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<NgircdServer>();
        ASSERT_TRUE(server->isRunning()) << server->log();
        ASSERT_TRUE(bob.connectPlain(server->port()));
        ASSERT_TRUE(bob.registerAs("bob"));
        ASSERT_TRUE(bob.send("JOIN #linux"));
        ASSERT_TRUE(bob.waitFor(" 366 "));
        ASSERT_TRUE(eve.connectPlain(server->port()));
        ASSERT_TRUE(eve.registerAs("eve"));

        Settings settings;
        test::useLoopbackServer(settings, server->port(), QStringLiteral("tavlo"));
        settings.SendPace = PaceMs;
        ASSERT_TRUE(test::saveSettings(settings));

        trace = test::makeTempDir(QStringLiteral("pace")) + QStringLiteral("/trace.txt");
        app = std::make_unique<App>(AppOptions{trace});
        ASSERT_TRUE(app->start());
        box = app->window()->inputBox();
        app->connect();
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->connection().registered.load(); }, WaitMs))
            << traced().toStdString();
        type(QStringLiteral("/join #linux"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return heard(bob, "JOIN", ":tavlo!"); }, WaitMs));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return app->tabs().currentTabName() == QStringLiteral("#linux"); }, WaitMs));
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

    static constexpr std::uint32_t PaceMs = 300;
    std::unique_ptr<NgircdServer> server;
    LineClient bob;
    LineClient eve;
    QString trace;
    std::unique_ptr<App> app;
    InputBox* box = nullptr;
};

TEST_F(ClientPaceIgnoreTest, ABurstGoesOutWholeAndInOrderAtThePace)
{
    // Typed without a turn of the event loop between the lines, once the JOIN's line is back
    // in the bucket: its five go at once.
    QTest::qWait(static_cast<int>(BucketLines * PaceMs + 100));
    for (int i = 1; i <= 9; ++i) {
        type(QStringLiteral("burst %1").arg(i));
    }
    EXPECT_EQ(traced().count(QStringLiteral(": burst ")), 5) << traced().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return traced().contains(QStringLiteral("* 4 lines wait to be sent, one every 0.3 s"));
        },
        WaitMs))
        << traced().toStdString();
    // The window's timers let the rest out: the event loop runs while bob reads.
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard(bob, "PRIVMSG #linux :burst 9"); }, WaitMs))
        << traced().toStdString();
    std::vector<std::string> heard;
    for (const std::string& line : bob.lines()) {
        const auto at = line.find("PRIVMSG #linux :burst ");
        if (at != std::string::npos) {
            heard.push_back(line.substr(at + 16));
        }
    }
    EXPECT_EQ(heard,
              (std::vector<std::string>{"burst 1", "burst 2", "burst 3", "burst 4", "burst 5",
                                        "burst 6", "burst 7", "burst 8", "burst 9"}));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return traced().count(QStringLiteral(": burst ")) == 9; }, WaitMs));
    EXPECT_TRUE(app->connection().registered.load()) << "the server kept the connection";
}

TEST_F(ClientPaceIgnoreTest, IgnoreSilencesARealSenderUntilUnignored)
{
    type(QStringLiteral("/ignore eve MSGS CTCPS"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return traced().contains(QStringLiteral("* Ignoring eve!*@* (MSGS,CTCPS)")); },
        WaitMs));
    ASSERT_TRUE(eve.send("PRIVMSG tavlo :psst, ignored"));
    ASSERT_TRUE(eve.send("PRIVMSG tavlo :\x01VERSION\x01"));
    // Through the same server after eve's lines: once bob's shows, eve's were handled.
    ASSERT_TRUE(bob.send("PRIVMSG #linux :marker one"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return traced().contains(QStringLiteral("marker one")); }, WaitMs));
    EXPECT_FALSE(traced().contains(QStringLiteral("psst"))) << traced().toStdString();
    EXPECT_LT(app->tabs().findTab(QStringLiteral("eve")), 0);

    type(QStringLiteral("/unignore eve"));
    ASSERT_TRUE(eve.send("PRIVMSG tavlo :heard now"));
    ASSERT_TRUE(eve.send("PRIVMSG tavlo :\x01VERSION\x01"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return traced().contains(QStringLiteral("heard now")); }, WaitMs))
        << traced().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard(eve, "NOTICE eve :\x01VERSION "); }, WaitMs))
        << traced().toStdString();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return traced().contains(QStringLiteral("heard now")); }, WaitMs));
    // The answer is the second request's: the first, ignored, was never answered, and the
    // queue keeps the order.
    int answers = 0;
    for (const std::string& line : eve.lines()) {
        answers += line.find("NOTICE eve :\x01VERSION ") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(answers, 1);
    EXPECT_GT(app->tabs().findTab(QStringLiteral("eve")), 0);
}

} // namespace
} // namespace tavlo
