// The session in direct mode (plain TCP) against a real server socket on the loopback
// interface: connect, the receive loop, sends from several threads, close, counters.

#include "irc/irc_commands.h"
#include "irc/irc_session.h"
#include "irc/session_rig.h"
#include "irc/stalled_resolver.h"
#include "platform/tick.h"
#include "support/connect_request.h"
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <QList>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace tavlo {
namespace {

using namespace std::chrono_literals;
using test::EventRecorder;
using test::LineRecorder;
using test::LoopbackPeer;
using test::LoopbackServer;

/// Polls `condition` until it holds or the time is up.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 5s)
{
    // The steady clock does not jump when the system time is set, so the limit holds.
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds returns true at once,
    // even with a limit of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// In plain TCP one thread can connect first and accept afterwards: the kernel completes the
// handshake for a listening socket before accept() is called.
class DirectSession : public test::SessionRig {
protected:
    /// Connects, accepts and reads the two registration lines.
    void connectAndRegister()
    {
        ASSERT_EQ(session.connect(test::connectRequest("127.0.0.1", server.port())),
                  ConnectResult::Connected);
        peer = server.accept();
        ASSERT_NE(peer, nullptr);
        // Reading CAP, NICK and USER here means that the next readLine() in a test starts with
        // that test's own traffic.
        EXPECT_EQ(peer->readLine(), QByteArray("CAP LS 302"));
        EXPECT_EQ(peer->readLine(), QByteArray("NICK tester"));
        EXPECT_EQ(peer->readLine(), QByteArray("USER tuser * 0 :Test User"));
    }
};

TEST_F(DirectSession, RegistersAndDeliversConnected)
{
    connectAndRegister();
    EXPECT_TRUE(session.isConnected());
    EXPECT_FALSE(session.isTls());
    EXPECT_EQ(session.ownNick(), QByteArray("tester"));
    // The event is there although no receive loop was started: connect() itself delivers it.
    EXPECT_EQ(events.types(), std::vector<IrcEventType>{IrcEventType::Connected});
}

TEST_F(DirectSession, HandsOnLinesAsTheyArriveInPieces)
{
    connectAndRegister();
    startLoop();
    ASSERT_TRUE(peer->send(":srv 001 tester :Wel"));
    // The first piece is 20 bytes long. Waiting for the counter proves that the session has
    // received it, so the empty list below means "held back" and not "not yet arrived".
    ASSERT_TRUE(eventually([&] { return counters.receivedSession.load() == 20; }));
    EXPECT_TRUE(lines.lines().empty());
    // The rest completes the held line and brings two more, one ended by CR LF and one by a bare
    // LF.
    ASSERT_TRUE(peer->send("come\r\na\r\nb\n"));
    ASSERT_TRUE(lines.waitForLines(3));
    EXPECT_EQ(lines.lines(), (std::vector<QByteArray>{":srv 001 tester :Welcome", "a", "b"}));
}

TEST_F(DirectSession, DropsAnOverlongLineAndKeepsTheNext)
{
    connectAndRegister();
    startLoop();
    // 5000 bytes are well past the splitter's buffer, so the line is given up over several
    // receives, and its end must not take the NOTICE with it.
    ASSERT_TRUE(peer->send(QByteArray(5000, 'x') + "\r\n:srv NOTICE me :after\r\n"));
    ASSERT_TRUE(lines.waitForLines(1));
    EXPECT_EQ(lines.lines(), std::vector<QByteArray>{":srv NOTICE me :after"});
    EXPECT_TRUE(session.isConnected());
}

TEST_F(DirectSession, PeerCloseEndsTheLoop)
{
    connectAndRegister();
    startLoop();
    peer->close();
    // The loop runs on the worker thread, so its result is read after it has ended.
    ASSERT_TRUE(loopEnds());
    EXPECT_EQ(loopResult, ReceiveLoopEnd::ConnectionEnded);
    EXPECT_FALSE(session.isConnected());
    // Zero means that there was no connection to send on; a send that fails on a live connection
    // gives -1 instead.
    EXPECT_EQ(session.sendBytes("x\r\n", 3), 0);
}

TEST_F(DirectSession, CloseFromAnotherThreadWakesABlockedReceive)
{
    connectAndRegister();
    startLoop();
    std::this_thread::sleep_for(50ms); // let the worker block in recv()
    session.closeConnection();
    ASSERT_TRUE(loopEnds());
    EXPECT_EQ(loopResult, ReceiveLoopEnd::ConnectionEnded);
    EXPECT_FALSE(session.isConnected());
    EXPECT_TRUE(peer->waitForClose());
    session.closeConnection(); // twice is harmless
}

TEST_F(DirectSession, ConnectsAgainAfterAClose)
{
    connectAndRegister();
    session.closeConnection();
    // The old peer has to see the close before connectAndRegister() replaces it with the new one.
    EXPECT_TRUE(peer->waitForClose());
    connectAndRegister();
    startLoop();
    ASSERT_TRUE(peer->send("again\r\n"));
    ASSERT_TRUE(lines.waitForLines(1));
    EXPECT_EQ(lines.lines(), std::vector<QByteArray>{"again"});
}

TEST_F(DirectSession, ConnectWhileConnectedLeavesTheConnectionAlone)
{
    connectAndRegister();
    // A second listener that would accept, so a Failed result comes from the session's state and
    // not from a refused connect.
    LoopbackServer other;
    EXPECT_EQ(session.connect(test::connectRequest("127.0.0.1", other.port())),
              ConnectResult::Failed);
    // The wait is kept to 200 ms because the expected outcome is that nobody connects.
    EXPECT_EQ(other.accept(200), nullptr);
    EXPECT_TRUE(session.isConnected());
    // The old connection is checked end to end, since isConnected() alone would not show that its
    // socket still works.
    EXPECT_GT(sendRaw(session, "STILL HERE"), 0);
    EXPECT_EQ(peer->readLine(), QByteArray("STILL HERE"));
}

TEST_F(DirectSession, SendsNothingWhileNotConnected)
{
    EXPECT_EQ(session.sendBytes("PING x\r\n", 8), 0);
    EXPECT_EQ(session.sendCommand("PING %s", {"x"}), 0);
    // Called on the test's own thread: without a connection the loop has to return at once, or the
    // test would hang here.
    EXPECT_EQ(session.runReceiveLoop(), ReceiveLoopEnd::ConnectionEnded);
    EXPECT_EQ(counters.sentSession.load(), 0u);
}

TEST_F(DirectSession, FailedConnectsReturnOneWithoutEvents)
{
    struct Case {
        const char* name;
        QByteArray host;
        std::uint16_t port;
    };
    const Case cases[] = {
        // An empty label fails inside the resolver library, before any query is sent:
        // the test never reaches a name server off this machine.
        {"unresolvable name", "no..such-host.invalid", 6667},
        {"connection refused", "127.0.0.1", test::unusedLoopbackPort()},
        {"empty host", "", 6667},
    };
    // The cases share one session on purpose, so each attempt also starts from what the failed one
    // before it left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(session.connect(test::connectRequest(c.host, c.port)), ConnectResult::Failed);
        EXPECT_FALSE(session.isConnected());
    }
    EXPECT_TRUE(events.types().empty());
    // A failed attempt leaves nothing behind: the next one works.
    connectAndRegister();
}

TEST_F(DirectSession, ConnectsOverIpv6)
{
    LoopbackServer server6(LoopbackServer::Family::IPv6);
    // A machine without IPv6 skips the test instead of failing it.
    if (!server6.isListening()) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    ASSERT_EQ(session.connect(test::connectRequest("::1", server6.port())),
              ConnectResult::Connected);
    auto client = server6.accept();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->readLine(), QByteArray("CAP LS 302"));
    EXPECT_EQ(client->readLine(), QByteArray("NICK tester"));
}

TEST_F(DirectSession, TriesTheNextAddressWhenOneRefuses)
{
    // The address list is injected, so this runs whatever the machine's own name for itself
    // resolves to. Nothing listens on 127.0.0.2; the server is the second address.
    session.setResolver(test::fixedResolver({"127.0.0.2", "127.0.0.1"}));
    ASSERT_EQ(session.connect(test::connectRequest("irc.tavlo-test.invalid", server.port())),
              ConnectResult::Connected);
    peer = server.accept();
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->readLine(), QByteArray("CAP LS 302"));
    EXPECT_EQ(peer->readLine(), QByteArray("NICK tester"));

    // When every address refuses, the attempt fails without an event.
    session.closeConnection();
    // The first half has already recorded events, so the count is compared instead of expecting an
    // empty list.
    const std::size_t before = events.types().size();
    session.setResolver(test::fixedResolver({"127.0.0.2", "127.0.0.3"}));
    EXPECT_EQ(session.connect(test::connectRequest("irc.tavlo-test.invalid", server.port())),
              ConnectResult::Failed);
    EXPECT_EQ(events.types().size(), before);
}

TEST_F(DirectSession, ConnectGivesUpAfterItsTimeLimit)
{
    // A listener whose queue is full: the kernel drops further SYNs, so a connect hangs.
    LoopbackServer full(LoopbackServer::Family::IPv4, 0);
    std::vector<int> fillers;
    bool hanging = false;
    for (int i = 0; i < 8 && !hanging; ++i) {
        // Non-blocking, so connect() returns at once and the poll() below finds out whether the
        // handshake completes.
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(full.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The sockets stay open until the end of the test, because closing them could free places
        // in the listener's queue.
        fillers.push_back(s);
        pollfd p{s, POLLOUT, 0};
        // A finished connect makes the socket writable, and a refused one also wakes poll(). A
        // return of 0 after 200 ms therefore means that the handshake got no answer, which is the
        // state this test needs.
        hanging = ::poll(&p, 1, 200) == 0;
    }
    if (!hanging) {
        // GTEST_SKIP() returns from the test, so the sockets are closed before it.
        for (int s : fillers) {
            ::close(s);
        }
        GTEST_SKIP() << "this network stack does not hold back connects to a full listener";
    }
    session.setConnectTimeout(300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session.connect(test::connectRequest("127.0.0.1", full.port())),
              ConnectResult::Failed);
    // Ten times the limit of 300 ms, which leaves slack for a busy machine and still catches a
    // connect that ignores its limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

    // A close from another thread ends a hanging connect long before its limit.
    session.setConnectTimeout(30000);
    // The delay lets the connect below get under way first, so the close meets an attempt that is
    // already hanging.
    auto closer = std::async(std::launch::async, [this] {
        std::this_thread::sleep_for(200ms);
        session.closeConnection();
    });
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(session.connect(test::connectRequest("127.0.0.1", full.port())),
              ConnectResult::Failed);
    // With a limit of 30 seconds, an end within 5 can come only from the close and not from the
    // timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - again, 5s);
    closer.get();
    for (int s : fillers) {
        ::close(s);
    }
    EXPECT_TRUE(events.types().empty());
}

TEST_F(DirectSession, AFailedSendClosesAndReportsTheLossOnce)
{
    connectAndRegister();
    peer->close();
    // The first writes may still land in the kernel buffer; the peer's reset fails a later one.
    int result = 0;
    // At most 200 tries with 5 ms between them, so about a second for the reset to arrive. The
    // loop stops at the first negative result.
    for (int i = 0; i < 200 && result >= 0; ++i) {
        result = sendPing(session, "tester");
        std::this_thread::sleep_for(5ms);
    }
    // The send that finds the break returns -1. Later ones return 0, as the next check shows,
    // because the session has closed by then.
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(session.isConnected());
    EXPECT_EQ(session.sendBytes("x\r\n", 3), 0);
    EXPECT_EQ(events.types(),
              (std::vector<IrcEventType>{IrcEventType::Connected, IrcEventType::ConnectionLost}));
}

TEST_F(DirectSession, SendsFailingOnSeveralThreadsReportTheLossOnce)
{
    // The UI thread's commands and the worker's replies may both hit the broken socket;
    // only one of them may tell that the connection was lost.
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        // A fresh recorder for each round, so the exact comparison below sees the events of this
        // round alone.
        EventRecorder recorder;
        session.setEventSink(&recorder, 65001);
        connectAndRegister();
        // The threads spin on this flag until all four exist, which makes their first sends fall
        // close together and the race more likely.
        std::atomic<bool> go{false};
        auto sender = [&] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            // The loop ends on -1 for the thread whose send fails and on 0 for one that finds the
            // session already closed. The bound keeps a missed loss from running on without end.
            for (int i = 0; i < 100000 && sendPing(session, "tester") > 0; ++i) {
            }
        };
        std::vector<std::thread> senders;
        for (int t = 0; t < 4; ++t) {
            senders.emplace_back(sender);
        }
        // The peer closes before the flag is set, so the senders run into a connection that is
        // already breaking.
        peer->close();
        go.store(true);
        for (std::thread& t : senders) {
            // Every sender has finished before the events are compared, so a late second
            // ConnectionLost could not slip past.
            t.join();
        }
        EXPECT_FALSE(session.isConnected());
        EXPECT_EQ(recorder.types(), (std::vector<IrcEventType>{IrcEventType::Connected,
                                                               IrcEventType::ConnectionLost}));
        session.closeConnection();
    }
    // The last round's recorder is gone by now, so the session is pointed back at the fixture's
    // own.
    session.setEventSink(&events, 65001);
}

TEST_F(DirectSession, LinesFromTwoThreadsNeverInterleave)
{
    // A small receive buffer on the server makes the senders block part-way through lines.
    LoopbackServer slow(LoopbackServer::Family::IPv4, 16, 4096);
    ASSERT_EQ(session.connect(test::connectRequest("127.0.0.1", slow.port())),
              ConnectResult::Connected);
    auto client = slow.accept();
    ASSERT_NE(client, nullptr);
    // The registration is read here because the connection goes to `slow` and not to the fixture's
    // server.
    ASSERT_EQ(client->readLine(), QByteArray("CAP LS 302"));
    ASSERT_EQ(client->readLine(), QByteArray("NICK tester"));
    ASSERT_EQ(client->readLine(), QByteArray("USER tuser * 0 :Test User"));

    constexpr int PerThread = 400;
    const QByteArray filler(380, 'z'); // about the longest text that still goes in one line
    auto sender = [&](char name) {
        for (int i = 0; i < PerThread; ++i) {
            // Each text names its thread and its number, such as "a17 zzz...", so the reader can
            // tell whose line it is and whether one is missing.
            const QByteArray text = QByteArray(1, name) + QByteArray::number(i) + ' ' + filler;
            if (sendPrivmsg(session, "#t", text) <= 0) {
                return;
            }
        }
    };
    std::thread a(sender, 'a');
    std::thread b(sender, 'b');
    // The number expected next from each thread. The two threads may mix in any order, but each
    // one's own lines must arrive in sequence.
    int next[2] = {0, 0};
    int whole = 0;
    for (int n = 0; n < 2 * PerThread; ++n) {
        if (n % 8 == 0) {
            std::this_thread::sleep_for(1ms); // keep the socket buffers full
        }
        // A line that does not come within ten seconds ends the reading, and the count after the
        // joins then reports the shortfall.
        const std::optional<QByteArray> line = client->readLine(10000);
        if (!line) {
            break;
        }
        const QList<QByteArray> parts = line->split(' ');
        // A whole line splits into four parts: "PRIVMSG", "#t", ":a17" and the filler, which has
        // no space in it. The size is tested first, so the indexing after it stays in range. The
        // third part needs three characters: the colon, the thread's letter and at least one
        // digit.
        const bool shaped = parts.size() == 4 && parts[0] == "PRIVMSG" && parts[1] == "#t" &&
                            parts[3] == filler && parts[2].size() >= 3 &&
                            (parts[2][1] == 'a' || parts[2][1] == 'b');
        ASSERT_TRUE(shaped) << "a torn line: " << line->left(80).constData();
        const int who = parts[2][1] == 'a' ? 0 : 1;
        // mid(2) drops the colon and the letter, so ":a17" gives 17.
        EXPECT_EQ(parts[2].mid(2).toInt(), next[who]++);
        ++whole;
    }
    a.join();
    b.join();
    EXPECT_EQ(whole, 2 * PerThread);
}

TEST_F(DirectSession, CountsTrafficBothWays)
{
    // The tick is set far into the past, so the check for less than 5000 below can pass only if
    // connecting has refreshed it.
    counters.lastReceiveTick.store(tickCount() - 100000);
    connectAndRegister();
    // "CAP LS 302\r\n" + "NICK tester\r\n" + the USER line
    const std::uint32_t registration = 12 + 13 + 27;
    // The 52 bytes are already counted when connect() has returned, because direct mode sends on
    // the calling thread.
    EXPECT_EQ(counters.sentSession.load(), registration);
    EXPECT_EQ(counters.sentTotal.load(), registration);
    // Making the connection counts as activity.
    EXPECT_LT(tickCount() - counters.lastReceiveTick.load(), 5000u);

    // Set back once more, before the loop starts, so that this time only received data can refresh
    // it.
    counters.lastReceiveTick.store(tickCount() - 100000);
    startLoop();
    const QByteArray burst = ":srv PING :one\r\n:srv PING :two\r\n";
    ASSERT_TRUE(peer->send(burst));
    ASSERT_TRUE(lines.waitForLines(2));
    // Two lines of 14 characters, each with CR LF, make 32 bytes. The counter takes in the line
    // ends, which the delivered lines no longer have.
    EXPECT_EQ(counters.receivedSession.load(), static_cast<std::uint32_t>(burst.size()));
    EXPECT_EQ(counters.receivedTotal.load(), static_cast<std::uint32_t>(burst.size()));
    EXPECT_LT(tickCount() - counters.lastReceiveTick.load(), 5000u);

    // "JOIN #x" is 7 characters and CR LF makes 9: a direct send returns the bytes written, and
    // the session counter grows by the same 9, from 52 to 61.
    EXPECT_EQ(sendJoin(session, "#x"), 9);
    EXPECT_EQ(peer->readLine(), QByteArray("JOIN #x"));
    EXPECT_EQ(counters.sentSession.load(), registration + 9);
}

} // namespace
} // namespace tavlo
