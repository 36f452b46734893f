// The whole client in this process against a real ngircd, with Logging on: two raw clients
// talk into one channel, one in UTF-8 and one in CP1251. With the entry on UTF-8 and its
// fallback on CP1251, the tab shows both lines right and the log file holds them as UTF-8.
// And with the entry on CP1251, a channel whose name came in UTF-8 is joined, talked to and
// rejoined in those bytes.

#include "app/app.h"
#include "app/main_window.h"
#include "input/input_box.h"
#include "platform/codepage.h"
#include "platform/secret_store.h"
#include "settings/registry_key.h"
#include "support/line_client.h"
#include "support/loopback_settings.h"
#include "support/ngircd_server.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QTest>

#include <memory>

namespace tavlo {
namespace {

using namespace std::chrono_literals;

constexpr int WaitMs = 15000;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ClientMixedText, Utf8AndCp1251InOneChannelShowAndLogRight)
{
    test::NgircdServer server;
    ASSERT_TRUE(server.isRunning()) << server.log();
    test::LineClient modern; // sends UTF-8
    test::LineClient old;    // sends CP1251
    for (const auto& [client, nick] : {std::pair{&modern, "modern"}, std::pair{&old, "old"}}) {
        ASSERT_TRUE(client->connectPlain(server.port()));
        ASSERT_TRUE(client->registerAs(nick));
        ASSERT_TRUE(client->send("JOIN #mix"));
        ASSERT_TRUE(client->waitFor(" 366 ").has_value());
    }

    const QString logs = test::makeTempDir(QStringLiteral("mixed")) + QStringLiteral("/Logs");
    {
        Settings settings;
        test::useLoopbackServer(settings, server.port(), QStringLiteral("tavlo"));
        settings.servers[0].FallbackCodePage = 1251;
        settings.servers[0].jcmd = QStringLiteral("/join #mix");
        settings.Logging = true;
        settings.LogPath = logs;
        ASSERT_TRUE(test::saveSettings(settings));
    }
    const QString trace = test::makeTempDir(QStringLiteral("trace")) + QStringLiteral("/t.txt");
    App app(AppOptions{trace});
    ASSERT_TRUE(app.start());
    app.connect();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.tabs().findTab(QStringLiteral("#mix")) > 0; }, WaitMs));
    ASSERT_TRUE(modern.waitFor("JOIN :?#mix").has_value());

    const QString modernText = QStringLiteral("Привет, это UTF-8 ✓");
    const QString oldText = QStringLiteral("А это CP1251, «ёлки»");
    ASSERT_TRUE(modern.send("PRIVMSG #mix :" + modernText.toStdString()));
    ASSERT_TRUE(old.send("PRIVMSG #mix :" + codepage::fromWide(oldText, 1251).toStdString()));

    const auto traced = [&] { return QString::fromUtf8(readAll(trace)); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return traced().contains(oldText); }, WaitMs))
        << traced().toStdString();
    EXPECT_TRUE(traced().contains(modernText));
    EXPECT_FALSE(traced().contains(QChar::ReplacementCharacter));

    const QString logFile = logs + QStringLiteral("/#mix") +
                            QDate::currentDate().toString(QStringLiteral("-MM-yy")) +
                            QStringLiteral(".txt");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return readAll(logFile).contains(oldText.toUtf8()); }, WaitMs))
        << readAll(logFile).toStdString();
    const QByteArray logged = readAll(logFile);
    EXPECT_TRUE(logged.contains(": " + modernText.toUtf8() + "\r\n") ||
                logged.contains(": " + modernText.toUtf8() + "\n"))
        << logged.toStdString();
    EXPECT_TRUE(logged.contains(": " + oldText.toUtf8()));
    EXPECT_FALSE(logged.contains(codepage::fromWide(oldText, 1251))) << "no raw CP1251 bytes";
    app.shutdown();
}

TEST(ClientMixedText, AUtf8ChannelOnACp1251EntryIsJoinedTalkedToAndRejoinedAsUtf8)
{
    test::NgircdServer server;
    ASSERT_TRUE(server.isRunning()) << server.log();
    const QString channel = QStringLiteral("#канал");
    const std::string utf8Channel = channel.toUtf8().toStdString();
    test::LineClient modern; // sends UTF-8
    ASSERT_TRUE(modern.connectPlain(server.port()));
    ASSERT_TRUE(modern.registerAs("modern"));
    ASSERT_TRUE(modern.send("JOIN " + utf8Channel));
    ASSERT_TRUE(modern.waitFor(" 366 ").has_value());
    {
        Settings settings;
        test::useLoopbackServer(settings, server.port(), QStringLiteral("tavlo"));
        settings.servers[0].CodePage = 1251;
        ASSERT_TRUE(test::saveSettings(settings));
    }
    const QString trace = test::makeTempDir(QStringLiteral("trace")) + QStringLiteral("/t.txt");
    App app(AppOptions{trace});
    ASSERT_TRUE(app.start());
    app.connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.connection().registered.load(); }, WaitMs));
    // The client learns the channel's name from the invitation, in UTF-8.
    ASSERT_TRUE(modern.send("INVITE tavlo " + utf8Channel));
    ASSERT_TRUE(modern.waitFor(" 341 modern tavlo ").has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return readAll(trace).contains(channel.toUtf8()); }, WaitMs))
        << readAll(trace).toStdString();

    InputBox* box = app.window()->inputBox();
    const auto type = [&](const QString& line) {
        box->setFocus();
        box->setText(line);
        QTest::keyClick(box, Qt::Key_Return);
    };
    // Typed on a CP1251 entry, the name would go out in CP1251: another channel.
    type(QStringLiteral("/join ") + channel);
    ASSERT_TRUE(modern.waitFor(":tavlo!\\S+ JOIN :?" + utf8Channel + "$").has_value())
        << readAll(trace).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.tabs().currentTabName() == channel; }, WaitMs));
    type(QStringLiteral("привет"));
    const auto said = modern.waitFor(":tavlo!\\S+ PRIVMSG " + utf8Channel + " :");
    ASSERT_TRUE(said.has_value()) << readAll(trace).toStdString();
    // The text goes in the entry's code page, as the user set it.
    EXPECT_EQ(said->substr(said->find(" :") + 2),
              codepage::fromWide(u"привет", 1251).toStdString());

    // Left and joined again by the same bytes.
    type(QStringLiteral("/cycle"));
    ASSERT_TRUE(modern.waitFor(":tavlo!\\S+ PART " + utf8Channel).has_value())
        << readAll(trace).toStdString();
    ASSERT_TRUE(modern.waitFor(":tavlo!\\S+ JOIN :?" + utf8Channel + "$").has_value())
        << readAll(trace).toStdString();
    app.shutdown();
}

} // namespace
} // namespace tavlo
