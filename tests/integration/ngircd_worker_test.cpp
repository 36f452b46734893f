// The network side against a real ngircd on 127.0.0.1: registration, keep-alive answers,
// channel events seen from a second client, names, nick collisions and TLS.

#include "irc/irc_commands.h"
#include "support/line_client.h"
#include "support/ngircd_server.h"
#include "support/test_env.h"
#include "support/tls_certs.h"
#include "worker_rig.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstdlib>
#include <thread>

namespace tavlo {
namespace {

using namespace std::chrono_literals;
using test::LineClient;
using test::NgircdOptions;
using test::NgircdServer;
using test::SeenEvent;
using test::WorkerRig;

/// Matches an event of `type` whose text contains `part`.
auto typeWithText(IrcEventType type, const char* part)
{
    // The lambda keeps the pointer, not the characters, so `part` must outlive every use of the
    // matcher. The calls here pass string literals, which do.
    return [type, part](const SeenEvent& e) {
        return e.type == type && e.text.contains(QString::fromUtf8(part));
    };
}

/// Flags of `nick` in `channel` in the parser's membership table; -1 when not listed.
int flagsNow(WorkerRig& rig, const char* nick, const char* channel)
{
    // Absent and listed without flags stay apart: a plain member gives 0, a nick that isn't in the
    // channel gives -1. Both the nick and the channel must match.
    for (const MemberEntry& entry : rig.parser.members().entries()) {
        if (entry.nick == nick && entry.channel == channel) {
            return entry.flags;
        }
    }
    return -1;
}

/// The parser updates the table after the event about the line was handled, so the value
/// is awaited: the flags once they equal `expected`, or the last value after a while.
int memberFlags(WorkerRig& rig, const char* nick, const char* channel, int expected)
{
    // Polls every 10 ms for up to 5 seconds while the parser works on another thread. A value that
    // is right at once returns without a sleep. Passing -1 as `expected` waits for the member to
    // disappear, and on a timeout the caller's comparison prints the flags really found.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int flags = flagsNow(rig, nick, channel);
    while (flags != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        flags = flagsNow(rig, nick, channel);
    }
    return flags;
}

TEST(NgircdRegistration, WithoutPasswordTheWelcomeAndMotdArrive)
{
    NgircdServer server;
    ASSERT_TRUE(server.isRunning()) << server.log();
    WorkerRig rig;
    rig.connect(WorkerRig::settingsFor(server.port()));

    // The wait gives the event's index in the rig's list, or a negative number when none came, so
    // it has to be checked before `at()` uses it.
    const int welcome = rig.waitForType(IrcEventType::Welcome);
    ASSERT_GE(welcome, 0);
    const SeenEvent event = rig.at(welcome);
    EXPECT_EQ(event.nick, QLatin1String(NgircdServer::ServerName));
    // The text is the line's parameters as sent: the nick the server registered, then the last
    // parameter with its colon still on it.
    EXPECT_TRUE(event.text.startsWith(QStringLiteral("tavlo :Welcome")))
        << event.text.toStdString();

    const auto seen = rig.seen();
    // Guards the two index accesses below, which would otherwise read past the end of a shorter
    // list.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, IrcEventType::StatusText); // the attempt, as data
    EXPECT_EQ(seen[0].host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(seen[1].type, IrcEventType::Connected);
    // Comparing with `welcome` checks two things at once: a missing line gives a negative index,
    // which is below any valid one, and a line that came before the welcome has a smaller index.
    EXPECT_GE(rig.waitFor(typeWithText(IrcEventType::MotdLine, "Tavlo test server")), welcome);
    EXPECT_GE(rig.waitForType(IrcEventType::MotdEnd), welcome);
    EXPECT_EQ(rig.session.ownNick(), QByteArray("tavlo"));
}

// One server takes all the cases in turn, but each case has its own rig, so the event counts start
// at zero and an earlier refusal can't leak into a later case.
TEST(NgircdRegistration, ServerPasswordDecidesAdmission)
{
    struct Case {
        const char* password;
        bool admitted;
    };
    const Case cases[] = {{"letmein", true}, {"wrong", false}, {"", false}};
    NgircdOptions options;
    options.password = QStringLiteral("letmein");
    NgircdServer server(options);
    ASSERT_TRUE(server.isRunning()) << server.log();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        WorkerRig rig;
        ConnectionSettings settings = WorkerRig::settingsFor(server.port());
        settings.password = QString::fromUtf8(c.password);
        rig.connect(settings);
        if (c.admitted) {
            EXPECT_GE(rig.waitForType(IrcEventType::Welcome), 0);
            EXPECT_EQ(rig.count(IrcEventType::ConnectionLost), 0u);
        } else {
            EXPECT_GE(rig.waitForType(IrcEventType::ConnectionLost), 0);
            // Searches from the first event with no time to wait: the server's ERROR must already
            // be recorded by the time the loss of the connection is seen.
            EXPECT_GE(rig.waitForType(IrcEventType::ServerError, 0, 0ms), 0);
            EXPECT_EQ(rig.count(IrcEventType::Welcome), 0u);
        }
    }
}

TEST(NgircdKeepAlive, ServerPingsAreAnsweredSoTheConnectionLasts)
{
    NgircdOptions options;
    options.pingTimeoutSeconds = 5; // the lowest both values may be
    options.pongTimeoutSeconds = 5;
    NgircdServer server(options);
    ASSERT_TRUE(server.isRunning()) << server.log();
    WorkerRig rig;
    rig.connect(WorkerRig::settingsFor(server.port()));
    ASSERT_GE(rig.waitForType(IrcEventType::Welcome), 0);
    // Taken after the welcome, so what registration itself sent is not mistaken for an answer to a
    // ping.
    const std::uint32_t sentAfterRegistration = rig.counters.sentSession.load();

    // Silence makes the server ask; only the answer (PONG) is sent by the client.
    const auto sentMoreThan = [&](std::uint32_t before) {
        // The 15 seconds leave room for the 5 seconds of silence before the server asks and, for
        // the second ping, for the first answer's 5-second timeout as well.
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (rig.counters.sentSession.load() == before &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        return rig.counters.sentSession.load() > before;
    };
    ASSERT_TRUE(sentMoreThan(sentAfterRegistration)) << "no PONG was sent";
    EXPECT_EQ(rig.count(IrcEventType::Ping), 0u) << "a bare PING must not become an event";

    // The server asks again only once the first answer was taken and its PONG timeout has
    // passed with the connection kept: the second answer is the proof.
    ASSERT_TRUE(sentMoreThan(rig.counters.sentSession.load())) << "no second PING came";
    EXPECT_EQ(rig.count(IrcEventType::ConnectionLost), 0u);
    // The counter shows only that something was sent. A message from a second client shows that
    // the server still knows this one by its nick and that lines still arrive.
    LineClient other;
    ASSERT_TRUE(other.connectPlain(server.port()));
    ASSERT_TRUE(other.registerAs("pinger"));
    ASSERT_TRUE(other.send("PRIVMSG tavlo :still there?"));
    const int message = rig.waitFor(typeWithText(IrcEventType::PrivateMessage, "still there?"));
    ASSERT_GE(message, 0);
    EXPECT_EQ(rig.at(message).nick, QStringLiteral("pinger"));
    EXPECT_EQ(rig.count(IrcEventType::ConnectionLost), 0u);
}

// GoogleTest builds a new fixture for each test, so every test has its own server and an empty
// channel list. `server_` is declared first and therefore destroyed last, after both clients that
// are connected to it.
class NgircdChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.isRunning()) << server_.log();
        rig_.connect(WorkerRig::settingsFor(server_.port()));
        ASSERT_GE(rig_.waitForType(IrcEventType::Welcome), 0);
        // The rig joins before the second client even connects, so it creates the channel and
        // becomes its operator. The mode and kick tests need that status.
        sendJoin(rig_.session, "#tavlo");
        ASSERT_GE(rig_.waitForType(IrcEventType::NamesEnd), 0);
        ASSERT_TRUE(other_.connectPlain(server_.port()));
        ASSERT_TRUE(other_.registerAs("bob"));
    }

    /// The other client joins and the join is seen.
    void otherJoins(const char* nick)
    {
        // The position is taken before JOIN is sent, so a join by the same nick earlier in the
        // test can't match. `nick` only selects the event; it must be the name the other client
        // has at that moment.
        const std::size_t from = rig_.seen().size();
        ASSERT_TRUE(other_.send("JOIN #tavlo"));
        const int join = rig_.waitFor(
            [nick](const SeenEvent& e) {
                return e.type == IrcEventType::Join && e.nick == QString::fromUtf8(nick);
            },
            from);
        ASSERT_GE(join, 0);
        EXPECT_EQ(rig_.at(join).text, QStringLiteral(":#tavlo"));
    }

    NgircdServer server_;
    WorkerRig rig_;
    LineClient other_;
};

TEST_F(NgircdChannel, NamesReplyFillsTheMembershipTable)
{
    // SetUp has already waited for the end of the names, so that event is in this snapshot and the
    // index found next is valid in it.
    const auto seen = rig_.seen();
    const int end = rig_.waitForType(IrcEventType::NamesEnd);
    EXPECT_TRUE(
        seen[static_cast<std::size_t>(end)].text.startsWith(QStringLiteral("tavlo #tavlo :")));
    EXPECT_EQ(memberFlags(rig_, "tavlo", "#tavlo", MemberOperator), MemberOperator)
        << "the channel's creator is its operator";
    // A names reply comes as its channel and names, for the answer to a NAMES the user
    // typed; it carries no status text, so nothing shows it otherwise.
    int names = 0;
    // bob is connected but has not joined, so the whole reply is the single name `@tavlo`, with
    // the sign of an operator.
    for (const SeenEvent& e : rig_.seen()) {
        if (e.type == IrcEventType::StatusText && e.text.contains(QStringLiteral("@tavlo"))) {
            ++names;
            EXPECT_EQ(e.target, QStringLiteral("#tavlo"));
            EXPECT_EQ(e.text, QStringLiteral("@tavlo"));
            EXPECT_TRUE(e.raw.isEmpty()) << e.raw.toStdString();
        }
    }
    EXPECT_EQ(names, 1);
}

TEST_F(NgircdChannel, ChannelEventsOfAnotherUser)
{
    otherJoins("bob");
    // Expects 0, a member without flags; -1 would mean the join never reached the table.
    EXPECT_EQ(memberFlags(rig_, "bob", "#tavlo", 0), 0);

    std::size_t from = rig_.seen().size();
    // The literal is split because a hex escape takes every hex digit that follows: in `\x02all`
    // the `a` would belong to it and give the one character 0x2a, an asterisk, instead of the
    // control byte 0x02 and an `a`.
    ASSERT_TRUE(other_.send("PRIVMSG #tavlo :hello \x02"
                            "all\x02"));
    int index = rig_.waitForType(IrcEventType::PrivateMessage, from);
    ASSERT_GE(index, 0);
    SeenEvent e = rig_.at(index);
    EXPECT_EQ(e.nick, QStringLiteral("bob"));
    // The server puts the tilde before a user name that no ident reply confirmed.
    EXPECT_EQ(e.user, QStringLiteral("~bob"));
    EXPECT_EQ(e.target, QStringLiteral("#tavlo"));
    EXPECT_EQ(e.text, QStringLiteral(":hello \x02"
                                     "all\x02"));

    // Each step below records the list's size before it acts and searches from there, so an event
    // left by an earlier step can't satisfy a later one.
    from = rig_.seen().size();
    sendMode(rig_.session, "#tavlo", "+v", "bob");
    index = rig_.waitForType(IrcEventType::Mode, from);
    ASSERT_GE(index, 0);
    EXPECT_EQ(rig_.at(index).nick, QStringLiteral("tavlo"));
    EXPECT_EQ(rig_.at(index).text, QStringLiteral("#tavlo +v bob"));
    EXPECT_TRUE(other_.waitFor(" MODE #tavlo \\+v bob").has_value());
    EXPECT_EQ(memberFlags(rig_, "bob", "#tavlo", MemberVoice), MemberVoice);

    from = rig_.seen().size();
    ASSERT_TRUE(other_.send("NICK carl"));
    index = rig_.waitForType(IrcEventType::NickChange, from);
    ASSERT_GE(index, 0);
    // A nick change carries the old name as its source and the new one in the text.
    EXPECT_EQ(rig_.at(index).nick, QStringLiteral("bob"));
    EXPECT_EQ(rig_.at(index).text, QStringLiteral(":carl"));
    // The voice given to bob must move to carl with the rename, and the old name must leave the
    // table, which the wait for -1 checks.
    EXPECT_EQ(memberFlags(rig_, "carl", "#tavlo", MemberVoice), MemberVoice);
    EXPECT_EQ(memberFlags(rig_, "bob", "#tavlo", -1), -1);

    from = rig_.seen().size();
    ASSERT_TRUE(other_.send("PART #tavlo :later"));
    index = rig_.waitForType(IrcEventType::Part, from);
    ASSERT_GE(index, 0);
    EXPECT_EQ(rig_.at(index).nick, QStringLiteral("carl"));
    EXPECT_EQ(rig_.at(index).text, QStringLiteral("#tavlo :later"));

    // After the PART the client has to be back in the channel before it can be kicked, and again
    // after the kick so that its QUIT is seen there.
    otherJoins("carl");
    from = rig_.seen().size();
    sendKick(rig_.session, "#tavlo", "carl");
    index = rig_.waitForType(IrcEventType::Kick, from);
    ASSERT_GE(index, 0);
    // The event's nick is the one who kicks; the one kicked stands in the text after the channel.
    EXPECT_EQ(rig_.at(index).nick, QStringLiteral("tavlo"));
    EXPECT_TRUE(rig_.at(index).text.startsWith(QStringLiteral("#tavlo carl")));
    EXPECT_TRUE(other_.waitFor(" KICK #tavlo carl").has_value());

    otherJoins("carl");
    from = rig_.seen().size();
    ASSERT_TRUE(other_.send("QUIT :gone home"));
    index = rig_.waitForType(IrcEventType::ChannelQuit, from);
    ASSERT_GE(index, 0);
    e = rig_.at(index);
    EXPECT_EQ(e.nick, QStringLiteral("carl"));
    // A QUIT line names no channel, so this target is not taken from the line but added on the
    // client's side.
    EXPECT_EQ(e.target, QStringLiteral("#tavlo"));
    EXPECT_TRUE(e.text.startsWith(QLatin1Char(':')) && e.text.contains(QStringLiteral("gone home")))
        << e.text.toStdString();
    EXPECT_EQ(memberFlags(rig_, "carl", "#tavlo", -1), -1);
}

TEST(NgircdNicks, NickInUseIsReportedAndAnotherNickRegisters)
{
    NgircdServer server;
    ASSERT_TRUE(server.isRunning()) << server.log();
    // The holder registers first, so the rig's attempt at the same nick is certain to collide.
    LineClient holder;
    ASSERT_TRUE(holder.connectPlain(server.port()));
    ASSERT_TRUE(holder.registerAs("tavlo"));

    WorkerRig rig;
    rig.connect(WorkerRig::settingsFor(server.port()));
    const int inUse = rig.waitForType(IrcEventType::NickInUse);
    ASSERT_GE(inUse, 0);
    // The server addresses a client that has no nick yet as `*`; the refused nick follows it.
    EXPECT_TRUE(rig.at(inUse).text.startsWith(QStringLiteral("* tavlo :")))
        << rig.at(inUse).text.toStdString();
    EXPECT_EQ(rig.count(IrcEventType::Welcome), 0u);

    // The refusal leaves the connection open and registration pending, so a new nick on the same
    // connection is enough to complete it.
    sendNick(rig.session, "tavlo2");
    const int welcome = rig.waitForType(IrcEventType::Welcome, static_cast<std::size_t>(inUse));
    ASSERT_GE(welcome, 0);
    EXPECT_TRUE(rig.at(welcome).text.startsWith(QStringLiteral("tavlo2 :")));
}

/// One CA for the TLS cases; SSL_CERT_FILE points at it while a case runs.
class NgircdTls : public ::testing::Test {
protected:
    // Both authorities are shared by the suite's tests and owned through raw static pointers,
    // freed in TearDownTestSuite. The second only issues certificates; no test passes it as the
    // trusted one.
    static void SetUpTestSuite()
    {
        const QString folder = test::makeTempDir(QStringLiteral("tls"));
        authority_ = new test::TestCertificateAuthority(folder + QStringLiteral("/ca"),
                                                        QStringLiteral("Tavlo Test CA"));
        stranger_ = new test::TestCertificateAuthority(folder + QStringLiteral("/other-ca"),
                                                       QStringLiteral("Stranger CA"));
    }
    static void TearDownTestSuite()
    {
        delete authority_;
        delete stranger_;
        authority_ = stranger_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(authority_->isValid());
        ASSERT_TRUE(stranger_->isValid());
        const char* old = std::getenv("SSL_CERT_FILE");
        // Copied into a string because a later `setenv` may invalidate the pointer `getenv` gave.
        // The separate flag tells a variable that was unset from one that was set but empty, so
        // TearDown can restore either.
        previous_ = old ? old : "";
        hadPrevious_ = old != nullptr;
    }
    void TearDown() override
    {
        if (hadPrevious_) {
            setenv("SSL_CERT_FILE", previous_.c_str(), 1);
        } else {
            unsetenv("SSL_CERT_FILE");
        }
    }

    /// Starts a TLS server with a certificate for `names` issued by `issuer`, trusting only
    /// `trusted`, and connects to `host`. True when the client got the welcome.
    bool connectOverTls(test::TestCertificateAuthority& issuer, const QStringList& names,
                        test::TestCertificateAuthority& trusted, const QString& host,
                        WorkerRig& rig)
    {
        // The counter gives each certificate in a test its own name: server1, then server2, and so
        // on.
        const test::CertificateFiles files =
            issuer.issue(QStringLiteral("server%1").arg(++serial_), names);
        // EXPECT is used because the ASSERT macros return without a value, which a function
        // returning bool can't do.
        EXPECT_FALSE(files.certFile.isEmpty());
        NgircdOptions options;
        options.tlsCertFile = files.certFile;
        options.tlsKeyFile = files.keyFile;
        // Replaces the server of the previous case, whose rig is already gone by then since it
        // lives only for one pass of the loop.
        server_ = std::make_unique<NgircdServer>(options);
        EXPECT_TRUE(server_->isRunning()) << server_->log();
        // Has to be set before the rig connects, so that the client's TLS setup finds this CA file
        // as its trust store.
        setenv("SSL_CERT_FILE", trusted.caFile().toLocal8Bit().constData(), 1);

        ConnectionSettings settings = WorkerRig::settingsFor(server_->tlsPort());
        settings.host = host;
        settings.tls = true;
        rig.connect(settings);
        // Stops at whichever outcome comes first, so a refusal needn't run into the timeout. A
        // timeout also gives false, and callers that expect a refusal must check for the loss
        // themselves.
        const int end = rig.waitFor([](const SeenEvent& e) {
            return e.type == IrcEventType::Welcome || e.type == IrcEventType::ConnectionLost;
        });
        return end >= 0 && rig.at(end).type == IrcEventType::Welcome;
    }

    static test::TestCertificateAuthority* authority_;
    static test::TestCertificateAuthority* stranger_;
    std::unique_ptr<NgircdServer> server_;
    int serial_ = 0;
    std::string previous_;
    bool hadPrevious_ = false;
};

test::TestCertificateAuthority* NgircdTls::authority_ = nullptr;
test::TestCertificateAuthority* NgircdTls::stranger_ = nullptr;

TEST_F(NgircdTls, TrustedCertificateForTheAddressConnects)
{
    WorkerRig rig;
    ASSERT_TRUE(connectOverTls(*authority_,
                               {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")},
                               *authority_, QStringLiteral("127.0.0.1"), rig));
    EXPECT_TRUE(rig.session.isTls());
    // Lines go both ways through the queued mode.
    sendJoin(rig.session, "#secure");
    EXPECT_GE(rig.waitForType(IrcEventType::NamesEnd), 0);
}

TEST_F(NgircdTls, CertificatesThatDoNotProveTheServerAreRefused)
{
    struct Case {
        const char* what;
        QStringList names;
        bool strangerIssued;
        QString host;
    };
    const Case cases[] = {
        {"name only, reached by address",
         {QStringLiteral("localhost")},
         false,
         QStringLiteral("127.0.0.1")},
        {"another host's certificate",
         {QStringLiteral("irc.other.invalid")},
         false,
         QStringLiteral("127.0.0.1")},
        {"issued by an untrusted CA",
         {QStringLiteral("127.0.0.1")},
         true,
         QStringLiteral("127.0.0.1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkerRig rig;
        EXPECT_FALSE(connectOverTls(c.strangerIssued ? *stranger_ : *authority_, c.names,
                                    *authority_, c.host, rig));
        // No Connected event means the certificate was refused before the connection was reported
        // as usable; exactly one loss tells a refusal from a mere timeout and from repeated
        // attempts.
        EXPECT_EQ(rig.count(IrcEventType::Connected), 0u);
        EXPECT_EQ(rig.count(IrcEventType::ConnectionLost), 1u);
    }
}

} // namespace
} // namespace tavlo
