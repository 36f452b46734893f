// The ident server over real loopback sockets.

#include "irc/ident/ident_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavlo {
namespace {

using namespace std::chrono_literals;

/// Records the events the server hands over, as the UI thread would receive them.
class RecordingSink : public EventSink {
public:
    // Holds copies of the event parts the tests compare, so a record stays readable after
    // deliver() has returned and the event itself is gone.
    struct Record {
        IrcEventType type;
        std::string raw;
        // True if the event had a sender nick or parameters. The ident events are expected to
        // carry neither, just a type and raw text.
        bool hadMessage;
    };

    // Runs on the server's side while the test thread waits or reads, so the list is touched under
    // the mutex. An event without raw text is recorded with an empty string.
    void deliver(IrcEvent& event) override
    {
        std::lock_guard lock(mutex_);
        records_.push_back({event.type, event.rawText.value_or(QString()).toStdString(),
                            !event.sourceNickBytes().isNull() || !event.params.isEmpty()});
        changed_.notify_all();
    }

    // Returns as soon as `count` records exist, or with whatever is there when the time is up.
    // Callers therefore check the size before indexing. A result of exactly `count` does not prove
    // that nothing more will follow.
    std::vector<Record> waitFor(std::size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        // The predicate is tested before the first wait, so events delivered earlier count as well
        // and a notification sent before this call is not missed.
        changed_.wait_for(lock, timeout, [&] { return records_.size() >= count; });
        return records_;
    }

    // A snapshot without waiting, for tests that expect no events at all by this point.
    std::vector<Record> records()
    {
        std::lock_guard lock(mutex_);
        return records_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Record> records_;
};

/// A connected TCP client on 127.0.0.1, closed on destruction.
class Client {
public:
    // A failed connect leaves fd_ at -1, which connected() reports. Success means that the kernel
    // finished the handshake; the server may not have accepted the connection yet.
    explicit Client(std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Client() { closeNow(); }

    // Tells whether this side still holds a socket. It stays true after the server has closed its
    // end; readToEnd() is what notices that.
    bool connected() const { return fd_ >= 0; }
    /// Each send goes out as a segment of its own.
    void send(const std::string& bytes)
    {
        // Without TCP_NODELAY, a second small write could be held back until the first is
        // acknowledged. MSG_NOSIGNAL turns a write to a closed peer into an error return instead
        // of a SIGPIPE that would end the whole test run.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    /// Says that nothing more will be sent, keeping the connection open for the answer.
    void finishSending() { ::shutdown(fd_, SHUT_WR); }
    // Resetting fd_ makes a second call harmless, so the destructor does not close a descriptor
    // number that may by then belong to another socket.
    void closeNow()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    /// Everything until the peer closes; `closed` tells whether it did within `timeout`.
    std::string readToEnd(std::chrono::milliseconds timeout, bool& closed)
    {
        std::string data;
        closed = false;
        // Fixed once before the loop, so data that trickles in cannot stretch the total wait
        // beyond `timeout`.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!closed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The cast cuts off fractions, so less than a millisecond left counts as none.
            // Stopping here also keeps a negative value from poll(), which would take it as a wait
            // without end.
            if (left <= 0ms) {
                break;
            }
            pollfd p{fd_, POLLIN, 0};
            // Both a timeout (0) and a poll error (-1) end the read with `closed` still false;
            // what arrived so far is returned.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char buffer[512];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // Zero is the peer's orderly close and a negative result an error such as a reset.
            // Either way the connection is over and counts as closed.
            if (n <= 0) {
                closed = true;
            } else {
                data.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return data;
    }

private:
    int fd_ = -1;
};

// Shares one sink, server and port between the helpers and a test. A test starts the server
// itself, so it can pick the timeout. sink_ is declared before server_ and so is destroyed after
// it, which keeps the sink alive for as long as the server may deliver to it.
class IdentServerTest : public ::testing::Test {
protected:
    void start(std::chrono::milliseconds timeout = IdentServer::DefaultReceiveTimeout)
    {
        // Port 0 lets the system pick a free port, so the tests need neither the privileged ident
        // port nor a fixed number. waitUntilListening() gives the port really bound, or 0 if the
        // server is not listening.
        server_ = startIdentServer(QStringLiteral("tavlo_user"), QStringLiteral("UNIX"), 0, &sink_,
                                   timeout);
        port_ = server_->waitUntilListening(5s);
        ASSERT_NE(port_, 0);
    }

    /// Sends one query on a fresh connection and returns the whole answer.
    std::string ask(const std::string& query)
    {
        // The answer is complete when the server closes, so the helper also checks that the server
        // closes after each reply. It returns only then, which makes successive calls use one
        // connection after another.
        Client client(port_);
        EXPECT_TRUE(client.connected());
        client.send(query);
        bool closed = false;
        std::string answer = client.readToEnd(5s, closed);
        EXPECT_TRUE(closed) << "the server keeps the connection open";
        return answer;
    }

    // Also runs after a test that has stopped the server itself and left server_ empty, so
    // stopIdentServer() has to accept an empty pointer.
    void TearDown() override { stopIdentServer(server_); }

    RecordingSink sink_;
    std::unique_ptr<IdentServer> server_;
    std::uint16_t port_ = 0;
};

TEST_F(IdentServerTest, AnswersTheQueryWithUserIdAndClosesAndReportsBoth)
{
    start();
    EXPECT_EQ(ask("6667, 113\r\n"), "6667, 113 : USERID : UNIX : tavlo_user\r\n");

    // The client having its answer does not prove that both events are recorded yet, hence the
    // wait. The request's raw text keeps its line end, while the reply's is recorded without one.
    const auto records = sink_.waitFor(2, 5s);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].type, IrcEventType::IdentRequest);
    EXPECT_EQ(records[0].raw, "6667, 113\r\n");
    EXPECT_FALSE(records[0].hadMessage);
    EXPECT_EQ(records[1].type, IrcEventType::IdentReply);
    EXPECT_EQ(records[1].raw, "6667, 113 : USERID : UNIX : tavlo_user");
    EXPECT_FALSE(records[1].hadMessage);
}

TEST_F(IdentServerTest, AnswersQueriesOnSuccessiveConnections)
{
    start();
    EXPECT_EQ(ask("6667, 113\r\n"), "6667, 113 : USERID : UNIX : tavlo_user\r\n");
    // Spaces around the numbers and a bare line feed are accepted, and the answer shows the ports
    // in its own spacing: "  6697 ,  40000 " comes back as "6697, 40000".
    EXPECT_EQ(ask("  6697 ,  40000 \n"), "6697, 40000 : USERID : UNIX : tavlo_user\r\n");
    // Two answered queries with a request and a reply event each make four.
    EXPECT_EQ(sink_.waitFor(4, 5s).size(), 4u);
}

TEST_F(IdentServerTest, ConnectionClosedWithoutQueryGetsNothingAndReportsNothing)
{
    start();
    {
        // The inner scope closes this client before the next query is sent. An event left by it
        // would come first and show up in records[0].
        Client silent(port_);
        ASSERT_TRUE(silent.connected());
    }
    // The server must still serve the next client, and the first left no trace.
    EXPECT_EQ(ask("1, 2\r\n"), "1, 2 : USERID : UNIX : tavlo_user\r\n");
    const auto records = sink_.waitFor(2, 5s);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].raw, "1, 2\r\n");
}

TEST_F(IdentServerTest, MalformedQueriesGetTheInvalidPortError)
{
    struct Case {
        const char* query;
        const char* answer;
    };
    // A port that cannot be read is answered as 0 without spoiling the other one: "6667, 113x"
    // gives 6667 and 0. With no comma the whole line is the first field, so "6667" gives 6667 and
    // 0, but "6667 113" gives 0 and 0. 65536 is echoed although it is out of range, while the
    // twenty-digit number becomes 0.
    const Case cases[] = {
        {"6667 113\r\n", "0 , 0 : ERROR : INVALID-PORT\r\n"},
        {"6667\r\n", "6667 , 0 : ERROR : INVALID-PORT\r\n"},
        {", 113\r\n", "0 , 113 : ERROR : INVALID-PORT\r\n"},
        {"6667,\r\n", "6667 , 0 : ERROR : INVALID-PORT\r\n"},
        {"0, 113\r\n", "0 , 113 : ERROR : INVALID-PORT\r\n"},
        {"6667, 65536\r\n", "6667 , 65536 : ERROR : INVALID-PORT\r\n"},
        {"-1, 113\r\n", "0 , 113 : ERROR : INVALID-PORT\r\n"},
        {"6667, 113x\r\n", "6667 , 0 : ERROR : INVALID-PORT\r\n"},
        {"99999999999999999999, 1\r\n", "0 , 1 : ERROR : INVALID-PORT\r\n"},
        {"hello\r\n", "0 , 0 : ERROR : INVALID-PORT\r\n"},
    };
    start();
    // One server takes all the cases in turn, so an error reply must not keep it from serving the
    // next connection.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(ask(c.query), c.answer);
    }
}

TEST_F(IdentServerTest, SilentClientIsDroppedAfterTheTimeout)
{
    start(300ms);
    Client silent(port_);
    ASSERT_TRUE(silent.connected());
    bool closed = false;
    // The 5 s limit is far above the server's 300 ms, so an empty result together with `closed`
    // means the server ended the connection, not that the read gave up.
    EXPECT_EQ(silent.readToEnd(5s, closed), "");
    EXPECT_TRUE(closed);
    // Dropped without a reply, and the server is free for the next query.
    EXPECT_EQ(ask("6667, 113\r\n"), "6667, 113 : USERID : UNIX : tavlo_user\r\n");
    EXPECT_EQ(sink_.waitFor(2, 5s).size(), 2u);
}

TEST_F(IdentServerTest, SilentClientsDoNotHoldARealQuery)
{
    // More silent clients than are served at once, each left to its full 30 s: the query that
    // comes after them is answered at once.
    start();
    std::vector<std::unique_ptr<Client>> silent;
    // Four more than the server serves at once, so it cannot keep them all, even before the real
    // query needs a place of its own.
    for (std::size_t i = 0; i < IdentServer::MaxConnections + 4; ++i) {
        // Held by pointer so that growing the vector does not copy a Client; the destroyed copy
        // would close the descriptor the other one still uses.
        silent.push_back(std::make_unique<Client>(port_));
        ASSERT_TRUE(silent.back()->connected());
    }
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(ask("6667, 113\r\n"), "6667, 113 : USERID : UNIX : tavlo_user\r\n");
    // Well below the full receive timeout, so this fails if the query had to wait for a silent
    // client to run out of time.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    // The ones that waited longest made room; the newest are still waiting.
    bool closed = false;
    EXPECT_EQ(silent.front()->readToEnd(5s, closed), "");
    EXPECT_TRUE(closed);
    EXPECT_EQ(silent.back()->readToEnd(100ms, closed), "");
    EXPECT_FALSE(closed);
    const auto records = sink_.waitFor(2, 5s);
    ASSERT_EQ(records.size(), 2u) << "a dropped silent client left an event";
    EXPECT_EQ(records[0].raw, "6667, 113\r\n");
}

TEST_F(IdentServerTest, QueriesOnOpenConnectionsAreAnsweredInAnyOrder)
{
    start();
    Client first(port_);
    Client second(port_);
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(second.connected());
    // The later connection speaks first. A server that stayed with the first one until it sent
    // something would leave this read without an answer.
    second.send("2, 2\r\n");
    bool closed = false;
    EXPECT_EQ(second.readToEnd(5s, closed), "2, 2 : USERID : UNIX : tavlo_user\r\n");
    EXPECT_TRUE(closed);
    first.send("1, 1\r\n");
    EXPECT_EQ(first.readToEnd(5s, closed), "1, 1 : USERID : UNIX : tavlo_user\r\n");
    EXPECT_TRUE(closed);
}

TEST_F(IdentServerTest, QuerySplitOverTwoSegmentsIsReadUpToItsLineEnd)
{
    start();
    Client client(port_);
    ASSERT_TRUE(client.connected());
    client.send("6667, ");
    bool closed = false;
    // The 200 ms read also keeps the two parts apart, giving the server time to take in the first
    // before the rest is sent.
    EXPECT_EQ(client.readToEnd(200ms, closed), "") << "answered half a query";
    EXPECT_FALSE(closed);
    client.send("113\r\n");
    EXPECT_EQ(client.readToEnd(5s, closed), "6667, 113 : USERID : UNIX : tavlo_user\r\n");
    EXPECT_TRUE(closed);
    const auto records = sink_.waitFor(2, 5s);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].raw, "6667, 113\r\n") << "the request event carries the whole query";
}

TEST_F(IdentServerTest, QueryWithoutLineEndIsAnsweredWhenItsSenderIsDoneOrOutOfTime)
{
    start(400ms);
    Client finished(port_);
    ASSERT_TRUE(finished.connected());
    finished.send("7, 8");
    // Closing the sending side ends the query at once, without waiting for the 400 ms timeout.
    finished.finishSending();
    bool closed = false;
    EXPECT_EQ(finished.readToEnd(5s, closed), "7, 8 : USERID : UNIX : tavlo_user\r\n");
    EXPECT_TRUE(closed);

    Client slow(port_);
    ASSERT_TRUE(slow.connected());
    slow.send("9, 10");
    // This client keeps its sending side open, so the timeout is what ends its query. Unlike a
    // silent client it has sent something, and it is answered rather than dropped.
    EXPECT_EQ(slow.readToEnd(5s, closed), "9, 10 : USERID : UNIX : tavlo_user\r\n");
    EXPECT_TRUE(closed);
    const auto records = sink_.waitFor(4, 5s);
    ASSERT_EQ(records.size(), 4u);
    // Each query leaves a request and a reply, so the two requests are records 0 and 2. Their raw
    // text shows that no line end was added.
    EXPECT_EQ(records[0].raw, "7, 8");
    EXPECT_EQ(records[2].raw, "9, 10");
}

TEST_F(IdentServerTest, OverlongQueryIsAnsweredFromItsFirstBufferful)
{
    start();
    Client client(port_);
    ASSERT_TRUE(client.connected());
    // Four characters and QueryBufferSize - 5 spaces make QueryBufferSize - 1 bytes, the most the
    // server takes as one query. With a size of 100 that would be 4 + 95 = 99. The tail must
    // appear neither in the request event nor in the answer.
    const std::string query = "5, 6" + std::string(IdentServer::QueryBufferSize - 5, ' ');
    client.send(query + "tail that does not fit\r\n");
    bool closed = false;
    EXPECT_EQ(client.readToEnd(5s, closed), "5, 6 : USERID : UNIX : tavlo_user\r\n");
    const auto records = sink_.waitFor(1, 5s);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].raw, query);
}

TEST_F(IdentServerTest, EachConnectionHasATimeoutOfItsOwn)
{
    start(1000ms);
    Client early(port_);
    ASSERT_TRUE(early.connected());
    bool closed = false;
    // Uses up about half of the early client's second, so the late one connects near 500 ms and is
    // due near 1500 ms, against 1000 ms for the early one.
    EXPECT_EQ(early.readToEnd(500ms, closed), "");
    ASSERT_FALSE(closed);
    Client late(port_);
    ASSERT_TRUE(late.connected());
    EXPECT_EQ(early.readToEnd(5s, closed), "");
    EXPECT_TRUE(closed) << "the early client outstayed its time";
    // About half of its time is still left to the later client.
    EXPECT_EQ(late.readToEnd(150ms, closed), "");
    EXPECT_FALSE(closed) << "the later client was dropped with the early one";
    EXPECT_EQ(late.readToEnd(5s, closed), "");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(sink_.records().empty());
}

TEST_F(IdentServerTest, StopWhileAClientIsConnectedEndsTheServer)
{
    start();
    Client waiting(port_);
    ASSERT_TRUE(waiting.connected());
    std::this_thread::sleep_for(100ms); // let the server block in its receive

    const auto before = std::chrono::steady_clock::now();
    stopIdentServer(server_);
    // Less than the default receive timeout, so a stop that waited for the client's time to run
    // out would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_EQ(server_, nullptr);

    // The stop must close the waiting connection too, without an answer and without an event.
    bool closed = false;
    EXPECT_EQ(waiting.readToEnd(5s, closed), "");
    EXPECT_TRUE(closed);
    Client late(port_);
    EXPECT_FALSE(late.connected()) << "nothing should listen after the stop";
    EXPECT_TRUE(sink_.records().empty());
}

TEST(IdentServerStopTest, StopAtAnyMomentOfTheStartEndsTheServer)
{
    // The worker may stop a server that is still starting (ident switched off, program
    // end). Stops are spread over the start-up, from before the socket exists to after it
    // listens, so that some land between its bind and its listen.
    using Clock = std::chrono::steady_clock;
    // The first part measures how long a start takes on this machine; the second uses that time to
    // place its stops. Fixed delays would miss the start-up on a faster or slower machine.
    std::vector<Clock::duration> startUps;
    for (int i = 0; i < 9; ++i) {
        const auto begin = Clock::now();
        auto server = startIdentServer(QStringLiteral("u"), QStringLiteral("UNIX"), 0, nullptr);
        ASSERT_NE(server->waitUntilListening(5s), 0);
        startUps.push_back(Clock::now() - begin);
        stopIdentServer(server);
    }
    std::sort(startUps.begin(), startUps.end());
    // The median, here the fifth of nine sorted times, so one slow start does not stretch the
    // delays.
    const Clock::duration typical = startUps[startUps.size() / 2];

    constexpr int Rounds = 8000;
    // Shared, so that a stopper left blocked never writes into a finished test's frame.
    const auto done = std::make_shared<std::atomic<int>>(0);
    std::thread stopper([done, typical] {
        for (int i = 0; i < Rounds; ++i) {
            auto server = startIdentServer(QStringLiteral("u"), QStringLiteral("UNIX"), 0, nullptr);
            // The factor i % 400 + 100 runs from 100 to 499, so the delay goes from a quarter to
            // about 1.25 of a typical start. If that is 400 us, the stops fall 100 to 499 us after
            // the start call returns. 8000 rounds make 20 such sweeps.
            const auto until = Clock::now() + typical * (i % 400 + 100) / 400;
            // A busy wait, because a sleep may overrun by more than the small steps between the
            // stop moments.
            while (Clock::now() < until) {
            }
            stopIdentServer(server);
            *done = i + 1;
        }
    });
    // A stop that hangs shows as no progress at all for a few seconds.
    int seen = 0;
    auto lastProgress = Clock::now();
    // The 3 s count from the last progress seen, not from the beginning, so a slow machine may
    // take as long as it needs while rounds keep finishing.
    while (done->load() < Rounds && Clock::now() - lastProgress < 3s) {
        std::this_thread::sleep_for(20ms);
        if (done->load() != seen) {
            seen = done->load();
            lastProgress = Clock::now();
        }
    }
    if (done->load() < Rounds) {
        // Joining would block the test as well, and leaving it with a joinable thread would call
        // std::terminate.
        stopper.detach(); // blocked for good; the process ends with the test run
        FAIL() << "a stop hung after " << done->load() << " rounds";
    }
    stopper.join();
}

TEST_F(IdentServerTest, PortInUseLeavesTheServerSilentlyNotListening)
{
    start();
    auto second = startIdentServer(QStringLiteral("u"), QStringLiteral("UNIX"), port_, &sink_);
    // 0 is how a failed bind shows. The stop after it must also cope with a server that never came
    // to listen.
    EXPECT_EQ(second->waitUntilListening(5s), 0);
    stopIdentServer(second);
    // The first keeps answering.
    EXPECT_EQ(ask("7, 8\r\n"), "7, 8 : USERID : UNIX : tavlo_user\r\n");
}

TEST_F(IdentServerTest, RestartOnTheSamePortSucceeds)
{
    start();
    EXPECT_EQ(ask("7, 8\r\n"), "7, 8 : USERID : UNIX : tavlo_user\r\n");
    const std::uint16_t port = port_;
    stopIdentServer(server_);
    // The old answered connection may sit in TIME_WAIT; SO_REUSEADDR lets the port bind.
    server_ = startIdentServer(QStringLiteral("other"), QStringLiteral("LINUX"), port, &sink_);
    // Asks for the same number again instead of 0, so getting it back proves that the bind
    // succeeded. The new user name and system in the answer show that the second server is
    // replying.
    ASSERT_EQ(server_->waitUntilListening(5s), port);
    EXPECT_EQ(ask("7, 8\r\n"), "7, 8 : USERID : LINUX : other\r\n");
}

TEST_F(IdentServerTest, ReplyIsInTheLocaleCodePage)
{
    // The test main sets the locale from the environment; its codeset is UTF-8 or, for the
    // C locale, taken as UTF-8 as well.
    server_ = startIdentServer(QStringLiteral("j\u00f6rg"), QStringLiteral("UNIX"), 0, &sink_);
    port_ = server_->waitUntilListening(5s);
    ASSERT_NE(port_, 0);
    EXPECT_EQ(ask("7, 8\r\n"), "7, 8 : USERID : UNIX : j\xc3\xb6rg\r\n");
}

/// Holds the request event until released, as a busy UI thread would.
class GatedSink : public EventSink {
public:
    // Lets other events through, so the reply's own event does not block. A request keeps the
    // server inside this call until release().
    void deliver(IrcEvent& event) override
    {
        if (event.type != IrcEventType::IdentRequest) {
            return;
        }
        std::unique_lock lock(mutex_);
        arrived_ = true;
        changed_.notify_all();
        // The wait gives up the mutex while it blocks; otherwise neither waitArrived() nor
        // release() could take it.
        changed_.wait(lock, [this] { return released_; });
    }
    bool waitArrived()
    {
        std::unique_lock lock(mutex_);
        // Gives false if no request came within 5 s, so a server that fails to report one fails
        // the test instead of hanging it.
        return changed_.wait_for(lock, 5s, [this] { return arrived_; });
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        // Stays set, so requests after the first release pass without stopping.
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool arrived_ = false;
    bool released_ = false;
};

TEST(IdentServerOrderTest, RequestIsHandledBeforeTheReplyIsSent)
{
    GatedSink sink;
    auto server = startIdentServer(QStringLiteral("u"), QStringLiteral("UNIX"), 0, &sink);
    const std::uint16_t port = server->waitUntilListening(5s);
    ASSERT_NE(port, 0);
    Client client(port);
    ASSERT_TRUE(client.connected());
    client.send("1, 2\r\n");
    ASSERT_TRUE(sink.waitArrived());

    bool closed = false;
    EXPECT_EQ(client.readToEnd(200ms, closed), "") << "replied while the request was pending";
    EXPECT_FALSE(closed);
    // Must come before the stop, since the server is held inside deliver() until then. The answer
    // that follows shows that the gate was what kept it back.
    sink.release();
    EXPECT_EQ(client.readToEnd(5s, closed), "1, 2 : USERID : UNIX : u\r\n");
    EXPECT_TRUE(closed);
    stopIdentServer(server);
}

TEST(IdentServerIpv6Test, AnswersOnTheIpv6Loopback)
{
    // The null sink means that queries must be answered even when nobody takes the events. The
    // single port returned here is then used over IPv6, while the other tests reach theirs over
    // IPv4.
    auto server = startIdentServer(QStringLiteral("u"), QStringLiteral("UNIX"), 0, nullptr);
    const std::uint16_t port = server->waitUntilListening(5s);
    ASSERT_NE(port, 0);
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    }
    ::send(fd, "3, 4\r\n", 6, MSG_NOSIGNAL);
    std::string answer;
    char buffer[256];
    ssize_t n;
    // Reads until the server closes the connection, so the comparison below sees the whole answer
    // even if it arrives in pieces.
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    EXPECT_EQ(answer, "3, 4 : USERID : UNIX : u\r\n");
    stopIdentServer(server);
}

} // namespace
} // namespace tavlo
