// The connection worker against real loopback servers.

#include "irc/connection_worker.h"
#include "irc/stalled_resolver.h"
#include "settings/registry_key.h"
#include "settings/traffic_store.h"
#include "support/loopback.h"
#include "support/ngircd_server.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavlo {
namespace {

using namespace std::chrono_literals;
using test::LoopbackPeer;
using test::LoopbackServer;

/// What the UI thread would have seen of one event.
struct Seen {
    IrcEventType type;
    QString text;
    std::optional<QString> raw; ///< the event's rawText
    QString host;
    QStringList params;
};

/// A name only the injected resolvers answer; the system's would never be asked.
const QString TestHost = QStringLiteral("irc.tavlo-test.invalid");

/// True when `worker`'s thread ends within `limit` (it is joined either way).
bool joinsWithin(ConnectionWorker& worker, std::chrono::milliseconds limit)
{
    // The future from std::async blocks in its destructor until its task ends, so a false result
    // is also returned only after join() has come back. No second join can still be running then.
    auto joined = std::async(std::launch::async, [&] { worker.join(); });
    return joined.wait_for(limit) == std::future_status::ready;
}

/// Keeps a copy of each event; waits for a type to turn up.
class RecordingSink : public EventSink {
public:
    // Called while the test's own thread waits or reads, hence the lock around the list. Events
    // are only appended, so an index handed out by waitFor() stays valid for the rest of the test.
    void deliver(IrcEvent& event) override
    {
        std::lock_guard lock(mutex_);
        // The values fill Seen by position, so their order must follow its fields: text and host
        // are both QString, and swapping them would still compile.
        seen_.push_back({event.type, event.text, event.rawText, event.host, event.params});
        changed_.notify_all();
    }

    /// Index of the first event of `type` at or after `from`; -1 on time-out.
    int waitFor(IrcEventType type, std::size_t from = 0, std::chrono::milliseconds timeout = 5s)
    {
        std::unique_lock lock(mutex_);
        int found = -1;
        // The predicate runs before the first wait, after each wake-up and once more at the
        // time-out, so an event that is already recorded is found at once. Each run scans again
        // from `from`, which makes the result the earliest match and not the newest.
        changed_.wait_for(lock, timeout, [&] {
            for (std::size_t i = from; i < seen_.size(); ++i) {
                if (seen_[i].type == type) {
                    found = static_cast<int>(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Returns a copy, so a test can index it without the lock while the worker goes on recording.
    std::vector<Seen> seen()
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    std::size_t count(IrcEventType type)
    {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(
            seen_.begin(), seen_.end(), [type](const Seen& s) { return s.type == type; }));
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
};

// Probes with a real connect. A listening loopback port completes it without the listener having
// to call accept, so true means that somebody listens, not that a query would be answered.
bool portAcceptsConnections(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port and address go into sockaddr_in in network byte order, hence htons and htonl.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Wires a whole client without a window: the session hands its lines to the parser, and session
// and worker report to the same sink. That gives one common order of events, which the tests
// compare by index.
class WorkerTest : public ::testing::Test {
protected:
    // Members are built in the order of their declaration, not of this list, so slot_ and sink_
    // already exist when worker_ takes them.
    WorkerTest() : session_(counters_), parser_(session_), worker_(session_, parser_, slot_, &sink_)
    {
        session_.setEventSink(&sink_, 0);
        session_.setLineHandler(&parser_);
        worker_.totalsFile = test::makeTempDir(QStringLiteral("worker")) + "/Tavlo.conf";
        worker_.identReceiveTimeout = 2s;
    }

    // Ends the thread before any member goes. Some tests have stopped and joined the worker
    // themselves by now, so both calls must bear being repeated.
    ~WorkerTest() override
    {
        worker_.requestStop();
        worker_.join();
    }

    // Only stores the settings; nothing connects until a request is made. It may be called with
    // the worker already running, and the next attempt then uses the new values.
    void useServer(std::uint16_t port, bool ident = false, std::uint16_t identPort = 0,
                   const QString& host = QStringLiteral("127.0.0.1"))
    {
        ConnectionSettings settings;
        settings.host = host;
        settings.port = port;
        settings.nick = QStringLiteral("tavlo");
        settings.user = QStringLiteral("tavlo_user");
        settings.fullName = QStringLiteral("tavlo_username");
        settings.identEnabled = ident;
        settings.identUserId = QStringLiteral("tavlo_user");
        settings.identSystem = QStringLiteral("UNIX");
        settings.identPort = identPort;
        slot_.store(settings);
    }

    /// Asks for an attempt and accepts it on `server`; reads the registration lines.
    std::unique_ptr<LoopbackPeer> connectTo(LoopbackServer& server)
    {
        // Must come before the request: an attempt that finds the flag still set from an earlier
        // disconnect() is not made.
        worker_.userDisconnected = false; // as the Connect command does
        worker_.requestConnection();
        auto peer = server.accept();
        // Null when no connection arrived in time, so callers check it. The two lines read here
        // are right only without a password; with one, PASS comes first and the USER line would be
        // left unread.
        if (peer) {
            peer->answerCapList();
            peer->readLine(); // NICK
            peer->readLine(); // USER
        }
        return peer;
    }

    // Reads the totals back from the file through a key of its own, so a test can compare what was
    // stored with the live counters.
    TrafficTotals storedTotals()
    {
        RegistryKey key(worker_.totalsFile);
        return loadTrafficTotals(key);
    }

    // The worker is declared last because it refers to the others: it is built after them and
    // destroyed before them.
    TrafficCounters counters_;
    IrcSession session_;
    IrcParser parser_;
    ConnectionSettingsSlot slot_;
    RecordingSink sink_;
    ConnectionWorker worker_;
};

TEST_F(WorkerTest, NothingConnectsUntilAConnectionIsRequested)
{
    LoopbackServer server;
    useServer(server.port());
    worker_.start();
    // Here null is the pass: the settings are stored and the thread runs, yet nobody connects
    // within the limit.
    EXPECT_EQ(server.accept(300), nullptr);
    EXPECT_TRUE(sink_.seen().empty());

    worker_.requestConnection();
    auto peer = server.accept();
    ASSERT_NE(peer, nullptr);
    EXPECT_TRUE(peer->answerCapList());
    // A line that never came turns into "-", which equals no expected line, so the check fails
    // with a readable message and no empty optional is read.
    EXPECT_EQ(peer->readLine().value_or("-"), "NICK tavlo");
    EXPECT_EQ(peer->readLine().value_or("-"), "USER tavlo_user * 0 :tavlo_username");
    // The registration lines have arrived, so the announcement made before the attempt must be in
    // this copy. Connected may still be on its way, which is why it is waited for separately
    // below.
    const auto seen = sink_.seen();
    ASSERT_GE(seen.size(), 1u);
    // The announcement is data: the server about to be tried; the window words it.
    EXPECT_EQ(seen[0].type, IrcEventType::StatusText);
    EXPECT_TRUE(seen[0].text.isEmpty());
    EXPECT_EQ(seen[0].host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(seen[0].params,
              (QStringList{QStringLiteral("127.0.0.1"), QString::number(server.port())}));
    EXPECT_GE(sink_.waitFor(IrcEventType::Connected), 1);
}

TEST_F(WorkerTest, RefusedConnectionIsAnnouncedThenReportedLostAndNotRetried)
{
    useServer(test::unusedLoopbackPort());
    worker_.start();
    worker_.requestConnection();
    // Index 1 fixes the whole sequence: the announcement is event 0 and the loss event 1, with
    // nothing before or between them.
    ASSERT_EQ(sink_.waitFor(IrcEventType::ConnectionLost), 1);
    // Leaves time for an unwanted second attempt, which would add events and break the size check.
    std::this_thread::sleep_for(300ms);
    const auto seen = sink_.seen();
    ASSERT_EQ(seen.size(), 2u) << "the worker tried again by itself";
    EXPECT_EQ(seen[0].type, IrcEventType::StatusText);
    EXPECT_EQ(seen[0].host, QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(seen[0].raw.has_value());

    // The next request makes the next attempt.
    worker_.requestConnection();
    // Events 0 and 1 belong to the first attempt, so the search starts at 2: the new announcement
    // lands there and the new loss at 3.
    EXPECT_EQ(sink_.waitFor(IrcEventType::ConnectionLost, 2), 3);
}

TEST_F(WorkerTest, RegistrationUsesTheServerCodePageAndPassword)
{
    LoopbackServer server;
    ConnectionSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = server.port();
    settings.codePage = 1251;
    // The code page applies to the password too: the one letter it lacks becomes a single "?", and
    // the other letters stay as they are.
    settings.password = QStringLiteral("s\u00e9cret"); // not in 1251: becomes "?"
    settings.nick = QStringLiteral("\u0418\u0432\u0430\u043d");
    settings.user = QStringLiteral("ivan");
    settings.fullName = QStringLiteral("\u0418\u0432\u0430\u043d \u041f.");
    slot_.store(settings);
    worker_.start();
    worker_.requestConnection();
    auto peer = server.accept();
    ASSERT_NE(peer, nullptr);
    EXPECT_TRUE(peer->answerCapList());
    // Read line by line here because PASS precedes NICK, which connectTo() does not expect.
    EXPECT_EQ(peer->readLine().value_or("-"), "PASS s?cret");
    // One byte for each Cyrillic letter: the four letters of the nick arrive as c8 e2 e0 ed, where
    // UTF-8 would need eight bytes.
    EXPECT_EQ(peer->readLine().value_or("-"), "NICK \xc8\xe2\xe0\xed");
    EXPECT_EQ(peer->readLine().value_or("-"), "USER ivan * 0 :\xc8\xe2\xe0\xed \xcf.");
    EXPECT_EQ(session_.codePage(), 1251u);
}

TEST_F(WorkerTest, ServerClosingTheConnectionIsReportedAsLost)
{
    LoopbackServer server;
    useServer(server.port());
    worker_.start();
    auto peer = connectTo(server);
    ASSERT_NE(peer, nullptr);
    ASSERT_GE(sink_.waitFor(IrcEventType::Connected), 0);
    // The line and the close follow each other directly, so the worker may meet both at once. It
    // still has to deliver the line before it reports the loss.
    peer->send(":irc.test 001 tavlo :Welcome\r\n");
    peer->close();
    const int lost = sink_.waitFor(IrcEventType::ConnectionLost);
    ASSERT_GE(lost, 0);
    const int welcome = sink_.waitFor(IrcEventType::Welcome);
    EXPECT_GE(welcome, 0);
    EXPECT_LT(welcome, lost);
}

TEST_F(WorkerTest, DisconnectEndsTheConnectionWithoutALossAndWaitsForTheNextConnect)
{
    LoopbackServer server;
    useServer(server.port());
    worker_.start();
    auto peer = connectTo(server);
    ASSERT_NE(peer, nullptr);
    ASSERT_GE(sink_.waitFor(IrcEventType::Connected), 0);

    worker_.disconnect();
    EXPECT_TRUE(peer->waitForClose());
    EXPECT_EQ(server.accept(300), nullptr) << "the worker reconnected by itself";

    // Marks the end of the first connection's events; without it the wait below would be met by
    // the old Connected.
    const std::size_t before = sink_.seen().size();
    auto second = connectTo(server);
    ASSERT_NE(second, nullptr);
    ASSERT_GE(sink_.waitFor(IrcEventType::Connected, before), 0);
    EXPECT_EQ(sink_.count(IrcEventType::ConnectionLost), 0u);
}

TEST_F(WorkerTest, DisconnectBeforeTheAttemptConnectsPreventsIt)
{
    LoopbackServer server;
    useServer(server.port());
    worker_.start();
    // Set by hand, and the request made directly, because connectTo() would clear the flag again.
    worker_.userDisconnected = true; // Disconnect came while the request was on its way
    worker_.requestConnection();
    EXPECT_EQ(server.accept(500), nullptr);
    EXPECT_EQ(sink_.count(IrcEventType::ConnectionLost), 0u);
}

TEST_F(WorkerTest, StopWhileConnectedEndsTheThreadWithoutALoss)
{
    LoopbackServer server;
    const std::uint16_t identPort = test::unusedLoopbackPort();
    useServer(server.port(), true, identPort);
    worker_.start();
    auto peer = connectTo(server);
    ASSERT_NE(peer, nullptr);
    ASSERT_GE(sink_.waitFor(IrcEventType::Connected), 0);
    // Shows that ident was listening during the connection; only then does the refused probe at
    // the end prove that it was shut down.
    ASSERT_TRUE(portAcceptsConnections(identPort));

    const auto before = std::chrono::steady_clock::now();
    worker_.requestStop();
    worker_.join();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_FALSE(worker_.isRunning());
    EXPECT_TRUE(peer->waitForClose());
    EXPECT_EQ(sink_.count(IrcEventType::ConnectionLost), 0u);
    // Read after join(), when the worker's thread can no longer change these members.
    EXPECT_EQ(worker_.identServer, nullptr);
    EXPECT_EQ(worker_.connectionHandle.load(), ConnectionWorker::NoConnectionHandle);
    EXPECT_FALSE(portAcceptsConnections(identPort)) << "ident outlived the worker";
}

TEST_F(WorkerTest, StopAndDisconnectDuringAHungNameLookupEndAtOnce)
{
    test::StalledResolver stalled;
    session_.setResolver(stalled.resolver());
    LoopbackServer server;
    useServer(server.port(), false, 0, TestHost);
    worker_.start();

    // Disconnect: the attempt is given up, and the next Connect goes ahead although the
    // first lookup still hangs.
    worker_.requestConnection();
    // The lookup must really be blocked before disconnect() is called, or the test would only
    // cover a disconnect ahead of the attempt.
    ASSERT_TRUE(stalled.waitForLookups(1, 5s));
    worker_.disconnect();
    // Applies to the next lookup only. The hung one keeps waiting on the stalled resolver's shared
    // record and still counts as active.
    session_.setResolver(test::fixedResolver({"127.0.0.1"}));
    auto peer = connectTo(server);
    ASSERT_NE(peer, nullptr) << "the Disconnect held the worker";

    // Stop (Quit) while the lookup hangs: no loss is reported for it.
    const std::size_t from = sink_.seen().size();
    peer->close();
    // The loss of this real connection has to be recorded before the losses are counted, or it
    // could arrive later and look like one caused by the stop.
    ASSERT_GE(sink_.waitFor(IrcEventType::ConnectionLost, from), 0);
    const std::size_t losses = sink_.count(IrcEventType::ConnectionLost);
    session_.setResolver(stalled.resolver());
    worker_.requestConnection();
    // Counts the lookups ever started on the stalled resolver: the one given up by disconnect()
    // and this one. The lookup through the fixed resolver is not among them.
    ASSERT_TRUE(stalled.waitForLookups(2, 5s));
    const auto before = std::chrono::steady_clock::now();
    worker_.requestStop();
    ASSERT_TRUE(joinsWithin(worker_, 2s)) << "the stop waited for the name lookup";
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_EQ(sink_.count(IrcEventType::ConnectionLost), losses);
    // Nothing has released the resolver yet, so both lookups are still blocked although the
    // worker's thread has ended. They return when `stalled` is destroyed.
    EXPECT_EQ(stalled.active(), 2) << "both lookups were abandoned, not waited for";
}

// Builds a new session and worker in each round, since every round ends with the worker stopped.
// The resolver is shared, so abandoned lookups stay blocked until it is destroyed after the last
// round.
TEST(WorkerStopRace, AStopRacingTheStartOfAnAttemptIsNeverLost)
{
    // The stop lands anywhere from before the worker wakes to inside the name lookup (spread
    // over 100 us); a stop that an attempt missed would leave the worker in a lookup that
    // never answers. The narrowest window is tested exactly in the session's own tests.
    test::StalledResolver stalled;
    const QString totals = test::makeTempDir(QStringLiteral("race")) + "/Tavlo.conf";
    LoopbackServer server;
    for (int round = 0; round < 500; ++round) {
        SCOPED_TRACE(round);
        TrafficCounters counters;
        IrcSession session(counters);
        IrcParser parser(session);
        ConnectionSettingsSlot slot;
        RecordingSink sink;
        ConnectionWorker worker(session, parser, slot, &sink);
        session.setEventSink(&sink, 0);
        session.setLineHandler(&parser);
        session.setResolver(stalled.resolver());
        worker.totalsFile = totals;
        ConnectionSettings settings;
        settings.host = TestHost;
        settings.port = server.port();
        settings.nick = QStringLiteral("tavlo");
        slot.store(settings);

        worker.start();
        worker.requestConnection();
        // Spins because a sleep is too coarse for steps of about a microsecond. The delay is 997
        // ns in round 1 and 99,700 ns in round 100, then wraps to 697 ns in round 101, so later
        // passes fall between the earlier delays.
        for (const auto until =
                 std::chrono::steady_clock::now() + std::chrono::nanoseconds(round * 997 % 100000);
             std::chrono::steady_clock::now() < until;) {
        }
        worker.requestStop();
        ASSERT_TRUE(joinsWithin(worker, 2s)) << "the stop was lost";
        EXPECT_EQ(sink.count(IrcEventType::ConnectionLost), 0u);
        EXPECT_EQ(sink.count(IrcEventType::Connected), 0u);
    }
    // The name never resolves, so no round may have reached the server.
    EXPECT_EQ(server.accept(100), nullptr);
}

TEST_F(WorkerTest, StopWhileIdleEndsTheThread)
{
    worker_.start();
    worker_.requestStop();
    worker_.join();
    EXPECT_FALSE(worker_.isRunning());
    EXPECT_TRUE(sink_.seen().empty());
}

TEST_F(WorkerTest, TrafficTotalsAreStoredAndGrowAfterEachConnection)
{
    LoopbackServer server;
    useServer(server.port());
    worker_.start();

    TrafficTotals previous{0, 0};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Taken anew in each round, so the second round cannot be satisfied by the first round's
        // notice or loss.
        const std::size_t from = sink_.seen().size();
        auto peer = connectTo(server);
        ASSERT_NE(peer, nullptr);
        peer->send(":irc.test NOTICE tavlo :hello there\r\n");
        ASSERT_GE(sink_.waitFor(IrcEventType::Notice, from), 0);
        peer->close();
        ASSERT_GE(sink_.waitFor(IrcEventType::ConnectionLost, from), 0);

        // Read as soon as the loss turns up, with no further wait: the worker has to store the
        // totals before it reports the loss.
        const TrafficTotals stored = storedTotals();
        EXPECT_GT(stored.sent, previous.sent);
        EXPECT_GT(stored.received, previous.received);
        EXPECT_EQ(stored.sent, counters_.sentTotal.load());
        EXPECT_EQ(stored.received, counters_.receivedTotal.load());
        previous = stored;
    }
}

TEST_F(WorkerTest, IdentFollowsTheSettingsAtEachAttempt)
{
    LoopbackServer server;
    const std::uint16_t ports[] = {test::unusedLoopbackPort(), test::unusedLoopbackPort()};
    worker_.start();

    struct Round {
        bool identEnabled;
        int port; ///< index into ports
    };
    // Off, on, a new port, off again, on again: each takes effect at the next attempt.
    const Round rounds[] = {{false, 0}, {true, 0}, {true, 1}, {false, 1}, {true, 0}};
    for (const Round& round : rounds) {
        SCOPED_TRACE(testing::Message() << round.identEnabled << " port " << round.port);
        useServer(server.port(), round.identEnabled, ports[round.port]);
        const std::size_t from = sink_.seen().size();
        auto peer = connectTo(server);
        ASSERT_NE(peer, nullptr);
        // Ident has to be in its new state by the time Connected is reported, so the probes wait
        // for that event.
        ASSERT_GE(sink_.waitFor(IrcEventType::Connected, from), 0);
        EXPECT_EQ(portAcceptsConnections(ports[round.port]), round.identEnabled);
        // 1 - port picks the other entry. In the third round ports[1] answers and ports[0] must
        // not, which shows that the old listener was closed when the new one opened.
        EXPECT_FALSE(portAcceptsConnections(ports[1 - round.port]));
        EXPECT_EQ(worker_.identServer != nullptr, round.identEnabled);
        peer->close();
        // Lets this connection end completely before the next round changes the settings and asks
        // for another attempt.
        ASSERT_GE(sink_.waitFor(IrcEventType::ConnectionLost, from), 0);
    }
}

TEST_F(WorkerTest, IdentAnswersDuringTheConnection)
{
    LoopbackServer server;
    const std::uint16_t identPort = test::unusedLoopbackPort();
    useServer(server.port(), true, identPort);
    worker_.start();
    auto peer = connectTo(server);
    ASSERT_NE(peer, nullptr);

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(identPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Tried once and without waiting for Connected: ident must already listen when the
    // registration lines have been read.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // An ident query is a pair of ports, the client's and the server's. The answer repeats the
    // pair, so with 40000 as the port, "40000, 6667" gives "40000, 6667 : USERID : UNIX :
    // tavlo_user".
    const std::string query = std::to_string(identPort) + ", 6667\r\n";
    ::send(fd, query.data(), query.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[256];
    // The answer may come in several pieces, so they are gathered until recv returns 0, when the
    // ident side closes after its reply.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    EXPECT_EQ(answer, std::to_string(identPort) + ", 6667 : USERID : UNIX : tavlo_user\r\n");
    const int reply = sink_.waitFor(IrcEventType::IdentReply);
    ASSERT_GE(reply, 0);
    // The event carries the reply as sent but without its closing CR LF. The cast is valid because
    // the check above has ruled out -1.
    EXPECT_EQ(
        sink_.seen()[static_cast<std::size_t>(reply)].raw,
        QString::fromStdString(std::to_string(identPort) + ", 6667 : USERID : UNIX : tavlo_user"));
}

} // namespace
} // namespace tavlo
