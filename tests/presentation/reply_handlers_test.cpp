// The numeric reply handlers driven with events through the dispatcher: the lines each
// reply shows in "System", and what the welcome, the refused nicks and 442 do to the tabs,
// the settings and the lines sent on a real session.

#include "catalogue/catalogue.h"
#include "presentation/connected_context.h"
#include "presentation/event_dispatcher.h"
#include "presentation/line_formats.h"
#include "presentation/reply_formats.h"
#include "presentation/reply_handlers.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

using test::SentLines;
using test::TestContext;
using T = IrcEventType;

using namespace Qt::StringLiterals;

// Feeds numeric replies to the event dispatcher and compares what comes out: lines in the System
// tab, lines sent to the server, tabs and settings. The table tests give a row its own
// TestContext, while the session tests use a fixture derived from ConnectedContext to read what
// was really sent. Both takeSystemLines and sentLines hand over what gathered since the previous
// call, so the order of dispatching and reading matters. A refused nick swaps Nick and AltNick in
// the settings, and the welcome ends the phase in which that happens.
const QString Sys = QStringLiteral("System");

// Fills in type and text alone, so the handlers tested here get no params, nick or target and must
// cut what they need from the text. The event is a local whose address is passed on; it lives
// until the dispatcher returns.
void dispatch(PresentationContext& context, T type, const QString& text)
{
    IrcEvent event;
    event.type = type;
    event.text = text;
    dispatchEvent(context, &event);
}

// Covers the text parsing of the replies, one row per input shape. The text usually opens with the
// nick the server addresses, "tom", which the WHOIS user reply, for one, drops before printing,
// while the operator reply is printed whole.
TEST(ReplyHandlers, SystemLinesOfEachReply)
{
    struct Case {
        const char* name;
        T type;
        const char* text;
        QStringList shown;
        // True leaves out the dashes at the start and end of the message of the day; its text
        // lines are shown either way. Rows that omit it test the setting switched off.
        bool motdSetting = false;
    };
    // Server reports read in the view's own colour; red is for what went wrong.
    const auto plain = [](const char* text) { return plainLine(QString::fromUtf8(text)); };
    // List and WHOIS answers are expected as event lines and the message of the day as plain ones,
    // so a handler that picks the wrong kind fails even when its words are right.
    const auto green = [](const char* text) { return eventLine(QString::fromUtf8(text)); };
    // Missing parts become blanks or make the reply vanish, depending on the reply: "tom bob ~b
    // host.net *" still prints, with "( )" for the name, while "tom bob ~b" prints nothing. An
    // idle time of 200 becomes 3 min 20 s, and a signon counts only if a colon follows it, so "42
    // 977" leaves it blank. The chat topic is split into two literals because a hex escape
    // swallows the hex digits after it: \x034c would be read as one character.
    const Case cases[] = {
        {"MOTD start marked",
         T::MotdStart,
         "tom :- srv Message of the day - ",
         {plain("--------")}},
        {"MOTD end marked", T::MotdEnd, "tom :End of MOTD command", {plain("--------")}},
        {"MOTD markers left out", T::MotdStart, "tom :x", {}, true},
        {"MOTD end left out", T::MotdEnd, "tom :x", {}, true},
        {"MOTD line without its codes",
         T::MotdLine,
         "tom :- Welcome \x02!",
         {plain("- Welcome !")}},
        {"MOTD line shown whatever the setting", T::MotdLine, "tom :- hi", {plain("- hi")}, true},
        {"MOTD line after the first colon", T::MotdLine, "tom :a :b <c>", {plain("a :b <c>")}},
        {"MOTD line without a colon", T::MotdLine, "tom text", {plain("tom text")}},
        {"MOTD line too short", T::MotdLine, "to", {}},
        {"list start", T::ListStart, "tom Channel :Users  Name", {green("* Listing channels :")}},
        {"list end", T::ListEnd, "tom :End of LIST", {green("- End of channel list")}},
        {"list item with topic",
         T::ListItem,
         "tom #a 5 :\x03"
         "4chat",
         {green("#a 5 (chat)")}},
        {"list item whose topic is codes only", T::ListItem, "tom #a 5 :\x02", {green("#a 5 ()")}},
        {"list item, colon but no topic", T::ListItem, "tom #a 5 :", {green("#a 5 ")}},
        {"list item without a topic", T::ListItem, "tom #a 5", {green("#a 5")}},
        {"list item escaped", T::ListItem, "tom #a<b 5 :t<p>", {green("#a<b 5 (t<p>)")}},
        {"list item with a colon in the first word", T::ListItem, "to:m #a 5", {green("(m #a 5)")}},
        {"list item too short", T::ListItem, "t ", {}},
        {"whois user",
         T::WhoisUser,
         "tom bob ~b host.net * :Bob Smith",
         {green("- bob is ~b host.net *  (Bob Smith).")}},
        {"whois user without a real name",
         T::WhoisUser,
         "tom bob ~b host.net *",
         {green("- bob is ~b host.net * ( ).")}},
        {"whois user short", T::WhoisUser, "tom bob ~b", {}},
        {"whois server",
         T::WhoisServer,
         "tom bob irc.example.net :Example net",
         {green("- bob is on server irc.example.net  (Example net).")}},
        {"whois server short", T::WhoisServer, "tom bob", {}},
        {"whois operator",
         T::WhoisOperator,
         "tom bob :is an IRC operator",
         {green("tom bob :is an IRC operator")}},
        {"whois idle: a duration, the signon as a local date and time",
         T::WhoisIdle,
         "tom bob 200 977 :seconds idle, signon time",
         {eventLine(u"- bob is idle for 3 min 20 s, signon time "_s +
                    dateTimeText(977, QTimeZone::systemTimeZone()) + u"."_s)}},
        {"whois idle without signon",
         T::WhoisIdle,
         "tom bob 42",
         {green("- bob is idle for 42 s, signon time  .")}},
        {"whois idle, signon without a colon",
         T::WhoisIdle,
         "tom bob 42 977",
         {green("- bob is idle for 42 s, signon time  .")}},
        {"whois idle that is no number is shown as it came",
         T::WhoisIdle,
         "tom bob soon x:",
         {green("- bob is idle for soon, signon time x.")}},
        {"whois idle short", T::WhoisIdle, "tom bob", {}},
        {"whois channels stripped",
         T::WhoisChannels,
         "tom bob :@#a \x02#b\x02",
         {green("- bob is joined to: @#a #b.")}},
        {"whois channels without a colon", T::WhoisChannels, "tom bob @#a", {}},
        {"whois channels, colon before the second blank", T::WhoisChannels, "tom :bob x", {}},
        {"whois host",
         T::WhoisHost,
         "tom bob :is connecting from h.net 1.2.3.4",
         {green("- bob - is connecting from h.net 1.2.3.4.")}},
        {"whois host without a colon", T::WhoisHost, "tom bob", {green("- bob -  .")}},
        {"whois host short", T::WhoisHost, "tom", {}},
        {"whois end ignored", T::WhoisEnd, "tom bob :End of WHOIS list", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new context per row keeps printed lines and the changed setting from reaching the next
        // row.
        TestContext context;
        // Has to be set before dispatching, because the setting decides whether the markers are
        // printed when the event arrives.
        context.settingsRecord.MOTD = c.motdSetting;
        dispatch(context, c.type, QString::fromUtf8(c.text));
        // Compares the whole list, so a row with an empty one also proves that the handler printed
        // nothing.
        EXPECT_EQ(context.takeSystemLines(), c.shown);
    }
}

// The table above dispatches one reply per context; this runs a full message in server order, to
// show that markers and text keep that order and that no line is lost between events.
TEST(ReplyHandlers, MotdOfTwoLines)
{
    for (const bool leaveOut : {false, true}) {
        SCOPED_TRACE(leaveOut);
        TestContext context;
        context.settingsRecord.MOTD = leaveOut;
        dispatch(context, T::MotdStart, QStringLiteral("tom :- srv Message of the day - "));
        dispatch(context, T::MotdLine, QStringLiteral("tom :- one"));
        dispatch(context, T::MotdLine, QStringLiteral("tom :- two"));
        dispatch(context, T::MotdEnd, QStringLiteral("tom :End of MOTD command"));
        // The two text lines are expected whatever the setting; the dashes go around them when it
        // is false, giving four lines instead of two.
        QStringList expected{plainLine(QStringLiteral("- one")),
                             plainLine(QStringLiteral("- two"))};
        if (!leaveOut) {
            expected.prepend(plainLine(QStringLiteral("--------")));
            expected.append(plainLine(QStringLiteral("--------")));
        }
        EXPECT_EQ(context.takeSystemLines(), expected);
    }
}

// The text is cut at each LF, and one CR right before it is taken off. A last piece that is empty
// is dropped, so "x" with a line end gives one line, but empty lines further up stay: two line
// ends before "z" give two empty lines and "z".
TEST(ReplyHandlers, AfterConnectLinesSplit)
{
    struct Case {
        const char* text;
        QStringList lines;
    };
    // In the last row just the CR next to the LF goes, leaving "a" with one CR. A lone CR is no
    // line end and stays as text.
    const Case cases[] = {
        {"", {}},
        {"/join #a\r\n/join #b", {"/join #a", "/join #b"}},
        {"x\r\n", {"x"}},
        {"x\n", {"x"}}, // only a CR is taken off, never a letter
        {"a\nb\r\nc", {"a", "b", "c"}},
        {"\r\n\r\nz", {"", "", "z"}},
        {"\n", {""}},
        {"\r", {"\r"}},
        {"a\r\r\nb", {"a\r", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(afterConnectLines(QString::fromUtf8(c.text)), c.lines);
    }
}

// Adds an alternate nick to the connected fixture, so that a refused "tom" has something to fall
// back on. The tests start before the welcome, with the registration nick still pending.
class ReplyOnSession : public test::ConnectedContext {
protected:
    void SetUp() override
    {
        // Overriding SetUp replaces the base's own, so it has to be called by hand; the alternate
        // nick is written afterwards so that the base cannot overwrite it.
        ConnectedContext::SetUp();
        context.settingsRecord.AltNick = QStringLiteral("tom42");
    }
};

// The after-connect lines go first and the open channels are rejoined after them, so JOIN #old
// comes last. The tab "bob" is no channel and gets no JOIN.
TEST_F(ReplyOnSession, WelcomeRunsTheAfterConnectLinesThenRejoins)
{
    TabList& tabs = context.tabList;
    tabs.openTab(QStringLiteral("#old"));
    tabs.openTab(QStringLiteral("bob"));
    tabs.selectTabByName(QStringLiteral("#old"));
    // Mixes lines that send with lines that do not: the join without a channel, the plain text and
    // the empty line send nothing and do not stop those after them. The last line shows that "/j
    // b" gains the # and goes out as JOIN #b.
    context.settingsRecord.activeServer().jcmd =
        QStringLiteral("/join #a\r\n/join \r\nhello everyone\r\n\r\n/away back\n/j b");
    // The welcome clears this flag; were it already false here, the check further down would pass
    // without proving anything.
    ASSERT_TRUE(context.settingsRecord.registrationNickPending.load());

    dispatch(context, T::Welcome, QStringLiteral("tom :Welcome to the net"));
    // The failing "/join " and the plain line change nothing; the rest runs in order.
    EXPECT_EQ(sentLines(), (SentLines{"JOIN #a", "AWAY :back", "JOIN #b", "JOIN #old"}));
    EXPECT_TRUE(context.registered.load());
    EXPECT_FALSE(context.settingsRecord.registrationNickPending.load());
    EXPECT_TRUE(takeShown().isEmpty()) << "no line for the welcome, no echo of the plain line";
}

TEST_F(ReplyOnSession, WelcomeWithNothingToRun)
{
    // No after-connect lines and no channel tabs are set up here, so the welcome has nothing to
    // send and must not send an empty line either.
    dispatch(context, T::Welcome, QStringLiteral("tom :Welcome"));
    EXPECT_EQ(sentLines(), SentLines{});
}

// A JOIN is one protocol line, so a tab name may not bring a CR, LF or NUL into it. The name is
// cut at the first of them: "#b", LF, "QUIT" sends just JOIN #b.
TEST_F(ReplyOnSession, RejoinNeverCarriesALineBreakOfAName)
{
    context.tabList.openTab(QStringLiteral("#a\rPRIVMSG x :owned"));
    context.tabList.openTab(QStringLiteral("#b\nQUIT"));
    context.tabList.openTab(QStringLiteral("#c") + QChar(0) + QStringLiteral("PART #d"));
    dispatch(context, T::Welcome, QStringLiteral("tom :Welcome"));
    EXPECT_EQ(sentLines(), (SentLines{"JOIN #a", "JOIN #b", "JOIN #c"}));
}

// The first refusal swaps the two nicks: Nick goes from tom to tom42 and AltNick keeps tom. The
// second prints the same two lines but sends and swaps nothing, so two refused nicks cannot
// alternate without end.
TEST_F(ReplyOnSession, RefusedNickTriesTheAlternateOnce)
{
    // The server's own text comes first, then the advice to choose another nick; both appear even
    // when the alternate is tried automatically.
    const QStringList twoLines{statusLine(QStringLiteral("* tom :Nickname is already in use")),
                               statusLine(catalogue::text(Msg::ChooseOtherNick))};
    dispatch(context, T::NickInUse, QStringLiteral("* tom :Nickname is already in use"));
    EXPECT_EQ(context.takeSystemLines(), twoLines);
    EXPECT_EQ(sentLines(), SentLines{"NICK tom42"});
    EXPECT_EQ(context.settingsRecord.Nick, QStringLiteral("tom42"));
    EXPECT_EQ(context.settingsRecord.AltNick, QStringLiteral("tom"));
    // Our own lines follow the nick asked for.
    EXPECT_EQ(context.ircSession.ownNick(), QByteArray("tom42"));
    // The call is given no nick, so the MODE line shows which one the session holds now.
    sendUserMode(context.ircSession, "+i");
    EXPECT_EQ(sentLines(), SentLines{"MODE tom42 +i"});

    dispatch(context, T::NickInUse, QStringLiteral("* tom :Nickname is already in use"));
    EXPECT_EQ(context.takeSystemLines(), twoLines);
    EXPECT_EQ(sentLines(), SentLines{});
    EXPECT_EQ(context.settingsRecord.Nick, QStringLiteral("tom42"));
}

TEST_F(ReplyOnSession, EveryNickErrorSwapsDuringRegistrationOnly)
{
    for (const T type : {T::NickCollision, T::NickInUse, T::NickErroneous}) {
        SCOPED_TRACE(eventTypeName(type));
        // The round before has swapped the nicks and used up the one try, so both nicks and the
        // flag are put back; otherwise the next type would have nothing to send.
        context.settingsRecord.Nick = QStringLiteral("tom");
        context.settingsRecord.AltNick = QStringLiteral("tom42");
        context.settingsRecord.registrationNickPending = true;
        dispatch(context, type, QStringLiteral("* tom :refused"));
        EXPECT_EQ(sentLines(), SentLines{"NICK tom42"});
        EXPECT_EQ(context.takeSystemLines().size(), 2);
    }
    // After the welcome a refusal leaves the next step to the user.
    dispatch(context, T::Welcome, QStringLiteral("tom42 :Welcome"));
    // Differs from the current nick, so that a swap after the welcome would show up as NICK other
    // and in the settings.
    context.settingsRecord.AltNick = QStringLiteral("other");
    dispatch(context, T::NickInUse, QStringLiteral("tom42 new :in use"));
    EXPECT_EQ(sentLines(), SentLines{});
    EXPECT_EQ(context.settingsRecord.Nick, QStringLiteral("tom42"));
}

TEST(ReplyHandlers, SendingUtf8SaysSoInSystem)
{
    TestContext context;
    // The event carries no text: the sentence shown is the client's own, as a plain line because
    // it reports a fact and not a failure.
    dispatch(context, T::SendingUtf8, QString());
    EXPECT_EQ(context.takeSystemLines(),
              QStringList{plainLine(QStringLiteral(
                  "* The server takes UTF-8 only: this connection sends UTF-8 whatever the "
                  "entry's code page."))});
}

// The channel is the word between the first and second blank, so "tom #a" closes nothing. Closing
// a tab selects System even when another tab was current; a channel without a tab leaves the
// selection alone.
TEST(ReplyHandlers, NotOnChannelClosesTheTab)
{
    struct Case {
        const char* name;
        const char* text;
        QStringList tabsAfter;
        QString currentAfter;
    };
    const QString b = QStringLiteral("#b");
    const Case cases[] = {
        {"closes the tab and selects System",
         "tom #a :You're not on that channel",
         {"System", "#b"},
         Sys},
        {"case-insensitive", "tom #A :x", {"System", "#b"}, Sys},
        {"no tab: nothing is selected", "tom #zz :x", {"System", "#a", "#b"}, b},
        {"needs the second blank", "tom #a", {"System", "#a", "#b"}, b},
        {"System stays", "tom System :x", {"System", "#a", "#b"}, b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext context;
        context.tabList.openTab(QStringLiteral("#a"));
        context.tabList.openTab(b);
        // With #b current, a change to System can be told from a selection that was never touched.
        context.tabList.selectTabByName(b);
        dispatch(context, T::NotOnChannel, QString::fromUtf8(c.text));
        QStringList names;
        for (int i = 0; i < context.tabList.count(); ++i) {
            names << context.tabList.tabNameAt(i);
        }
        EXPECT_EQ(names, c.tabsAfter);
        EXPECT_EQ(context.tabList.currentTabName(), c.currentAfter);
        // The reply prints nothing in System, not even when no tab matched.
        EXPECT_TRUE(context.takeSystemLines().isEmpty());
    }
}

} // namespace
} // namespace tavlo
