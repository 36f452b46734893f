// The whole client in this process against inspircd with its IRCv3 modules (server-time,
// batch, echo-message, msgid, chanhistory): a second client talks in a channel with history
// (+H) before Tavlo joins; Tavlo gets the replay in a chathistory batch, dimmed, and logs each
// line once, also after a reconnect that replays again; its own line shows at the echo, and
// labeled lines find their echo or their refusal.

#include "app/app.h"
#include "platform/secret_store.h"
#include "settings/registry_key.h"
#include "support/inspircd_services_server.h"
#include "support/line_client.h"
#include "support/loopback_settings.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"
#include "support/znc_server.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

#include <cstdlib>

namespace tavlo {
namespace {

constexpr int WaitMs = 20000;

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

/// The trace lines of `tab` that hold `text`.
QStringList tabLinesWith(const QString& trace, const QString& tab, const QString& text)
{
    QStringList out;
    for (const QString& line : readText(trace).split(u'\n')) {
        if (line.startsWith(tab + u'\t') && line.contains(text)) {
            out << line.mid(tab.size() + 1);
        }
    }
    return out;
}

/// The log lines of every file of `folder` (headers left out) that hold `text`.
QStringList logLinesWith(const QString& folder, const QString& text)
{
    QStringList out;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        const QStringList lines = readText(folder + u'/' + name).split(QStringLiteral("\r\n"));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (lines[i].contains(text)) {
                out << name + u'\t' + lines[i];
            }
        }
    }
    return out;
}

const QString Dimmed = QStringLiteral("<font color=\"gray\"><font color=\"gray\">bob </font>");

TEST(ClientHistoryServers, InspircdReplaysChannelHistoryOnceAndEchoesOwnLines)
{
    const std::string missing = test::InspircdServicesServer::missingReason();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    test::InspircdServicesServer server;
    ASSERT_TRUE(server.isRunning()) << server.log();
    const test::LineClientTls tls = server.tlsClientOptions();
    setenv("SSL_CERT_FILE", tls.caFile.toLocal8Bit().constData(), 1);

    // Bob keeps a channel with history and talks before Tavlo comes.
    test::LineClient bob;
    ASSERT_TRUE(bob.connectPlain(server.port()));
    ASSERT_TRUE(bob.registerAs("bob")) << bob.transcript();
    ASSERT_TRUE(bob.send("JOIN #hist"));
    ASSERT_TRUE(bob.waitFor(" 366 bob #hist ")) << bob.transcript();
    ASSERT_TRUE(bob.send("MODE #hist +H 50:1d"));
    ASSERT_TRUE(bob.waitFor("MODE #hist \\+H")) << bob.transcript();
    ASSERT_TRUE(bob.send("PRIVMSG #hist :first said"));
    ASSERT_TRUE(bob.send("PRIVMSG #hist :second said"));

    const QString logs = test::makeTempDir(QStringLiteral("logs")) + QStringLiteral("/Logs");
    {
        Settings settings;
        test::useLoopbackServer(settings, server.tlsPort(), QStringLiteral("tavlotest"));
        settings.servers[0].SSL = true;
        settings.Logging = true;
        settings.LogPath = logs;
        ASSERT_TRUE(test::saveSettings(settings));
    }
    const QString trace = test::makeTempDir(QStringLiteral("trace")) + QStringLiteral("/t.txt");
    const QString tab = QStringLiteral("#hist");
    App app(AppOptions{trace, nullptr, 200});
    ASSERT_TRUE(app.start());
    app.connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return readText(trace).contains(u"echo-message"); }, WaitMs))
        << readText(trace).toStdString() << server.log();
    app.runLine(QStringLiteral("/join #hist"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !tabLinesWith(trace, tab, QStringLiteral("second said")).isEmpty(); }, WaitMs))
        << readText(trace).toStdString();
    for (const char* text : {"first said", "second said"}) {
        SCOPED_TRACE(text);
        const QStringList shown = tabLinesWith(trace, tab, QString::fromUtf8(text));
        ASSERT_EQ(shown.size(), 1) << shown.join(u'\n').toStdString();
        EXPECT_TRUE(shown[0].startsWith(Dimmed)) << shown[0].toStdString();
        EXPECT_EQ(logLinesWith(logs, QString::fromUtf8(text)).size(), 1);
    }

    // The own line shows once the server echoed it, not dimmed; bob sees it.
    ASSERT_EQ(app.tabs().currentTabName(), tab);
    app.runLine(QStringLiteral("hello from tavlo"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !tabLinesWith(trace, tab, QStringLiteral("hello from tavlo")).isEmpty(); },
        WaitMs))
        << readText(trace).toStdString() << server.log();
    ASSERT_TRUE(bob.waitFor("PRIVMSG #hist :hello from tavlo")) << bob.transcript();
    QStringList own = tabLinesWith(trace, tab, QStringLiteral("hello from tavlo"));
    ASSERT_EQ(own.size(), 1);
    EXPECT_TRUE(own[0].startsWith(QStringLiteral("<font color=\"blue\">tavlotest </font>")))
        << own[0].toStdString();

    // Away and back: bob says something meanwhile; the rejoin replays everything again.
    app.disconnect();
    ASSERT_TRUE(bob.waitFor("QUIT")) << bob.transcript();
    ASSERT_TRUE(bob.send("PRIVMSG #hist :while you were away"));
    app.connect();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !tabLinesWith(trace, tab, QStringLiteral("while you were away")).isEmpty(); },
        WaitMs))
        << readText(trace).toStdString();
    QTest::qWait(300); // the rest of the batch
    for (const char* text :
         {"first said", "second said", "hello from tavlo", "while you were away"}) {
        SCOPED_TRACE(text);
        // The tab shows each message id once; the log holds each line once.
        EXPECT_EQ(tabLinesWith(trace, tab, QString::fromUtf8(text)).size(), 1);
        EXPECT_EQ(logLinesWith(logs, QString::fromUtf8(text)).size(), 1)
            << logLinesWith(logs, QString()).join(u'\n').toStdString();
    }
    const QStringList away = tabLinesWith(trace, tab, QStringLiteral("while you were away"));
    ASSERT_EQ(away.size(), 1);
    EXPECT_TRUE(away[0].startsWith(Dimmed)) << away[0].toStdString();
    app.shutdown();
    unsetenv("SSL_CERT_FILE");
}

// inspircd labels its answers to labeled lines: the echo finds the typed line (a /msg note
// shows in the tab it was typed in, once, and opens no query tab), and a refusal (404 of a
// channel that takes no outside messages, 401 of a nick nobody has) says so in that tab.
TEST(ClientHistoryServers, InspircdAnswersLabeledLinesWithTheirEchoOrTheirRefusal)
{
    const std::string missing = test::InspircdServicesServer::missingReason();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    test::InspircdServicesServer server;
    ASSERT_TRUE(server.isRunning()) << server.log();
    test::LineClient bob;
    ASSERT_TRUE(bob.connectPlain(server.port()));
    ASSERT_TRUE(bob.registerAs("bob")) << bob.transcript();
    for (const char* channel : {"#lab", "#closed"}) {
        ASSERT_TRUE(bob.send("JOIN " + std::string(channel)));
        ASSERT_TRUE(bob.waitFor(" 366 bob " + std::string(channel) + " ")) << bob.transcript();
    }
    // Its plain port asks for TLS (sts): Tavlo goes to the TLS port with the test's CA.
    const test::LineClientTls tls = server.tlsClientOptions();
    setenv("SSL_CERT_FILE", tls.caFile.toLocal8Bit().constData(), 1);
    {
        Settings settings;
        test::useLoopbackServer(settings, server.tlsPort(), QStringLiteral("tavlolab"));
        settings.servers[0].SSL = true;
        ASSERT_TRUE(test::saveSettings(settings));
    }
    const QString trace = test::makeTempDir(QStringLiteral("trace")) + QStringLiteral("/t.txt");
    const QString tab = QStringLiteral("#lab");
    App app(AppOptions{trace, nullptr, 200});
    ASSERT_TRUE(app.start());
    app.connect();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return readText(trace).contains(u"labeled-response"); }, WaitMs))
        << readText(trace).toStdString() << server.log();
    app.runLine(QStringLiteral("/join #lab"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.tabs().currentTabName() == tab; }, WaitMs));

    app.runLine(QStringLiteral("said with a label"));
    app.runLine(QStringLiteral("/msg bob a word aside"));
    app.runLine(QStringLiteral("/msg #closed knock knock"));
    app.runLine(QStringLiteral("/msg nobody-here hello?"));
    ASSERT_TRUE(bob.waitFor("PRIVMSG #lab :said with a label")) << bob.transcript();
    ASSERT_TRUE(bob.waitFor("PRIVMSG bob :a word aside")) << bob.transcript();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !tabLinesWith(trace, tab, QStringLiteral("hello?")).isEmpty(); }, WaitMs))
        << readText(trace).toStdString();
    QTest::qWait(300); // anything said twice would be here by now

    const QStringList own = tabLinesWith(trace, tab, QStringLiteral("said with a label"));
    ASSERT_EQ(own.size(), 1) << readText(trace).toStdString();
    EXPECT_TRUE(own[0].startsWith(QStringLiteral("<font color=\"blue\">tavlolab </font>")))
        << own[0].toStdString();
    EXPECT_EQ(tabLinesWith(trace, tab, QStringLiteral("a word aside")),
              QStringList{QStringLiteral("<font color=\"green\">-&gt; bob: a word aside</font>")});
    EXPECT_LT(app.tabs().findTab(QStringLiteral("bob")), 0);
    const QStringList closed = tabLinesWith(trace, tab, QStringLiteral("knock knock"));
    ASSERT_EQ(closed.size(), 1) << readText(trace).toStdString();
    EXPECT_TRUE(closed[0].startsWith(QStringLiteral("<font color=\"red\">* Not sent (")))
        << closed[0].toStdString();
    EXPECT_TRUE(closed[0].endsWith(QStringLiteral("): knock knock</font>")))
        << closed[0].toStdString();
    const QStringList nobody = tabLinesWith(trace, tab, QStringLiteral("hello?"));
    ASSERT_EQ(nobody.size(), 1) << readText(trace).toStdString();
    EXPECT_TRUE(
        nobody[0].startsWith(QStringLiteral("<font color=\"red\">* Not sent (No such nick")))
        << nobody[0].toStdString();
    EXPECT_FALSE(bob.seen("knock knock"));
    app.shutdown();
    unsetenv("SSL_CERT_FILE");
}

// ZNC 1.8 in front of inspircd. Debian's ZNC has no playback module, so it sends its whole
// channel buffer on every attach, in a znc.in/playback batch with the lines' own times: what
// came before is shown again but never logged twice, what came while away is logged once.
TEST(ClientHistoryServers, ZncBufferReplaysOnEveryAttachAndIsLoggedOnce)
{
    for (const std::string& missing :
         {test::InspircdServicesServer::missingReason(), test::ZncServer::missingReason()}) {
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }
    test::InspircdServicesServer upstream;
    ASSERT_TRUE(upstream.isRunning()) << upstream.log();
    test::ZncServer znc(upstream.port());
    ASSERT_TRUE(znc.isRunning()) << znc.log();

    test::LineClient bob;
    ASSERT_TRUE(bob.connectPlain(upstream.port()));
    ASSERT_TRUE(bob.registerAs("bob")) << bob.transcript();
    ASSERT_TRUE(bob.send("JOIN #t"));
    ASSERT_TRUE(bob.waitFor(" 366 bob #t ")) << bob.transcript();
    // The bouncer's own connection sits in #t and keeps its buffer.
    if (!bob.seen(" 353 bob . #t :.*zuser")) {
        ASSERT_TRUE(bob.waitFor(":zuser!\\S+ JOIN :?#t", std::chrono::milliseconds(WaitMs)))
            << bob.transcript() << znc.log();
    }
    ASSERT_TRUE(bob.send("PRIVMSG #t :one before"));
    ASSERT_TRUE(bob.send("PRIVMSG #t :two before"));
    // Into the bouncer's buffer before Tavlo attaches, not relayed to it live.
    ASSERT_TRUE(bob.send("PING :relayed"));
    ASSERT_TRUE(bob.waitFor("PONG .*relayed"));
    QTest::qWait(1000);

    const QString logs = test::makeTempDir(QStringLiteral("logs")) + QStringLiteral("/Logs");
    {
        Settings settings;
        test::useLoopbackServer(settings, znc.port(), QStringLiteral("zuser"));
        settings.servers[0].pwd = QString::fromStdString(znc.loginPassword());
        settings.Logging = true;
        settings.LogPath = logs;
        ASSERT_TRUE(test::saveSettings(settings));
    }
    const QString trace = test::makeTempDir(QStringLiteral("trace")) + QStringLiteral("/t.txt");
    const QString tab = QStringLiteral("#t");
    App app(AppOptions{trace, nullptr, 200});
    ASSERT_TRUE(app.start());
    app.connect();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !tabLinesWith(trace, tab, QStringLiteral("two before")).isEmpty(); }, WaitMs))
        << readText(trace).toStdString() << znc.log();
    for (const char* text : {"one before", "two before"}) {
        SCOPED_TRACE(text);
        const QStringList shown = tabLinesWith(trace, tab, QString::fromUtf8(text));
        ASSERT_EQ(shown.size(), 1) << readText(trace).toStdString();
        EXPECT_TRUE(shown[0].startsWith(Dimmed)) << readText(trace).toStdString();
        EXPECT_EQ(logLinesWith(logs, QString::fromUtf8(text)).size(), 1);
    }

    app.disconnect();
    QTest::qWait(500); // the bouncer notices the client is gone
    ASSERT_TRUE(bob.send("PRIVMSG #t :three while away"));
    QTest::qWait(500);
    app.connect();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !tabLinesWith(trace, tab, QStringLiteral("three while away")).isEmpty(); },
        WaitMs))
        << readText(trace).toStdString() << znc.log();
    QTest::qWait(300); // the rest of the buffer
    const QStringList three = tabLinesWith(trace, tab, QStringLiteral("three while away"));
    ASSERT_EQ(three.size(), 1);
    EXPECT_TRUE(three[0].startsWith(Dimmed)) << three[0].toStdString();
    for (const char* text : {"one before", "two before", "three while away"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(logLinesWith(logs, QString::fromUtf8(text)).size(), 1)
            << logLinesWith(logs, QString()).join(u'\n').toStdString();
    }
    app.shutdown();
}

} // namespace
} // namespace tavlo
