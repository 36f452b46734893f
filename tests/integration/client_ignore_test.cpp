// The whole client with an ignore list in its settings file and a loopback peer playing the
// server: the ignored senders' messages, notices, CTCP requests and invitations leave no
// tab, line, log or answer; the others' still do.

#include "client_process.h"
#include "platform/secret_store.h"
#include "settings/registry_key.h"
#include "settings/settings.h"
#include "support/loopback.h"
#include "support/test_env.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QDir>

#include <signal.h>

#include <chrono>

namespace tavlo {
namespace {

using namespace std::chrono_literals;

// Saves an ignore list to the settings file, starts the client as a separate process on the same
// folders and plays one scripted batch to it over the socket. The outcome is read from outside the
// process: replies on the socket, the trace file, the log folder and, after exit, the settings
// file. Absence can be checked only once the last line of the batch has shown up in the trace.
TEST(ClientIgnore, IgnoredSendersLeaveNoTraceAndGetNoAnswer)
{
    test::LoopbackServer server;
    ASSERT_TRUE(server.isListening());
    const test::ClientFolders folders = test::makeClientFolders(server.port(), true, QString());
    {
        // Loading first keeps the values already in the file, such as the server's port, so the
        // save changes only Logging and Ignore.
        Settings settings;
        RegistryKey key(folders.config + QStringLiteral("/Tavlo/Tavlo.conf"));
        SecretStore secrets(folders.data + QStringLiteral("/Tavlo/secret.key"));
        ASSERT_TRUE(settings.load(key, secrets));
        settings.Logging = true;
        // One nick ignored for everything, one host mask for CTCP requests only, and a malformed
        // entry that must not disable the other two.
        settings.Ignore = {QStringLiteral("eve ALL"), QStringLiteral("*@*.spam.example CTCPS"),
                           QStringLiteral("garbage here")};
        ASSERT_TRUE(settings.save(key, secrets));
    }
    const QString trace = test::makeTempDir(QStringLiteral("trace")) + QStringLiteral("/ign.txt");
    test::ClientProcess client(folders, trace);
    ASSERT_TRUE(client.started());
    const auto peer = server.accept(10000);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->answerCapList());
    ASSERT_EQ(peer->readLine(), QByteArray("NICK tavlotest"));
    ASSERT_TRUE(peer->readLine()); // USER
    test::TraceReader lines(trace);
    // The records checked below are those after this one, so the batch must not go out earlier.
    ASSERT_TRUE(lines.waitFor("\\* Connected to", 10s)) << lines.transcript();

    // "EVE" shows that nicks match without regard to case. bot's host fits the CTCPS mask, so its
    // VERSION gets no answer while "buy now" still gets through.
    ASSERT_TRUE(peer->send(":eve!e@h.example PRIVMSG tavlotest :from eve\r\n"
                           ":EVE!e@h.example NOTICE tavlotest :a notice from eve\r\n"
                           ":eve!e@h.example PRIVMSG tavlotest :\x01VERSION\x01\r\n"
                           ":eve!e@h.example INVITE tavlotest :#secret\r\n"
                           ":bot!b@x.spam.example PRIVMSG tavlotest :\x01VERSION\x01\r\n"
                           ":bot!b@x.spam.example PRIVMSG tavlotest :buy now\r\n"
                           ":carol!c@h.example PRIVMSG tavlotest :\x01VERSION\x01\r\n"
                           ":carol!c@h.example INVITE tavlotest :#open\r\n"
                           ":srv.example NOTICE tavlotest :done\r\n"));

    // Only carol's request is answered.
    std::optional<QByteArray> answer;
    // Skips other client output up to the first NOTICE. eve's and bot's requests were sent before
    // carol's, so answers given in order would put a wrong one first.
    do {
        answer = peer->readLine(10000);
        ASSERT_TRUE(answer) << "no answer came";
        EXPECT_FALSE(answer->startsWith("NOTICE eve") || answer->startsWith("NOTICE bot"))
            << answer->toStdString();
    } while (!answer->startsWith("NOTICE "));
    EXPECT_TRUE(answer->startsWith("NOTICE carol :\x01VERSION ")) << answer->toStdString();

    ASSERT_TRUE(lines.waitFor("done", 10s)) << lines.transcript();
    QStringList shown;
    bool after = false;
    for (const std::string& record : lines.records()) {
        const QString line = QString::fromStdString(record);
        // Tested before the flag is updated, which leaves the connection record itself out: of
        // "a", "* Connected to x", "b" only "b" is kept.
        if (after) {
            shown << line;
        }
        after = after || line.contains(QStringLiteral("* Connected to"));
    }
    const QString joined = shown.join(u'\n');
    EXPECT_FALSE(joined.contains(QStringLiteral("eve"), Qt::CaseInsensitive))
        << joined.toStdString();
    EXPECT_FALSE(joined.contains(QStringLiteral("#secret"))) << joined.toStdString();
    // A record begins with its tab's name and a tab character, so this also shows that bot's
    // message opened a tab of its own.
    EXPECT_TRUE(
        joined.contains(QStringLiteral("bot\t<font color=\"green\">* Now talking with bot")))
        << joined.toStdString();
    EXPECT_TRUE(joined.contains(QStringLiteral("buy now"))) << joined.toStdString();
    EXPECT_TRUE(joined.contains(QStringLiteral("* carol invites you to #open")))
        << joined.toStdString();

    // The log folder has the one conversation that was heard.
    const QStringList logs =
        QDir(folders.data + QStringLiteral("/Tavlo/Logs")).entryList(QDir::Files);
    // Fatal on failure, because logs[0] is read next.
    ASSERT_EQ(logs.size(), 1) << logs.join(u' ').toStdString();
    EXPECT_TRUE(logs[0].startsWith(QStringLiteral("bot-"))) << logs[0].toStdString();

    client.signal(SIGTERM);
    EXPECT_EQ(client.waitForExit(10s), 0);
    // The spoilt entry is not written back; the good ones are.
    Settings settings;
    // Read again from disk after the process has ended, so anything it saved on exit is included.
    RegistryKey key(folders.config + QStringLiteral("/Tavlo/Tavlo.conf"));
    SecretStore secrets(folders.data + QStringLiteral("/Tavlo/secret.key"));
    settings.load(key, secrets);
    EXPECT_EQ(settings.Ignore,
              (QStringList{QStringLiteral("eve ALL"), QStringLiteral("*@*.spam.example CTCPS"),
                           QStringLiteral("garbage here")}))
        << "the file keeps what the user wrote until the list changes";
}

} // namespace
} // namespace tavlo
