// The rows of who is here, from whole server lines: away-notify and the own away state,
// accounts (account-notify, extended-join, the account tag, WHOIS), invite-notify, standard
// replies, MONITOR, the away reply of a query, and the silent TAGMSG.

#include "presentation/line_rig.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

using test::LineRig;

// Expected markup is built from these opening tags; they leave the font open, so each expectation
// that uses one has to end with its own closing tag.
const QString Green = QStringLiteral("<font color=\"green\">");
const QString Red = QStringLiteral("<font color=\"red\">");

// Every case plays its lines into a rig of its own and then compares two records in full: what the
// tabs showed and what the users list was told. A row that expects nothing in one of them
// therefore also proves that the line stayed silent there.
TEST(PresenceRowsTest, EachLineReachesItsTabWithTheServersText)
{
    struct Case {
        const char* name;
        std::vector<const char*> lines;
        QStringList shown;       ///< "tab\tmarkup"
        // The empty default lets a row leave this out, which still checks something: the users
        // list must not have been told anything.
        QStringList usersList{}; ///< the users list's updates
    };
    // The account-notify row sends three lines but expects two updates: "bobby" sets the account,
    // "*" clears it and is recorded with nothing after the "=", and an ACCOUNT without a parameter
    // is ignored. The WHOIS row is the one that expects both a shown line and an update.
    const Case cases[] = {
        {"invite-notify into the channel's tab",
         {":bob!b@h INVITE carol #c"},
         {QStringLiteral("#c\t") + Green + QStringLiteral("* bob invited carol to #c</font>")}},
        {"another's invitation to a channel without a tab",
         {":bob!b@h INVITE carol #elsewhere"},
         {QStringLiteral("System\t") + Green +
          QStringLiteral("* bob invited carol to #elsewhere</font>")}},
        {"the user's own invitation shows where the user looks",
         {":bob!b@h INVITE TOM #elsewhere"},
         {QStringLiteral("#c\t") + Green +
          QStringLiteral("* bob invites you to #elsewhere</font>")}},
        {"FAIL about a channel goes to its tab",
         {":irc.test FAIL JOIN CHANNEL_FULL #c :Cannot join <#c>: full"},
         {QStringLiteral("#c\t") + Red +
          QStringLiteral("* FAIL JOIN: Cannot join &lt;#c&gt;: full</font>")}},
        {"WARN without a known context goes to System",
         {":irc.test WARN REHASH CERTS_EXPIRED #gone :Certificate expired"},
         {QStringLiteral("System\t") + Red +
          QStringLiteral("* WARN REHASH: Certificate expired</font>")}},
        {"NOTE, even without a source",
         {"NOTE * OPER_MESSAGE :The server is restarting"},
         {QStringLiteral("System\t") + Green +
          QStringLiteral("* NOTE *: The server is restarting</font>")}},
        {"FAIL with too few parameters shows nothing", {":irc.test FAIL JOIN"}, {}},
        {"away and back",
         {":bob!b@h AWAY :lunch", ":bob!b@h AWAY"},
         {},
         {QStringLiteral("away:bob"), QStringLiteral("back:bob")}},
        {"the account of a WHOIS",
         {":irc.test 330 tom bob bobby :is logged in as"},
         {QStringLiteral("System\t") + Green +
          QStringLiteral("* bob is logged in as bobby</font>")},
         {QStringLiteral("account:bob=bobby")}},
        {"account-notify in and out",
         {":bob!b@h ACCOUNT bobby", ":bob!b@h ACCOUNT *", ":bob!b@h ACCOUNT"},
         {},
         {QStringLiteral("account:bob=bobby"), QStringLiteral("account:bob=")}},
        {"TAGMSG is silent", {"@+typing=active :bob!b@h TAGMSG #c"}, {}},
        {"the away reply of a query shows once until its text changes",
         {":irc.test 301 tom bob :lunch", ":irc.test 301 tom bob :lunch",
          ":irc.test 301 tom bob :meeting"},
         {QStringLiteral("bob\t") + Green + QStringLiteral("* bob is away: lunch</font>"),
          QStringLiteral("bob\t") + Green + QStringLiteral("* bob is away: meeting</font>")}},
        {"the away reply without a query (a WHOIS) goes to System each time",
         {":irc.test 301 tom carol :gone", ":irc.test 301 tom carol :gone"},
         {QStringLiteral("System\t") + Green + QStringLiteral("* carol is away: gone</font>"),
          QStringLiteral("System\t") + Green + QStringLiteral("* carol is away: gone</font>")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rig keeps state between lines, which the repeated away reply relies on: the second
        // "lunch" is dropped because of the first. A rig shared by the cases would carry that
        // memory, and the recorded updates, into the next one.
        LineRig rig;
        // The rows depend on this set-up. "#c" is the current tab, so the user's own invitation
        // lands there; "bob" has a query tab, so a 301 about bob goes to it, while carol has none
        // and falls back to System.
        rig.openTabs({"#c", "bob"}, "#c");
        for (const char* line : c.lines) {
            rig.line(line);
        }
        // The comparison covers order and number as well as text, so a line shown twice or in
        // another tab fails the case.
        EXPECT_EQ(rig.takeLines(), c.shown);
        EXPECT_EQ(rig.context.usersList, c.usersList);
    }
}

TEST(PresenceRowsTest, MonitorRepliesSetTheQueryTabsOnlineMark)
{
    LineRig rig;
    rig.openTabs({"#c", "bob", "Carol"}, "#c");
    // The tab is looked up by name on each call and the mark is returned by value, so the lambda
    // still works after "bob" is closed and opened again below.
    const auto presence = [&rig](const char* name) { return rig.tab(name).presence; };
    EXPECT_EQ(presence("bob"), TabPresence::Unknown);
    // Each entry is a full mask, and the part before the "!" picks the tab. Of the three entries
    // two have a tab; dave has none, and the channel tab must stay without a mark.
    rig.line(":irc.test 730 tom :bob!b@h,CAROL!c@h,dave!d@h");
    EXPECT_EQ(presence("bob"), TabPresence::Online);
    EXPECT_EQ(presence("Carol"), TabPresence::Online); // tabs are found ignoring case
    EXPECT_EQ(presence("#c"), TabPresence::Unknown);
    // This entry is a bare nick without user and host, which has to work as well as the full mask
    // above. Carol is not listed and keeps her mark.
    rig.line(":irc.test 731 tom :bob");
    EXPECT_EQ(presence("bob"), TabPresence::Offline);
    EXPECT_EQ(presence("Carol"), TabPresence::Online);
    // Split at the commas, this list holds only empty names. They must match no tab, so Carol
    // stays online.
    rig.line(":irc.test 731 tom :,,");
    EXPECT_EQ(presence("Carol"), TabPresence::Online);
    // This is the first time the lines are taken, so it covers all the replies above: each of them
    // changes marks without showing text.
    EXPECT_TRUE(rig.takeLines().isEmpty());
    // A tab opened again starts without a mark.
    rig.context.tabList.closeTab(QStringLiteral("bob"));
    rig.context.tabList.openTab(QStringLiteral("bob"));
    EXPECT_EQ(presence("bob"), TabPresence::Unknown);
}

// The bar is told only when the state changes, starting from not away. In the first case 306, 306,
// 305 gives true, nothing, false, so two marks are recorded for three lines.
TEST(PresenceRowsTest, TheOwnAwayStateFollowsTheServer)
{
    struct Case {
        const char* name;
        std::vector<const char*> lines;
        std::vector<bool> marks; ///< what the bar was told, in order
    };
    // In the AWAY row the sender decides whose state it is and the presence of a text decides the
    // direction: tom with a text sets the mark, bob's line is skipped, and tom without a text
    // clears it.
    const Case cases[] = {
        {"306 then 305",
         {":irc.test 306 tom :You have been marked as being away",
          ":irc.test 306 tom :You have been marked as being away",
          ":irc.test 305 tom :You are no longer marked as being away"},
         {true, false}},
        {"the own AWAY with away-notify; another's changes nothing",
         {":tom!t@h AWAY :gone", ":bob!b@h AWAY", ":tom!t@h AWAY"},
         {true, false}},
        {"305 while not away tells nothing", {":irc.test 305 tom :back"}, {}},
        {"another's 306 is still the own reply", {":irc.test 306 tom :away"}, {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineRig rig;
        for (const char* line : c.lines) {
            rig.line(line);
        }
        EXPECT_EQ(rig.context.awayMarks, c.marks);
        // The stored state has to agree with the last thing the bar was told. The check for an
        // empty list comes first because back() on an empty vector is undefined; with no marks the
        // state must be false.
        EXPECT_EQ(rig.context.state.ownAway, !c.marks.empty() && c.marks.back());
    }

    // The server's own words still show; the end of the connection clears the mark.
    LineRig rig;
    rig.line(":irc.test 306 tom :You have been marked as being away");
    EXPECT_EQ(rig.takeLines(),
              QStringList{QStringLiteral("System\tYou have been marked as being away")});
    // The end of a connection is an event and not a server line, so it is dispatched directly
    // instead of going through rig.line().
    IrcEvent lost;
    lost.type = IrcEventType::ConnectionLost;
    dispatchEvent(rig.context, &lost);
    EXPECT_EQ(rig.context.awayMarks, (std::vector<bool>{true, false}));
    EXPECT_FALSE(rig.context.state.ownAway);
}

TEST(PresenceRowsTest, AccountsComeFromExtendedJoinAndTheAccountTag)
{
    struct Case {
        const char* name;
        std::vector<const char*> lines;
        QStringList accounts; ///< the users list's updates
    };
    // An extended JOIN is told from a plain one by the account and real name after the channel.
    // Its "*" means no account and clears the entry, whereas an empty account tag says nothing and
    // leaves the entry alone. A message inside a chathistory batch is skipped even though it has a
    // tag, since its account may be out of date. For the own JOIN the account update has to come
    // before the refresh.
    const Case cases[] = {
        {"extended-join names the account",
         {":bob!b@h JOIN #c bobby :Bob Real"},
         {QStringLiteral("account:bob=bobby")}},
        {"extended-join without an account",
         {":carol!c@h JOIN #c * :Carol"},
         {QStringLiteral("account:carol=")}},
        {"a plain JOIN tells nothing", {":dave!d@h JOIN #c", ":dave!d@h JOIN :#c"}, {}},
        {"the account tag of a message",
         {"@account=erin1 :erin!e@h PRIVMSG #c :hi",
          "@account=erin2;msgid=x :erin!e@h NOTICE tom :x"},
         {QStringLiteral("account:erin=erin1"), QStringLiteral("account:erin=erin2")}},
        {"an empty tag and a line without one tell nothing",
         {"@account= :erin!e@h PRIVMSG #c :hi", "@msgid=y :erin!e@h PRIVMSG #c :hi"},
         {}},
        {"history tells the account as it was then",
         {":irc.test BATCH +h1 chathistory #c",
          "@batch=h1;account=old :frank!f@h PRIVMSG #c :said before", ":irc.test BATCH -h1"},
         {}},
        {"the own JOIN with extended-join",
         {":tom!t@h JOIN #new tomacct :Tom"},
         {QStringLiteral("account:tom=tomacct"), QStringLiteral("refresh")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineRig rig;
        rig.openTabs({"#c"}, "#c");
        for (const char* line : c.lines) {
            rig.line(line);
        }
        EXPECT_EQ(rig.context.usersList, c.accounts);
    }
}

TEST(PresenceRowsTest, MarksMoveWithANickAndGoWithItsQuit)
{
    LineRig rig;
    rig.openTabs({"#c"}, "#c");
    rig.line(":bob!b@h NICK :bobby");
    rig.deliverQuit("carol", "#c", ":bye");
    // A nick change moves the marks to the new name instead of dropping them, so bob must not show
    // up as forgotten.
    EXPECT_EQ(rig.context.userMarks,
              (QStringList{QStringLiteral("rename:bob>bobby"), QStringLiteral("forget:carol")}));
    // Emptied so that the last check sees only what the lost connection adds.
    rig.context.userMarks.clear();
    IrcEvent lost;
    lost.type = IrcEventType::ConnectionLost;
    dispatchEvent(rig.context, &lost);
    // Losing the connection gives a single entry with no nick after the colon, not one entry for
    // each user.
    EXPECT_EQ(rig.context.userMarks, QStringList{QStringLiteral("forget:")});
}

} // namespace
} // namespace tavlo
