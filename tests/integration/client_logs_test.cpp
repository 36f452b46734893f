// The whole client in this process with its clock pinned, against a loopback peer playing the
// server: a channel joined, talked in, moded, re-topiced, left by others, kicked from,
// rejoined and parted, and a query opened by a private message. With Logging on, each log
// file must equal its expected file in tests/fixtures/logs byte for byte, header and time
// stamps included.

#include "app/app.h"
#include "platform/secret_store.h"
#include "presentation/pinned_clock.h"
#include "settings/registry_key.h"
#include "support/loopback.h"
#include "support/loopback_settings.h"
#include "support/qstring_printer.h"
#include "support/server_script.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTest>

#include <memory>

namespace tavlo {
namespace {

constexpr int WaitMs = 15000;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll()
                                          : QByteArray("missing: ") + path.toUtf8();
}

TEST(ClientLogs, EachLogFileEqualsItsExpectedFile)
{
    // The header's long date and the stamps follow the default locale: pinned as well.
    QLocale::setDefault(QLocale::c());
    test::LoopbackServer server;
    ASSERT_TRUE(server.isListening());
    const QString logs = test::makeTempDir(QStringLiteral("logs")) + QStringLiteral("/Logs");
    {
        Settings settings;
        test::useLoopbackServer(settings, server.port(), QStringLiteral("tavlotest"));
        settings.Logging = true;
        settings.LogPath = logs;
        ASSERT_TRUE(test::saveSettings(settings));
    }
    const QString trace = test::makeTempDir(QStringLiteral("trace")) + QStringLiteral("/t.txt");
    test::PinnedClock clock(QDateTime(QDate(2026, 3, 5), QTime(9, 5, 30)));
    App app(AppOptions{trace, &clock});
    ASSERT_TRUE(app.start());
    app.connect();

    // The UI thread is this one: every wait below lets it handle the worker's events.
    std::unique_ptr<test::LoopbackPeer> peer;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (peer = server.accept(10)) != nullptr; }, WaitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto line = peer->readLine(10);
            return line && line->startsWith("USER ");
        },
        WaitMs));
    const QByteArray script = test::serverScript(QStringLiteral("client/played_server.txt"));
    ASSERT_FALSE(script.isEmpty());
    ASSERT_TRUE(peer->send(script));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QFile file(trace);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("done");
        },
        WaitMs));

    const QString expected = QStringLiteral(TAVLO_FIXTURES_DIR "/logs/");
    const QStringList files = QDir(logs).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, QDir(expected).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        << "System is never logged";
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(readAll(logs + u'/' + name), readAll(expected + name));
    }
    app.shutdown();
    QLocale::setDefault(QLocale::system());
}

} // namespace
} // namespace tavlo
