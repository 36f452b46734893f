// The IRCv3 test servers themselves: each starts, offers the caps the client tests rely on,
// and takes a registration; inspircd with Atheme also logs in with SASL PLAIN and EXTERNAL.
// A raw client speaks to them, so a fault here is in the fixture or the server, never in Tavlo.

#include "support/bitlbee_server.h"
#include "support/hybrid_server.h"
#include "support/inspircd_services_server.h"
#include "support/line_client.h"
#include "support/network_namespace.h"
#include "support/znc_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <sstream>

namespace tavlo::test {
namespace {

/// Prints what a server offered into the test log, for the record.
void printCaps(const char* server, const std::vector<OfferedCap>& caps)
{
    std::cout << server << ": " << describeCaps(caps) << '\n';
}

void expectCaps(const std::vector<OfferedCap>& caps, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        EXPECT_NE(findCap(caps, name), nullptr) << name << " missing from " << describeCaps(caps);
    }
}

/// The command or numeric of a line: the first word after its tags and source.
std::string commandOf(const std::string& line)
{
    std::istringstream words(line);
    std::string word;
    while (words >> word && (word.front() == '@' || word.front() == ':')) {
    }
    return word;
}

/// One SASL PLAIN attempt from a fresh client; the numeric that ends it (903, 904, …).
std::string saslPlain(LineClient& client, const std::string& account, const std::string& password)
{
    if (!client.send("CAP REQ :sasl") || !client.waitFor(" CAP \\S+ ACK :sasl") ||
        !client.send("AUTHENTICATE PLAIN") || !client.waitFor("^(:\\S+ )?AUTHENTICATE :?\\+$") ||
        !client.send("AUTHENTICATE " + saslPlainMessage(account, password))) {
        return "no SASL exchange";
    }
    const auto end = client.waitFor("^(@\\S+ )?:\\S+ 90[2-8] ");
    return end ? commandOf(*end) : "no SASL outcome";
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
    printCaps("inspircd CAP LS (plain)", *caps);
    expectCaps(*caps, {"account-notify", "account-tag", "away-notify", "batch", "cap-notify",
                       "chghost", "echo-message", "extended-join", "invite-notify",
                       "labeled-response", "message-tags", "multi-prefix", "server-time", "setname",
                       "sts", "userhost-in-names"});
    const OfferedCap* sasl = findCap(*caps, "sasl");
    ASSERT_NE(sasl, nullptr);
    EXPECT_NE(sasl->value.find("PLAIN"), std::string::npos) << sasl->value;
    EXPECT_NE(sasl->value.find("EXTERNAL"), std::string::npos) << sasl->value;
    // On the plain port sts names the TLS port to upgrade to.
    const OfferedCap* sts = findCap(*caps, "sts");
    ASSERT_NE(sts, nullptr);
    EXPECT_EQ(sts->value, "port=" + std::to_string(server->tlsPort()));
    EXPECT_TRUE(client.registerAs("carol")) << client.transcript();
}

// The TLS port gives a policy duration only to a client that named the server (SNI).
TEST_F(InspircdServicesTest, TlsPortGivesTheStsDurationWithSniOnly)
{
    struct Case {
        const char* name;
        bool sni;
    };
    for (const Case& c : {Case{"with SNI", true}, Case{"without SNI", false}}) {
        SCOPED_TRACE(c.name);
        LineClientTls tls = server->tlsClientOptions();
        if (!c.sni) {
            tls.serverName.clear();
        }
        LineClient client;
        ASSERT_TRUE(client.connectTls(server->tlsPort(), tls));
        const auto caps = client.capLs();
        ASSERT_TRUE(caps) << client.transcript();
        printCaps(c.sni ? "inspircd CAP LS (TLS, SNI)" : "inspircd CAP LS (TLS, no SNI)", *caps);
        const OfferedCap* sts = findCap(*caps, "sts");
        if (c.sni) {
            ASSERT_NE(sts, nullptr);
            EXPECT_EQ(sts->value, "duration=60");
        } else {
            EXPECT_EQ(sts, nullptr) << describeCaps(*caps);
        }
        EXPECT_TRUE(client.registerAs(c.sni ? "dave" : "dave_")) << client.transcript();
    }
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
        const bool loggedIn = c.outcome == std::string("903");
        const std::string nick = loggedIn ? "alice" : "alice_";
        ASSERT_TRUE(client.registerAs(nick)) << client.transcript();
        // WHOIS names the account (330) only after a login that took.
        ASSERT_TRUE(client.send("WHOIS " + nick));
        ASSERT_TRUE(client.waitFor(" 318 " + nick + " ")) << client.transcript();
        EXPECT_EQ(client.seen(" 330 " + nick + " " + nick + " alice :").has_value(), loggedIn)
            << client.transcript();
    }
}

TEST_F(InspircdServicesTest, SaslExternalTakesTheAddedCertificateOnly)
{
    const CertificateFiles added = server->issueClientCertificate(QStringLiteral("bob"));
    const CertificateFiles other = server->issueClientCertificate(QStringLiteral("mallory"));
    ASSERT_FALSE(added.certFile.isEmpty());
    ASSERT_FALSE(other.certFile.isEmpty());
    std::string transcript;
    ASSERT_TRUE(server->registerAccount("bob", "bob-password", &added, &transcript))
        << transcript << server->log();

    struct Case {
        const char* name;
        const CertificateFiles* certificate;
        const char* outcome;
    };
    for (const Case& c : {Case{"added certificate", &added, "903"},
                          Case{"certificate of no account", &other, "904"}}) {
        SCOPED_TRACE(c.name);
        // Certificate and key from one file, as a client's setting names it.
        const QString combined = InspircdServicesServer::writeCertificateWithKey(*c.certificate);
        ASSERT_FALSE(combined.isEmpty());
        LineClientTls tls = server->tlsClientOptions();
        tls.certFile = combined;
        tls.keyFile = combined;
        LineClient client;
        ASSERT_TRUE(client.connectTls(server->tlsPort(), tls));
        ASSERT_TRUE(client.capLs());
        ASSERT_TRUE(client.send("CAP REQ :sasl"));
        ASSERT_TRUE(client.waitFor(" CAP \\S+ ACK :sasl")) << client.transcript();
        ASSERT_TRUE(client.send("AUTHENTICATE EXTERNAL"));
        ASSERT_TRUE(client.waitFor("^(:\\S+ )?AUTHENTICATE :?\\+$")) << client.transcript();
        ASSERT_TRUE(client.send("AUTHENTICATE +"));
        const auto end = client.waitFor("^(@\\S+ )?:\\S+ 90[2-8] ");
        ASSERT_TRUE(end) << client.transcript();
        EXPECT_EQ(commandOf(*end), c.outcome) << client.transcript();
    }
}

// What the history tests build on: a channel with +H replays its past lines to a client that
// joins later, in a chathistory batch with their times, and a labelled line comes back as an
// echo with its label and an id.
TEST_F(InspircdServicesTest, ReplaysChannelHistoryAndEchoesWithLabels)
{
    LineClient talker;
    ASSERT_TRUE(talker.connectPlain(server->port()));
    ASSERT_TRUE(talker.capLs());
    ASSERT_TRUE(talker.send("CAP REQ :echo-message labeled-response message-tags batch"));
    ASSERT_TRUE(talker.waitFor(" CAP \\S+ ACK :")) << talker.transcript();
    ASSERT_TRUE(talker.registerAs("ed")) << talker.transcript();
    ASSERT_TRUE(talker.send("JOIN #history"));
    ASSERT_TRUE(talker.waitFor(" 366 ed #history ")) << talker.transcript();
    ASSERT_TRUE(talker.send("MODE #history +H 10:1d"));
    ASSERT_TRUE(talker.waitFor(" MODE #history \\+H")) << talker.transcript();
    ASSERT_TRUE(talker.send("@label=l1 PRIVMSG #history :said before you came"));
    const auto echo = talker.waitFor("PRIVMSG #history :said before you came$");
    ASSERT_TRUE(echo) << talker.transcript();
    EXPECT_NE(echo->find("label=l1"), std::string::npos) << *echo;
    EXPECT_NE(echo->find("msgid="), std::string::npos) << *echo;

    LineClient late;
    ASSERT_TRUE(late.connectPlain(server->port()));
    ASSERT_TRUE(late.capLs());
    ASSERT_TRUE(late.send("CAP REQ :batch server-time message-tags"));
    ASSERT_TRUE(late.waitFor(" CAP \\S+ ACK :")) << late.transcript();
    ASSERT_TRUE(late.registerAs("fay")) << late.transcript();
    ASSERT_TRUE(late.send("JOIN #history"));
    const auto start = late.waitFor("BATCH \\+\\S+ chathistory :?#history$");
    ASSERT_TRUE(start) << late.transcript();
    const auto replayed = late.waitFor("PRIVMSG #history :said before you came$");
    ASSERT_TRUE(replayed) << late.transcript();
    EXPECT_NE(replayed->find("batch="), std::string::npos) << *replayed;
    EXPECT_NE(replayed->find("time="), std::string::npos) << *replayed;
    EXPECT_TRUE(late.waitFor("BATCH :?-")) << late.transcript();
}

/// Adds the caps a `CAP <nick> NEW|DEL :caps` line names to `caps`.
void addCaps(std::set<std::string>& caps, const std::string& line)
{
    const std::size_t command = line.find(" CAP ");
    const std::size_t colon = command == std::string::npos ? command : line.find(" :", command);
    if (colon == std::string::npos) {
        return;
    }
    for (const QString& name : QString::fromStdString(line.substr(colon + 2))
                                   .split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        caps.insert(name.toStdString());
    }
}

/// The caps ZNC takes from its upstream while the network is connected.
const std::set<std::string> UpstreamCaps = {"account-notify", "away-notify", "extended-join"};

/// Reads lines matching `pattern` into `caps` until they hold every one of UpstreamCaps.
bool collectCaps(LineClient& client, const std::string& pattern, std::set<std::string>& caps)
{
    while (!std::includes(caps.begin(), caps.end(), UpstreamCaps.begin(), UpstreamCaps.end())) {
        const auto line = client.waitFor(pattern);
        if (!line) {
            return false;
        }
        addCaps(caps, *line);
    }
    return true;
}

void printCaps(const char* server, const std::set<std::string>& caps)
{
    std::vector<OfferedCap> list;
    for (const std::string& name : caps) {
        list.push_back({name, {}});
    }
    printCaps(server, list);
}

// ZNC knows which network a client wants only from its PASS, after the LS: the upstream's
// caps come as CAP NEW once it logs in, go with CAP DEL when the network drops, and come back.
TEST(ZncServerTest, LogsInWithPassAndOffersUpstreamCapsLate)
{
    for (const std::string& missing :
         {InspircdServicesServer::missingReason(), ZncServer::missingReason()}) {
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }
    InspircdServicesServer upstream;
    ASSERT_TRUE(upstream.isRunning()) << upstream.log();
    ZncServer znc(upstream.port());
    ASSERT_TRUE(znc.isRunning()) << znc.log();

    LineClient client;
    ASSERT_TRUE(client.connectPlain(znc.port()));
    const auto caps = client.capLs();
    ASSERT_TRUE(caps) << client.transcript();
    printCaps("znc CAP LS", *caps);
    expectCaps(*caps, {"batch", "cap-notify", "echo-message", "multi-prefix", "server-time",
                       "userhost-in-names", "znc.in/self-message", "znc.in/server-time-iso"});
    EXPECT_EQ(findCap(*caps, "account-notify"), nullptr);
    ASSERT_TRUE(client.registerAs("zuser", znc.loginPassword()))
        << client.transcript() << znc.log();

    // ZNC names each cap as its upstream acknowledges it: in one line or in several, before
    // or after the welcome, depending on how far its own connection has got.
    const std::string added = " CAP zuser NEW :";
    const std::string removed = " CAP zuser DEL :";
    std::set<std::string> late;
    for (const std::string& line : client.seenAll(added)) {
        addCaps(late, line);
    }
    EXPECT_TRUE(collectCaps(client, added, late)) << client.transcript() << znc.log();
    printCaps("znc CAP NEW", late);

    ASSERT_TRUE(client.send("PRIVMSG *status :Disconnect"));
    std::set<std::string> gone;
    EXPECT_TRUE(collectCaps(client, removed, gone)) << client.transcript();
    ASSERT_TRUE(client.send("PRIVMSG *status :Connect"));
    std::set<std::string> back;
    EXPECT_TRUE(collectCaps(client, added, back)) << client.transcript();
}

// BitlBee checks a PLAIN login against its built-in accounts: 900 and 903 for the right
// password, 904 alone for a wrong one or an unknown account, and 902 alone (no 904) when the
// login names another nick than the one already sent.
TEST(BitlbeeServerTest, AnswersSaslPlainFromItsOwnAccounts)
{
    const std::string missing = BitlbeeServer::missingReason();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    BitlbeeServer server;
    ASSERT_TRUE(server.isRunning()) << server.log();
    std::string transcript;
    ASSERT_TRUE(server.registerAccount("erin", "erin-password", &transcript))
        << transcript << server.log();

    struct Case {
        const char* name;
        const char* nickFirst; ///< NICK sent before AUTHENTICATE, or null
        const char* account;
        const char* password;
        const char* outcome;
        bool loggedIn; ///< 900 comes first
    };
    const Case cases[] = {
        {"right password", nullptr, "erin", "erin-password", "903", true},
        {"right password after NICK", "erin", "erin", "erin-password", "903", true},
        {"wrong password", nullptr, "erin", "not-erins", "904", false},
        {"unknown account", nullptr, "frank", "frank-password", "904", false},
        {"another nick", "gina", "erin", "erin-password", "902", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineClient client;
        ASSERT_TRUE(client.connectPlain(server.port()));
        const auto caps = client.capLs();
        ASSERT_TRUE(caps) << client.transcript();
        expectCaps(*caps, {"sasl", "multi-prefix", "extended-join", "away-notify",
                           "userhost-in-names", "server-time"});
        ASSERT_NE(findCap(*caps, "sasl"), nullptr);
        EXPECT_EQ(findCap(*caps, "sasl")->value, "PLAIN");
        if (c.nickFirst != nullptr) {
            ASSERT_TRUE(client.send(std::string("NICK ") + c.nickFirst));
        }
        EXPECT_EQ(saslPlain(client, c.account, c.password), c.outcome) << client.transcript();
        EXPECT_EQ(client.seen("^(@\\S+ )?:\\S+ 900 ").has_value(), c.loggedIn)
            << client.transcript();
        if (&c == &cases[0]) {
            printCaps("bitlbee CAP LS", *caps);
        }
    }
}

// hybrid negotiates caps but has no SASL; its DNS lookup of the client is answered at once
// inside its namespace, so the reply doesn't wait for the machine's resolver.
TEST(HybridServerTest, OffersCapsWithoutSaslAndRegistersAtOnce)
{
    const std::string missing = HybridServer::missingReason();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    HybridServer server;
    ASSERT_TRUE(server.isRunning()) << server.log();

    LineClient client;
    ASSERT_TRUE(client.connectPlain(server.port()));
    const auto caps = client.capLs();
    ASSERT_TRUE(caps) << client.transcript() << server.log();
    printCaps("ircd-hybrid CAP LS", *caps);
    expectCaps(*caps, {"account-notify", "away-notify", "cap-notify", "chghost", "extended-join",
                       "invite-notify", "multi-prefix", "userhost-in-names"});
    EXPECT_EQ(findCap(*caps, "sasl"), nullptr);
    EXPECT_TRUE(client.seen("Couldn't look up your hostname")) << client.transcript();
    EXPECT_GE(server.dnsQuestions(), 1);
    ASSERT_TRUE(client.registerAs("hank")) << client.transcript() << server.log();
    EXPECT_TRUE(client.send("CAP REQ :sasl"));
    EXPECT_TRUE(client.waitFor(" CAP hank NAK :sasl")) << client.transcript();

    // Two clients through the forwarder at once, each way.
    LineClient other;
    ASSERT_TRUE(other.connectPlain(server.port()));
    ASSERT_TRUE(other.registerAs("ivy")) << other.transcript();
    ASSERT_TRUE(client.send("PRIVMSG ivy :hello ivy"));
    EXPECT_TRUE(other.waitFor("^:hank!\\S+ PRIVMSG ivy :hello ivy$")) << other.transcript();
    ASSERT_TRUE(other.send("PRIVMSG hank :hello hank"));
    EXPECT_TRUE(client.waitFor("^:ivy!\\S+ PRIVMSG hank :hello hank$")) << client.transcript();
}

// The namespace's resolver reads bytes from a server it didn't write: every shape of
// question gets an answer that echoes it, or none, and never a read past its end.
TEST(NoSuchNameAnswerTest, AnswersEveryQuestionWithoutReadingPastIt)
{
    // id 0x1234, RD, one question 1.0.0.127.in-addr.arpa PTR IN, one EDNS record after it.
    const std::vector<unsigned char> ptrQuery = {
        0x12, 0x34, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 1,
        '1',  1,    '0',  1,    '0',  3,    '1',  '2',  '7',  7,    'i',  'n',  '-',
        'a',  'd',  'd',  'r',  4,    'a',  'r',  'p',  'a',  0,    0x00, 0x0c, 0x00,
        0x01, 0x00, 0x00, 0x29, 0x04, 0xd0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const std::size_t questionEnd = ptrQuery.size() - 11;
    struct Case {
        const char* name;
        std::vector<unsigned char> query;
        int rcode; ///< -1: no answer at all
        std::size_t answerSize;
    };
    const auto cut = [&](std::size_t n) {
        return std::vector<unsigned char>(ptrQuery.begin(), ptrQuery.begin() + n);
    };
    std::vector<unsigned char> response = ptrQuery;
    response[2] |= 0x80;
    std::vector<unsigned char> pointer = cut(12);
    pointer.insert(pointer.end(), {0xc0, 0x0c, 0x00, 0x0c, 0x00, 0x01});
    std::vector<unsigned char> longLabel = cut(12);
    longLabel.push_back(50);
    longLabel.resize(40, 'a');
    std::vector<unsigned char> twoQuestions = ptrQuery;
    twoQuestions[5] = 2;
    const Case cases[] = {
        {"reverse lookup with EDNS", ptrQuery, 3, questionEnd},
        {"question without its class", cut(questionEnd - 2), 1, 12},
        {"name without its end", cut(20), 1, 12},
        {"header only", cut(12), 1, 12},
        {"shorter than a header", cut(11), -1, 0},
        {"a response", response, -1, 0},
        {"compressed name", pointer, 1, 12},
        {"label longer than the packet", longLabel, 1, 12},
        {"two questions", twoQuestions, 1, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = noSuchNameAnswer(c.query.data(), c.query.size());
        if (c.rcode < 0) {
            EXPECT_TRUE(answer.empty());
            continue;
        }
        ASSERT_EQ(answer.size(), c.answerSize);
        EXPECT_EQ(answer[0], 0x12);
        EXPECT_EQ(answer[1], 0x34);
        EXPECT_EQ(answer[2], 0x81); // a response, recursion desired as asked
        EXPECT_EQ(answer[3] & 0x0f, c.rcode);
        EXPECT_EQ(answer[5], c.rcode == 3 ? 1 : 0);
        EXPECT_EQ(answer[11], 0); // the EDNS record is not echoed
        EXPECT_TRUE(std::equal(answer.begin() + 12, answer.end(), c.query.begin() + 12));
    }
}

} // namespace
} // namespace tavlo::test
