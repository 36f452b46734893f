// The whole client told by a later CAP NEW, after it registered and joined over plain text,
// that the server wants TLS: it quits the plain link, says so in its tabs, goes to the TLS
// port of the same host without a retry delay, rejoins there and keeps the policy.

#include "client_process.h"
#include "settings/registry_key.h"
#include "support/loopback.h"
#include "support/test_env.h"
#include "support/tls_certs.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <signal.h>

#include <chrono>
#include <cstdlib>

namespace tavlo {
namespace {

using namespace std::chrono_literals;

TEST(ClientSts, ALaterNewMovesTheRegisteredClientToTlsAndItRejoins)
{
    const QString folder = test::makeTempDir(QStringLiteral("client-sts"));
    test::TestCertificateAuthority ca(folder, QStringLiteral("Tavlo Client Sts CA"));
    const test::CertificateFiles cert = ca.issue(
        QStringLiteral("sts-server"), {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")});
    // The client trusts this CA alone (it inherits the variables).
    setenv("SSL_CERT_FILE", ca.caFile().toLocal8Bit().constData(), 1);
    setenv("SSL_CERT_DIR", test::makeTempDir(QStringLiteral("no-certs")).toLocal8Bit().constData(),
           1);
    test::LoopbackServer plain;
    test::LoopbackServer tls;
    ASSERT_TRUE(tls.useTls(cert.certFile, cert.keyFile));

    const test::ClientFolders folders = test::makeClientFolders(plain.port(), true, QString());
    const QString conf = folders.config + QStringLiteral("/Tavlo/Tavlo.conf");
    {
        RegistryKey key(conf);
        key.writeString(u"Server0", QStringLiteral("localhost")); // a name keeps a policy
        key.close();
    }
    const QString trace = folder + QStringLiteral("/trace.txt");
    test::ClientProcess client(folders, trace);
    ASSERT_TRUE(client.started());
    test::TraceReader lines(trace);

    auto first = plain.accept(10000);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->answerCapList(":srv CAP * LS :multi-prefix\r\n"));
    EXPECT_EQ(first->readLine(), QByteArray("CAP REQ :multi-prefix"));
    EXPECT_EQ(first->readLine(), QByteArray("NICK tavlotest"));
    EXPECT_TRUE(first->readLine().has_value()); // USER
    ASSERT_TRUE(first->send(":srv CAP tavlotest ACK :multi-prefix\r\n"));
    EXPECT_EQ(first->readLine(), QByteArray("CAP END"));
    ASSERT_TRUE(first->send(":srv 001 tavlotest :Welcome\r\n"
                            ":tavlotest!tt@h JOIN #sts\r\n"));
    ASSERT_TRUE(lines.waitFor("^#sts\t", 10s)) << lines.transcript();

    ASSERT_TRUE(
        first->send(":srv CAP tavlotest NEW :sts=port=" + QByteArray::number(tls.port()) + "\r\n"));
    EXPECT_EQ(first->readLine(), QByteArray("QUIT"));
    EXPECT_TRUE(first->waitForClose());
    EXPECT_TRUE(
        lines.waitFor("^#sts\t.*Disconnected \\(the server asks for a secure connection\\)", 10s))
        << lines.transcript();
    EXPECT_TRUE(lines.waitFor("^System\t.*localhost asks for a secure connection: connecting "
                              "with TLS to port " +
                                  std::to_string(tls.port()),
                              10s))
        << lines.transcript();

    // At once, not after the ten seconds of a retry.
    auto secure = tls.accept(5000);
    ASSERT_NE(secure, nullptr);
    ASSERT_TRUE(secure->answerCapList(":srv CAP * LS :sts=duration=600\r\n"));
    EXPECT_EQ(secure->readLine(), QByteArray("CAP END"));
    EXPECT_EQ(secure->readLine(), QByteArray("NICK tavlotest"));
    EXPECT_TRUE(secure->readLine().has_value()); // USER
    ASSERT_TRUE(secure->send(":srv 001 tavlotest :Welcome\r\n"));
    EXPECT_EQ(secure->readLine(), QByteArray("JOIN #sts")) << lines.transcript();

    client.signal(SIGTERM);
    EXPECT_EQ(client.waitForExit(10s), 0);
    EXPECT_EQ(plain.accept(200), nullptr) << "went back to plain text";
    QSettings stored(conf, QSettings::IniFormat);
    EXPECT_TRUE(stored.value(QStringLiteral("StsPolicies"))
                    .toString()
                    .startsWith(QStringLiteral("localhost:") + QString::number(tls.port())))
        << stored.value(QStringLiteral("StsPolicies")).toString().toStdString();
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
}

} // namespace
} // namespace tavlo
