// Tavlo's own network side (session, parser, worker) logging in to inspircd with Atheme:
// SASL PLAIN with the right and a wrong password, EXTERNAL with a certificate added through
// NickServ CERT ADD, the sts upgrade of a plain connection, a client certificate file that
// can't be used, and the password in none of the events.

#include "integration/worker_rig.h"
#include "irc/stalled_resolver.h"
#include "support/inspircd_services_server.h"
#include "support/line_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace tavlo::test {
namespace {

using T = IrcEventType;

// One inspircd with services runs for the whole suite, while the worker rig is new for each test.
// Accounts and nicks therefore outlive the test that made them, and each test uses names of its
// own. A test fills in the settings from entry(), connects the rig and reads the recorded events
// by index. A wait that starts at an earlier event's index shows that the second came after the
// first. Where the server's view of the login counts, a raw client asks for it with WHOIS.
class SaslLoginTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // When something the server needs is missing, the pointer stays null, and SetUp skips
        // every test before it is used.
        if (InspircdServicesServer::missingReason().empty()) {
            server = new InspircdServicesServer;
            // The session trusts the system store, which SSL_CERT_FILE names; read per attempt.
            setenv("SSL_CERT_FILE", server->tlsClientOptions().caFile.toLocal8Bit().constData(), 1);
        }
    }
    static void TearDownTestSuite()
    {
        // The variable belongs to the whole process, so tests run after this suite would otherwise
        // still look for their CA in this server's file. After a skipped suite the delete gets a
        // null pointer, which does nothing.
        unsetenv("SSL_CERT_FILE");
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        const std::string missing = InspircdServicesServer::missingReason();
        if (!missing.empty()) {
            // The skip returns from SetUp, so the lines below never use a null server, and the
            // test body doesn't run.
            GTEST_SKIP() << missing;
        }
        ASSERT_TRUE(server->isRunning()) << server->log();
        // The certificate names the server; its name leads to the loopback address.
        rig.session.setResolver(fixedResolver({"127.0.0.1"}));
    }

    /// An entry for the server's TLS port (or its plain one) logging in as `account`.
    static ConnectionSettings entry(const char* nick, bool tls = true)
    {
        // The port and settings.tls both follow the same flag and have to agree. The SASL and
        // client certificate fields are left alone here: a test that logs in sets them itself.
        ConnectionSettings settings =
            WorkerRig::settingsFor(tls ? server->tlsPort() : server->port());
        // This replaces the host settingsFor chose. The name resolves only through the fixed
        // resolver, so a rig made outside the fixture has to set one before it connects.
        settings.host = QString::fromLatin1(InspircdServicesServer::ServerName);
        settings.tls = tls;
        settings.nick = QString::fromLatin1(nick);
        return settings;
    }

    /// Whether a second client's WHOIS of `nick` names `account` (330).
    static bool whoisShowsAccount(const std::string& nick, const std::string& account,
                                  const std::string& asker)
    {
        // The asker's nick has to be free on the shared server. Numeric 318 ends a WHOIS reply, so
        // once it has arrived a missing 330 means that there is no account, not that the line is
        // late.
        LineClient other;
        if (!other.connectPlain(server->port()) || !other.capLs() || !other.registerAs(asker) ||
            !other.send("WHOIS " + nick) || !other.waitFor(" 318 " + asker + " " + nick + " ")) {
            // Without this failure a broken lookup would return false and satisfy a test that
            // expects no account.
            ADD_FAILURE() << other.transcript();
            return false;
        }
        // For erin asked about by frank this looks for " 330 frank erin erin :". The spaces and
        // the colon keep a longer account name from matching.
        return other.seen(" 330 " + asker + " " + nick + " " + account + " :").has_value();
    }

    /// No event field holds `secret`, nor its base64.
    void expectNowhere(const QString& secret)
    {
        const QString encoded = QString::fromLatin1(secret.toUtf8().toBase64());
        // Only events recorded so far are looked at, so the call belongs at the end of a test,
        // after its waits.
        for (const SeenEvent& e : rig.seen()) {
            for (const QString& field :
                 QStringList{e.nick, e.user, e.target, e.text, e.raw, e.host} + e.params) {
                EXPECT_FALSE(field.contains(secret)) << eventTypeName(e.type);
                EXPECT_FALSE(field.contains(encoded)) << eventTypeName(e.type);
            }
        }
    }

    static InspircdServicesServer* server;
    WorkerRig rig;
};

InspircdServicesServer* SaslLoginTest::server = nullptr;

TEST_F(SaslLoginTest, PlainWithTheRightPasswordLogsIn)
{
    ASSERT_TRUE(server->registerAccount("erin", "erin-right-pw")) << server->log();
    ConnectionSettings settings = entry("erin");
    // 1 selects PLAIN, which takes the user and password below; the EXTERNAL test uses 2.
    settings.sasl = 1;
    settings.saslUser = QStringLiteral("erin");
    settings.saslPassword = QStringLiteral("erin-right-pw");
    rig.connect(settings);
    const int login = rig.waitForType(T::LoggedIn);
    ASSERT_GE(login, 0);
    EXPECT_EQ(rig.at(login).text, QStringLiteral("erin"));
    // The search starts at the login, so a welcome that came before it would not be found and the
    // next check would fail.
    const int welcome = rig.waitForType(T::Welcome, static_cast<std::size_t>(login));
    ASSERT_GT(welcome, login) << "the login comes before the registration ends";
    const int caps = rig.waitForType(T::CapsInUse, static_cast<std::size_t>(welcome));
    ASSERT_EQ(caps, welcome + 1) << "the caps line follows the welcome";
    std::cout << "caps negotiated with inspircd (TLS): " << rig.at(caps).text.toStdString() << '\n';
    for (const char* cap : {"sasl", "multi-prefix", "message-tags", "cap-notify",
                            "userhost-in-names", "extended-join"}) {
        // Splitting at spaces makes each name match as a whole word, not as part of a longer
        // capability name.
        EXPECT_TRUE(rig.at(caps).text.split(u' ').contains(QString::fromLatin1(cap))) << cap;
    }
    EXPECT_EQ(rig.count(T::LoginFailed), 0u);
    EXPECT_TRUE(whoisShowsAccount("erin", "erin", "frank"));
    expectNowhere(QStringLiteral("erin-right-pw"));
}

TEST_F(SaslLoginTest, WrongPasswordFailsOnceAndRegistersWithoutAnAccount)
{
    ASSERT_TRUE(server->registerAccount("gina", "gina-right-pw")) << server->log();
    ConnectionSettings settings = entry("gina");
    settings.sasl = 1;
    settings.saslUser = QStringLiteral("gina");
    settings.saslPassword = QStringLiteral("gina-wrong-pw");
    rig.connect(settings);
    const int failed = rig.waitForType(T::LoginFailed);
    ASSERT_GE(failed, 0);
    // value() gives an empty string for an index past the end, so a shorter list fails the
    // comparison instead of stopping the program.
    EXPECT_EQ(rig.at(failed).params.value(0), QStringLiteral("0"));
    EXPECT_FALSE(rig.at(failed).text.isEmpty()) << "the server's own words";
    std::cout << "inspircd's failure text: " << rig.at(failed).text.toStdString() << '\n';
    // saslRequired isn't set here, so registration goes on after the failure. The counts below are
    // taken after the welcome and would include a second attempt made before it.
    ASSERT_GE(rig.waitForType(T::Welcome, static_cast<std::size_t>(failed)), 0);
    EXPECT_EQ(rig.count(T::LoginFailed), 1u);
    EXPECT_EQ(rig.count(T::LoggedIn), 0u);
    EXPECT_FALSE(whoisShowsAccount("gina", "gina", "hank"));
    expectNowhere(QStringLiteral("gina-wrong-pw"));
}

TEST_F(SaslLoginTest, RequiredLoginThatFailsEndsTheConnection)
{
    ASSERT_TRUE(server->registerAccount("ivy", "ivy-right-pw")) << server->log();
    ConnectionSettings settings = entry("ivy");
    settings.sasl = 1;
    settings.saslUser = QStringLiteral("ivy");
    settings.saslPassword = QStringLiteral("ivy-wrong-pw");
    settings.saslRequired = true;
    rig.connect(settings);
    const int failed = rig.waitForType(T::LoginFailed);
    ASSERT_GE(failed, 0);
    // This parameter is "1" in a run with saslRequired set.
    EXPECT_EQ(rig.at(failed).params.value(2), QStringLiteral("1"));
    EXPECT_GE(rig.waitForType(T::ConnectionLost, static_cast<std::size_t>(failed)), 0);
    // Counted once the connection is lost, when no welcome can follow on it.
    EXPECT_EQ(rig.count(T::Welcome), 0u) << "never registered without the account";
    EXPECT_EQ(rig.count(T::LoginFailed), 1u);
}

TEST_F(SaslLoginTest, ExternalWithTheAddedCertificate)
{
    // Issued before the account is registered, because registerAccount takes the certificate to
    // add it to the account.
    const CertificateFiles certificate = server->issueClientCertificate(QStringLiteral("jay"));
    std::string transcript;
    ASSERT_TRUE(server->registerAccount("jay", "jay-password", &certificate, &transcript))
        << transcript << server->log();
    ConnectionSettings settings = entry("jay");
    settings.sasl = 2;
    // The session takes a single file, so certificate and key are written together; an empty path
    // means that this failed.
    settings.clientCert = InspircdServicesServer::writeCertificateWithKey(certificate);
    ASSERT_FALSE(settings.clientCert.isEmpty());
    rig.connect(settings);
    const int login = rig.waitForType(T::LoggedIn);
    ASSERT_GE(login, 0) << "no login";
    EXPECT_EQ(rig.at(login).text, QStringLiteral("jay"));
    EXPECT_EQ(rig.count(T::ClientCertFailed), 0u);
    ASSERT_GE(rig.waitForType(T::Welcome), 0);
    EXPECT_TRUE(whoisShowsAccount("jay", "jay", "kim"));
}

TEST_F(SaslLoginTest, PlainPortUpgradesToTlsBeforeAnythingIsSent)
{
    ASSERT_TRUE(server->registerAccount("lena", "lena-right-pw")) << server->log();
    ConnectionSettings settings = entry("lena", false);
    settings.sasl = 1;
    settings.saslUser = QStringLiteral("lena");
    settings.saslPassword = QStringLiteral("lena-right-pw");
    rig.connect(settings);
    const int upgrade = rig.waitForType(T::StsUpgrade);
    ASSERT_GE(upgrade, 0);
    // The entry held only the plain port, so this number has to come from the server's offer.
    EXPECT_EQ(rig.at(upgrade).params.value(1), QString::number(server->tlsPort()));
    EXPECT_EQ(rig.count(T::Welcome), 0u);
    // Searching from the upgrade on ties the login to the second connection.
    const int login = rig.waitForType(T::LoggedIn, static_cast<std::size_t>(upgrade));
    ASSERT_GE(login, 0);
    EXPECT_EQ(rig.count(T::LoginFailed), 0u) << "PLAIN went over the upgraded connection";
    EXPECT_TRUE(rig.session.isTls());
}

TEST_F(SaslLoginTest, TlsByNameReportsThePolicyAndTheUpgradeDoesToo)
{
    struct Case {
        const char* name;
        bool tls;
        const char* nick;
    };
    for (const Case& c :
         {Case{"TLS port", true, "nora"}, Case{"plain port, upgraded", false, "otto"}}) {
        SCOPED_TRACE(c.name);
        // A rig for each case starts with an empty event list, so the upgrade count below covers
        // that case alone.
        WorkerRig local;
        local.session.setResolver(fixedResolver({"127.0.0.1"}));
        local.connect(entry(c.nick, c.tls));
        const int policy = local.waitForType(T::StsPolicy);
        ASSERT_GE(policy, 0);
        // Host name, TLS port and duration. The plain case has to report the TLS port too, not the
        // one it first connected to.
        EXPECT_EQ(local.at(policy).params,
                  (QStringList{QString::fromLatin1(InspircdServicesServer::ServerName),
                               QString::number(server->tlsPort()), QStringLiteral("60")}));
        EXPECT_EQ(local.count(T::StsUpgrade), c.tls ? 0u : 1u);
    }
}

TEST_F(SaslLoginTest, AnAddressGetsNoPolicy)
{
    // No name, no SNI: the server gives no duration, and nothing would be kept for an address.
    ConnectionSettings settings = entry("pia", false);
    // Overrides the name entry() put in; the rest of the entry stays the same.
    settings.host = QStringLiteral("127.0.0.1");
    rig.connect(settings);
    ASSERT_GE(rig.waitForType(T::StsUpgrade), 0);
    ASSERT_GE(rig.waitForType(T::Welcome), 0);
    EXPECT_TRUE(rig.session.isTls());
    // Read after the welcome, so a policy reported during registration would be counted.
    EXPECT_EQ(rig.count(T::StsPolicy), 0u);
}

TEST_F(SaslLoginTest, AClientCertificateFileThatCantBeUsedIsSaidAndPassedOver)
{
    const CertificateFiles mine = server->issueClientCertificate(QStringLiteral("mia"));
    const CertificateFiles theirs = server->issueClientCertificate(QStringLiteral("max"));
    // One certificate with another's key: both load, and do not match.
    const QString mismatched =
        InspircdServicesServer::writeCertificateWithKey({mine.certFile, theirs.keyFile});
    ASSERT_FALSE(mismatched.isEmpty());
    struct Case {
        const char* name;
        QString file;
        // Differs for each case, because the shared server may still hold the nick of the case
        // before.
        const char* nick;
        const char* why; ///< OpenSSL's words, or the system's for a file it can't open
    };
    const Case cases[] = {
        {"no such file", QStringLiteral("/nonexistent/tavlo-no-such.pem"), "mia",
         "No such file or directory"},
        {"a certificate with another's key", mismatched, "mia_", "key values mismatch"},
        {"a key alone", theirs.keyFile, "mia__", "PEM lib"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerRig local;
        local.session.setResolver(fixedResolver({"127.0.0.1"}));
        ConnectionSettings settings = entry(c.nick);
        settings.clientCert = c.file;
        local.connect(settings);
        const int said = local.waitForType(T::ClientCertFailed);
        ASSERT_GE(said, 0);
        EXPECT_EQ(local.at(said).params.value(0), c.file);
        // Compared whole, so a library or system that words the error differently fails here even
        // if the file is still passed over.
        EXPECT_EQ(local.at(said).params.value(1), QString::fromLatin1(c.why));
        std::cout << c.name << ": " << local.at(said).params.value(1).toStdString() << '\n';
        // No SASL is set in these entries, so registration doesn't depend on the certificate.
        // Searching from the failure shows that it is reported before the welcome.
        EXPECT_GE(local.waitForType(T::Welcome, static_cast<std::size_t>(said)), 0)
            << "the connection goes on without it";
    }
}

} // namespace
} // namespace tavlo::test
