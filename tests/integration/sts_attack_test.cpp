// The sts upgrade of the connection worker against loopback servers that try to make it
// loop: a TLS port whose server names a port again, and a plain server that names its own
// port (where no TLS answers). The worker follows one upgrade, never goes back to plain
// text and sends nothing of the registration in the clear. A later CAP NEW naming the port
// moves a plain connection to TLS as well; over TLS it only keeps or ends the policy.

#include "support/loopback.h"
#include "support/test_env.h"
#include "support/tls_certs.h"
#include "worker_rig.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavlo {
namespace {

using test::LoopbackPeer;
using test::LoopbackServer;
using test::WorkerRig;

const test::CertificateFiles& serverCertificate()
{
    static const test::CertificateFiles made = [] {
        const QString folder = test::makeTempDir(QStringLiteral("sts"));
        static test::TestCertificateAuthority ca(folder, QStringLiteral("Tavlo Sts Test CA"));
        // Only this CA is trusted; set before the session makes its first SSL_CTX.
        setenv("SSL_CERT_FILE", ca.caFile().toLocal8Bit().constData(), 1);
        const QString noDir = test::makeTempDir(QStringLiteral("sts-no-certs"));
        setenv("SSL_CERT_DIR", noDir.toLocal8Bit().constData(), 1);
        return ca.issue(QStringLiteral("sts-server"),
                        {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")});
    }();
    return made;
}

QByteArray stsOffer(std::uint16_t port)
{
    return ":srv CAP * LS :multi-prefix sts=port=" + QByteArray::number(port) + ",duration=60\r\n";
}

/// A plain server and a TLS server on loopback, and the worker; each test plays both sides.
class StsAttack : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tls.useTls(cert.certFile, cert.keyFile)); }

    /// Starts the worker on the plain server (under `host` when given) and takes its
    /// connection, which opens with the capability list.
    std::unique_ptr<LoopbackPeer> connectPlain(const QString& host = {})
    {
        ConnectionSettings settings = WorkerRig::settingsFor(plain.port());
        if (!host.isEmpty()) {
            settings.host = host;
        }
        rig.connect(settings);
        return opened(plain);
    }
    /// The worker's next connection to `server`, once its first line was the CAP LS.
    static std::unique_ptr<LoopbackPeer> opened(LoopbackServer& server)
    {
        std::unique_ptr<LoopbackPeer> peer = server.accept();
        EXPECT_NE(peer, nullptr);
        if (peer) {
            EXPECT_EQ(peer->readLine(), QByteArray("CAP LS 302"));
        }
        return peer;
    }
    /// The NICK and USER of the registration.
    static void expectRegistration(LoopbackPeer& peer)
    {
        EXPECT_EQ(peer.readLine(), QByteArray("NICK tavlo"));
        EXPECT_TRUE(peer.readLine().value_or("-").startsWith("USER tavlo_user "));
    }

    // The certificate (and the trust it sets up) comes before the rig makes a TLS context.
    const test::CertificateFiles& cert = serverCertificate();
    LoopbackServer plain;
    LoopbackServer tls;
    WorkerRig rig;
};

TEST_F(StsAttack, ATlsPortNamingAPortAgainIsNotFollowed)
{
    std::unique_ptr<LoopbackPeer> first = connectPlain();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->send(stsOffer(tls.port())));
    EXPECT_TRUE(first->waitForClose());

    std::unique_ptr<LoopbackPeer> secure = opened(tls);
    ASSERT_NE(secure, nullptr);
    // Back to the plain port: a client that followed would loop between the two for ever.
    ASSERT_TRUE(secure->send(stsOffer(plain.port())));
    EXPECT_EQ(secure->readLine(), QByteArray("CAP REQ :multi-prefix"));
    expectRegistration(*secure);
    ASSERT_TRUE(secure->send(":srv CAP tavlo ACK :multi-prefix\r\n"));
    EXPECT_EQ(secure->readLine(), QByteArray("CAP END"));
    ASSERT_TRUE(secure->send(":srv 001 tavlo :Welcome\r\n"));
    EXPECT_GE(rig.waitForType(IrcEventType::Welcome), 0);

    EXPECT_EQ(plain.accept(300), nullptr) << "went back to the plain port";
    EXPECT_EQ(rig.count(IrcEventType::StsUpgrade), 1u);
    EXPECT_EQ(first->readLine(100), std::nullopt) << "a line went out in the clear";
}

TEST_F(StsAttack, APlainServerNamingItsOwnPortEndsTheAttempt)
{
    std::unique_ptr<LoopbackPeer> first = connectPlain();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->send(stsOffer(plain.port())));
    EXPECT_TRUE(first->waitForClose());

    // The upgrade comes back to this port, where no TLS answers: its hello is all it sends.
    std::unique_ptr<LoopbackPeer> second = plain.accept();
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->send(stsOffer(plain.port())));
    EXPECT_GE(rig.waitForType(IrcEventType::ConnectionLost), 0);
    EXPECT_EQ(plain.accept(500), nullptr) << "tried again on its own";
    EXPECT_EQ(rig.count(IrcEventType::StsUpgrade), 1u);
    EXPECT_EQ(rig.count(IrcEventType::Welcome), 0u);
    EXPECT_EQ(first->readLine(100), std::nullopt) << "a line went out in the clear";
}

TEST_F(StsAttack, ALaterNewOnARegisteredPlainConnectionMovesItToTls)
{
    // A host name: a policy can be kept for it.
    std::unique_ptr<LoopbackPeer> first = connectPlain(QStringLiteral("localhost"));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->send(":srv 421 tavlo CAP :Unknown command\r\n"));
    expectRegistration(*first);
    ASSERT_TRUE(first->send(":srv 001 tavlo :Welcome\r\n"));
    const int welcome = rig.waitForType(IrcEventType::Welcome);
    ASSERT_GE(welcome, 0);
    // A bouncer's late offer names the TLS port: a polite QUIT, and the plain link ends.
    ASSERT_TRUE(first->send(":srv CAP tavlo NEW :sts=port=" + QByteArray::number(tls.port()) +
                            ",duration=600\r\n"));
    EXPECT_EQ(first->readLine(), QByteArray("QUIT"));
    EXPECT_TRUE(first->waitForClose());

    std::unique_ptr<LoopbackPeer> secure = opened(tls);
    ASSERT_NE(secure, nullptr);
    ASSERT_TRUE(secure->send(":srv CAP * LS :multi-prefix\r\n"));
    EXPECT_EQ(secure->readLine(), QByteArray("CAP REQ :multi-prefix"));
    expectRegistration(*secure);
    ASSERT_TRUE(secure->send(":srv CAP tavlo ACK :multi-prefix\r\n"));
    EXPECT_EQ(secure->readLine(), QByteArray("CAP END"));
    ASSERT_TRUE(secure->send(":srv 001 tavlo :Welcome\r\n"));
    ASSERT_GE(rig.waitForType(IrcEventType::Welcome, static_cast<std::size_t>(welcome) + 1), 0);

    // Over TLS a later sts is a policy, refreshed or ended; its port is never followed.
    ASSERT_TRUE(secure->send(":srv CAP tavlo NEW :sts=port=" + QByteArray::number(plain.port()) +
                             ",duration=600\r\n"));
    const int stored = rig.waitForType(IrcEventType::StsPolicy);
    ASSERT_GE(stored, 0);
    EXPECT_EQ(rig.at(stored).params,
              (QStringList{QStringLiteral("localhost"), QString::number(tls.port()),
                           QStringLiteral("600")}));
    ASSERT_TRUE(secure->send(":srv CAP tavlo DEL :sts\r\n:srv CAP tavlo NEW :sts=duration=0\r\n"));
    const int cleared =
        rig.waitForType(IrcEventType::StsPolicy, static_cast<std::size_t>(stored) + 1);
    ASSERT_GE(cleared, 0);
    EXPECT_EQ(rig.at(cleared).params.value(2), QStringLiteral("0"));
    ASSERT_TRUE(secure->send("PING :still\r\n"));
    EXPECT_EQ(secure->readLine(), QByteArray("PONG still"));

    EXPECT_EQ(plain.accept(300), nullptr) << "went back to the plain port";
    EXPECT_EQ(rig.count(IrcEventType::StsUpgrade), 1u);
    const int upgrade = rig.waitForType(IrcEventType::StsUpgrade);
    EXPECT_EQ(rig.at(upgrade).params,
              (QStringList{QStringLiteral("localhost"), QString::number(tls.port()),
                           QStringLiteral("1")}))
        << "the window is told the plain connection was registered";
    EXPECT_EQ(rig.count(IrcEventType::ConnectionLost), 0u) << "the upgrade is no loss";
    EXPECT_EQ(first->readLine(100), std::nullopt) << "a line went out in the clear";
}

TEST_F(StsAttack, ALaterNewToAnAddressUpgradesAndKeepsNoPolicy)
{
    std::unique_ptr<LoopbackPeer> first = connectPlain();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->send(":srv CAP * LS :multi-prefix\r\n"));
    EXPECT_EQ(first->readLine(), QByteArray("CAP REQ :multi-prefix"));
    expectRegistration(*first);
    // Named while the registration is under way: closed without a word more.
    ASSERT_TRUE(
        first->send(":srv CAP tavlo NEW :sts=port=" + QByteArray::number(tls.port()) + "\r\n"));
    EXPECT_TRUE(first->waitForClose());
    EXPECT_EQ(first->readLine(100), std::nullopt) << "a line went out in the clear";

    std::unique_ptr<LoopbackPeer> secure = opened(tls);
    ASSERT_NE(secure, nullptr);
    ASSERT_TRUE(secure->send(":srv CAP * LS :sts=duration=600\r\n"));
    EXPECT_EQ(secure->readLine(), QByteArray("CAP END"));
    expectRegistration(*secure);
    ASSERT_TRUE(secure->send(":srv 001 tavlo :Welcome\r\n"
                             ":srv CAP tavlo NEW :sts=duration=900\r\nPING :end\r\n"));
    EXPECT_EQ(secure->readLine(), QByteArray("PONG end"));
    EXPECT_EQ(rig.count(IrcEventType::StsUpgrade), 1u);
    EXPECT_EQ(rig.at(rig.waitForType(IrcEventType::StsUpgrade)).params.value(2),
              QStringLiteral("0"));
    EXPECT_EQ(rig.count(IrcEventType::StsPolicy), 0u) << "a policy for an address";
}

} // namespace
} // namespace tavlo
