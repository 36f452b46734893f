// The whole client in this process against a real ngircd, with Logging on: two raw clients
// talk into one channel, one in UTF-8 and one in CP1251. With the entry on UTF-8 and its
// fallback on CP1251, the tab shows both lines right and the log file holds them as UTF-8.

#include "app/app.h"
#include "platform/codepage.h"
#include "platform/secret_store.h"
#include "settings/registry_key.h"
#include "support/line_client.h"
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
        settings.Nick = QStringLiteral("tavlo");
        settings.servers[0].Server = QStringLiteral("127.0.0.1");
        settings.servers[0].Port = server.port();
        settings.servers[0].CodePage = codepage::Utf8;
        settings.servers[0].FallbackCodePage = 1251;
        settings.servers[0].jcmd = QStringLiteral("/join #mix");
        settings.aserv = 0;
        settings.Logging = true;
        settings.LogPath = logs;
        RegistryKey key;
        SecretStore secrets;
        ASSERT_TRUE(settings.save(key, secrets));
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

} // namespace
} // namespace tavlo
