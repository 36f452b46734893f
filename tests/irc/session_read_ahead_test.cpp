// The receive loop while the window holds the event queue full: a PING behind thousands of
// lines is answered while nothing is handled, every line still arrives in order, no PING is
// answered twice, the bytes read ahead stay within their limit, and a close still ends the
// loop. Plain and TLS, against a loopback server; the test thread is the held receiver.

#include "irc/event_queue.h"
#include "irc/irc_parser.h"
#include "irc/irc_session.h"
#include "support/connect_request.h"
#include "support/loopback.h"
#include "support/test_env.h"
#include "support/tls_certs.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

namespace tavlo {
namespace {

using namespace std::chrono_literals;
using test::Tls;

const test::CertificateFiles& localhostCertificate()
{
    static const test::CertificateFiles files = [] {
        const QString folder = test::makeTempDir(QStringLiteral("read-ahead-tls"));
        static test::TestCertificateAuthority authority(folder, QStringLiteral("Read-ahead CA"));
        setenv("SSL_CERT_FILE", authority.caFile().toLocal8Bit().constData(), 1);
        return authority.issue(QStringLiteral("localhost"), {QStringLiteral("localhost")});
    }();
    return files;
}

struct Seen {
    IrcEventType type;
    QString text;
};

/// `count` channel lines "line <first>" to "line <first + count - 1>".
QByteArray channelLines(int first, int count)
{
    QByteArray lines;
    for (int i = first; i < first + count; ++i) {
        lines += ":pal!u@h PRIVMSG #c :line " + QByteArray::number(i) + "\r\n";
    }
    return lines;
}

class HeldQueue : public ::testing::TestWithParam<Tls> {
protected:
    static constexpr std::size_t Capacity = 64;

    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        if (GetParam() == Tls::On) {
            const test::CertificateFiles& files = localhostCertificate();
            ASSERT_TRUE(server.useTls(files.certFile, files.keyFile));
        }
        session.setEventSink(&queue, 65001);
        session.setLineHandler(&parser);
        session.setCapAnswerTimeout(50);
    }

    void TearDown() override
    {
        queue.close();
        session.closeConnection();
        if (worker.joinable()) {
            worker.join();
        }
    }

    /// Connects, starts the receive loop, reads the registration and handles what came.
    void connectAndRun()
    {
        auto accepted = std::async(std::launch::async, [this] { return server.accept(5000); });
        const QByteArray host = GetParam() == Tls::On ? "localhost" : "127.0.0.1";
        ASSERT_EQ(session.connect(test::connectRequest(host, server.port(), GetParam())),
                  ConnectResult::Connected);
        peer = accepted.get();
        ASSERT_NE(peer, nullptr);
        worker = std::thread([this] { session.runReceiveLoop(); });
        EXPECT_EQ(peer->readLine(), QByteArray("CAP LS 302"));
        EXPECT_EQ(peer->readLine(), QByteArray("NICK tester"));
        EXPECT_EQ(peer->readLine(), QByteArray("USER tuser * 0 :Test User"));
        queue.handlePending();
        seen.clear();
    }

    /// The receiver lets go: handles events until `count` were seen (or 10 s passed).
    bool handleUntil(std::size_t count)
    {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (seen.size() < count && std::chrono::steady_clock::now() < end) {
            queue.waitAndHandleFor(100ms);
        }
        return seen.size() == count;
    }

    /// The channel lines among the events seen are "line 0", "line 1", ... in order.
    void expectLinesInOrder(int count)
    {
        int next = 0;
        for (const Seen& s : seen) {
            if (s.type == IrcEventType::PrivateMessage) {
                ASSERT_EQ(s.text, QStringLiteral(":line %1").arg(next)) << "at line " << next;
                ++next;
            }
        }
        EXPECT_EQ(next, count);
    }

    /// Reads PONG lines until the one answering `last`; their texts in order.
    std::vector<QByteArray> pongsUntil(const QByteArray& last)
    {
        std::vector<QByteArray> pongs;
        while (pongs.empty() || pongs.back() != last) {
            const std::optional<QByteArray> line = peer->readLine();
            if (!line || !line->startsWith("PONG ")) {
                ADD_FAILURE() << "not a PONG: " << (line ? line->constData() : "(none)");
                break;
            }
            pongs.push_back(line->mid(5));
        }
        return pongs;
    }

    test::LoopbackServer server;
    TrafficCounters counters;
    IrcSession session{counters};
    IrcParser parser{session};
    std::vector<Seen> seen;
    EventQueue queue{[this](IrcEvent& e) { seen.push_back({e.type, e.text}); }, {}, Capacity};
    std::unique_ptr<test::LoopbackPeer> peer;
    std::thread worker;
};

TEST_P(HeldQueue, PingsBehindABacklogAreAnsweredWhileTheQueueIsHeld)
{
    connectAndRun();
    const std::size_t taken = queue.batchesTaken();
    // A PING with a source is also an event, in its place among the others.
    ASSERT_TRUE(peer->send(channelLines(0, 2000) + ":srv PING :mid\r\n" + channelLines(2000, 2000) +
                           "PING :behind\r\n"));
    EXPECT_EQ(peer->readLine(), QByteArray("PONG mid"));
    EXPECT_EQ(peer->readLine(), QByteArray("PONG behind"));
    // Answered while the receiver had taken nothing: the queue is still full.
    EXPECT_EQ(queue.batchesTaken(), taken);
    EXPECT_EQ(queue.pending(), Capacity);

    ASSERT_TRUE(handleUntil(4001));
    expectLinesInOrder(4000);
    EXPECT_EQ(seen[2000].type, IrcEventType::Ping);
    // The parser answered neither again: the next line out answers the next PING.
    ASSERT_TRUE(peer->send("PING :after\r\n"));
    EXPECT_EQ(peer->readLine(), QByteArray("PONG after"));
}

TEST_P(HeldQueue, AnswersTheSameLinesAsTheParserDoes)
{
    connectAndRun();
    // PINGs of every shape the parser reads, and lines it answers nothing to.
    const QByteArray odd = QByteArray("PING :a\r\n"
                                      "PING b c\n"
                                      ":srv PING :d\r\n"
                                      "@t=1 PING :e\r\n"
                                      "@t=1   :srv PING f\r\n"
                                      "PING :g\r\r\n"
                                      "ping :no1\r\n"
                                      "PING\r\n"
                                      ":srv PING\r\n"
                                      ":srv  PING :no2\r\n"
                                      "PINGS :no3\r\n"
                                      "@t=1\r\n"
                                      " PING :no4\r\n") +
                           QByteArray("PING :h\0hidden\r\n", 16) + "@" + QByteArray(9000, 'x') +
                           " PING :no5\r\n";
    // Not held: the parser answers as it reads.
    ASSERT_TRUE(peer->send(odd + "PING :end1\r\n"));
    std::vector<QByteArray> parsed;
    auto reading = std::async(std::launch::async, [&] { return pongsUntil("end1"); });
    while (reading.wait_for(1ms) != std::future_status::ready) {
        queue.handlePending();
    }
    parsed = reading.get();
    const std::vector<QByteArray> expected = {"a", "b c", "d", "e", "f", "g", "h", "end1"};
    EXPECT_EQ(parsed, expected);

    // Held: the same lines behind a backlog are answered ahead, alike.
    queue.handlePending();
    const std::size_t oddEvents = seen.size();
    const std::size_t taken = queue.batchesTaken();
    ASSERT_TRUE(peer->send(channelLines(0, 3000) + odd + "PING :end2\r\n"));
    std::vector<QByteArray> ahead = pongsUntil("end2");
    EXPECT_EQ(queue.batchesTaken(), taken);
    ahead.back() = "end1";
    EXPECT_EQ(ahead, parsed);

    ASSERT_TRUE(handleUntil(2 * oddEvents + 3000));
    ASSERT_TRUE(peer->send("PING :end3\r\n"));
    EXPECT_EQ(peer->readLine(), QByteArray("PONG end3"));
}

TEST_P(HeldQueue, ReadsAheadNoFurtherThanItsLimit)
{
    constexpr std::size_t Limit = 32 * 1024;
    constexpr int Lines = 100000; // about 3.4 MB: a server flooding faster than it is read
    session.setReadAheadLimit(Limit);
    connectAndRun();
    auto sending =
        std::async(std::launch::async, [&] { return peer->send(channelLines(0, Lines), 30000); });
    const auto received = [&] { return counters.receivedSession.load(); };
    const auto start = std::chrono::steady_clock::now();
    while (received() <= Limit && std::chrono::steady_clock::now() - start < 5s) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GT(received(), Limit);
    // Held for a while: never more read than the queue's events, the splitter's buffer and
    // the limit, however much the server pushes.
    const std::size_t bound = Limit + IrcSession::ReceiveBufferSize + (Capacity + 1) * 40;
    for (int i = 0; i < 100; ++i) {
        ASSERT_LE(received(), bound);
        std::this_thread::sleep_for(3ms);
    }
    // Let go: the flood goes on where it stopped, nothing lost on the way.
    ASSERT_TRUE(handleUntil(Lines));
    EXPECT_TRUE(sending.get());
    expectLinesInOrder(Lines);
}

TEST_P(HeldQueue, ACloseEndsTheLoopWhileItReadsAhead)
{
    connectAndRun();
    ASSERT_TRUE(peer->send(channelLines(0, 3000)));
    ASSERT_TRUE(peer->send("PING :x\r\n"));
    EXPECT_EQ(peer->readLine(), QByteArray("PONG x"));
    // The window's shutdown order: close the queue, close the connection, join.
    queue.close();
    session.closeConnection();
    auto joined = std::async(std::launch::async, [this] { worker.join(); });
    EXPECT_EQ(joined.wait_for(5s), std::future_status::ready);
}

INSTANTIATE_TEST_SUITE_P(Transports, HeldQueue, ::testing::Values(Tls::Off, Tls::On),
                         [](const ::testing::TestParamInfo<Tls>& info) {
                             return info.param == Tls::On ? "Tls" : "Plain";
                         });

} // namespace
} // namespace tavlo
