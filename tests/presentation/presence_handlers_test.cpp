// The rows of who is here, from whole server lines: away-notify, invite-notify, standard
// replies, MONITOR, the away reply of a query, and the silent TAGMSG.

#include "presentation/line_rig.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

using test::LineRig;

const QString Green = QStringLiteral("<font color=\"green\">");
const QString Red = QStringLiteral("<font color=\"red\">");

TEST(PresenceRowsTest, EachLineReachesItsTabWithTheServersText)
{
    struct Case {
        const char* name;
        std::vector<const char*> lines;
        QStringList shown;       ///< "tab\tmarkup"
        QStringList usersList{}; ///< the users list's updates
    };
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
          QStringLiteral("* bob is logged in as bobby</font>")}},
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
        LineRig rig;
        rig.openTabs({"#c", "bob"}, "#c");
        for (const char* line : c.lines) {
            rig.line(line);
        }
        EXPECT_EQ(rig.takeLines(), c.shown);
        EXPECT_EQ(rig.context.usersList, c.usersList);
    }
}

TEST(PresenceRowsTest, MonitorRepliesSetTheQueryTabsOnlineMark)
{
    LineRig rig;
    rig.openTabs({"#c", "bob", "Carol"}, "#c");
    const auto presence = [&rig](const char* name) { return rig.tab(name).presence; };
    EXPECT_EQ(presence("bob"), TabPresence::Unknown);
    rig.line(":irc.test 730 tom :bob!b@h,CAROL!c@h,dave!d@h");
    EXPECT_EQ(presence("bob"), TabPresence::Online);
    EXPECT_EQ(presence("Carol"), TabPresence::Online); // tabs are found ignoring case
    EXPECT_EQ(presence("#c"), TabPresence::Unknown);
    rig.line(":irc.test 731 tom :bob");
    EXPECT_EQ(presence("bob"), TabPresence::Offline);
    EXPECT_EQ(presence("Carol"), TabPresence::Online);
    rig.line(":irc.test 731 tom :,,");
    EXPECT_EQ(presence("Carol"), TabPresence::Online);
    EXPECT_TRUE(rig.takeLines().isEmpty());
    // A tab opened again starts without a mark.
    rig.context.tabList.closeTab(QStringLiteral("bob"));
    rig.context.tabList.openTab(QStringLiteral("bob"));
    EXPECT_EQ(presence("bob"), TabPresence::Unknown);
}

} // namespace
} // namespace tavlo
