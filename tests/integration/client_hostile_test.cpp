// The whole client against a played server that misbehaves: it stops reading, it sends
// junk. The window must stay usable and Quit must end the program at once.

#include "client_process.h"
#include "support/loopback.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

namespace tavlo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ClientFolders;
using test::ClientProcess;
using test::TraceReader;

const std::string Connected =
    "^System\t<font color=\"red\">\\* Connected to 127\\.0\\.0\\.1\\.</font>$";

QString traceFile(const char* name)
{
    return test::makeTempDir(QStringLiteral("trace")) + QLatin1Char('/') +
           QString::fromLatin1(name);
}

/// Starts the client against `server` and plays the registration up to a marker line.
std::unique_ptr<test::LoopbackPeer> registerClient(test::LoopbackServer& server, TraceReader& lines)
{
    auto peer = server.accept(10000);
    if (!peer || !peer->readLine() || !peer->readLine() || !lines.waitFor(Connected, 10s) ||
        !peer->send(":srv 001 tavlotest :Welcome\r\n:srv 999 tavlotest :ready\r\n") ||
        !lines.waitFor("ready", 10s)) {
        return nullptr;
    }
    return peer;
}

TEST(ClientHostile, QuitEndsAtOnceWhenTheServerFloodsPingsAndReadsNothing)
{
    // The network thread blocks in a PONG the server never takes; the QUIT must not wait
    // for that send's time limit.
    test::LoopbackServer server(test::LoopbackServer::Family::IPv4, 16, 4096);
    ASSERT_TRUE(server.isListening());
    const ClientFolders folders = test::makeClientFolders(server.port(), true, QString());
    const QString trace = traceFile("deaf.txt");
    ClientProcess client(folders, trace);
    ASSERT_TRUE(client.started());
    TraceReader lines(trace);
    const auto peer = registerClient(server, lines);
    ASSERT_TRUE(peer) << lines.transcript();
    const QByteArray pings = QByteArray("PING :abcdefghijklmnopqrstuvwxyz\r\n").repeated(2000);
    const auto floodEnd = Clock::now() + 30s;
    while (peer->send(pings, 500) && Clock::now() < floodEnd) {
    }
    ASSERT_LT(Clock::now(), floodEnd) << "the client kept reading";
    const auto start = Clock::now();
    client.signal(SIGTERM);
    EXPECT_EQ(client.waitForExit(10s), 0);
    // At most the one second Quit gives a server to take the QUIT, and some start-up slack.
    EXPECT_LT(Clock::now() - start, 3s);
}

} // namespace
} // namespace tavlo
