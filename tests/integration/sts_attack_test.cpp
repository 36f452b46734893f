// The sts upgrade of the connection worker against loopback servers that try to make it
// loop: a TLS port whose server names a port again, and a plain server that names its own
// port (where no TLS answers). The worker follows one upgrade, never goes back to plain
// text and sends nothing of the registration in the clear.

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

TEST(StsAttack, ATlsPortNamingAPortAgainIsNotFollowed)
{
    const test::CertificateFiles& cert = serverCertificate();
    LoopbackServer plain;
    LoopbackServer tls;
    ASSERT_TRUE(tls.useTls(cert.certFile, cert.keyFile));
    WorkerRig rig;
    rig.connect(WorkerRig::settingsFor(plain.port()));

    std::unique_ptr<LoopbackPeer> first = plain.accept();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->readLine(), QByteArray("CAP LS 302"));
    ASSERT_TRUE(first->send(stsOffer(tls.port())));
    EXPECT_TRUE(first->waitForClose());

    std::unique_ptr<LoopbackPeer> secure = tls.accept();
    ASSERT_NE(secure, nullptr);
    EXPECT_EQ(secure->readLine(), QByteArray("CAP LS 302"));
    // Back to the plain port: a client that followed would loop between the two for ever.
    ASSERT_TRUE(secure->send(stsOffer(plain.port())));
    EXPECT_EQ(secure->readLine(), QByteArray("CAP REQ :multi-prefix"));
    EXPECT_EQ(secure->readLine(), QByteArray("NICK tavlo"));
    EXPECT_TRUE(secure->readLine().value_or("-").startsWith("USER tavlo_user "));
    ASSERT_TRUE(secure->send(":srv CAP tavlo ACK :multi-prefix\r\n"));
    EXPECT_EQ(secure->readLine(), QByteArray("CAP END"));
    ASSERT_TRUE(secure->send(":srv 001 tavlo :Welcome\r\n"));
    EXPECT_GE(rig.waitForType(IrcEventType::Welcome), 0);

    EXPECT_EQ(plain.accept(300), nullptr) << "went back to the plain port";
    EXPECT_EQ(rig.count(IrcEventType::StsUpgrade), 1u);
    EXPECT_EQ(first->readLine(100), std::nullopt) << "a line went out in the clear";
}

TEST(StsAttack, APlainServerNamingItsOwnPortEndsTheAttempt)
{
    serverCertificate();
    LoopbackServer plain;
    WorkerRig rig;
    rig.connect(WorkerRig::settingsFor(plain.port()));

    std::unique_ptr<LoopbackPeer> first = plain.accept();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->readLine(), QByteArray("CAP LS 302"));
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

} // namespace
} // namespace tavlo
