// Tavlo's own network side against the other real servers: the caps it ends up using with
// each (printed for the record), BitlBee's SASL answers, the caps a bouncer offers late, and
// ngircd and ircd-hybrid registering as before.

#include "integration/worker_rig.h"
#include "support/bitlbee_server.h"
#include "support/hybrid_server.h"
#include "support/inspircd_services_server.h"
#include "support/line_client.h"
#include "support/ngircd_server.h"
#include "support/znc_server.h"

#include <gtest/gtest.h>

#include <iostream>

namespace tavlo::test {
namespace {

using T = IrcEventType;

/// The caps line after the welcome, printed; empty when there was none.
QString capsInUse(WorkerRig& rig, const char* server)
{
    const int welcome = rig.waitForType(T::Welcome);
    EXPECT_GE(welcome, 0) << server;
    if (welcome < 0) {
        for (const SeenEvent& e : rig.seen()) {
            std::cout << eventTypeName(e.type) << " " << e.text.toStdString() << " "
                      << e.raw.toStdString() << '\n';
        }
    }
    // The search starts at the welcome; max() keeps a miss, a negative index, from turning into a
    // huge std::size_t. The wait is short because having no caps line is a valid outcome.
    const int caps = rig.waitForType(T::CapsInUse, static_cast<std::size_t>(std::max(welcome, 0)),
                                     std::chrono::milliseconds(500));
    const QString text = caps >= 0 ? rig.at(caps).text : QString();
    std::cout << "caps in use with " << server << ": "
              << (text.isEmpty() ? std::string("(none)") : text.toStdString()) << '\n';
    if (caps >= 0) {
        // Indexes count the seen events: with the welcome at 4, the caps line has to be at 5.
        EXPECT_EQ(caps, welcome + 1) << "right after the welcome";
    }
    return text;
}

TEST(CapsServersTest, NgircdRegistersAsBeforeWithMultiPrefix)
{
    NgircdServer server;
    ASSERT_TRUE(server.isRunning());
    WorkerRig rig;
    rig.connect(WorkerRig::settingsFor(server.port()));
    EXPECT_EQ(capsInUse(rig, "ngircd"), QStringLiteral("multi-prefix"));
    EXPECT_EQ(rig.count(T::StatusText) > 0, true) << "its welcome lines are there";
    for (const SeenEvent& e : rig.seen()) {
        // Checks the raw text of all events seen so far, those before the welcome included, so a
        // CAP line shown during registration would fail here.
        EXPECT_FALSE(e.raw.contains(QStringLiteral("CAP"))) << "nothing of the CAP is shown";
    }
}

TEST(CapsServersTest, HybridRegistersWithCapsAndNoLogin)
{
    const std::string missing = HybridServer::missingReason();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    HybridServer server;
    ASSERT_TRUE(server.isRunning()) << server.log();
    WorkerRig rig;
    ConnectionSettings settings = WorkerRig::settingsFor(server.port());
    settings.user = QStringLiteral("tavlo"); // hybrid refuses "_" in a user name
    rig.connect(settings);
    // Splitting lets the checks compare whole names in any order. An empty result splits into one
    // empty string, so the checks for the four caps fail on it.
    const QStringList caps = capsInUse(rig, "ircd-hybrid").split(u' ');
    for (const char* cap : {"multi-prefix", "cap-notify", "userhost-in-names", "extended-join"}) {
        EXPECT_TRUE(caps.contains(QString::fromLatin1(cap))) << cap;
    }
    EXPECT_FALSE(caps.contains(QStringLiteral("sasl")));
}

TEST(CapsServersTest, BitlbeeLoginOutcomes)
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
        const char* nick;
        const char* password;
        T outcome;
    };
    // saslUser is erin in all three rows, so the last one has the right password and still fails:
    // the nick gina does not match the login.
    const Case cases[] = {
        {"right password", "erin", "erin-password", T::LoggedIn},
        {"wrong password: 904 alone", "erin", "not-erins", T::LoginFailed},
        {"the login names another nick: 902 alone", "gina", "erin-password", T::LoginFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerRig rig;
        ConnectionSettings settings = WorkerRig::settingsFor(server.port());
        settings.nick = QString::fromLatin1(c.nick);
        settings.sasl = 1;
        settings.saslUser = QStringLiteral("erin");
        settings.saslPassword = QString::fromLatin1(c.password);
        settings.saslWithoutTls = true; // a server on this machine
        rig.connect(settings);
        // Waits for either outcome, so an unexpected one is reported by its type and text instead
        // of as a timeout.
        const int outcome = rig.waitFor(
            [](const SeenEvent& e) { return e.type == T::LoggedIn || e.type == T::LoginFailed; });
        ASSERT_GE(outcome, 0);
        EXPECT_EQ(rig.at(outcome).type, c.outcome) << rig.at(outcome).text.toStdString();
        if (c.outcome == T::LoginFailed) {
            std::cout << "bitlbee (" << c.name << "): " << rig.at(outcome).text.toStdString()
                      << '\n';
        }
        // Comparing addresses picks the first row, so the caps are printed once, for the login
        // that succeeds.
        if (&c == &cases[0]) {
            capsInUse(rig, "bitlbee");
        }
        // A failed login does not stop registration. Waiting for the welcome before counting gives
        // a second outcome time to show up.
        ASSERT_GE(rig.waitForType(T::Welcome), 0) << "registered either way";
        EXPECT_EQ(rig.count(T::LoggedIn) + rig.count(T::LoginFailed), 1u) << "one outcome";
    }
}

TEST(CapsServersTest, ZncOffersUpstreamCapsLateAndTheyAreTaken)
{
    for (const std::string& missing :
         {InspircdServicesServer::missingReason(), ZncServer::missingReason()}) {
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }
    InspircdServicesServer upstream;
    ASSERT_TRUE(upstream.isRunning()) << upstream.log();
    // The upstream has to run before znc, which is given its port, and is destroyed after it.
    ZncServer znc(upstream.port());
    ASSERT_TRUE(znc.isRunning()) << znc.log();

    WorkerRig rig;
    ConnectionSettings settings = WorkerRig::settingsFor(znc.port());
    settings.nick = QStringLiteral("zuser");
    settings.password = QString::fromStdString(znc.loginPassword());
    rig.connect(settings);
    capsInUse(rig, "znc (at the welcome)");
    // capsInUse() reports a missing welcome but goes on; this stops the test.
    ASSERT_GE(rig.waitForType(T::Welcome), 0);
    rig.session.sendCommand("JOIN %s", {"#late"});
    // Builds a predicate for waitFor(). It captures the pointer and not the text, which suits
    // string literals, as they last as long as the program.
    const auto joinOf = [](const char* nick) {
        return [nick](const SeenEvent& e) {
            return e.type == T::Join && e.nick == QString::fromLatin1(nick);
        };
    };
    ASSERT_GE(rig.waitFor(joinOf("zuser")), 0);

    // extended-join comes only from the upstream, by CAP NEW: a join that names the account
    // and the real name after the channel shows it was asked for and granted.
    LineClient other;
    // yann joins on the upstream itself, so the join reaches the rig through the bouncer.
    ASSERT_TRUE(other.connectPlain(upstream.port()));
    ASSERT_TRUE(other.registerAs("yann")) << other.transcript();
    bool extended = false;
    // The late cap may still be under negotiation at the first join, hence up to five tries. The
    // event count is taken before JOIN is sent: with 20 events seen, the search starts at index 20
    // and cannot match yann's join from an earlier round.
    for (int i = 0; i < 5 && !extended; ++i) {
        const std::size_t from = rig.seen().size();
        ASSERT_TRUE(other.send("JOIN #late"));
        const int join = rig.waitFor(joinOf("yann"), from);
        ASSERT_GE(join, 0);
        // Three parameters are channel, account and real name; a plain join has the channel alone.
        extended = rig.at(join).params.size() == 3;
        EXPECT_EQ(rig.at(join).params.value(0), QStringLiteral("#late"));
        // Leaving makes the next round's JOIN count, as a server ignores one for a channel the
        // user is already in.
        ASSERT_TRUE(other.send("PART #late"));
    }
    EXPECT_TRUE(extended) << "the late extended-join was not taken";
}

} // namespace
} // namespace tavlo::test
