// The IRCv3 test servers themselves: each starts, offers the caps the client tests rely on,
// and takes a registration; inspircd with Atheme also logs in with SASL PLAIN and EXTERNAL.
// A raw client speaks to them, so a fault here is in the fixture or the server, never in Tavlo.

#include "support/inspircd_services_server.h"
#include "support/line_client.h"

#include <gtest/gtest.h>

#include <iostream>

namespace tavlo::test {
namespace {

/// Prints what a server offered into the test log, for the record.
void printCaps(const char* server, const std::vector<OfferedCap>& caps)
{
    std::cout << server << " CAP LS: " << describeCaps(caps) << '\n';
}

void expectCaps(const std::vector<OfferedCap>& caps, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        EXPECT_NE(findCap(caps, name), nullptr) << name << " missing from " << describeCaps(caps);
    }
}

/// One SASL PLAIN attempt from a fresh client; the numeric that ends it (903, 904, …).
std::string saslPlain(LineClient& client, const std::string& account, const std::string& password)
{
    if (!client.send("CAP REQ :sasl") || !client.waitFor(" CAP \\S+ ACK :sasl") ||
        !client.send("AUTHENTICATE PLAIN") || !client.waitFor("^(:\\S+ )?AUTHENTICATE :?\\+$") ||
        !client.send("AUTHENTICATE " + saslPlainMessage(account, password))) {
        return "no SASL exchange";
    }
    const auto end = client.waitFor("^:\\S+ 90[2-8] ");
    return end ? end->substr(end->find(' ') + 1, 3) : "no SASL outcome";
}

class InspircdServicesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (InspircdServicesServer::missingReason().empty()) {
            server = new InspircdServicesServer;
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        const std::string missing = InspircdServicesServer::missingReason();
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        ASSERT_TRUE(server->isRunning()) << server->log();
    }

    static InspircdServicesServer* server;
};

InspircdServicesServer* InspircdServicesTest::server = nullptr;

TEST_F(InspircdServicesTest, OffersTheIrcv3CapsAndRegisters)
{
    LineClient client;
    ASSERT_TRUE(client.connectPlain(server->port()));
    const auto caps = client.capLs();
    ASSERT_TRUE(caps) << client.transcript();
    printCaps("inspircd (plain)", *caps);
    expectCaps(*caps, {"account-notify", "account-tag", "away-notify", "batch", "cap-notify",
                       "chghost", "echo-message", "extended-join", "invite-notify",
                       "labeled-response", "message-tags", "multi-prefix", "server-time", "setname",
                       "sts", "userhost-in-names"});
    const OfferedCap* sasl = findCap(*caps, "sasl");
    ASSERT_NE(sasl, nullptr);
    EXPECT_NE(sasl->value.find("PLAIN"), std::string::npos) << sasl->value;
    EXPECT_NE(sasl->value.find("EXTERNAL"), std::string::npos) << sasl->value;
    // On the plain port sts names the TLS port to upgrade to.
    EXPECT_EQ(findCap(*caps, "sts")->value, "port=" + std::to_string(server->tlsPort()));
    EXPECT_TRUE(client.registerAs("carol")) << client.transcript();
}

TEST_F(InspircdServicesTest, TlsPortGivesTheStsDurationWithSni)
{
    LineClient client;
    ASSERT_TRUE(client.connectTls(server->tlsPort(), server->tlsClientOptions()));
    const auto caps = client.capLs();
    ASSERT_TRUE(caps) << client.transcript();
    printCaps("inspircd (TLS, SNI)", *caps);
    const OfferedCap* sts = findCap(*caps, "sts");
    ASSERT_NE(sts, nullptr);
    EXPECT_EQ(sts->value, "duration=60");
    EXPECT_TRUE(client.registerAs("dave")) << client.transcript();
}

TEST_F(InspircdServicesTest, SaslPlainTakesTheRightPasswordOnly)
{
    std::string transcript;
    ASSERT_TRUE(server->registerAccount("alice", "right-horse", nullptr, &transcript))
        << transcript << server->log();

    struct Case {
        const char* password;
        const char* outcome;
    };
    for (const Case& c : {Case{"right-horse", "903"}, Case{"wrong-horse", "904"}}) {
        SCOPED_TRACE(c.password);
        LineClient client;
        ASSERT_TRUE(client.connectPlain(server->port()));
        ASSERT_TRUE(client.capLs());
        EXPECT_EQ(saslPlain(client, "alice", c.password), c.outcome) << client.transcript();
        EXPECT_TRUE(client.registerAs(c.outcome == std::string("903") ? "alice" : "alice_"))
            << client.transcript();
    }
}

TEST_F(InspircdServicesTest, SaslExternalTakesTheAddedCertificate)
{
    const CertificateFiles cert = server->issueClientCertificate(QStringLiteral("bob"));
    ASSERT_FALSE(cert.certFile.isEmpty());
    std::string transcript;
    ASSERT_TRUE(server->registerAccount("bob", "bob-password", &cert, &transcript))
        << transcript << server->log();

    LineClientTls tls = server->tlsClientOptions();
    tls.certFile = cert.certFile;
    tls.keyFile = cert.keyFile;
    LineClient client;
    ASSERT_TRUE(client.connectTls(server->tlsPort(), tls));
    ASSERT_TRUE(client.capLs());
    ASSERT_TRUE(client.send("CAP REQ :sasl"));
    ASSERT_TRUE(client.waitFor(" CAP \\S+ ACK :sasl")) << client.transcript();
    ASSERT_TRUE(client.send("AUTHENTICATE EXTERNAL"));
    ASSERT_TRUE(client.waitFor("^(:\\S+ )?AUTHENTICATE :?\\+$")) << client.transcript();
    ASSERT_TRUE(client.send("AUTHENTICATE +"));
    EXPECT_TRUE(client.waitFor("^:\\S+ 903 ")) << client.transcript();
    EXPECT_TRUE(client.registerAs("bob")) << client.transcript();
}

} // namespace
} // namespace tavlo::test
