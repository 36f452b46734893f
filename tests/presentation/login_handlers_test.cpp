// The registration's negotiation as the window shows it: the caps line after the welcome,
// the sts upgrade line, and an extended-join line that names its channel first.

#include "presentation/handler_rig.h"
#include "presentation/line_formats.h"
#include "support/qstring_printer.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace tavlo {
namespace {

using T = IrcEventType;

// The rig reports a tab line as the tab's name, a tab character and the markup; this builds such a
// record for the System tab.
QString inSystem(const QString& markup)
{
    return QStringLiteral("System\t") + markup;
}

// Each event type gets the fields its handler reads, and the full list of lines is compared, so a
// surplus line fails a case just as a missing one does. An empty list means the event must pass in
// silence.
TEST(LoginHandlers, NegotiationLinesInSystem)
{
    struct Case {
        const char* name;
        T type;
        QString text;
        QStringList params;
        QStringList lines;
    };
    // For LoginFailed the params are a reason number, the mechanism and a flag that is "1" when
    // the login is required. Reason 0 shows the server's own text, 1 to 4 pick a fixed sentence,
    // and 9 matches none and shows nothing. For CapsChanged the first param lists what was added
    // and the second what was withdrawn; an empty one gets no line, as "only withdrawn" shows.
    const Case cases[] = {
        {"the caps in use",
         T::CapsInUse,
         QStringLiteral("multi-prefix cap-notify"),
         {},
         {inSystem(eventLine(QStringLiteral("* Capabilities in use: multi-prefix cap-notify")))}},
        {"an sts upgrade",
         T::StsUpgrade,
         QString(),
         {QStringLiteral("irc.example.org"), QStringLiteral("6697")},
         {inSystem(eventLine(QStringLiteral(
             "* irc.example.org asks for a secure connection: connecting with TLS to port "
             "6697.")))}},
        {"an sts upgrade without its port shows nothing",
         T::StsUpgrade,
         QString(),
         {QStringLiteral("irc.example.org")},
         {}},
        {"logged in",
         T::LoggedIn,
         QStringLiteral("alice"),
         {},
         {inSystem(eventLine(QStringLiteral("* Logged in as alice")))}},
        {"refused by the server, in its words",
         T::LoginFailed,
         QStringLiteral("SASL authentication failed"),
         {QStringLiteral("0"), QStringLiteral("PLAIN"), QStringLiteral("0")},
         {inSystem(statusLine(QStringLiteral("* SASL login failed: SASL authentication failed")))}},
        {"no SASL on the server",
         T::LoginFailed,
         QString(),
         {QStringLiteral("1"), QStringLiteral("PLAIN"), QStringLiteral("0")},
         {inSystem(
             statusLine(QStringLiteral("* SASL login failed: the server offers no SASL login.")))}},
        {"the mechanism not offered",
         T::LoginFailed,
         QString(),
         {QStringLiteral("2"), QStringLiteral("EXTERNAL"), QStringLiteral("0")},
         {inSystem(statusLine(
             QStringLiteral("* SASL login failed: the server does not offer EXTERNAL.")))}},
        {"PLAIN refused without TLS, and required",
         T::LoginFailed,
         QString(),
         {QStringLiteral("3"), QStringLiteral("PLAIN"), QStringLiteral("1")},
         {inSystem(statusLine(QStringLiteral(
              "* SASL PLAIN login refused: this connection has no TLS, and the password would "
              "go in the clear. Use TLS, or allow it on the Server page for a bouncer on this "
              "machine."))),
          inSystem(statusLine(QStringLiteral(
              "* The server entry requires the SASL login: disconnected, and not retrying. "
              "Check the login on the Server page, then Connect.")))}},
        {"sasl withdrawn while the login was under way",
         T::LoginFailed,
         QString(),
         {QStringLiteral("4"), QStringLiteral("PLAIN"), QStringLiteral("0")},
         {inSystem(statusLine(
             QStringLiteral("* SASL login failed: the server withdrew SASL during the login.")))}},
        {"caps granted and withdrawn after the welcome",
         T::CapsChanged,
         QStringLiteral("multi-prefix away-notify"),
         {QStringLiteral("away-notify"), QStringLiteral("echo-message sasl")},
         {inSystem(plainLine(QStringLiteral("* Capabilities added: away-notify"))),
          inSystem(plainLine(QStringLiteral("* Capabilities withdrawn: echo-message sasl")))}},
        {"only withdrawn",
         T::CapsChanged,
         QString(),
         {QString(), QStringLiteral("multi-prefix")},
         {inSystem(plainLine(QStringLiteral("* Capabilities withdrawn: multi-prefix")))}},
        {"an unknown failure shows nothing",
         T::LoginFailed,
         QString(),
         {QStringLiteral("9"), QStringLiteral("PLAIN"), QStringLiteral("0")},
         {}},
        {"a client certificate that could not be used",
         T::ClientCertFailed,
         QString(),
         {QStringLiteral("/home/a/me.pem"), QStringLiteral("no such file")},
         {inSystem(statusLine(QStringLiteral("* The client certificate /home/a/me.pem could not "
                                             "be used (no such file): connecting without it.")))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps state left by one event, such as a refused required login,
        // from colouring the next.
        test::HandlerRig rig;
        IrcEvent event;
        event.type = c.type;
        event.text = c.text;
        event.params = c.params;
        dispatchEvent(rig.context, &event);
        EXPECT_EQ(rig.takeLines(), c.lines);
    }
}

// Runs connect, failed login and loss in that order, once with the login optional and once
// required. The reconnect timer must start after the loss in the first run and stay off in the
// second, because repeating a login that the entry insists on would only fail again.
TEST(LoginHandlers, OnlyARequiredLoginThatFailedStopsTheRetries)
{
    for (const bool required : {false, true}) {
        SCOPED_TRACE(required ? "required" : "not required");
        test::HandlerRig rig;
        IrcEvent connected;
        connected.type = T::Connected;
        dispatchEvent(rig.context, &connected);
        IrcEvent failed;
        failed.type = T::LoginFailed;
        failed.text = QStringLiteral("SASL authentication failed");
        // The two runs differ in the third param alone, so the timer's state can be put down to
        // the required flag.
        failed.params = {QStringLiteral("0"), QStringLiteral("PLAIN"),
                         required ? QStringLiteral("1") : QStringLiteral("0")};
        dispatchEvent(rig.context, &failed);
        IrcEvent lost;
        lost.type = T::ConnectionLost;
        dispatchEvent(rig.context, &lost);
        EXPECT_EQ(rig.context.timerRunning(TimerId::Reconnect), !required);
        // The next loss (after the user's Connect) retries again.
        dispatchEvent(rig.context, &connected);
        // This loss has no failed login before it. It matters most for the required run, where the
        // timer was off until now: the stop must cover one connection and not stick to the
        // session.
        dispatchEvent(rig.context, &lost);
        EXPECT_TRUE(rig.context.timerRunning(TimerId::Reconnect));
    }
}

// The caps recorded at the start must be updated by a later CapsChanged, since other code asks
// capInUse to decide how to behave.
TEST(LoginHandlers, CapsInUseFollowTheLaterChanges)
{
    test::HandlerRig rig;
    IrcEvent inUse;
    inUse.type = T::CapsInUse;
    inUse.text = QStringLiteral("multi-prefix echo-message");
    dispatchEvent(rig.context, &inUse);
    // Stops here if the cap was not recorded at all; otherwise the check that it is gone later
    // would pass without proving anything.
    ASSERT_TRUE(rig.context.state.capInUse(u"echo-message"));
    IrcEvent changed;
    changed.type = T::CapsChanged;
    // The text carries the whole set now in use, and the params carry the difference. Here
    // multi-prefix is in the text but in neither param, and it must still be in use afterwards.
    changed.text = QStringLiteral("multi-prefix draft/chathistory");
    changed.params = {QStringLiteral("draft/chathistory"), QStringLiteral("echo-message")};
    dispatchEvent(rig.context, &changed);
    // Own lines are shown as sent again, not left waiting for an echo that will not come.
    EXPECT_FALSE(rig.context.state.capInUse(u"echo-message"));
    EXPECT_TRUE(rig.context.state.capInUse(u"draft/chathistory"));
    EXPECT_TRUE(rig.context.state.capInUse(u"multi-prefix"));
}

// The upgrade can arrive before the welcome or on a connection already in use. The second case has
// to close the session visibly, the first just announces the move to TLS.
TEST(LoginHandlers, StsUpgradeOfARegisteredConnectionEndsItWithoutARetry)
{
    for (const bool registered : {false, true}) {
        SCOPED_TRACE(registered ? "registered" : "before the welcome");
        test::HandlerRig rig;
        rig.openTabs({"#tavlo"});
        IrcEvent connected;
        connected.type = T::Connected;
        dispatchEvent(rig.context, &connected);
        // Welcome is what marks the session as registered; without it the connection is merely up.
        if (registered) {
            IrcEvent welcome;
            welcome.type = T::Welcome;
            dispatchEvent(rig.context, &welcome);
        }
        // Drops the lines of the connect and the welcome, so that the comparison below sees those
        // of the upgrade alone.
        rig.takeLines();
        IrcEvent upgrade;
        upgrade.type = T::StsUpgrade;
        upgrade.params = {QStringLiteral("irc.example.org"), QStringLiteral("6697"),
                          registered ? QStringLiteral("1") : QStringLiteral("0")};
        dispatchEvent(rig.context, &upgrade);
        QStringList expected;
        // The open channel is told of the disconnection first, and the announcement in System
        // follows; the comparison depends on that order.
        if (registered) {
            expected << QStringLiteral("#tavlo\t") +
                            statusLine(QStringLiteral(
                                "* Disconnected (the server asks for a secure connection)"));
        }
        expected << inSystem(eventLine(QStringLiteral(
            "* irc.example.org asks for a secure connection: connecting with TLS to port 6697.")));
        EXPECT_EQ(rig.takeLines(), expected);
        EXPECT_FALSE(rig.context.state.registered.load());
        // Before the welcome the handler leaves the connected state as it was, so it is still
        // true; after the welcome the session has been ended and it is false.
        EXPECT_EQ(rig.context.state.connected, !registered) << "the plain connection was up";
        EXPECT_FALSE(rig.context.timerRunning(TimerId::Reconnect)) << "the worker goes on itself";
        // The upgrade is not a failed connection, so it must not count as an attempt.
        EXPECT_EQ(rig.context.state.reconnectAttempts, 0u);
    }
}

TEST(LoginHandlers, StsPolicyIsStoredAndClearedByAZeroDuration)
{
    test::HandlerRig rig;
    // Sends a policy for one fixed host and port; the duration stays text, as it comes from the
    // server, so that a malformed one can be tried too.
    const auto policy = [&](const char* duration) {
        IrcEvent event;
        event.type = T::StsPolicy;
        event.params = {QStringLiteral("irc.example.org"), QStringLiteral("6697"),
                        QString::fromLatin1(duration)};
        dispatchEvent(rig.context, &event);
    };
    // portFor takes the moment to judge by, in seconds since the epoch. A policy of 300 seconds is
    // still valid at this moment, so the secure port 6697 is returned.
    const auto now = QDateTime::currentSecsSinceEpoch();
    policy("300");
    EXPECT_EQ(rig.context.settingsRecord.sts.portFor(QStringLiteral("irc.example.org"), now), 6697);
    EXPECT_EQ(rig.takeLines(), QStringList{}) << "kept quietly";
    policy("x"); // not a number: nothing changes
    EXPECT_EQ(rig.context.settingsRecord.sts.policies().size(), 1u);
    // A duration of zero withdraws the policy, so the entry itself goes rather than staying as an
    // expired one.
    policy("0");
    EXPECT_TRUE(rig.context.settingsRecord.sts.policies().empty());
}

TEST(LoginHandlers, ExtendedJoinOpensAndNamesTheChannelAlone)
{
    test::HandlerRig rig;
    rig.openTabs({"#x"}, "#x");
    // An extended join adds the account and the real name after the channel. The event has no
    // target, so the channel has to be taken as the first word of the raw text, and the other two
    // must not reach the line.
    rig.deliver(T::Join, "bob", nullptr, "#x bobacct :Bob Real");
    EXPECT_EQ(rig.takeLines(), QStringList{QStringLiteral("#x\t") +
                                           eventLine(QStringLiteral("* bob has joined #x"))});
    // The user's own join opens a tab, named #new and not after the whole parameter string. The
    // asterisk stands for a user without an account.
    rig.deliver(T::Join, "tom", nullptr, "#new * :Tom");
    EXPECT_EQ(rig.tabNames(), (QStringList{QStringLiteral("System"), QStringLiteral("#x"),
                                           QStringLiteral("#new")}));
}

} // namespace
} // namespace tavlo
