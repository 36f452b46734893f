// The command interpreter on a real session over loopback: the exact bytes of every typed
// line, what it shows in which tab, what it logs, and what becomes of the input box.

#include "catalogue/catalogue.h"
#include "input/command_interpreter.h"
#include "irc/irc_commands.h"
#include "platform/codepage.h"
#include "presentation/colour_codes.h"
#include "presentation/connected_context.h"
#include "presentation/line_formats.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"

#include <QFile>

#include <gtest/gtest.h>

namespace tavlo {

// Found by argument-dependent lookup, so failures print the outcome's name.
std::ostream& operator<<(std::ostream& out, InputOutcome outcome)
{
    // There is no default case, so a compiler can warn when an outcome is added and not named
    // here. The "?" after the switch covers a value outside the enumeration.
    switch (outcome) {
    case InputOutcome::Clear:
        return out << "Clear";
    case InputOutcome::Beep:
        return out << "Beep";
    case InputOutcome::Keep:
        return out << "Keep";
    }
    return out << "?";
}

namespace {

using O = InputOutcome;
using Lines = test::SentLines;

// The system tab sits at index 0 and belongs to no channel or nick, so lines that need a target
// are refused there.
const QString Sys = QStringLiteral("System");
const QString Chan = QStringLiteral("#chan");
// Spelled with a capital, while the tests mostly type "bob": finding this tab must not depend on
// letter case.
const QString Query = QStringLiteral("Bob");

// Each test starts connected as "tom" with the tabs System, #chan and Bob, and #chan current.
// interpretLine() is the call under test; sentLines() then gives the lines the server got and
// takeShown() the lines put into tabs, as the tab's name, a tab character and the markup. Both
// hand over what has gathered since their last call, so a test that skips one finds the leftovers
// in its next check.
class InterpreterTest : public test::ConnectedContext {
protected:
    void SetUp() override
    {
        // The base class has to run first: it sets up the session and the tab list that the lines
        // below use.
        ConnectedContext::SetUp();
        TabList& tabs = context.tabList;
        tabs.openTab(Chan);
        tabs.openTab(Query);
        tabs.selectTabByName(Chan);
        // Drops what the set-up itself has left there, so a test starts with an empty record.
        context.host.traced.clear();
    }

    // Taken from the context's clock and not the system's, so that expected lines carry the time
    // the interpreter prints.
    QString ts() const { return timeStamp(context.clock); }
};

struct Case {
    const char* typed;
    QString current; ///< the current tab while it is typed
    // Without entries it means that the server must get nothing at all, not that the lines are
    // left unchecked.
    Lines sent;
    InputOutcome outcome;
};

// Runs the whole table on one session, so a case must leave the tabs as it found them. PART and
// JOIN only go out here; no answer from the server comes back to close #chan.
TEST_F(InterpreterTest, EveryCommandsBytes)
{
    // A channel without "#" gets one: "/j mychan" sends "JOIN #mychan". Arguments are cut at
    // single blanks, so "/join  #a" has an empty channel, which becomes "#", and "#a" follows it.
    // "/mode +i" starts with a sign and gets the own nick in front, while "/mode eve +i" already
    // names its target. A bare "/j" is cleared silently where "/join " beeps, and "/topic" outside
    // a channel is cleared with nothing sent. "ACTION" is a literal of its own because its A is a
    // hex digit and would be read into the \x01 before it.
    const Case cases[] = {
        // Commands that are not ours go to the server as typed.
        {"/list", Chan, {"list"}, O::Clear},
        {"/LIST #a", Chan, {"LIST #a"}, O::Clear},
        {"/1 x", Chan, {"1 x"}, O::Clear},
        {"/", Chan, {""}, O::Clear},
        {"/PRIVMSG x :y", Sys, {"PRIVMSG x :y"}, O::Clear},
        // "." and "," begin a command only when one of ours follows at once.
        {".hello", Chan, {"PRIVMSG #chan :.hello"}, O::Clear},
        {",hello", Chan, {"PRIVMSG #chan :,hello"}, O::Clear},
        {". hello", Chan, {"PRIVMSG #chan :. hello"}, O::Clear},
        {"...anyway, as I said", Chan, {"PRIVMSG #chan :...anyway, as I said"}, O::Clear},
        {".join #x", Chan, {"JOIN #x"}, O::Clear},
        {",WHOIS bob", Chan, {"WHOIS bob"}, O::Clear},
        {".list", Chan, {"PRIVMSG #chan :.list"}, O::Clear},
        // "//" says the rest as chat.
        {"//text", Chan, {"PRIVMSG #chan :/text"}, O::Clear},
        {"//", Chan, {"PRIVMSG #chan :/"}, O::Clear},
        // Names in any letter case.
        {"/AWAY", Chan, {"AWAY"}, O::Clear},
        {"/JOIN #a", Chan, {"JOIN #a"}, O::Clear},
        {"/VERSION bob", Chan, {"PRIVMSG bob :\x01VERSION\x01"}, O::Clear},
        {"/version", Chan, {}, O::Beep},
        {"/me", Chan, {}, O::Keep}, // shows its usage
        {"/j", Chan, {}, O::Clear},
        // quote, raw
        {"/quote PRIVMSG bob :x y", Sys, {"PRIVMSG bob :x y"}, O::Clear},
        {"/RAW motd", Sys, {"motd"}, O::Clear},
        {"/quote", Sys, {}, O::Beep},
        // names, who: bare is the current channel
        {"/names", Chan, {"NAMES #chan"}, O::Clear},
        {"/names #other", Sys, {"NAMES #other"}, O::Clear},
        {"/names", Sys, {}, O::Beep},
        {"/who", Chan, {"WHO #chan"}, O::Clear},
        {"/who *.example", Sys, {"WHO *.example"}, O::Clear},
        {"/who", Query, {}, O::Beep},
        // ctcp
        {"/ctcp bob version", Sys, {"PRIVMSG bob :\x01VERSION\x01"}, O::Clear},
        {"/ctcp bob time now", Sys, {"PRIVMSG bob :\x01TIME now\x01"}, O::Clear},
        {"/ctcp bob", Sys, {}, O::Beep},
        {"/ping", Chan, {}, O::Beep},
        // invite, kick and the channel modes work on the current channel
        {"/invite eve", Chan, {"INVITE eve #chan"}, O::Clear},
        {"/invite eve #else", Sys, {"INVITE eve #else"}, O::Clear},
        {"/invite eve", Sys, {}, O::Beep},
        {"/kick eve", Chan, {"KICK #chan eve"}, O::Clear},
        {"/kick eve go away", Chan, {"KICK #chan eve :go away"}, O::Clear},
        {"/kick eve", Query, {}, O::Beep},
        {"/ban eve", Chan, {"MODE #chan +b eve"}, O::Clear},
        {"/unban eve!*@*", Chan, {"MODE #chan -b eve!*@*"}, O::Clear},
        {"/op eve", Chan, {"MODE #chan +o eve"}, O::Clear},
        {"/deop eve", Chan, {"MODE #chan -o eve"}, O::Clear},
        {"/voice eve", Chan, {"MODE #chan +v eve"}, O::Clear},
        {"/devoice eve", Chan, {"MODE #chan -v eve"}, O::Clear},
        {"/op eve", Sys, {}, O::Beep},
        {"/op", Chan, {}, O::Beep},
        // cycle
        {"/cycle", Chan, {"PART #chan", "JOIN #chan"}, O::Clear},
        {"/cycle", Sys, {}, O::Beep},
        // back
        {"/back", Sys, {"AWAY"}, O::Clear},
        // away
        {"/away", Chan, {"AWAY"}, O::Clear},
        {"/away gone to lunch", Sys, {"AWAY :gone to lunch"}, O::Clear},
        // join
        {"/j mychan", Sys, {"JOIN #mychan"}, O::Clear},
        {"/J #a", Sys, {"JOIN #a"}, O::Clear},
        {"/j ", Sys, {}, O::Clear},
        {"/join ", Sys, {}, O::Beep},
        {"/join #linux", Sys, {"JOIN #linux"}, O::Clear},
        {"/Join #a", Sys, {"JOIN #a"}, O::Clear},
        {"/join  #a", Sys, {"JOIN # #a"}, O::Clear},
        {"/join #a,#b", Sys, {"JOIN #a,#b"}, O::Clear},
        // mode: the own nick of the session
        {"/mode +i", Chan, {"MODE tom +i"}, O::Clear},
        // a channel or another nick in front is the target
        {"/mode #trial -v eve", Chan, {"MODE #trial -v eve"}, O::Clear},
        {"/mode eve +i", Chan, {"MODE eve +i"}, O::Clear},
        {"/mode ", Chan, {}, O::Beep},
        // msg
        {"/msg bob", Chan, {}, O::Beep},
        {"/msg bob ", Chan, {}, O::Beep},
        {"/msg bob hi there", Sys, {"PRIVMSG bob :hi there"}, O::Clear},
        {"/msg NickServ identify a b", Sys, {"PRIVMSG NickServ :identify a b"}, O::Clear},
        // notice
        {"/notice bob", Chan, {}, O::Beep},
        {"/notice bob hi", Sys, {"NOTICE bob :hi"}, O::Clear},
        // part
        {"/part", Chan, {"PART #chan"}, O::Clear},
        {"/part ", Chan, {"PART #chan"}, O::Clear},
        {"/part", Sys, {}, O::Beep},
        {"/part #chan see you", Sys, {"PART #chan :see you"}, O::Clear},
        {"/part chan", Chan, {"PART #chan"}, O::Clear},
        {"/part #chan", Sys, {"PART #chan"}, O::Clear},
        {"/part System", Sys, {"PART #System"}, O::Clear},
        // topic
        {"/topic ", Chan, {"TOPIC #chan"}, O::Clear},
        {"/topic new words", Chan, {"TOPIC #chan :new words"}, O::Clear},
        {"/topic new words", Sys, {}, O::Clear},
        {"/topic", Chan, {"TOPIC #chan"}, O::Clear},
        {"/topic", Sys, {}, O::Clear},
        {"/topic", Query, {}, O::Clear},
        // version, both forms
        {"/Ver bob", Sys, {"PRIVMSG bob :\x01VERSION\x01"}, O::Clear},
        {"/version bob", Sys, {"PRIVMSG bob :\x01VERSION\x01"}, O::Clear},
        {"/ver ", Sys, {}, O::Beep},
        // whois
        {"/whois bob", Sys, {"WHOIS bob"}, O::Clear},
        {"/whois ", Sys, {}, O::Beep},
        // me
        {"/me waves",
         Chan,
         {"PRIVMSG #chan :\x01"
          "ACTION waves\x01"},
         O::Clear},
        {"/me waves", Sys, {}, O::Keep},
        {"/me ", Chan, {}, O::Keep},
        // plain text
        {"hello there", Chan, {"PRIVMSG #chan :hello there"}, O::Clear},
        {"hello", Query, {"PRIVMSG Bob :hello"}, O::Clear},
        {"hello", Sys, {}, O::Beep},
        {" /not a command", Chan, {"PRIVMSG #chan : /not a command"}, O::Clear},
        // nothing at all
        {"", Chan, {}, O::Keep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The same text stands in the table for several tabs, such as "/names" in #chan and in
        // System, so a failure needs both to be found.
        SCOPED_TRACE(c.current.toStdString());
        context.tabList.selectTabByName(c.current);
        EXPECT_EQ(interpretLine(context, QString::fromUtf8(c.typed)), c.outcome);
        // Read in every round, also when nothing is expected, so that a stray line fails its own
        // case and not the next one.
        EXPECT_EQ(sentLines(), c.sent);
        // ASSERT, because the cases after it rely on #chan being there.
        ASSERT_EQ(context.tabList.findTab(Chan), 1) << "no case closes a tab";
    }
}

TEST_F(InterpreterTest, QuitEndsTheProgramWithItsMessage)
{
    EXPECT_EQ(interpretLine(context, QStringLiteral("/quit")), O::Clear);
    // The context only records the request to quit, so the test goes on and can type a second one.
    // The command's letter case does not matter, but the message keeps its own.
    EXPECT_EQ(interpretLine(context, QStringLiteral("/QUIT off to bed")), O::Clear);
    // The bare form hands on an empty message, and the other hands on everything after the first
    // blank.
    EXPECT_EQ(context.quits, (QStringList{QString(), QStringLiteral("off to bed")}));
    EXPECT_EQ(sentLines(), Lines{}) << "the program's Quit sends the QUIT";
}

TEST_F(InterpreterTest, EchoLinesInTheirTabs)
{
    struct Echo {
        const char* typed;
        QString current;
        QStringList shown;
    };
    // Holds both a markup character and a formatting code. The literal is split because the "b" of
    // "bold" is a hex digit and would be read into the \x02 escape.
    const QString sentText = QStringLiteral("a<b \x02"
                                            "bold");
    // Typed text is escaped before its formatting codes are turned into markup; the other way
    // round, the new tags would be escaped too. "/msg bob" is typed in #chan but shows in Bob's
    // tab, while carol has no tab and so gets a note in #chan. A notice shows in the tab it is
    // typed in. "/whois" shows nothing of its own, since only the server's answer has something to
    // tell.
    const Echo cases[] = {
        {"a<b \x02"
         "bold",
         Chan,
         {in(Chan, messageLine(QStringLiteral("tom"), convertIrcCodes(escapeMarkup(sentText)),
                               QStringLiteral("tom"), context.clock))}},
        {"/me waves <hi>",
         Chan,
         {in(Chan, actionLine(QStringLiteral("tom"), QStringLiteral("* waves &lt;hi&gt;"),
                              context.clock))}},
        {"/notice bob x<y",
         Query,
         {in(Query, QStringLiteral("<font color=\"blue\">--> bob </font><font "
                                   "color=\"gray\">(%1)</font>:<font color=\"maroon\"> "
                                   "x&lt;y</font>")
                        .arg(ts()))}},
        {"/Ver bob",
         Chan,
         {in(Chan, eventLine(QStringLiteral("* Requesting client version from bob")))}},
        {"/topic", Chan, {in(Chan, eventLine(QStringLiteral("* Requesting channel topic")))}},
        // The sent line shows in the partner's open query tab, else as a note here.
        {"/msg bob hi",
         Chan,
         {in(Query, messageLine(QStringLiteral("tom"), QStringLiteral("hi"), QStringLiteral("tom"),
                                context.clock))}},
        {"/msg carol a<b", Chan, {in(Chan, eventLine(QStringLiteral("-> carol: a&lt;b")))}},
        {"/help op",
         Chan,
         {in(Chan, eventLine(QStringLiteral("* Usage: /op nick: gives the operator status")))}},
        {"/help nope", Chan, {in(Chan, eventLine(QStringLiteral("* No such command: nope")))}},
        {"/whois bob", Chan, {}},
    };
    for (const Echo& c : cases) {
        SCOPED_TRACE(c.typed);
        context.tabList.selectTabByName(c.current);
        // Empties the record after the tab is selected, so the check below sees only what the
        // typed line shows.
        takeShown();
        EXPECT_EQ(interpretLine(context, QString::fromUtf8(c.typed)), O::Clear);
        EXPECT_EQ(takeShown(), c.shown);
    }
    // A line that names the user is highlighted like anyone else's.
    EXPECT_TRUE(takeShown().isEmpty());
    context.tabList.selectTabByName(Chan);
    // The own nick "tom" inside the text is what sets off the highlight.
    interpretLine(context, QStringLiteral("tom: note to self"));
    const QStringList shown = takeShown();
    ASSERT_EQ(shown.size(), 1);
    // Only the start is compared: the tab's name, the separator and the highlighted background.
    EXPECT_TRUE(shown[0].startsWith(Chan + QStringLiteral("\t<bgfont color=\"#77ffff\">")));
}

TEST_F(InterpreterTest, OnlyTheFirst511CharactersCount)
{
    // 600 characters are typed and the last 89 are cut off, but the line is still accepted and the
    // box cleared.
    const QString line = QString(600, u'x');
    EXPECT_EQ(interpretLine(context, line), O::Clear);
    // More than one line holds: the 511 go out in pieces, none lost.
    Lines expected;
    // The expected pieces come from the same splitter and the same session as the real ones, so
    // this test pins the limit of 511 and not the place of the cuts.
    for (const QByteArray& piece : messagePieces(context.ircSession, MessageCommand::Privmsg,
                                                 "#chan", QByteArray(511, 'x'))) {
        expected.push_back("PRIVMSG #chan :" + piece);
    }
    // Makes sure that 511 characters really need more than one line; otherwise the comparison
    // would say nothing about pieces.
    EXPECT_GE(expected.size(), 2u);
    EXPECT_EQ(sentLines(), expected);
}

TEST_F(InterpreterTest, TextInTheServersCodePage)
{
    context.ircSession.setCodePage(1251);
    EXPECT_EQ(interpretLine(context, QStringLiteral("/msg bob привет")), O::Clear);
    // One byte for each of the six letters, where UTF-8 would take twelve. The command and the
    // nick are plain ASCII and stay the same.
    EXPECT_EQ(sentLines(), Lines{"PRIVMSG bob :\xEF\xF0\xE8\xE2\xE5\xF2"});
}

TEST_F(InterpreterTest, ACharacterTheCodePageLacksRefusesTheLine)
{
    struct Refusal {
        const char* name;
        std::uint32_t codePage;
        QString typed;
        QString character, number;
    };
    // The first character that does not fit is the one named, so "日本" reports only "日". The party
    // popper is two UTF-16 units, D83C and DF89, and must be reported as the single code point
    // U+1F389; the "é" before it exists in 1252 and passes. A lone surrogate cannot be displayed,
    // so the message shows the replacement character but keeps the real number.
    const Refusal cases[] = {
        {"a text", 1251, QStringLiteral("привет ✓ ok"), QStringLiteral("✓"),
         QStringLiteral("U+2713")},
        {"a command", 1251, QStringLiteral("/msg bob 日本"), QStringLiteral("日"),
         QStringLiteral("U+65E5")},
        {"a character beyond the first plane", 1252, QStringLiteral("caf\u00e9 🎉"),
         QStringLiteral("🎉"), QStringLiteral("U+1F389")},
        {"a lone surrogate fits not even UTF-8", codepage::Utf8,
         QStringLiteral("x") + QChar(0xD800), QString(QChar::ReplacementCharacter),
         QStringLiteral("U+D800")},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case and kept by the session afterwards, which is why the page is set once
        // more after the loop.
        context.ircSession.setCodePage(c.codePage);
        takeShown();
        EXPECT_EQ(interpretLine(context, c.typed), O::Keep) << "the text stays in the box";
        // The line is refused as a whole: the part in front of the missing character does not go
        // out either.
        EXPECT_EQ(sentLines(), Lines{});
        EXPECT_EQ(
            takeShown(),
            QStringList{in(Chan, statusLine(QStringLiteral("* Not sent: the server's code page has "
                                                           "no %1 (%2)")
                                                .arg(c.character, c.number)))});
    }
    // What the page holds goes out as before.
    context.ircSession.setCodePage(1251);
    EXPECT_EQ(interpretLine(context, QStringLiteral("привет €")), O::Clear);
    // The euro sign is a single byte, 88 in this code page, so not every character outside ASCII
    // and Cyrillic is refused.
    EXPECT_EQ(sentLines(), Lines{"PRIVMSG #chan :\xEF\xF0\xE8\xE2\xE5\xF2 \x88"});
}

TEST_F(InterpreterTest, PartOfAQueryClosesItWithoutTheServer)
{
    context.tabList.selectTabByName(Chan);
    EXPECT_EQ(interpretLine(context, QStringLiteral("/part bob")), O::Clear);
    // A query exists only on this side, so no PART is sent for it.
    EXPECT_EQ(sentLines(), Lines{});
    EXPECT_EQ(context.tabList.findTab(Query), -1);
    // The line was typed in #chan, but after the closing the system tab is the current one.
    EXPECT_EQ(context.tabList.currentTabName(), Sys);
    EXPECT_EQ(context.tabList.count(), 2);
    // "System" is no query to close.
    EXPECT_EQ(interpretLine(context, QStringLiteral("/part system")), O::Clear);
    // "system" matches the system tab, which must not be closed this way. The word is taken as a
    // channel instead and gets its "#".
    EXPECT_EQ(sentLines(), Lines{"PART #system"});
    EXPECT_EQ(context.tabList.findTab(Sys), 0);
}

TEST_F(InterpreterTest, QueryOfANickSpelledLikeTheSystemTabHasATabOfItsOwn)
{
    // Ignoring letter case, this nick equals the system tab's name, so the query cannot simply be
    // named after it.
    EXPECT_EQ(interpretLine(context, QStringLiteral("/query SYSTEM")), O::Clear);
    const QString tab = QStringLiteral("SYSTEM (query)");
    // The added " (query)" keeps the two names apart; without it the lookup would end in the
    // system tab.
    EXPECT_EQ(context.tabList.currentTabName(), tab);
    EXPECT_EQ(context.tabList.findTab(Sys), 0);
    EXPECT_EQ(takeShown(),
              QStringList{in(tab, eventLine(QStringLiteral("* Now talking with SYSTEM")))});
    // Typed in that tab, lines go to the nick.
    EXPECT_EQ(interpretLine(context, QStringLiteral("hi")), O::Clear);
    EXPECT_EQ(interpretLine(context, QStringLiteral("/me waves")), O::Clear);
    // The suffix belongs to the tab only: both lines are addressed to the plain nick, in the
    // spelling given to "/query".
    EXPECT_EQ(sentLines(), (Lines{"PRIVMSG SYSTEM :hi", "PRIVMSG SYSTEM :\x01"
                                                        "ACTION waves\x01"}));
    // The system tab itself still takes no message.
    context.tabList.selectTab(0);
    // The query's presence must not turn the system tab into a place to chat: here the text still
    // has no receiver.
    EXPECT_EQ(interpretLine(context, QStringLiteral("hi")), O::Beep);
    EXPECT_EQ(sentLines(), Lines{});
}

TEST_F(InterpreterTest, QueryOpensAndSelectsATab)
{
    // A channel is no partner for a query, even when its tab is open.
    EXPECT_EQ(interpretLine(context, QStringLiteral("/query #chan")), O::Beep);
    EXPECT_EQ(interpretLine(context, QStringLiteral("/query ")), O::Beep);
    // Discards whatever the two refusals may have shown; only their outcome is checked.
    takeShown();
    EXPECT_EQ(interpretLine(context, QStringLiteral("/query alice")), O::Clear);
    EXPECT_EQ(context.tabList.currentTabName(), QStringLiteral("alice"));
    EXPECT_EQ(takeShown(), QStringList{in(QStringLiteral("alice"),
                                          eventLine(QStringLiteral("* Now talking with alice")))});
    // An open query is selected again, not opened twice; its spelling stays.
    EXPECT_EQ(interpretLine(context, QStringLiteral("/query bob")), O::Clear);
    EXPECT_EQ(context.tabList.currentTabName(), Query);
    // System, #chan, Bob and alice. A fifth tab would mean that "bob" had not been recognised as
    // the open "Bob".
    EXPECT_EQ(context.tabList.count(), 4);
    // Opening a query is a local matter, and the server hears nothing until something is said.
    EXPECT_EQ(sentLines(), Lines{});
}

TEST_F(InterpreterTest, NickBeforeAndAfterRegistration)
{
    EXPECT_EQ(interpretLine(context, QStringLiteral("/nick ")), O::Beep);
    // Before registration the new nick counts at once, in the settings and in the session, as well
    // as being sent.
    EXPECT_EQ(interpretLine(context, QStringLiteral("/nick early")), O::Clear);
    EXPECT_EQ(sentLines(), Lines{"NICK early"});
    EXPECT_EQ(context.settingsRecord.Nick, QStringLiteral("early"));
    EXPECT_EQ(context.ircSession.ownNick(), QByteArray("early"));
    // Shows the new nick in use: "/mode" puts the session's nick in front of "+i".
    EXPECT_EQ(interpretLine(context, QStringLiteral("/mode +i")), O::Clear);
    EXPECT_EQ(sentLines(), Lines{"MODE early +i"});

    context.registered = true; // now the server's confirmation changes it
    EXPECT_EQ(interpretLine(context, QStringLiteral("/nick later")), O::Clear);
    EXPECT_EQ(sentLines(), Lines{"NICK later"});
    // Both stay at "early" because no confirmation arrives in this test. Taking "later" at once
    // would leave a wrong nick if the server refused it.
    EXPECT_EQ(context.settingsRecord.Nick, QStringLiteral("early"));
    EXPECT_EQ(context.ircSession.ownNick(), QByteArray("early"));
}

TEST_F(InterpreterTest, TenTabsRefuseOnlyANewTab)
{
    // Fills the list from the three tabs of the set-up to MaxTabs, so the next new tab is one too
    // many.
    for (int i = context.tabList.count(); i < MaxTabs; ++i) {
        ASSERT_TRUE(context.tabList.openTab(QStringLiteral("#t%1").arg(i)));
    }
    context.tabList.selectTabByName(Chan);
    takeShown();
    struct Refused {
        const char* typed;
        QString name;
    };
    for (const Refused& c :
         {Refused{"/join #x", QStringLiteral("#x")}, Refused{"/j x", QStringLiteral("#x")},
          Refused{"/query carol", QStringLiteral("carol")}}) {
        SCOPED_TRACE(c.typed);
        // The text stays in the box, so it can be sent again once a tab has been closed.
        EXPECT_EQ(interpretLine(context, QString::fromUtf8(c.typed)), O::Keep);
        // The refusal shows in the system tab although #chan is current. "/j x" is reported as
        // "#x", so the "#" is added before the check, and a refused query gets the same wording as
        // a channel.
        EXPECT_EQ(
            takeShown(),
            QStringList{
                in(Sys, statusLine(QStringLiteral("* Failed to join %1, too many channels created")
                                       .arg(c.name)))});
        // The limit is checked before anything is sent; otherwise one would be in a channel
        // without a tab for it.
        EXPECT_EQ(sentLines(), Lines{});
    }
    EXPECT_EQ(context.tabList.count(), MaxTabs);
    // Tabs that are open need no new slot: a channel one was kicked from, a query.
    EXPECT_EQ(interpretLine(context, QStringLiteral("/join #CHAN")), O::Clear);
    // "#CHAN" finds the open #chan in spite of the capitals, but goes out in the spelling typed.
    EXPECT_EQ(sentLines(), Lines{"JOIN #CHAN"});
    EXPECT_EQ(interpretLine(context, QStringLiteral("/query bob")), O::Clear);
    EXPECT_EQ(context.tabList.currentTabName(), Query);
}

TEST_F(InterpreterTest, NotConnectedNothingIsShownAsSentAndTheTextStays)
{
    // Closes only the connection; the tabs stay, so the lines below still have a current tab and a
    // target.
    context.ircSession.closeConnection();
    context.tabList.selectTabByName(Chan);
    takeShown();
    // Every line that would go out is refused in the tab, in red, and stays in the box.
    for (const char* typed : {"hi", "/me waves", "/msg bob x", "/notice bob x", "/names",
                              "/kick eve", "/quote motd", "/unknown thing", "/away gone"}) {
        SCOPED_TRACE(typed);
        // Keep and not Clear, also for commands the interpreter only passes on, such as
        // "/unknown".
        EXPECT_EQ(interpretLine(context, QString::fromUtf8(typed)), O::Keep);
        // The refusal is the only line shown. An echo beside it would make the text look sent.
        EXPECT_EQ(takeShown(),
                  QStringList{in(Chan, QStringLiteral("<font color=\"red\">Not connected: "
                                                      "nothing was sent</font>"))});
    }
    // A query needs no server to open, so this one succeeds without a connection.
    EXPECT_EQ(interpretLine(context, QStringLiteral("/query zed")), O::Clear);
    EXPECT_EQ(context.tabList.currentTabName(), QStringLiteral("zed"));
    EXPECT_EQ(interpretLine(context, QStringLiteral("/nick offline")), O::Clear);
    // Offline the nick is simply stored in the settings.
    EXPECT_EQ(context.settingsRecord.Nick, QStringLiteral("offline"));
    // Reads at the server's end of the connection, waiting briefly, so a line that was still under
    // way would be noticed.
    EXPECT_FALSE(peer->readLine(200).has_value()) << "nothing reached the server";
}

TEST_F(InterpreterTest, NoCurrentTabDoesNothing)
{
    // No tab has this name, so after the call none is current.
    context.tabList.selectTabByName(QStringLiteral("nobody"));
    takeShown();
    // Even a command that carries its own target is left in the box when there is no current tab.
    EXPECT_EQ(interpretLine(context, QStringLiteral("/join #a")), O::Keep);
    EXPECT_EQ(interpretLine(context, QStringLiteral("hello")), O::Keep);
    EXPECT_EQ(sentLines(), Lines{});
    EXPECT_TRUE(takeShown().isEmpty());
}

TEST_F(InterpreterTest, AfterConnectPlainTextGoesNowhere)
{
    context.tabList.selectTabByName(Chan);
    takeShown();
    // The same text typed by hand in #chan would be said there. From this source it must not be,
    // whichever tab happens to be current.
    EXPECT_EQ(interpretLine(context, QStringLiteral("hello"), LineSource::AfterConnect), O::Keep);
    EXPECT_EQ(sentLines(), Lines{});
    EXPECT_TRUE(takeShown().isEmpty());
    // Commands run as typed.
    EXPECT_EQ(interpretLine(context, QStringLiteral("/join #a"), LineSource::AfterConnect),
              O::Clear);
    // The source makes no difference to a command: the same bytes go out as for a typed one.
    EXPECT_EQ(sentLines(), Lines{"JOIN #a"});
}

QByteArray fileText(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, so "nothing was logged" can be checked
    // whether the file is missing or empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(InterpreterTest, LoggedLines)
{
    const QString folder = test::makeTempDir(QStringLiteral("interpreter-logs"));
    context.log.setLogFolder(folder);
    const QDate day = context.clock.now().date();
    // A log file belongs to one tab and one day. The day comes from the context's clock, the same
    // that stamps the lines.
    auto logOf = [&](const QString& tab) { return fileText(logFilePath(folder, tab, day)); };

    // With Logging off nothing is written.
    context.tabList.selectTabByName(Chan);
    interpretLine(context, QStringLiteral("quiet"));
    EXPECT_TRUE(logOf(Chan).isEmpty());

    // Switched on in the middle of the session: the lines from here on are logged, and "quiet" is
    // not added later.
    context.settingsRecord.Logging = true;
    interpretLine(context, QStringLiteral("hi <all>"));
    interpretLine(context, QStringLiteral("/me waves"));
    interpretLine(context, QStringLiteral("/notice bob psst"));
    interpretLine(context, QStringLiteral("/topic"));
    // There is no tab for carol, yet the line goes to a log under her name and not to that of
    // #chan.
    interpretLine(context, QStringLiteral("/version carol"));
    interpretLine(context, QStringLiteral("/msg bob secret"));
    // This also makes dave's tab the current one, so it comes after the lines meant for #chan.
    interpretLine(context, QStringLiteral("/query dave"));
    context.tabList.selectTabByName(Sys);
    interpretLine(context, QStringLiteral("/notice bob from system"));
    // Here the target itself is named like the system tab, which must not open a log for it
    // either.
    interpretLine(context, QStringLiteral("/version System"));

    const QByteArray t = ts().toUtf8();
    const QByteArray chanLog = logOf(Chan);
    // The first line tells when the log was started and is skipped. Without a line break indexOf
    // gives -1 and the sum is 1, which the assertion below catches.
    const qsizetype header = chanLog.indexOf("\r\n") + 2;
    ASSERT_GT(header, 1);
    EXPECT_TRUE(chanLog.startsWith("* Log file started at "));
    // The log holds plain text: "<all>" stands as typed, where the tab shows it escaped. The
    // request to carol is absent, and the notice to bob is present because it was typed here.
    EXPECT_EQ(chanLog.mid(header), "tom (" + t + "): hi <all>\r\n" + //
                                       "tom (" + t + "): * waves\r\n" + "--> bob (" + t +
                                       "): psst\r\n" + "* Requesting channel topic\r\n");
    const QByteArray carolLog = logOf(QStringLiteral("carol"));
    // The line break in front shows that the request is a whole line of its own, after the header.
    EXPECT_TRUE(carolLog.endsWith("\r\n* Requesting client version from carol\r\n"));
    const QByteArray daveLog = logOf(QStringLiteral("dave"));
    EXPECT_TRUE(daveLog.endsWith("\r\n* Now talking with dave\r\n"));
    EXPECT_TRUE(logOf(QStringLiteral("bob")).isEmpty()) << "/msg logs nothing";
    EXPECT_TRUE(logOf(Sys).isEmpty()) << "the system tab is never logged";
}

TEST_F(InterpreterTest, ALongMessageIsShownAndLoggedPieceByPiece)
{
    const QString folder = test::makeTempDir(QStringLiteral("interpreter-pieces"));
    context.log.setLogFolder(folder);
    context.settingsRecord.Logging = true;
    // Words of four characters and a blank, so the cuts fall between words.
    QString words;
    for (int i = 0; i < 98; ++i) { // 490 characters: a typed line keeps 511
        // The number is padded to three digits, from "w000" to "w097", so that all words have the
        // same length.
        words += QStringLiteral("w%1 ").arg(i, 3, 10, QLatin1Char('0'));
    }
    // Leaves 489 characters. The longest command in front, "/notice bob ", makes 501, still below
    // 511; past that the end would be cut off and the pieces could not give all the words back.
    words.chop(1);
    const QString tom = QStringLiteral("tom");
    struct Form {
        const char* name;
        QString typed;
        QByteArray sentPrefix;
        QByteArray sentSuffix;
        // Builds the expected line from a piece as the server got it, so what is shown is checked
        // against what was sent.
        std::function<QString(const QString&)> shown; ///< the markup line of one piece
    };
    // An action repeats its opening and its closing \x01 on each piece, because a piece has to be
    // a complete action by itself. Likewise each shown piece gets its own "* ".
    const Form forms[] = {
        {"plain", words, "PRIVMSG #chan :", "",
         [&](const QString& p) { return messageLine(tom, escapeMarkup(p), tom, context.clock); }},
        {"action", QStringLiteral("/me ") + words,
         "PRIVMSG #chan :\x01"
         "ACTION ",
         "\x01",
         [&](const QString& p) {
             return actionLine(tom, escapeMarkup(QStringLiteral("* ") + p), context.clock);
         }},
        {"notice", QStringLiteral("/notice bob ") + words, "NOTICE bob :", "",
         [&](const QString& p) {
             return noticeLine(QStringLiteral("bob"), p, true, context.clock);
         }},
    };
    // Adds up over all three forms, since they are all typed in #chan and land in the same log
    // file.
    std::size_t pieces = 0;
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        context.tabList.selectTabByName(Chan);
        takeShown();
        EXPECT_EQ(interpretLine(context, f.typed), O::Clear);
        const Lines sent = sentLines();
        const QStringList shown = takeShown();
        // At least two, or the text was not split and the checks below would prove nothing.
        ASSERT_GE(sent.size(), 2u);
        // One shown line for each sent one; the loop below also uses the same index for both
        // lists.
        ASSERT_EQ(shown.size(), qsizetype(sent.size()));
        pieces += sent.size();
        QString joined;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            SCOPED_TRACE(i);
            const QByteArray& line = sent[i];
            // ASSERT, because the slice below is valid only when the line is at least as long as
            // prefix and suffix together.
            ASSERT_TRUE(line.startsWith(f.sentPrefix) && line.endsWith(f.sentSuffix))
                << line.constData();
            const QString piece = QString::fromUtf8(line.sliced(
                f.sentPrefix.size(), line.size() - f.sentPrefix.size() - f.sentSuffix.size()));
            EXPECT_EQ(shown[qsizetype(i)], in(Chan, f.shown(piece)));
            // The blank at a cut belongs to neither piece, so it is put back between them. A piece
            // that kept it would give two blanks and fail the comparison.
            joined += (i == 0 ? QString() : QStringLiteral(" ")) + piece;
        }
        EXPECT_EQ(joined, words) << "the pieces give the text back";
    }
    // Each piece is a line of its own in the log too: the header and one line per piece.
    const QByteArray chanLog = fileText(logFilePath(folder, Chan, context.clock.now().date()));
    EXPECT_EQ(std::size_t(chanLog.count("\r\n")), 1 + pieces) << chanLog.constData();
}

} // namespace
} // namespace tavlo

namespace tavlo {
namespace {

TEST_F(InterpreterTest, IgnoreAndUnignoreKeepTheListInTheSettings)
{
    // The steps share one list, so `stored` is the state after all the steps so far and their
    // order matters.
    struct Step {
        const char* typed;
        InputOutcome outcome;
        QStringList shown;  ///< in the current tab, "#chan"
        QStringList stored; ///< the settings' Ignore afterwards
    };
    // Also the answer to an unknown kind such as "SOMETIMES", which leaves the list as it was.
    const QString usageIgnore = QStringLiteral(
        "* Usage: /ignore [nick|mask [MSGS|NOTICES|CTCPS|INVITES|ALL]]: drops their lines "
        "(bare: lists whom)");
    // Masks are completed: "eve" becomes "eve!*@*" and "*@spam.example" becomes
    // "*!*@spam.example"; without a kind, ALL is meant. Kinds are read in any letter case and
    // written in a fixed order, so "ctcps notices" is stored as "NOTICES,CTCPS". The same mask
    // given again adds its kinds to the entry and makes no second one. "/unignore EVE" finds the
    // entry of "eve" but answers in the typed spelling, and the second attempt finds nothing and
    // keeps the text.
    const Step steps[] = {
        {"/ignore", O::Clear, {QStringLiteral("* Nobody is ignored")}, {}},
        {"/ignore eve", O::Clear, {QStringLiteral("* Ignoring eve!*@* (ALL)")}, {"eve!*@* ALL"}},
        {"/IGNORE *@spam.example ctcps notices",
         O::Clear,
         {QStringLiteral("* Ignoring *!*@spam.example (NOTICES,CTCPS)")},
         {"eve!*@* ALL", "*!*@spam.example NOTICES,CTCPS"}},
        {"/ignore *@spam.example INVITES",
         O::Clear,
         {QStringLiteral("* Ignoring *!*@spam.example (NOTICES,CTCPS,INVITES)")},
         {"eve!*@* ALL", "*!*@spam.example NOTICES,CTCPS,INVITES"}},
        {"/ignore bob SOMETIMES",
         O::Keep,
         {usageIgnore},
         {"eve!*@* ALL", "*!*@spam.example NOTICES,CTCPS,INVITES"}},
        {"/ignore",
         O::Clear,
         {QStringLiteral("* Ignored: eve!*@* (ALL)"),
          QStringLiteral("* Ignored: *!*@spam.example (NOTICES,CTCPS,INVITES)")},
         {"eve!*@* ALL", "*!*@spam.example NOTICES,CTCPS,INVITES"}},
        {"/unignore EVE",
         O::Clear,
         {QStringLiteral("* No longer ignoring EVE!*@*")},
         {"*!*@spam.example NOTICES,CTCPS,INVITES"}},
        {"/unignore eve",
         O::Keep,
         {QStringLiteral("* eve!*@* is not ignored")},
         {"*!*@spam.example NOTICES,CTCPS,INVITES"}},
        {"/unignore",
         O::Keep,
         {QStringLiteral("* Usage: /unignore nick|mask: hears them again")},
         {"*!*@spam.example NOTICES,CTCPS,INVITES"}},
    };
    // Starts from the present count, as the set-up may have saved already.
    int saves = context.settingsSaves;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.typed);
        takeShown();
        // A copy taken before the call; afterwards it tells whether the step changed the list.
        const QStringList before = context.settingsRecord.Ignore;
        EXPECT_EQ(interpretLine(context, QString::fromUtf8(s.typed)), s.outcome);
        QStringList expected;
        for (const QString& text : s.shown) {
            expected << in(Chan, eventLine(text));
        }
        EXPECT_EQ(takeShown(), expected);
        EXPECT_EQ(context.settingsRecord.Ignore, s.stored);
        // Saved when it changed, and only then; nothing goes to the server.
        saves += context.settingsRecord.Ignore != before ? 1 : 0;
        // Compared after each step, so a save without a change fails at once. Four steps change
        // the list: the three that add to it and the one removal that finds its mask.
        EXPECT_EQ(context.settingsSaves, saves);
        EXPECT_EQ(sentLines(), Lines{});
        // The list the filter uses is the one the settings hold.
        EXPECT_EQ(context.ignoreList.toTexts(), context.settingsRecord.Ignore);
    }
}

} // namespace
} // namespace tavlo
