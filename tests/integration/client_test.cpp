// The whole client against a real ngircd, started as the user starts it: connecting,
// the server's text in "System", the second start, Quit by SIGTERM; and a lost server with
// the retries and the give-up.

#include "client_process.h"
#include "support/loopback.h"
#include "support/ngircd_server.h"
#include "support/test_env.h"
#include "support/tls_certs.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSettings>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace tavlo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ClientFolders;
using test::ClientProcess;
using test::NgircdOptions;
using test::NgircdServer;
using test::TraceReader;

const std::string Red = "\t<font color=\"red\">";
const std::string Connecting =
    "^System" + Red + "\\* Connecting to 127\\.0\\.0\\.1 \\.\\.\\.</font>$";
const std::string Connected = "^System" + Red + "\\* Connected to 127\\.0\\.0\\.1\\.</font>$";
const std::string Lost = "^System" + Red + "Connection with server lost\\.</font>$";
const std::string GaveUp =
    "^System" + Red + "\\* Unable to connect to server, given up trying</font>$";

QString traceFile(const char* name)
{
    return test::makeTempDir(QStringLiteral("trace")) + QLatin1Char('/') +
           QString::fromLatin1(name);
}

int count(const std::vector<std::string>& records, const std::string& pattern)
{
    const QRegularExpression expression(QString::fromStdString(pattern));
    int n = 0;
    for (const std::string& r : records) {
        n += expression.match(QString::fromStdString(r)).hasMatch() ? 1 : 0;
    }
    return n;
}

TEST(Client, ConnectsShowsServerTextAndQuitsOnSigterm)
{
    NgircdServer server;
    ASSERT_TRUE(server.isRunning());
    const ClientFolders folders =
        test::makeClientFolders(server.port(), true, QStringLiteral("Gone fishing"));
    const QString trace = traceFile("first.txt");
    ClientProcess client(folders, trace);
    ASSERT_TRUE(client.started());
    TraceReader lines(trace);

    ASSERT_TRUE(lines.waitFor("^System\t<font color=\"green\">Welcome to Tavlo!</font>$", 10s))
        << lines.transcript();
    ASSERT_TRUE(lines.waitFor(Connecting, 10s)) << lines.transcript();
    ASSERT_TRUE(lines.waitFor(Connected, 10s)) << lines.transcript();
    // Replies nobody claims (002 "Your host is ...") reach System as red lines.
    ASSERT_TRUE(lines.waitFor("^System" + Red + "Your host is irc\\.tavlo\\.test", 10s))
        << lines.transcript();

    // A second start with the same settings folder hands over and ends.
    ClientProcess second(folders, traceFile("second.txt"));
    EXPECT_EQ(second.waitForExit(10s), 0);
    EXPECT_TRUE(client.running());

    // Another settings folder runs beside it.
    const ClientFolders other = test::makeClientFolders(server.port(), false, QString());
    const QString otherTrace = traceFile("other.txt");
    ClientProcess beside(other, otherTrace);
    TraceReader otherLines(otherTrace);
    EXPECT_TRUE(otherLines.waitFor("Welcome to Tavlo!", 10s));
    EXPECT_TRUE(beside.running());
    beside.signal(SIGTERM);
    EXPECT_EQ(beside.waitForExit(10s), 0);
    EXPECT_EQ(count(otherLines.records(), "Connecting"), 0) << "AutoConnect off connects nothing";

    // SIGTERM is Quit: QUIT with the quit message, then exit 0.
    client.signal(SIGTERM);
    EXPECT_EQ(client.waitForExit(10s), 0);
    const auto deadline = Clock::now() + 5s;
    while (server.log().find("Got QUIT command") == std::string::npos && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(server.log().find("\"tavlotest!~tt@127.0.0.1\" unregistered (connection"),
              std::string::npos)
        << server.log();
    EXPECT_NE(server.log().find("Got QUIT command"), std::string::npos) << server.log();
}

TEST(Client, QuitAndHangUpSendTheQuitMessageAndSaveTheTotals)
{
    // ngircd does not tell the quit message to anyone outside a shared channel, so a
    // loopback peer plays the server here and reads the QUIT line itself. SIGHUP (the
    // terminal closed, the session ending) used to kill the client at once, without a QUIT
    // and with the traffic totals lost.
    struct Case {
        const char* name;
        int signal;
        QString quitMessage;
        const char* traceName;
    };
    const Case cases[] = {
        {"terminated", SIGTERM, QStringLiteral("Gone fishing"), "quit.txt"},
        {"hung up", SIGHUP, QStringLiteral("Hung up"), "hangup.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopbackServer server;
        ASSERT_TRUE(server.isListening());
        const ClientFolders folders = test::makeClientFolders(server.port(), true, c.quitMessage);
        const QString trace = traceFile(c.traceName);
        ClientProcess client(folders, trace);
        ASSERT_TRUE(client.started());
        const auto peer = server.accept(10000);
        ASSERT_TRUE(peer);
        ASSERT_TRUE(peer->answerCapList());
        ASSERT_EQ(peer->readLine(), QByteArray("NICK tavlotest"));
        ASSERT_TRUE(peer->readLine()); // USER
        TraceReader lines(trace);
        ASSERT_TRUE(lines.waitFor(Connected, 10s)) << lines.transcript();
        ASSERT_TRUE(peer->send(":srv 001 tavlotest :Welcome\r\n:srv 999 tavlotest :ready\r\n"));
        ASSERT_TRUE(lines.waitFor("ready", 10s)) << lines.transcript();
        client.signal(c.signal);
        EXPECT_EQ(peer->readLine(), "QUIT :" + c.quitMessage.toUtf8());
        EXPECT_EQ(client.waitForExit(10s), 0);
        EXPECT_TRUE(peer->waitForClose());
        // The totals were saved on the way out.
        const QSettings stored(folders.config + QStringLiteral("/Tavlo/Tavlo.conf"),
                               QSettings::IniFormat);
        EXPECT_GT(stored.value(QStringLiteral("recv")).toULongLong(), 0u);
    }
}

TEST(Client, QuitOverTlsFlushesTheQueuedQuit)
{
    // In TLS mode the QUIT is queued for the network thread; the end must not cut it off.
    const QString folder = test::makeTempDir(QStringLiteral("tls"));
    test::TestCertificateAuthority ca(folder, QStringLiteral("Tavlo Client Test CA"));
    ASSERT_TRUE(ca.isValid());
    const test::CertificateFiles cert =
        ca.issue(QStringLiteral("server"), {QStringLiteral("127.0.0.1")});
    setenv("SSL_CERT_FILE", ca.caFile().toLocal8Bit().constData(), 1); // the child inherits it
    test::LoopbackServer server;
    ASSERT_TRUE(server.useTls(cert.certFile, cert.keyFile));
    const ClientFolders folders =
        test::makeClientFolders(server.port(), true, QStringLiteral("Gone fishing"), true);
    const QString trace = traceFile("tls.txt");
    ClientProcess client(folders, trace);
    ASSERT_TRUE(client.started());
    const auto peer = server.accept(10000);
    unsetenv("SSL_CERT_FILE");
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->answerCapList());
    ASSERT_EQ(peer->readLine(), QByteArray("NICK tavlotest"));
    ASSERT_TRUE(peer->readLine()); // USER
    TraceReader lines(trace);
    ASSERT_TRUE(lines.waitFor(Connected, 10s)) << lines.transcript();
    ASSERT_TRUE(peer->send(":srv 001 tavlotest :Welcome\r\n:srv 999 tavlotest :ready\r\n"));
    ASSERT_TRUE(lines.waitFor("ready", 10s)) << lines.transcript();
    client.signal(SIGTERM);
    EXPECT_EQ(peer->readLine(), QByteArray("QUIT :Gone fishing"));
    EXPECT_EQ(client.waitForExit(10s), 0);
}

// The retry table itself (every count, Disconnect during the wait, the menus) is
// connection_cycle_test's; here the real program, with the wait made short, retries over a
// real socket into a restarted server, and later gives up on one that stays away.
TEST(Client, RetriesALostServerAndGivesUpAfterTheFifthLoss)
{
    constexpr auto Delay = 1000ms;
    auto server = std::make_unique<NgircdServer>();
    ASSERT_TRUE(server->isRunning());
    const std::uint16_t port = server->port();
    const ClientFolders folders = test::makeClientFolders(port, true, QString());
    const QString trace = traceFile("retries.txt");
    ClientProcess client(folders, trace, {"--test-reconnect-delay", std::to_string(Delay.count())});
    ASSERT_TRUE(client.started());
    TraceReader lines(trace);
    ASSERT_TRUE(lines.waitFor(Connected, 15s)) << lines.transcript();

    // A server that comes back within the wait: the one retry connects again.
    server.reset();
    ASSERT_TRUE(lines.waitFor(Lost, 10s)) << lines.transcript();
    const auto lostAt = Clock::now();
    NgircdOptions again;
    again.port = port;
    server = std::make_unique<NgircdServer>(again);
    ASSERT_TRUE(server->isRunning());
    ASSERT_TRUE(lines.waitFor(Connecting, 10s)) << lines.transcript();
    const auto retryAfter = Clock::now() - lostAt;
    EXPECT_GE(retryAfter, Delay - 100ms);
    EXPECT_LE(retryAfter, Delay + 4000ms);
    ASSERT_TRUE(lines.waitFor(Connected, 15s)) << lines.transcript();

    // The connection counts afresh; a server that stays away: five losses, then no retry.
    server.reset();
    ASSERT_TRUE(lines.waitFor(GaveUp, 30s)) << lines.transcript();
    EXPECT_EQ(count(lines.records(), Lost), 1 + 5) << lines.transcript();
    EXPECT_EQ(count(lines.records(), Connecting), 2 + 4) << lines.transcript();
    EXPECT_EQ(count(lines.records(), Connected), 2);
    EXPECT_EQ(count(lines.records(), GaveUp), 1);

    std::this_thread::sleep_for(Delay + 500ms); // when a sixth attempt would come
    client.signal(SIGINT);
    EXPECT_EQ(client.waitForExit(10s), 0);
    lines.poll();
    EXPECT_EQ(count(lines.records(), Connecting), 6) << "no seventh attempt";
}

} // namespace
} // namespace tavlo
