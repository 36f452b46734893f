// Typing notices from whole server lines: a TAGMSG with a typing tag marks its typer in the
// channel's tab or in the sender's query tab, and their line, PART, KICK, QUIT, NICK and the
// end of the connection end it; nothing else shows, and no tab opens for it.

#include "presentation/line_rig.h"
#include "presentation/typing_notices.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

using test::LineRig;

// Each row feeds raw server lines to a new rig that has the tabs "#c" and "bob", then compares who
// types in each. The user's own nick is "tom", so a TAGMSG to tom belongs in the sender's query
// tab, and a typing tag from Tom himself is dropped whatever the case of the name.
TEST(TypingRowsTest, TypingTagsMarkTheirTabAndTheirEndsClearIt)
{
    struct Case {
        const char* name;
        // Fed in this order. At least one is needed, since the last line decides whether the check
        // for silence applies.
        std::vector<const char*> lines;
        // The typers expected in "#c", in the order they began.
        QStringList inC;
        // The typers expected in the query tab "bob". Rows that leave it out expect nobody there,
        // so a notice that lands in the wrong tab fails too.
        QStringList inBob{};
    };
    // QUIT and NICK name no channel, so their rows first make bob a member of "#c", by a names
    // reply (353) or a JOIN. Where a row has two typers or two tabs, the one left over shows that
    // the ending line took no more than it should: carol stays when bob speaks, and bob's query
    // stays when tom leaves "#c".
    const Case cases[] = {
        {"active in a channel", {"@+typing=active :bob!b@h TAGMSG #c"}, {"bob"}},
        {"the older tag name", {"@+draft/typing=active :bob!b@h TAGMSG #c"}, {"bob"}},
        {"among other tags, target after a colon",
         {"@msgid=1;+typing=active;+react=x :carol!c@h TAGMSG :#C"},
         {"carol"}},
        {"to the user: the sender's query tab",
         {"@+typing=active :Bob!b@h TAGMSG tom"},
         {},
         {"Bob"}},
        {"to someone else: nowhere", {"@+typing=active :bob!b@h TAGMSG carol"}, {}},
        {"no query tab: none opens", {"@+typing=active :eve!e@h TAGMSG tom"}, {}},
        {"a channel without a tab", {"@+typing=active :bob!b@h TAGMSG #other"}, {}},
        {"another tag only", {"@+react=x :bob!b@h TAGMSG #c"}, {}},
        {"an unknown state", {"@+typing=maybe :bob!b@h TAGMSG #c"}, {}},
        {"the own typing from another client", {"@+typing=active :Tom!t@h TAGMSG #c"}, {}},
        {"without a target", {"@+typing=active :bob!b@h TAGMSG"}, {}},
        {"without a source", {"@+typing=active TAGMSG #c"}, {}},
        {"done", {"@+typing=active :bob!b@h TAGMSG #c", "@+typing=done :bob!b@h TAGMSG #c"}, {}},
        {"paused",
         {"@+typing=active :bob!b@h TAGMSG #c", "@+typing=paused :bob!b@h TAGMSG #c"},
         {}},
        {"their line in the channel",
         {"@+typing=active :bob!b@h TAGMSG #c", "@+typing=active :carol!c@h TAGMSG #c",
          ":bob!b@h PRIVMSG #c :hi"},
         {"carol"}},
        {"their line in the query ends only the query's",
         {"@+typing=active :bob!b@h TAGMSG #c", "@+typing=active :bob!b@h TAGMSG tom",
          ":bob!b@h PRIVMSG tom :psst"},
         {"bob"}},
        {"a notice", {"@+typing=active :bob!b@h TAGMSG #c", ":bob!b@h NOTICE #c :hey"}, {}},
        {"their PART", {"@+typing=active :bob!b@h TAGMSG #c", ":bob!b@h PART #c :bye"}, {}},
        {"their KICK", {"@+typing=active :bob!b@h TAGMSG #c", ":op!o@h KICK #c bob :out"}, {}},
        {"their QUIT",
         {":irc.test 353 tom = #c :tom bob", "@+typing=active :bob!b@h TAGMSG #c",
          "@+typing=active :bob!b@h TAGMSG tom", ":bob!b@h QUIT :gone"},
         {}},
        {"their NICK: on under the new name, gone from the old query",
         {":bob!b@h JOIN #c", "@+typing=active :bob!b@h TAGMSG #c",
          "@+typing=active :bob!b@h TAGMSG tom", ":bob!b@h NICK :bobby"},
         {"bobby"}},
        {"the user's own PART: nobody types there",
         {"@+typing=active :bob!b@h TAGMSG #c", "@+typing=active :carol!c@h TAGMSG #c",
          "@+typing=active :bob!b@h TAGMSG tom", ":tom!t@h PART #c"},
         {},
         {"bob"}},
        {"the user kicked", {"@+typing=active :bob!b@h TAGMSG #c", ":op!o@h KICK #c TOM :out"}, {}},
        {"someone else's line changes nothing",
         {"@+typing=active :bob!b@h TAGMSG #c", ":carol!c@h PRIVMSG #c :hi"},
         {"bob"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each row, so that no typer or tab carries over.
        LineRig rig;
        rig.openTabs({"#c", "bob"}, "#c");
        // Counted after the two tabs are open, so only tabs opened by the row's lines would raise
        // it.
        const int tabs = rig.context.tabList.count();
        for (const char* line : c.lines) {
            rig.line(line);
        }
        const TypingNotices& typing = rig.context.connection().typing;
        EXPECT_EQ(typing.typers(u"#c"), c.inC);
        // Looked up as "bob" even where the sender was "Bob": the tab is found without regard to
        // case, while the typer keeps the spelling of the server line.
        EXPECT_EQ(typing.typers(u"bob"), c.inBob);
        // Not an equality, so a row whose last line closes a tab, as the user's own PART might,
        // would pass as well.
        EXPECT_LE(rig.context.tabList.count(), tabs); // typing opens none
        // Typing itself shows no line anywhere (what ends it may).
        if (std::string_view(c.lines.back()).starts_with("@")) {
            // Reached by the rows made of TAGMSG lines alone; those that end in a PRIVMSG, PART or
            // the like skip it.
            EXPECT_EQ(rig.takeLines(), QStringList());
        }
    }
}

// The same server line is sent with the setting off and then on, so the setting alone accounts for
// the difference. It is read when the notice arrives: a notice dropped while it was off is not
// kept for later.
TEST(TypingRowsTest, TheSettingAndTheConnectionsEnd)
{
    LineRig rig;
    rig.openTabs({"#c"}, "#c");
    rig.context.settings().TypingNotices = false;
    rig.line("@+typing=active :bob!b@h TAGMSG #c");
    EXPECT_TRUE(rig.context.connection().typing.empty());
    rig.context.settings().TypingNotices = true;
    rig.line("@+typing=active :bob!b@h TAGMSG #c");
    EXPECT_EQ(rig.context.connection().typing.typers(u"#c"), QStringList{"bob"});
    // The loss of the connection is an event and not a server line, so it is built by hand and
    // dispatched directly. It must clear bob, who would otherwise seem to type on with no server
    // left to say he stopped.
    IrcEvent lost;
    lost.type = IrcEventType::ConnectionLost;
    dispatchEvent(rig.context, &lost);
    EXPECT_TRUE(rig.context.connection().typing.empty());
}

TEST(TypingRowsTest, IgnoredNicksTypeUnseen)
{
    LineRig rig;
    rig.openTabs({"#c"}, "#c");
    // The mask must be in the list before the notice arrives. The tab is open and the setting
    // untouched, so only this entry can keep bob out.
    ASSERT_TRUE(rig.context.ignoreList.add(QStringLiteral("bob!*@*"), AllIgnoreLevels));
    rig.line("@+typing=active :bob!b@h TAGMSG #c");
    EXPECT_TRUE(rig.context.connection().typing.empty());
}

} // namespace
} // namespace tavlo
