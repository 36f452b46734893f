// The whole client in this process with its clock pinned, against a loopback peer playing a
// bouncer that replays history on every connection: the tab lines keep the times the lines
// were said (with the date for another day), history is dimmed, and each log file - the one
// of the month each line was said in - holds every line once, over a reconnect that replays
// again and over a restart of the program.

#include "app/app.h"
#include "platform/app_paths.h"
#include "platform/secret_store.h"
#include "presentation/pinned_clock.h"
#include "settings/registry_key.h"
#include "support/loopback.h"
#include "support/loopback_settings.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTest>

#include <memory>

namespace tavlo {
namespace {

constexpr int WaitMs = 15000;
const QDateTime Now(QDate(2026, 3, 5), QTime(9, 5, 30));

/// The server's form of the local time `secondsAgo` before Now.
QByteArray isoAgo(qint64 secondsAgo)
{
    return Now.addSecs(-secondsAgo).toUTC().toString(u"yyyy-MM-ddTHH:mm:ss.zzzZ").toUtf8();
}

/// One history line: when, its id, its text.
struct Said {
    qint64 secondsAgo;
    const char* id;
    const char* text;
};
// Last year, last month (twice in one second), yesterday, then one said while the client was
// away between its first and its second connection (a negative time: after Now).
constexpr Said History[] = {
    {400 * 86400 + 7200, "a1", "last year"},
    {35 * 86400 - 3600, "a2", "last month"},
    {35 * 86400 - 3600, "a3", "same second"},
    {86400 + 60, "a4", "yesterday"},
    {-300, "a5", "while away"},
};

/// Plays the bouncer for one connection: the welcome, the join, `count` lines of history in a
/// batch, then `live` said now, then "done <round>" to wait for.
void playConnection(test::LoopbackServer& server, const QString& trace, std::size_t count,
                    const char* live, int round)
{
    std::unique_ptr<test::LoopbackPeer> peer;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (peer = server.accept(10)) != nullptr; }, WaitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto line = peer->readLine(10);
            return line && line->startsWith("USER ");
        },
        WaitMs));
    QByteArray script = ":bnc 001 tavlotest :Welcome\r\n"
                        ":tavlotest!tt@h JOIN :#tavlo\r\n"
                        ":bnc 366 tavlotest #tavlo :End of /NAMES list.\r\n"
                        "@time=" +
                        isoAgo(0) + " :bnc BATCH +p1 chathistory #tavlo\r\n";
    for (std::size_t i = 0; i < count; ++i) {
        script += "@batch=p1;msgid=" + QByteArray(History[i].id) +
                  ";time=" + isoAgo(History[i].secondsAgo) +
                  " :bob!b@h PRIVMSG #tavlo :" + History[i].text + "\r\n";
    }
    script += ":bnc BATCH -p1\r\n";
    script += ":bob!b@h PRIVMSG #tavlo :" + QByteArray(live) + "\r\n";
    script += ":bnc NOTICE tavlotest :done " + QByteArray::number(round) + "\r\n";
    ASSERT_TRUE(peer->send(script));
    // The client is done with this round once its notice shows; then the line falls.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QFile file(trace);
            return file.open(QIODevice::ReadOnly) &&
                   file.readAll().contains("done " + QByteArray::number(round));
        },
        WaitMs));
}

/// Every log line of every file, as "file\tline", headers left out.
QStringList logLines(const QString& folder)
{
    QStringList out;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        QFile file(folder + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
        for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
            out << name + u'\t' + lines[i];
        }
    }
    return out;
}

/// The expected log line of history line `i`, in the file of its month.
QString loggedLine(const Said& said)
{
    const QDateTime at = Now.addSecs(-said.secondsAgo);
    return QStringLiteral("#tavlo") + at.toString(u"-MM-yy") + QStringLiteral(".txt\tbob (") +
           at.toString(u"HH:mm") + QStringLiteral("): ") + QString::fromUtf8(said.text);
}

TEST(ClientHistory, ReplaysAreShownWithTheirTimesAndLoggedOnceOverReconnectsAndARestart)
{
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
    test::PinnedClock clock(Now);
    QStringList expectedLog;
    {
        App app(AppOptions{trace, &clock, 200});
        ASSERT_TRUE(app.start());
        app.connect();
        // First connection: four lines of history, then one live.
        playConnection(server, trace, 4, "live one", 1);
        expectedLog << loggedLine(History[0]) << loggedLine(History[1]) << loggedLine(History[2])
                    << QStringLiteral("#tavlo-03-26.txt\t* Now talking in #tavlo")
                    << loggedLine(History[3])
                    << QStringLiteral("#tavlo-03-26.txt\tbob (09:05): live one");
        EXPECT_EQ(logLines(logs), expectedLog);

        // The tab shows each line with its time, the date for another day, dimmed.
        QFile file(trace);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString shown = QString::fromUtf8(file.readAll());
        for (std::size_t i = 0; i < 4; ++i) {
            const QDateTime at = Now.addSecs(-History[i].secondsAgo);
            const QString line =
                QStringLiteral("#tavlo\t<font color=\"gray\"><font color=\"gray\">bob </font>"
                               "<font color=\"gray\">(") +
                at.toString(u"dd.MM HH:mm") + QStringLiteral(")</font>: ") +
                QString::fromUtf8(History[i].text) + QStringLiteral("</font>");
            EXPECT_TRUE(shown.contains(line)) << line.toStdString() << "\n" << shown.toStdString();
        }

        // The bouncer dropped the line at the end of its round; the client comes back and gets it
        // all again, and one line more that was said meanwhile.
        clock.set(Now.addSecs(600));
        playConnection(server, trace, 5, "live two", 2);
        // The loss is told in the channel's tab too, and logged with it.
        expectedLog << QStringLiteral(
                           "#tavlo-03-26.txt\t* Disconnected (Connection with server lost.)")
                    << QStringLiteral("#tavlo-03-26.txt\t* Now talking in #tavlo")
                    << loggedLine(History[4])
                    << QStringLiteral("#tavlo-03-26.txt\tbob (09:15): live two");
        EXPECT_EQ(logLines(logs), expectedLog);
        app.shutdown();
    }
    // The marks wait beside the settings.
    EXPECT_TRUE(QFile::exists(QFileInfo(paths::settingsFile()).absolutePath() +
                              QStringLiteral("/LogMarks.txt")));
    {
        // A restart: the whole history again; only the new live line is logged.
        App app(AppOptions{trace, &clock, 200});
        ASSERT_TRUE(app.start());
        app.connect();
        playConnection(server, trace, 5, "live three", 3);
        expectedLog << QStringLiteral("#tavlo-03-26.txt\t* Now talking in #tavlo")
                    << QStringLiteral("#tavlo-03-26.txt\tbob (09:15): live three");
        EXPECT_EQ(logLines(logs), expectedLog);
        app.shutdown();
    }
    QLocale::setDefault(QLocale::system());
}

} // namespace
} // namespace tavlo
