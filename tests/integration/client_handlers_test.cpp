// The whole client with a loopback peer playing the server: a channel joined, talked in,
// moded, re-topiced, left by others, kicked from, rejoined and parted; a query opened by a
// private message; the CTCP VERSION answer; the own nick change saved. The tabs' lines come
// from the trace file, the log files are compared line for line (time stamps aside: this
// process's clock runs; client_logs_test pins it and compares the files byte for byte).

#include "client_process.h"
#include "settings/registry_key.h"
#include "settings/settings.h"
#include "support/loopback.h"
#include "support/server_script.h"
#include "support/test_env.h"

#include "platform/secret_store.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <signal.h>

#include <chrono>

namespace tavlo {
namespace {

using namespace std::chrono_literals;
using test::ClientFolders;
using test::ClientProcess;
using test::TraceReader;

QString settingsFile(const ClientFolders& folders)
{
    return folders.config + QStringLiteral("/Tavlo/Tavlo.conf");
}

QString secretFile(const ClientFolders& folders)
{
    return folders.data + QStringLiteral("/Tavlo/secret.key");
}

void switchLoggingOn(const ClientFolders& folders)
{
    Settings settings;
    RegistryKey key(settingsFile(folders));
    SecretStore secrets(secretFile(folders));
    ASSERT_TRUE(settings.load(key, secrets));
    settings.Logging = true;
    ASSERT_TRUE(settings.save(key, secrets));
    key.close();
}

QString storedNick(const ClientFolders& folders)
{
    Settings settings;
    RegistryKey key(settingsFile(folders));
    SecretStore secrets(secretFile(folders));
    settings.load(key, secrets);
    return settings.Nick;
}

/// The chat lines' time stamp ("09:05" in the C locale the tests run in) as TIME.
QString withoutTime(QString text)
{
    static const QRegularExpression stamp(QStringLiteral("\\(\\d{1,2}[:.]\\d{2}\\)"));
    return text.replace(stamp, QStringLiteral("(TIME)"));
}

/// A log file's lines without the header, which is checked; "malformed" when it is not one.
QStringList logFileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {QStringLiteral("missing: ") + path};
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    if (lines.size() < 2 || !lines.front().startsWith(QStringLiteral("* Log file started at ")) ||
        !lines.back().isEmpty()) {
        return {QStringLiteral("malformed: ") + path};
    }
    lines.removeFirst();
    lines.removeLast();
    for (QString& line : lines) {
        line = withoutTime(line);
    }
    return lines;
}

TEST(ClientHandlers, ChannelQueryVersionAndNickAgainstAPlayedServer)
{
    test::LoopbackServer server;
    ASSERT_TRUE(server.isListening());
    const ClientFolders folders = test::makeClientFolders(server.port(), true, QString());
    switchLoggingOn(folders);
    const QString trace =
        test::makeTempDir(QStringLiteral("trace")) + QStringLiteral("/handlers.txt");
    ClientProcess client(folders, trace);
    ASSERT_TRUE(client.started());
    const auto peer = server.accept(10000);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->answerCapList());
    ASSERT_EQ(peer->readLine(), QByteArray("NICK tavlotest"));
    ASSERT_TRUE(peer->readLine()); // USER
    TraceReader lines(trace);
    ASSERT_TRUE(lines.waitFor("\\* Connected to", 10s)) << lines.transcript();

    const QByteArray script = test::serverScript(QStringLiteral("client/played_server.txt"));
    ASSERT_FALSE(script.isEmpty());
    ASSERT_TRUE(peer->send(script));

    // The answer goes back to the sender as a notice, whatever the client sent before it.
    std::optional<QByteArray> answer;
    do {
        answer = peer->readLine(10000);
    } while (answer && !answer->startsWith("NOTICE "));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->startsWith("NOTICE carol :\x01VERSION ")) << answer->toStdString();
    EXPECT_TRUE(answer->endsWith("\x01"));

    ASSERT_TRUE(lines.waitFor("done", 10s)) << lines.transcript();
    QStringList shown;
    bool after = false;
    for (const std::string& record : lines.records()) {
        const QString line = withoutTime(QString::fromStdString(record));
        if (after) {
            shown << line;
        }
        after = after || line.contains(QStringLiteral("* Connected to"));
    }
    const QString green = QStringLiteral("<font color=\"green\">");
    const QString red = QStringLiteral("<font color=\"red\">");
    const QString end = QStringLiteral("</font>");
    const QStringList expected = {
        "#tavlo\t" + green + "* Now talking in #tavlo" + end,
        "#tavlo\t<font color=\"blue\">(TIME)</font>: <font color=\"purple\">* Current topic is "
        "Talk here</font>",
        "#tavlo\t<bgfont color=\"#77ffff\"><font color=\"blue\">bob </font><font "
        "color=\"gray\">(TIME)</font>: tavlotest: hi &lt;you&gt;</bgfont>",
        "#tavlo\t<font color=\"blue\">bob </font><font color=\"gray\">(TIME)</font>:<font "
        "color=\"orange\">* waves</font>",
        "#tavlo\t" + red + "op sets mode: +v bob" + end,
        "#tavlo\t<font color=\"blue\">(TIME)</font>: <font color=\"purple\">op sets topic: New "
        "topic</font>",
        "carol\t" + green + "* Now talking with carol" + end,
        "carol\t<font color=\"blue\">carol </font><font color=\"gray\">(TIME)</font>: psst "
        "<font color=\"red\"> red</font> \u00e9t\u00e9",
        "System\t<font color=\"blue\"><-- srv </font><font color=\"gray\">(TIME)</font>:<font "
        "color=\"maroon\"> server says</font>",
        "System\t* tavlotest changed name to tavlo2",
        "#tavlo\t" + green + "* tavlotest changed name to tavlo2" + end,
        "#tavlo\t" + green + "* bob has quit IRC (bye)" + end,
        "#tavlo\t" + red + "* op has kicked tavlo2 (out)" + end,
        "#tavlo\t" + green + "* Now talking in #tavlo" + end,
        "#tavlo\t" + green + "* dave has joined #tavlo" + end,
        "#tavlo\t" + green + "* dave has left #tavlo (later)" + end,
        "System\t" + red + "done" + end,
    };
    EXPECT_EQ(shown, expected);

    const QString logs = folders.data + QStringLiteral("/Tavlo/Logs/");
    const QString month =
        QDate::currentDate().toString(QStringLiteral("-MM-yy")) + QStringLiteral(".txt");
    EXPECT_EQ(logFileLines(logs + QStringLiteral("#tavlo") + month),
              (QStringList{
                  "* Now talking in #tavlo",
                  "(TIME): * Current topic is Talk here",
                  "bob (TIME): tavlotest: hi <you>",
                  "bob (TIME): * waves",
                  "op sets mode: +v bob",
                  "(TIME): op sets topic: New topic",
                  "* tavlotest changed name to tavlo2",
                  "* bob has quit IRC (bye)",
                  "* op has kicked tavlo2 (out)",
                  "* Now talking in #tavlo",
                  "* dave has joined #tavlo",
                  "* dave has left #tavlo (later)",
              }));
    EXPECT_EQ(logFileLines(logs + QStringLiteral("carol") + month),
              (QStringList{"* Now talking with carol", "carol (TIME): psst \x03"
                                                       "4red\x03 \u00e9t\u00e9"}));
    EXPECT_EQ(QDir(logs).entryList(QDir::Files).size(), 2) << "System is never logged";

    client.signal(SIGTERM);
    EXPECT_EQ(client.waitForExit(10s), 0);
    // Saved within a second of the rename, and at the latest as the program ends.
    EXPECT_EQ(storedNick(folders), QStringLiteral("tavlo2"));
}

} // namespace
} // namespace tavlo
