// The session in queued mode (TLS) against a loopback TLS server whose certificates come
// from a throwaway CA that this process trusts through SSL_CERT_FILE.

#include "irc/irc_commands.h"
#include "irc/irc_session.h"
#include "irc/session_rig.h"
#include "support/connect_request.h"
#include "support/loopback.h"
#include "support/test_env.h"
#include "support/tls_certs.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace tavlo {
namespace {

using namespace std::chrono_literals;
using test::CertificateFiles;
using test::EventRecorder;
using test::LineRecorder;
using test::LoopbackPeer;
using test::LoopbackServer;

struct Certificates {
    CertificateFiles localhost; ///< DNS:localhost, IP:127.0.0.1
    CertificateFiles nameOnly;  ///< DNS:localhost only
    CertificateFiles wrongHost; ///< DNS:wrong.invalid
    CertificateFiles untrusted; ///< DNS:localhost from a CA nobody trusts
    CertificateFiles expired;   ///< DNS:localhost, ended yesterday
    CertificateFiles notYet;    ///< DNS:localhost, valid from tomorrow
};

const Certificates& certificates()
{
    static const Certificates made = [] {
        const QString folder = test::makeTempDir(QStringLiteral("tls"));
        static test::TestCertificateAuthority trusted(folder, QStringLiteral("Tavlo Test CA"));
        static test::TestCertificateAuthority stranger(folder, QStringLiteral("Stranger CA"));
        // Only the test CA is trusted; set before the session makes its first SSL_CTX.
        setenv("SSL_CERT_FILE", trusted.caFile().toLocal8Bit().constData(), 1);
        const QString noDir = test::makeTempDir(QStringLiteral("no-certs"));
        setenv("SSL_CERT_DIR", noDir.toLocal8Bit().constData(), 1);
        Certificates c;
        c.localhost = trusted.issue(QStringLiteral("localhost"),
                                    {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")});
        c.nameOnly = trusted.issue(QStringLiteral("name-only"), {QStringLiteral("localhost")});
        c.wrongHost = trusted.issue(QStringLiteral("wrong"), {QStringLiteral("wrong.invalid")});
        c.untrusted = stranger.issue(QStringLiteral("untrusted"), {QStringLiteral("localhost")});
        c.expired = trusted.issue(QStringLiteral("expired"), {QStringLiteral("localhost")},
                                  test::Validity::Expired);
        c.notYet = trusted.issue(QStringLiteral("not-yet"), {QStringLiteral("localhost")},
                                 test::Validity::NotYetValid);
        return c;
    }();
    return made;
}

/// CPU time a thread has used so far.
std::chrono::microseconds threadCpuTime(std::thread& thread)
{
    clockid_t clock;
    timespec t{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 ||
        clock_gettime(clock, &t) != 0) {
        return std::chrono::microseconds(-1);
    }
    return std::chrono::seconds(t.tv_sec) + std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::nanoseconds(t.tv_nsec));
}

class TlsSession : public test::SessionRig {
protected:
    static void SetUpTestSuite() { certificates(); }

    void SetUp() override
    {
        ASSERT_FALSE(certificates().localhost.certFile.isEmpty());
        SessionRig::SetUp();
    }

    /// Connects while the server accepts (the handshake needs both); returns connect's result.
    ConnectResult connectWith(const CertificateFiles& files, const QByteArray& host)
    {
        EXPECT_TRUE(server.useTls(files.certFile, files.keyFile));
        auto accepted = std::async(std::launch::async, [this] { return server.accept(5000); });
        const ConnectResult result =
            session.connect(test::connectRequest(host, server.port(), test::Tls::On));
        peer = accepted.get();
        return result;
    }

    /// Connects with the good certificate, starts the loop and reads the registration.
    void connectAndRun()
    {
        ASSERT_EQ(connectWith(certificates().localhost, "localhost"), ConnectResult::Connected);
        ASSERT_NE(peer, nullptr);
        startLoop();
        EXPECT_EQ(peer->readLine(), QByteArray("CAP LS 302"));
        EXPECT_EQ(peer->readLine(), QByteArray("NICK tester"));
        EXPECT_EQ(peer->readLine(), QByteArray("USER tuser * 0 :Test User"));
    }
};

TEST_F(TlsSession, VerifiesTheChainAndTheHostName)
{
    struct Case {
        const char* name;
        const CertificateFiles* files;
        QByteArray host;
        bool accepted;
        QByteArray reason;  ///< OpenSSL's verify result, as the window shows it
        QByteArray subject; ///< the refused certificate's subject
    };
    const Certificates& c = certificates();
    const Case cases[] = {
        {"trusted, by name", &c.localhost, "localhost", true, "", ""},
        {"trusted, by IP address", &c.localhost, "127.0.0.1", true, "", ""},
        {"a name is no IP address", &c.nameOnly, "127.0.0.1", false, "IP address mismatch",
         "/CN=localhost"},
        {"issued for another host", &c.wrongHost, "localhost", false, "hostname mismatch",
         "/CN=wrong.invalid"},
        {"issued by an unknown CA", &c.untrusted, "localhost", false,
         "unable to get local issuer certificate", "/CN=localhost"},
        {"expired", &c.expired, "localhost", false, "certificate has expired", "/CN=localhost"},
        {"not yet valid", &c.notYet, "localhost", false, "certificate is not yet valid",
         "/CN=localhost"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TrafficCounters localCounters;
        IrcSession local(localCounters);
        EventRecorder localEvents;
        local.setEventSink(&localEvents, 65001);
        ASSERT_TRUE(server.useTls(k.files->certFile, k.files->keyFile));
        auto accepted = std::async(std::launch::async, [this] { return server.accept(5000); });
        EXPECT_EQ(local.connect(test::connectRequest(k.host, server.port(), test::Tls::On)),
                  k.accepted ? ConnectResult::Connected : ConnectResult::Failed);
        EXPECT_EQ(local.isConnected(), k.accepted);
        const auto expected = k.accepted ? std::vector<IrcEventType>{IrcEventType::Connected}
                                         : std::vector<IrcEventType>{};
        EXPECT_EQ(localEvents.types(), expected);
        const TlsFailure& failure = local.lastTlsFailure();
        EXPECT_EQ(failure.certificateRefused, !k.accepted);
        EXPECT_EQ(failure.reason, k.reason);
        EXPECT_EQ(failure.subject, k.subject);
        local.closeConnection();
        accepted.get();
    }
}

TEST_F(TlsSession, APlainTextAnswerIsATlsFailureNotARefusedCertificate)
{
    auto accepted = std::async(std::launch::async, [this] {
        auto plain = server.accept(5000);
        if (plain) {
            plain->send("NOTICE AUTH :*** Looking up your hostname\r\n");
        }
        return plain;
    });
    EXPECT_EQ(session.connect(test::connectRequest("localhost", server.port(), test::Tls::On)),
              ConnectResult::Failed);
    peer = accepted.get();
    const TlsFailure& failure = session.lastTlsFailure();
    EXPECT_FALSE(failure.certificateRefused);
    EXPECT_FALSE(failure.reason.isEmpty());
    EXPECT_TRUE(failure.subject.isEmpty());
}

TEST_F(TlsSession, QueuedLinesAreSentByTheWorkerWhichThenSleeps)
{
    connectAndRun();
    EXPECT_TRUE(session.isTls());
    EXPECT_EQ(sendPrivmsg(session, "#c", "queued"), 1); // queued, not sent by this thread
    EXPECT_EQ(peer->readLine(), QByteArray("PRIVMSG #c :queued"));

    // Idle afterwards: the loop waits in poll() instead of spinning.
    std::this_thread::sleep_for(50ms);
    const auto before = threadCpuTime(worker);
    std::this_thread::sleep_for(300ms);
    const auto used = threadCpuTime(worker) - before;
    ASSERT_GE(before.count(), 0);
    EXPECT_LT(used, 30ms) << "the queued loop keeps waking up";

    ASSERT_TRUE(peer->send(":srv PING :abc\r\n"));
    ASSERT_TRUE(lines.waitForLines(1));
    EXPECT_EQ(lines.lines(), std::vector<QByteArray>{":srv PING :abc"});
}

TEST_F(TlsSession, DrainsEveryLineOfOneLargeRecord)
{
    // Far more than one 1023-byte read: what stays decrypted inside SSL must come out
    // without more bytes arriving on the socket.
    connectAndRun();
    QByteArray burst;
    for (int i = 0; i < 300; ++i) {
        burst += ":srv 372 tester :- line " + QByteArray::number(i) + "\r\n";
    }
    ASSERT_TRUE(peer->send(burst));
    ASSERT_TRUE(lines.waitForLines(300));
    const std::vector<QByteArray> got = lines.lines();
    EXPECT_EQ(got.front(), QByteArray(":srv 372 tester :- line 0"));
    EXPECT_EQ(got.back(), QByteArray(":srv 372 tester :- line 299"));
    EXPECT_EQ(counters.receivedSession.load(), static_cast<std::uint32_t>(burst.size()));
}

TEST_F(TlsSession, OutputWaitsWhileTheSocketWouldBlock)
{
    // The server reads nothing at first, so the socket fills and the rest waits queued.
    LoopbackServer slow(LoopbackServer::Family::IPv4, 16, 8192);
    ASSERT_TRUE(slow.useTls(certificates().localhost.certFile, certificates().localhost.keyFile));
    auto accepted = std::async(std::launch::async, [&] { return slow.accept(5000); });
    ASSERT_EQ(session.connect(test::connectRequest("localhost", slow.port(), test::Tls::On)),
              ConnectResult::Connected);
    auto client = accepted.get();
    ASSERT_NE(client, nullptr);
    startLoop();

    // About 5 MB: more than the kernel's buffers take from a server that reads nothing
    // (about 3.5 MB here), and well below the queue's bound, so the rest waits queued.
    constexpr int Lines = 13000;
    const QByteArray filler(380, 'q'); // about the longest text that still goes in one line
    for (int i = 0; i < Lines; ++i) {
        ASSERT_EQ(sendPrivmsg(session, "#w", QByteArray::number(i) + ' ' + filler), 1);
    }
    std::uint32_t total = 12 + 13 + 27; // the registration
    for (int i = 0; i < Lines; ++i) {
        total +=
            static_cast<std::uint32_t>(12 + QByteArray::number(i).size() + 1 + filler.size() + 2);
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_LT(counters.sentSession.load(), total) << "everything went out: nothing blocked";

    ASSERT_EQ(client->readLine(), QByteArray("CAP LS 302"));
    ASSERT_EQ(client->readLine(), QByteArray("NICK tester"));
    ASSERT_EQ(client->readLine(), QByteArray("USER tuser * 0 :Test User"));
    for (int i = 0; i < Lines; ++i) {
        const std::optional<QByteArray> line = client->readLine(10000);
        ASSERT_TRUE(line.has_value()) << "line " << i << " never came";
        ASSERT_EQ(*line, "PRIVMSG #w :" + QByteArray::number(i) + ' ' + filler);
    }
    EXPECT_EQ(counters.sentSession.load(), total);
}

TEST_F(TlsSession, AQueueThatPassesItsBoundEndsTheStuckConnection)
{
    // A server that never reads: the kernel's buffers fill, then the queue; past its bound
    // the connection counts as stuck and ends, instead of the process growing.
    LoopbackServer stuck(LoopbackServer::Family::IPv4, 16, 4096);
    ASSERT_TRUE(stuck.useTls(certificates().localhost.certFile, certificates().localhost.keyFile));
    auto accepted = std::async(std::launch::async, [&] { return stuck.accept(5000); });
    ASSERT_EQ(session.connect(test::connectRequest("localhost", stuck.port(), test::Tls::On)),
              ConnectResult::Connected);
    auto client = accepted.get();
    ASSERT_NE(client, nullptr);
    startLoop();

    const QByteArray line = "PRIVMSG #s :" + QByteArray(1000, 's') + "\r\n";
    std::size_t handed = 40; // the registration
    int result = SendResult::Queued;
    for (int i = 0; i < 40000 && result == SendResult::Queued; ++i) {
        result = session.sendBytes(line.constData(), static_cast<std::size_t>(line.size()));
        if (result == SendResult::Queued) {
            handed += static_cast<std::size_t>(line.size());
        }
    }
    ASSERT_EQ(result, SendResult::Failed) << "the queue grew past " << handed << " bytes";
    EXPECT_LE(handed - counters.sentSession.load(), IrcSession::MaxPendingOutput);
    EXPECT_FALSE(session.isConnected());
    ASSERT_TRUE(loopEnds());
    EXPECT_EQ(loopResult, ReceiveLoopEnd::ConnectionEnded);
    EXPECT_EQ(session.sendBytes(line.constData(), 3), SendResult::NotConnected);
    // The loss is the worker's to report, as for any queued-mode failure.
    EXPECT_EQ(events.types(), std::vector<IrcEventType>{IrcEventType::Connected});
}

/// Answers every line with "PONG <line>" from inside the receive loop, as the parser does.
class Answerer : public LineHandler {
public:
    explicit Answerer(IrcSession& session) : session_(session) {}
    void handleLine(char* line, std::size_t length) override
    {
        session_.sendCommand("PONG %s", {QByteArrayView(line, static_cast<qsizetype>(length))});
    }

private:
    IrcSession& session_;
};

TEST_F(TlsSession, RepliesFromTheWorkerItselfGoOut)
{
    Answerer answerer(session);
    session.setLineHandler(&answerer);
    connectAndRun();
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(peer->send("token" + QByteArray::number(i) + "\r\n"));
        ASSERT_EQ(peer->readLine(), "PONG token" + QByteArray::number(i));
    }
}

TEST_F(TlsSession, SurvivesKeyUpdatesBothWays)
{
    // Post-handshake messages: the client's reads must process them and its next write
    // must carry its own KeyUpdate, without the loop losing a line either way.
    Answerer answerer(session);
    session.setLineHandler(&answerer);
    connectAndRun();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(peer->requestKeyUpdate());
        ASSERT_TRUE(peer->send("after-update" + QByteArray::number(i) + "\r\n"));
        ASSERT_EQ(peer->readLine(), "PONG after-update" + QByteArray::number(i));
    }
    EXPECT_TRUE(session.isConnected());
}

TEST_F(TlsSession, PeerCloseEndsTheLoop)
{
    connectAndRun();
    peer->close();
    ASSERT_TRUE(loopEnds());
    EXPECT_EQ(loopResult, ReceiveLoopEnd::ConnectionEnded);
    EXPECT_FALSE(session.isConnected());
}

TEST_F(TlsSession, CloseFromAnotherThreadStillSendsWhatWasQueued)
{
    connectAndRun();
    EXPECT_EQ(sendQuit(session, "bye now"), 1);
    session.closeConnection();
    ASSERT_TRUE(loopEnds());
    EXPECT_EQ(loopResult, ReceiveLoopEnd::ConnectionEnded);
    EXPECT_EQ(peer->readLine(), QByteArray("QUIT :bye now"));
    EXPECT_TRUE(peer->waitForClose());
}

TEST_F(TlsSession, ASilentServerCannotHoldTheHandshake)
{
    LoopbackServer silent; // accepts, never answers the ClientHello
    session.setConnectTimeout(300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session.connect(test::connectRequest("localhost", silent.port(), test::Tls::On)),
              ConnectResult::Failed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_TRUE(events.types().empty());
}

TEST_F(TlsSession, CloseFromAnotherThreadAbortsTheHandshake)
{
    LoopbackServer silent;
    auto closer = std::async(std::launch::async, [this] {
        std::this_thread::sleep_for(200ms);
        session.closeConnection();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session.connect(test::connectRequest("localhost", silent.port(), test::Tls::On)),
              ConnectResult::Failed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    closer.get();
    EXPECT_FALSE(session.isConnected());
    // The session is usable again afterwards.
    connectAndRun();
}

} // namespace
} // namespace tavlo
