// MONITOR for the nicks of the open query tabs, with the session registered with a loopback
// peer that reads what the client sends: the list after the 005 that offers it (within its
// limit, in lines of at most 512 bytes), one nick as a query opens or closes, nothing without
// MONITOR, the 734 of a full list, and all of it again on the next connection.

#include "irc/irc_commands.h"
#include "irc/server_support.h"
#include "presentation/connected_rig.h"
#include "presentation/line_rig.h"
#include "presentation/query_monitor.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

class QueryMonitor : public test::ConnectedRigWith<test::LineRig> {
protected:
    /// What the client sent since the last call: a PING sent last marks the end.
    std::vector<QByteArray> sent()
    {
        EXPECT_GE(sendRaw(rig.context.session(), "PING :end-of-turn"), 0);
        std::vector<QByteArray> lines;
        while (const std::optional<QByteArray> line = peer->readLine()) {
            if (*line == "PING :end-of-turn") {
                return lines;
            }
            lines.push_back(*line);
        }
        ADD_FAILURE() << "the marking PING never came";
        return lines;
    }
    TabPresence presence(const char* tab) const { return rig.tab(tab).presence; }
    const MonitorState& monitor() const { return rig.context.state.monitor; }
    void closeTab(const char* name) { rig.context.tabList.closeTab(QString::fromUtf8(name)); }
    void openTab(const char* name) { rig.context.tabList.openTab(QString::fromUtf8(name)); }
};

using Lines = std::vector<QByteArray>;

TEST_F(QueryMonitor, WatchesTheOpenQueriesOnceTheServerOffersItWithinItsLimit)
{
    // "system" has a tab of its own, the query tab named apart from "System".
    rig.openTabs({"#c", "bob", "Carol", "system (query)", "dave"}, "#c");
    rig.line(":irc.test 005 tom CHANTYPES=# NICKLEN=30 :are supported by this server");
    EXPECT_EQ(sent(), Lines{}) << "no MONITOR offered";
    openTab("erin");
    EXPECT_EQ(sent(), Lines{}) << "no MONITOR offered";

    rig.line(":irc.test 005 tom MONITOR=3 WATCH=128 :are supported by this server");
    EXPECT_EQ(sent(), Lines{"MONITOR + bob,Carol,system"}) << "three: the limit";
    rig.line(":irc.test 005 tom SAFELIST :are supported by this server");
    EXPECT_EQ(sent(), Lines{}) << "a later 005 asks nothing again";

    // The server answers; the strip shows it.
    rig.line(":irc.test 730 tom :bob!b@h,system!s@h");
    rig.line(":irc.test 731 tom :Carol");
    EXPECT_EQ(presence("bob"), TabPresence::Online);
    EXPECT_EQ(presence("system (query)"), TabPresence::Online);
    EXPECT_EQ(presence("Carol"), TabPresence::Offline);
    EXPECT_EQ(presence("dave"), TabPresence::Unknown);

    openTab("frank");
    EXPECT_EQ(sent(), Lines{}) << "the list is full";
    closeTab("BOB"); // tabs and nicks are found as the server folds them
    EXPECT_EQ(sent(), Lines{"MONITOR - bob"});
    closeTab("#c");
    closeTab("dave"); // never watched
    EXPECT_EQ(sent(), Lines{});
    openTab("#new");
    EXPECT_EQ(sent(), Lines{}) << "a channel is not watched";
    openTab("gina");
    EXPECT_EQ(sent(), Lines{"MONITOR + gina"});
    EXPECT_EQ(monitor().nicks, (QStringList{"Carol", "system", "gina"}));
    // The 005 texts in System, and nothing in the query tabs.
    for (const QString& line : rig.takeLines()) {
        EXPECT_TRUE(line.startsWith(u"System\t")) << line.toStdString();
    }
}

TEST_F(QueryMonitor, ABareMonitorHasNoLimitAndAFullListIsSaidOnce)
{
    rig.openTabs({"bob"}, "bob");
    rig.line(":irc.test 005 tom MONITOR :are supported by this server");
    EXPECT_EQ(sent(), Lines{"MONITOR + bob"});
    for (const char* nick : {"n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8"}) {
        openTab(nick);
    }
    EXPECT_EQ(sent().size(), 8u) << "one line per query that opens";
    rig.takeLines();

    // The server took fewer than it said: the nicks it refused are not watched.
    rig.line(":irc.test 734 tom 7 n7,n8 :Monitor list is full.");
    EXPECT_EQ(rig.takeLines(),
              (QStringList{QStringLiteral(
                  "System\t* The server watches at most 7 nicks: n7,n8 not watched")}));
    closeTab("n8");
    EXPECT_EQ(sent(), Lines{}) << "a nick the server refused is not dropped again";
    closeTab("n1");
    EXPECT_EQ(sent(), Lines{"MONITOR - n1"});
}

TEST_F(QueryMonitor, EachConnectionStartsAgainFromNone)
{
    rig.openTabs({"bob", "carol"}, "bob");
    rig.line(":irc.test 005 tom MONITOR=10 :are supported by this server");
    EXPECT_EQ(sent(), Lines{"MONITOR + bob,carol"});
    rig.line(":irc.test 730 tom :bob!b@h");
    ASSERT_EQ(presence("bob"), TabPresence::Online);

    IrcEvent lost;
    lost.type = IrcEventType::ConnectionLost;
    dispatchEvent(rig.context, &lost);
    EXPECT_EQ(presence("bob"), TabPresence::Unknown) << "no longer known";
    EXPECT_FALSE(monitor().limit.has_value());
    openTab("dave");
    EXPECT_EQ(sent(), Lines{}) << "nothing is watched until the next 005";

    // The next attempt's announcement carries no MONITOR, then its 005 offers it again.
    IrcEvent attempt;
    attempt.type = IrcEventType::StatusText;
    attempt.nameRules = NameRules{};
    dispatchEvent(rig.context, &attempt);
    rig.line(":irc.test 005 tom MONITOR=10 :are supported by this server");
    EXPECT_EQ(sent(), Lines{"MONITOR + bob,carol,dave"});

    // A server that takes MONITOR back: nothing more is sent.
    rig.line(":irc.test 005 tom -MONITOR :are supported by this server");
    closeTab("carol");
    openTab("erin");
    EXPECT_EQ(sent(), Lines{});
}

TEST(MonitorLines, PackTheNicksInOrderIntoLinesThatFit)
{
    std::vector<QByteArray> nicks;
    for (int i = 0; i < 60; ++i) {
        nicks.push_back(QByteArray(29, 'a') + QByteArray::number(i).rightJustified(2, '0'));
    }
    nicks.insert(nicks.begin() + 5, QByteArray(600, 'x')); // fits no line
    nicks.insert(nicks.begin() + 7, QByteArray());
    const std::vector<QByteArray> lines = monitorLines('+', nicks);
    ASSERT_EQ(lines.size(), 4u); // 15 nicks of 31 bytes and their commas fit 500
    std::vector<QByteArray> back;
    for (const QByteArray& line : lines) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_LE(line.size() + 2, 512);
        ASSERT_TRUE(line.startsWith("MONITOR + "));
        for (const QByteArray& nick : line.mid(10).split(',')) {
            back.push_back(nick);
        }
    }
    nicks.erase(nicks.begin() + 7);
    nicks.erase(nicks.begin() + 5);
    EXPECT_EQ(back, nicks);

    // A line exactly at the limit, and one byte over it.
    const QByteArray fits(500, 'n');
    EXPECT_EQ(monitorLines('-', {fits}), (Lines{"MONITOR - " + fits}));
    EXPECT_EQ(monitorLines('-', {fits + 'n'}), Lines{});
    EXPECT_EQ(monitorLines('+', {"a", "b"}, 12), Lines{});
    EXPECT_EQ(monitorLines('+', {"a", "b"}, 15), (Lines{"MONITOR + a,b"}));
    EXPECT_EQ(monitorLines('+', {"a", "b"}, 14), (Lines{"MONITOR + a", "MONITOR + b"}));
    EXPECT_EQ(monitorLines('+', {}), Lines{});
}

} // namespace
} // namespace tavlo
