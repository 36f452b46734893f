// The whole client logging in with SASL PLAIN to inspircd with Atheme over TLS: the System
// line of each outcome, a required login that fails stops without a retry, and the password
// (or its base64) is in no trace line, log file or settings file.

#include "client_process.h"
#include "platform/secret_store.h"
#include "settings/registry_key.h"
#include "support/inspircd_services_server.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace tavlo::test {
namespace {

using namespace std::chrono_literals;

/// Every file below `folder`, read whole.
QByteArray allFilesBelow(const QString& folder)
{
    QByteArray all;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) {
            all += file.readAll();
        }
    }
    return all;
}

class ClientSaslTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = InspircdServicesServer::missingReason();
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        server = std::make_unique<InspircdServicesServer>();
        ASSERT_TRUE(server->isRunning()) << server->log();
        // The client checks the server against the system store, which this names.
        setenv("SSL_CERT_FILE", server->tlsClientOptions().caFile.toLocal8Bit().constData(), 1);
    }
    void TearDown() override { unsetenv("SSL_CERT_FILE"); }

    /// Folders for a client that connects at start to the TLS port and logs in.
    ClientFolders loginFolders(const QString& account, const QString& password, bool required)
    {
        const ClientFolders folders = makeClientFolders(server->tlsPort(), true, QString(), true);
        RegistryKey key(folders.config + QStringLiteral("/Tavlo/Tavlo.conf"));
        SecretStore secrets(folders.data + QStringLiteral("/Tavlo/secret.key"));
        key.writeDword(u"SASL0", 1);
        key.writeString(u"SASLUser0", account);
        key.writeString(u"SASLPwd0", secrets.protect(password));
        key.writeDword(u"SASLRequired0", required ? 1 : 0);
        key.writeDword(u"Logging", 1);
        key.close();
        return folders;
    }

    /// Fails when the password or the base64 forms it travels in show up in `bytes`.
    static void expectNoSecret(const QByteArray& bytes, const QString& account,
                               const QString& password, const char* where)
    {
        const QByteArray pw = password.toUtf8();
        const QByteArray plain = account.toUtf8() + '\0' + account.toUtf8() + '\0' + pw;
        EXPECT_FALSE(bytes.contains(pw)) << where;
        EXPECT_FALSE(bytes.contains(pw.toBase64())) << where;
        EXPECT_FALSE(bytes.contains(plain.toBase64())) << where;
    }

    std::unique_ptr<InspircdServicesServer> server;
};

TEST_F(ClientSaslTest, LogsInAndTheSecretStaysSecret)
{
    const QString password = QStringLiteral("quinn-Secret-pw-7");
    ASSERT_TRUE(server->registerAccount("quinn", password.toStdString())) << server->log();
    const ClientFolders folders = loginFolders(QStringLiteral("quinn"), password, false);
    const QString trace = makeTempDir(QStringLiteral("trace")) + QStringLiteral("/sasl.txt");
    {
        ClientProcess client(folders, trace);
        ASSERT_TRUE(client.started());
        TraceReader lines(trace);
        ASSERT_TRUE(lines.waitFor("Logged in as quinn", 15s)) << lines.transcript();
        ASSERT_TRUE(lines.waitFor("Capabilities in use: .*sasl", 15s)) << lines.transcript();
        client.signal(SIGTERM);
        EXPECT_EQ(client.waitForExit(10s), 0);
    }
    QFile traced(trace);
    ASSERT_TRUE(traced.open(QIODevice::ReadOnly));
    const QByteArray traceBytes = traced.readAll();
    EXPECT_TRUE(traceBytes.contains("Logged in as quinn"));
    expectNoSecret(traceBytes, QStringLiteral("quinn"), password, "trace");
    expectNoSecret(allFilesBelow(folders.data), QStringLiteral("quinn"), password, "data folder");
    expectNoSecret(allFilesBelow(folders.config), QStringLiteral("quinn"), password, "settings");
}

TEST_F(ClientSaslTest, RequiredLoginWithAWrongPasswordStopsWithoutRetrying)
{
    ASSERT_TRUE(server->registerAccount("rosa", "rosa-right-pw")) << server->log();
    const QString wrong = QStringLiteral("rosa-Wrong-pw-9");
    const ClientFolders folders = loginFolders(QStringLiteral("rosa"), wrong, true);
    const QString trace = makeTempDir(QStringLiteral("trace")) + QStringLiteral("/required.txt");
    ClientProcess client(folders, trace, {"--test-reconnect-delay", "100"});
    ASSERT_TRUE(client.started());
    TraceReader lines(trace);
    ASSERT_TRUE(lines.waitFor("SASL login failed: ", 15s)) << lines.transcript();
    ASSERT_TRUE(lines.waitFor("requires the SASL login: disconnected, and not retrying", 5s))
        << lines.transcript();
    // Twenty retry delays later there has been no second attempt.
    std::this_thread::sleep_for(2s);
    lines.poll();
    int attempts = 0;
    for (const std::string& record : lines.records()) {
        attempts += record.find("Connecting to") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(attempts, 1) << lines.transcript();
    client.signal(SIGTERM);
    EXPECT_EQ(client.waitForExit(10s), 0);
    QFile traced(trace);
    ASSERT_TRUE(traced.open(QIODevice::ReadOnly));
    expectNoSecret(traced.readAll(), QStringLiteral("rosa"), wrong, "trace");
    expectNoSecret(allFilesBelow(folders.data), QStringLiteral("rosa"), wrong, "data folder");
}

} // namespace
} // namespace tavlo::test
