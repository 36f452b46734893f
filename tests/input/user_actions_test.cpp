// The users list's actions: the exact lines each sends through a real loopback session, and
// the chat lines of Query and Version.

#include "catalogue/catalogue.h"
#include "input/command_ids.h"
#include "input/command_interpreter.h"
#include "input/user_actions.h"
#include "irc/irc_commands.h"
#include "presentation/line_formats.h"
#include "presentation/test_context.h"
#include "support/loopback.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavlo {
namespace {

// Runs user actions and the topic and names requests against a test context whose session can talk
// to a loopback peer. Tests that check sent bytes call connect() first, make a tab current,
// trigger the action and read what the peer got up to a PING marker. Chat output is checked
// through the lines the context's host traces, which enter() clears beforehand. Tests without
// connect() leave peer null and look at tabs, traced lines or the sent counter instead. The menu
// test at the end needs no fixture and compares the two menus with each other.
class UserActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        context.ircSession.setEventSink(&events, 65001);
    }

    // Registers the session and reads its registration bytes off the peer, so that the next line
    // there is one a test caused. It has to be void, as the ASSERT macros return without a value.
    void connect()
    {
        ConnectRequest r;
        r.host = "127.0.0.1";
        r.port = server.port();
        r.nick = "me";
        r.user = "meuser";
        r.fullName = "Me";
        // The peer is accepted after connect() returns: it never answers the CAP LS.
        context.ircSession.setCapAnswerTimeout(50);
        ASSERT_EQ(context.ircSession.connect(r), ConnectResult::Connected);
        peer = server.accept();
        ASSERT_NE(peer, nullptr);
        const QByteArray registration = "CAP LS 302\r\nNICK me\r\nUSER meuser * 0 :Me\r\n";
        ASSERT_EQ(peer->readBytes(static_cast<std::size_t>(registration.size())), registration);
    }

    /// Opens `name` and makes it current.
    void enter(const QString& name)
    {
        context.tabList.openTab(name);
        context.tabList.selectTabByName(name);
        context.host.traced.clear();
    }

    /// What the server receives after `command` on `nick`, read up to a PING marker so that
    /// nothing sent is missed and nothing extra passes unseen.
    QByteArray sentFor(int command, const QString& nick)
    {
        onUserAction(context, command, nick);
        // The marker follows the action on the same connection, and TCP keeps the order, so an
        // action that sends nothing gives an empty result without waiting for a timeout.
        sendRaw(context.ircSession, "PING end");
        QByteArray got;
        while (const std::optional<QByteArray> line = peer->readLine()) {
            if (*line == "PING end") {
                return got;
            }
            // readLine() gives the line without its ending, as the marker comparison shows, so the
            // ending is put back to match the tables.
            got += *line + "\r\n";
        }
        ADD_FAILURE() << "no marker";
        return got;
    }

    // Members are destroyed in reverse order: peer, context, events, server. The session inside
    // context is given a pointer to events, so events has to be declared before context.
    test::LoopbackServer server;
    test::EventRecorder events;
    test::TestContext context;
    std::unique_ptr<test::LoopbackPeer> peer;
};

TEST_F(UserActions, EachActionSendsItsExactLines)
{
    connect();
    enter(QStringLiteral("#chan"));
    struct Case {
        int command;
        const char* nick;
        QByteArray expected;
    };
    // The nicks with line breaks are cut at the first CR or LF: "bob\rQUIT :x" becomes bob, and
    // the rest is not sent.
    const Case cases[] = {
        {Cmd::UserOp, "bob", "MODE #chan +o bob\r\n"},
        {Cmd::UserDeOp, "bob", "MODE #chan -o bob\r\n"},
        {Cmd::UserVoice, "bob", "MODE #chan +v bob\r\n"},
        {Cmd::UserDeVoice, "bob", "MODE #chan -v bob\r\n"},
        {Cmd::UserKick, "bob", "KICK #chan bob\r\n"},
        {Cmd::UserBan, "bob", "MODE #chan +b bob\r\n"},
        // The kick goes first, the ban second.
        {Cmd::UserKickBan, "bob", "KICK #chan bob\r\nMODE #chan +b bob\r\n"},
        {Cmd::UserInfo, "bob", "WHOIS bob\r\n"}, // INFO with a channel is refused
        {Cmd::UserWhois, "bob", "WHOIS bob\r\n"},
        {Cmd::UserVersion, "bob", "PRIVMSG bob :\x01VERSION\x01\r\n"},
        {Cmd::UserQuery, "bob", ""}, // a tab, nothing sent
        // A hostile server's nick cannot smuggle a second command into the line.
        {Cmd::UserOp, "bob\rQUIT :x", "MODE #chan +o bob\r\n"},
        {Cmd::UserKickBan, "bob\nPRIVMSG x :y", "KICK #chan bob\r\nMODE #chan +b bob\r\n"},
        {Cmd::UserWhois, "bob\r\nQUIT", "WHOIS bob\r\n"},
        {Cmd::UserVersion, "bob\rQUIT", "PRIVMSG bob :\x01VERSION\x01\r\n"},
        // Nothing for command 0, an unknown number or an empty nick.
        {0, "bob", ""},
        {12345, "bob", ""},
        {Cmd::UserOp, "", ""},
        {Cmd::UsersListRefresh, "bob", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " " + c.nick);
        // UserQuery makes the bob tab current, and the channel commands take their target from the
        // current tab, so #chan is selected again before each case.
        context.tabList.selectTabByName(QStringLiteral("#chan"));
        EXPECT_EQ(sentFor(c.command, QString::fromUtf8(c.nick)), c.expected);
    }
}

TEST_F(UserActions, NothingIsSentWhileNotConnected)
{
    // Without connect() there is no peer to read from, so the session's sent counter shows whether
    // anything went out.
    enter(QStringLiteral("#chan"));
    for (const int command : {Cmd::UserOp, Cmd::UserKickBan, Cmd::UserWhois, Cmd::UserVersion}) {
        onUserAction(context, command, QStringLiteral("bob"));
    }
    // Four commands ran, yet the full comparison below allows one traced line, so Op, Kick/Ban and
    // WhoIs must add none of their own.
    EXPECT_EQ(context.counters.sentSession.load(), 0u);
    // Version still says what it asked for.
    EXPECT_EQ(context.host.traced,
              QStringList{QStringLiteral("#chan\t") +
                          eventLine(QStringLiteral("* Requesting client version from bob"))});
}

TEST_F(UserActions, QueryOpensOrSelectsTheTabAndSaysSo)
{
    enter(QStringLiteral("#chan"));
    const QString talking = eventLine(QStringLiteral("* Now talking with bob"));
    onUserAction(context, Cmd::UserQuery, QStringLiteral("bob"));
    EXPECT_EQ(context.tabList.currentTabName(), QStringLiteral("bob"));
    EXPECT_EQ(context.host.traced, QStringList{QStringLiteral("bob\t") + talking});

    // Again from the channel: the same tab, another line.
    context.tabList.selectTabByName(QStringLiteral("#chan"));
    onUserAction(context, Cmd::UserQuery, QStringLiteral("bob"));
    // Three tabs: System, #chan and bob. A fourth would mean that the second query opened a
    // duplicate.
    EXPECT_EQ(context.tabList.count(), 3);
    EXPECT_EQ(context.tabList.currentTabName(), QStringLiteral("bob"));
    EXPECT_EQ(context.host.traced.size(), 2);
    EXPECT_EQ(context.host.traced.back(), QStringLiteral("bob\t") + talking);
}

TEST_F(UserActions, QueryWithTenTabsFailsInSystem)
{
    // System already holds one place, so MaxTabs - 1 channels fill the list: with ten places the
    // loop opens #c1 to #c9.
    for (int i = 1; i < MaxTabs; ++i) {
        context.tabList.openTab(QStringLiteral("#c%1").arg(i));
    }
    context.tabList.selectTabByName(QStringLiteral("#c1"));
    context.host.traced.clear();
    onUserAction(context, Cmd::UserQuery, QStringLiteral("bob"));
    // A refused query leaves the current tab alone and reports to System, not to the tab the user
    // is in.
    EXPECT_EQ(context.tabList.findTab(QStringLiteral("bob")), -1);
    EXPECT_EQ(context.tabList.currentTabName(), QStringLiteral("#c1"));
    EXPECT_EQ(
        context.takeSystemLines(),
        QStringList{statusLine(QStringLiteral("* Failed to join bob, too many channels created"))});
    // A query already open among the ten is simply selected.
    onUserAction(context, Cmd::UserQuery, QStringLiteral("#C2"));
    // #C2 finds #c2: the lookup ignores case, and the tab keeps the spelling it was opened with.
    EXPECT_EQ(context.tabList.currentTabName(), QStringLiteral("#c2"));
}

TEST_F(UserActions, TopicAndNamesRequestsOnlyInChannels)
{
    connect();
    struct Case {
        const char* tab;
        QByteArray topic;
        QByteArray names;
    };
    // A lone # does not count as a channel, so it behaves like a query or System: nothing is sent
    // and nothing is traced.
    const Case cases[] = {
        {"#chan", "TOPIC #chan\r\n", "NAMES #chan\r\n"},
        {"System", "", ""},
        {"bob", "", ""},
        {"#", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        const QString tab = QString::fromUtf8(c.tab);
        // System is there from the start at index 0, so it is selected and not opened; its branch
        // clears the trace just as enter() does.
        if (tab != QStringLiteral("System")) {
            enter(tab);
        } else {
            context.tabList.selectTab(0);
            context.host.traced.clear();
        }
        requestCurrentTopic(context);
        requestCurrentNames(context);
        sendRaw(context.ircSession, "PING end");
        QByteArray got;
        while (const std::optional<QByteArray> line = peer->readLine()) {
            if (*line == "PING end") {
                break;
            }
            got += *line + "\r\n";
        }
        EXPECT_EQ(got, c.topic + c.names);
        // Topic and names are empty together in the table, so the topic alone decides whether the
        // two chat lines are expected.
        const QStringList expected =
            c.topic.isEmpty()
                ? QStringList()
                : QStringList{tab + u'\t' + eventLine(QStringLiteral("* Requesting channel topic")),
                              tab + u'\t' + eventLine(QStringLiteral("* Requesting names list"))};
        EXPECT_EQ(context.host.traced, expected);
    }
}

/// The menus as they read: texts in order, "-" for a separator.
QStringList menuTexts(std::span<const UserActionItem> items)
{
    QStringList texts;
    for (const UserActionItem& item : items) {
        texts.append(item.number == 0 ? QStringLiteral("-") : QString::fromUtf16(item.text));
    }
    return texts;
}

TEST(UserActionMenus, TheNickMenuIsTheUsersListsActionsWithQueryAndWhoIsFirst)
{
    EXPECT_EQ(menuTexts(usersListMenuItems()).join(u' '),
              QStringLiteral("Op DeOp Voice DeVoice - Kick Ban Kick/Ban - Info WhoIs Query "
                             "Version - Refresh Close"));
    const std::vector<UserActionItem> nick = nickMenuItems();
    EXPECT_EQ(menuTexts(nick).join(u' '),
              QStringLiteral("Query WhoIs - Op DeOp Voice DeVoice - Kick Ban Kick/Ban - Info "
                             "Version"));
    // Each action of the nick menu is the users list's, number and text alike.
    for (const UserActionItem& item : nick) {
        // Separators share number 0, so a search by number could not tell one from another.
        if (item.number == 0) {
            continue;
        }
        SCOPED_TRACE(item.number);
        // begin() and end() come from separate calls, which works only while usersListMenuItems()
        // refers to the same lasting array.
        const auto same = std::find_if(
            usersListMenuItems().begin(), usersListMenuItems().end(),
            [&](const UserActionItem& listed) { return listed.number == item.number; });
        ASSERT_NE(same, usersListMenuItems().end());
        EXPECT_EQ(same->text, item.text);
        EXPECT_TRUE(same->onNick);
    }
}

} // namespace
} // namespace tavlo
