// Nothing in the session waits on the network once a close is asked for, and nothing waits
// for ever in the first place: a name lookup that never answers, a close that races the
// start of an attempt, a server that stops reading.

#include "irc/irc_commands.h"
#include "irc/irc_session.h"
#include "irc/session_rig.h"
#include "irc/stalled_resolver.h"
#include "support/connect_request.h"
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace tavlo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::LoopbackServer;
using test::StalledResolver;

/// A name only the injected resolvers answer; the system's would never be asked.
const QByteArray TestHost = "irc.tavlo-test.invalid";

class SessionShutdown : public test::SessionRig {
protected:
    /// Connects to `where` and reads the registration there.
    void connectAndRegister(LoopbackServer& where)
    {
        session.setResolver(test::fixedResolver({"127.0.0.1"}));
        ASSERT_EQ(session.connect(test::connectRequest(TestHost, where.port())),
                  ConnectResult::Connected);
        peer = where.accept();
        ASSERT_NE(peer, nullptr);
        ASSERT_EQ(peer->readLine(), QByteArray("CAP LS 302"));
        ASSERT_EQ(peer->readLine(), QByteArray("NICK tester"));
        ASSERT_EQ(peer->readLine(), QByteArray("USER tuser * 0 :Test User"));
    }
};

TEST_F(SessionShutdown, ACloseAbandonsAHungNameLookupAtOnce)
{
    StalledResolver stalled;
    {
        TrafficCounters localCounters;
        IrcSession local(localCounters);
        local.setEventSink(&events, 65001);
        local.setResolver(stalled.resolver());
        auto attempt = std::async(std::launch::async, [&] {
            return local.connect(test::connectRequest(TestHost, server.port()));
        });
        ASSERT_TRUE(stalled.waitForLookups(1, 5s));
        const auto start = Clock::now();
        local.closeConnection();
        ASSERT_EQ(attempt.wait_for(2s), std::future_status::ready) << "the close waited";
        EXPECT_EQ(attempt.get(), ConnectResult::Failed);
        EXPECT_LT(Clock::now() - start, 1s);
        EXPECT_EQ(stalled.active(), 1) << "the lookup ended, so nothing was abandoned";
        EXPECT_EQ(stalled.hosts(), std::vector<QByteArray>{TestHost});
    }
    // The session is gone while its lookup still runs; letting the lookup finish now must
    // touch nothing of it (the sanitizer build would see it).
    stalled.release();
    EXPECT_TRUE(stalled.waitUntilIdle(5s));
    EXPECT_TRUE(events.types().empty());
    EXPECT_EQ(server.accept(100), nullptr);
}

TEST_F(SessionShutdown, AHungLookupEndsAtTheConnectTimeLimit)
{
    StalledResolver stalled;
    session.setResolver(stalled.resolver());
    session.setConnectTimeout(300);
    const auto start = Clock::now();
    EXPECT_EQ(session.connect(test::connectRequest(TestHost, server.port())),
              ConnectResult::Failed);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 3s);
    EXPECT_TRUE(events.types().empty());

    // The abandoned lookup still hangs; the next attempt does not wait for it.
    session.setConnectTimeout(IrcSession::DefaultConnectTimeoutMs);
    connectAndRegister(server);
    EXPECT_EQ(stalled.active(), 1);
}

TEST_F(SessionShutdown, ACloseAfterTheCallersReadingAppliesToTheNextAttempt)
{
    StalledResolver stalled;
    session.setResolver(stalled.resolver());
    ConnectRequest request = test::connectRequest(TestHost, server.port());
    request.closeGeneration = session.closeGeneration();
    session.closeConnection(); // comes before connect() has even started
    const auto start = Clock::now();
    EXPECT_EQ(session.connect(request), ConnectResult::Failed);
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_TRUE(stalled.hosts().empty()) << "the abandoned attempt still looked the name up";

    // A reading taken after the close lets the attempt go ahead.
    request.closeGeneration = session.closeGeneration();
    session.setResolver(test::fixedResolver({"127.0.0.1"}));
    EXPECT_EQ(session.connect(request), ConnectResult::Connected);
    EXPECT_NE(server.accept(), nullptr);
}

TEST_F(SessionShutdown, ACloseRacingTheStartOfConnectIsNeverLost)
{
    // The close lands anywhere from before connect() starts to inside the lookup; in every
    // case the attempt fails soon, and never reaches the server.
    StalledResolver stalled;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        TrafficCounters localCounters;
        IrcSession local(localCounters);
        local.setResolver(stalled.resolver());
        ConnectRequest request = test::connectRequest(TestHost, server.port());
        request.closeGeneration = local.closeGeneration();
        std::atomic<bool> go{false};
        auto attempt = std::async(std::launch::async, [&] {
            while (!go.load()) {
            }
            return local.connect(request);
        });
        const auto spin = std::chrono::microseconds(round % 60);
        go.store(true);
        for (const auto until = Clock::now() + spin; Clock::now() < until;) {
        }
        local.closeConnection();
        ASSERT_EQ(attempt.wait_for(2s), std::future_status::ready) << "the close was lost";
        EXPECT_EQ(attempt.get(), ConnectResult::Failed);
    }
    EXPECT_EQ(server.accept(100), nullptr);
}

TEST_F(SessionShutdown, ASendToAServerThatStopsReadingEndsAtItsTimeLimit)
{
    struct Case {
        const char* name;
        int limitMs;
    };
    // 0 is the QUIT that must not wait at all.
    const Case cases[] = {{"a time limit", 300}, {"no waiting", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::EventRecorder recorder;
        session.setEventSink(&recorder, 65001);
        LoopbackServer deaf(LoopbackServer::Family::IPv4, 16, 4096); // reads nothing more
        connectAndRegister(deaf);
        session.setSendTimeout(c.limitMs);
        const QByteArray line(1500, 'x');
        int result = 1;
        auto lastCall = Clock::duration::zero();
        for (int i = 0; i < 100000 && result > 0; ++i) {
            const auto start = Clock::now();
            result = sendRaw(session, line);
            lastCall = Clock::now() - start;
        }
        EXPECT_EQ(result, SendResult::Failed);
        EXPECT_GE(lastCall, std::chrono::milliseconds(c.limitMs));
        EXPECT_LT(lastCall, std::chrono::milliseconds(c.limitMs) + 2s);
        EXPECT_FALSE(session.isConnected());
        EXPECT_EQ(recorder.types(), (std::vector<IrcEventType>{IrcEventType::Connected,
                                                               IrcEventType::ConnectionLost}));
        EXPECT_TRUE(peer->waitForClose());
    }
    session.setEventSink(&events, 65001);
}

/// Answers every line with a PONG from the receiving thread, as the parser does for PING.
class PongAnswerer : public LineHandler {
public:
    explicit PongAnswerer(IrcSession& session) : session_(session) {}
    void handleLine(char*, std::size_t) override { sendRaw(session_, "PONG :tavlo"); }

private:
    IrcSession& session_;
};

TEST_F(SessionShutdown, AWindowSendBehindTheWorkersStuckPongGivesUpAtItsOwnLimit)
{
    // A server floods PINGs and reads nothing: the worker blocks in a PONG with the long
    // limit. A line typed then (or the QUIT) must not wait for the worker's limit as well.
    struct Case {
        const char* name;
        int sendLimitMs;
        int windowLimitMs;
        int expectedMs;
    };
    const Case cases[] = {{"a typed line", IrcSession::DefaultSendTimeoutMs, 300, 300},
                          {"the QUIT", 0, IrcSession::DefaultInteractiveSendTimeoutMs, 0}};
    PongAnswerer answerer(session);
    session.setLineHandler(&answerer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::EventRecorder recorder;
        session.setEventSink(&recorder, 65001);
        session.setSendTimeout(IrcSession::DefaultSendTimeoutMs);
        LoopbackServer deaf(LoopbackServer::Family::IPv4, 16, 4096);
        connectAndRegister(deaf);
        startLoop();
        const QByteArray pings = QByteArray("PING :abcdefghijklmnopqrstuvwxyz\r\n").repeated(2000);
        while (peer->send(pings, 500)) {
        }
        // The worker is in its PONG once the sent count stops moving.
        std::uint32_t last = counters.sentSession.load();
        for (int still = 0; still < 20;) {
            std::this_thread::sleep_for(10ms);
            const std::uint32_t now = counters.sentSession.load();
            still = now == last ? still + 1 : 0;
            last = now;
        }
        session.setSendTimeout(c.sendLimitMs);
        session.setInteractiveSendTimeout(c.windowLimitMs);
        const auto start = Clock::now();
        EXPECT_EQ(sendRaw(session, "PRIVMSG #x :typed"), SendResult::Failed);
        const auto took = Clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(c.expectedMs));
        EXPECT_LT(took, std::chrono::milliseconds(c.expectedMs) + 1s);
        // The stuck connection is ended, the worker's send with it.
        ASSERT_TRUE(loopEnds(2s));
        EXPECT_FALSE(session.isConnected());
        EXPECT_EQ(recorder.types(), (std::vector<IrcEventType>{IrcEventType::Connected,
                                                               IrcEventType::ConnectionLost}));
        session.closeConnection();
    }
    session.setSendTimeout(IrcSession::DefaultSendTimeoutMs);
    session.setInteractiveSendTimeout(IrcSession::DefaultInteractiveSendTimeoutMs);
    session.setEventSink(&events, 65001);
    session.setLineHandler(&lines);
}

TEST_F(SessionShutdown, ACloseEndsABlockedSendAtOnce)
{
    LoopbackServer deaf(LoopbackServer::Family::IPv4, 16, 4096);
    connectAndRegister(deaf);
    startLoop();
    std::atomic<int> result{1};
    std::thread sender([&] {
        const QByteArray line(1500, 'y');
        while (result.load() > 0) {
            result.store(sendRaw(session, line));
        }
    });
    // Blocked once the count stops moving (the default time limit is 30 s).
    std::uint32_t last = counters.sentSession.load();
    for (int still = 0; still < 20;) {
        std::this_thread::sleep_for(10ms);
        const std::uint32_t now = counters.sentSession.load();
        still = now == last ? still + 1 : 0;
        last = now;
    }
    ASSERT_GT(result.load(), 0) << "the sender did not block";
    const auto start = Clock::now();
    session.closeConnection();
    auto joined = std::async(std::launch::async, [&] { sender.join(); });
    ASSERT_EQ(joined.wait_for(2s), std::future_status::ready) << "the close did not end the send";
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(result.load(), SendResult::Failed);
    ASSERT_TRUE(loopEnds());
    // Closed on purpose: not a loss.
    EXPECT_EQ(events.types(), std::vector<IrcEventType>{IrcEventType::Connected});
}

} // namespace
} // namespace tavlo
