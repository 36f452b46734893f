// JOIN, PART, KICK, QUIT, NICK, MODE, TOPIC, 332 and 366 driven through the dispatcher: the
// tabs they open, close, select and mark, their lines, their log lines and the users list.

#include "presentation/handler_rig.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tavlo {
namespace {

using test::HandlerRig;
using test::TestContext;
using T = IrcEventType;

// One event and what must follow from it. Fields that a case leaves out keep the defaults here,
// and these mean two things: empty lines, logs or users require that nothing of the kind happens,
// while an unset currentAfter, tabsAfter or leftAfter requires no change. Designated initializers
// must follow the order of declaration, so moving a field breaks the cases that name it.
struct ChannelCase {
    const char* name;
    // Opened in this order, and the tab names are compared in order as well.
    std::vector<const char*> tabs{}; ///< open after "System"
    const char* current = "System";
    bool full = false; ///< fill the list to MaxTabs (after `tabs`)
    bool usersListOpen = false;
    // The nick-change cases list the member under the new nick, because the lines are expected in
    // the channels where that nick is found.
    std::vector<std::pair<const char*, const char*>> members{}; ///< (nick, channel) rows
    std::vector<const char*> left{};                            ///< tabs the user was kicked from
    T type = T::Join;
    // "bob" stands for someone else. The user is "tom", and cases about the user's own events set
    // that here.
    const char* nick = "bob";
    // The text of the event after its sender, with the channel still in it for most types: "#x
    // :bye now" for a PART, "#x tom :flood" for a KICK.
    const char* raw = "#x";
    const char* target = nullptr;         ///< ChannelQuit only
    QStringList lines{};                  ///< "tab\tmarkup"
    QStringList logs{};                   ///< "tab\tline"
    // Written as the test context records them: "add:bob", "remove:bob", "rename:tom>tim",
    // "modes:+h bob", or "refresh" for a rebuild.
    QStringList users{};                  ///< users-list calls
    const char* currentAfter = nullptr;   ///< null: as `current`
    QStringList tabsAfter{};              ///< empty: the tabs as before
    // An empty list means as `left`, so "no tab is marked any longer" has to be written {nullptr}:
    // that list is not empty, and runCase() skips the null in it.
    std::vector<const char*> leftAfter{}; ///< null: as `left`
    // Compared in each case, so a join or a mode change that touched the saved nick would fail
    // too.
    const char* nickAfter = "tom";
};

// Inserts the text as it is, without escaping. A case whose text has markup characters must pass
// them already escaped.
QString green(const char* text)
{
    return QStringLiteral("<font color=\"green\">") + QString::fromUtf8(text) +
           QStringLiteral("</font>");
}

QString red(const char* text)
{
    return QStringLiteral("<font color=\"red\">") + QString::fromUtf8(text) +
           QStringLiteral("</font>");
}

// The time has a colour of its own and stands outside the text's. TIME is written in place of a
// clock reading, and runCase() passes the expected lists through withTime() before comparing them.
// Like green(), this does not escape: the topic case passes "&lt;topic&gt;" for the tab, while its
// log line holds the plain "<topic>".
QString topic(const char* text)
{
    return QStringLiteral("<font color=\"blue\">(TIME)</font>: <font color=\"purple\">") +
           QString::fromUtf8(text) + QStringLiteral("</font>");
}

// Joins tab name and markup with a tab character, the form in which the rig's lines are compared.
// A line shown in the wrong tab therefore fails just as a wrong text does.
QString in(const char* tab, const QString& line)
{
    return QString::fromUtf8(tab) + u'\t' + line;
}

// Sets up the tabs, marks and members, delivers one event and then compares the whole visible
// state, including the parts the case does not mention. That is how a case also proves what the
// event leaves alone.
void runCase(const ChannelCase& c)
{
    // A new rig for each case, so that no tab, mark or nick carries over from the one before.
    HandlerRig rig;
    TestContext& context = rig.context;
    for (const char* tab : c.tabs) {
        context.tabList.openTab(QString::fromUtf8(tab));
    }
    // Done after the named tabs are open, so that a case such as "#x" with a full list has its own
    // tab among those that fill it.
    if (c.full) {
        rig.fillTabs();
    }
    // Selected once the tabs are all there, so whatever opening them did to the selection no
    // longer matters.
    context.tabList.selectTabByName(QString::fromUtf8(c.current));
    for (const char* tab : c.left) {
        context.tabList.setTabLeft(QString::fromUtf8(tab), true);
    }
    context.usersListIsOpen = c.usersListOpen;
    // The membership table is created only for cases that list members; the others run without it.
    if (!c.members.empty()) {
        context.membership.create();
        for (const auto& [nick, channel] : c.members) {
            context.membership.addMember(nick, channel);
        }
    }
    // Drops what the setup traced, so that it is not taken for an effect of the event.
    context.host.traced.clear();
    // Taken after the setup and before the event. It also holds the names fillTabs() chose, which
    // the cases do not know.
    const QStringList tabsBefore = rig.tabNames();

    // A quit names no channel in its text, so the channel is passed separately. For the other
    // types the target is null, and the handler has to find the channel in the raw text.
    if (c.type == T::ChannelQuit) {
        rig.deliverQuit(c.nick, c.target, c.raw);
    } else {
        rig.deliver(c.type, c.nick, nullptr, c.raw);
    }

    EXPECT_EQ(rig.takeLines(), rig.withTime(c.lines));
    EXPECT_EQ(rig.logLines(), rig.withTime(c.logs));
    EXPECT_EQ(context.usersList, c.users);
    EXPECT_EQ(context.tabList.currentTabName(),
              QString::fromUtf8(c.currentAfter ? c.currentAfter : c.current));
    EXPECT_EQ(rig.tabNames(), c.tabsAfter.isEmpty() ? tabsBefore : c.tabsAfter);
    QStringList leftExpected;
    // With left = {"#x"} and leftAfter = {nullptr}, this takes the second list and skips its null,
    // so no tab is expected to be marked.
    for (const char* tab : (c.leftAfter.empty() ? c.left : c.leftAfter)) {
        if (tab != nullptr) {
            leftExpected << QString::fromUtf8(tab);
        }
    }
    QStringList leftNow;
    // Goes through the open tabs in their order, so a case that expects several marked tabs must
    // list them in that order.
    for (const QString& tab : rig.tabNames()) {
        if (context.tabList.isTabLeft(tab)) {
            leftNow << tab;
        }
    }
    EXPECT_EQ(leftNow, leftExpected);
    EXPECT_EQ(context.settingsRecord.Nick, QString::fromUtf8(c.nickAfter));
}

// A line goes to the channel's tab whether or not that is the current one. For other people's
// joins and parts the users list is touched only when it is open and the current tab is that
// channel; the user's own join asks for a refresh even when it is closed. Selection moves when an
// own join opens a new tab or an own part closes one, while a join echo for an open tab leaves it.
TEST(ChannelHandlers, JoinAndPart)
{
    // A PART text is split at its colon: "#x :bye now" gives the channel "#x" and the reason "bye
    // now", and "#x:a b" gives "#x" and "a b". An empty or missing reason drops the brackets
    // altogether. A leading colon is removed for JOIN alone, so a PART of ":#x" matches no tab and
    // shows no line, though it is logged under that name. With the tab list full, a new channel
    // gets a red line in System, with no tab and no log entry.
    const ChannelCase cases[] = {
        {.name = "someone joins the channel the users list shows",
         .tabs = {"#x"},
         .current = "#x",
         .usersListOpen = true,
         .lines = {in("#x", green("* bob has joined #x"))},
         .logs = {"#x\t* bob has joined #x"},
         .users = {"add:bob"}},
        {.name = "a join in a channel the users list does not show",
         .tabs = {"#x", "#y"},
         .current = "#y",
         .usersListOpen = true,
         .lines = {in("#x", green("* bob has joined #x"))},
         .logs = {"#x\t* bob has joined #x"}},
        {.name = "the users list is closed",
         .tabs = {"#x"},
         .current = "#x",
         .raw = ":#x",
         .lines = {in("#x", green("* bob has joined #x"))},
         .logs = {"#x\t* bob has joined #x"}},
        {.name = "own join with a leading colon opens and selects the tab",
         .nick = "tom",
         .raw = ":#x",
         .lines = {in("#x", green("* Now talking in #x"))},
         .logs = {"#x\t* Now talking in #x"},
         .users = {"refresh"},
         .currentAfter = "#x",
         .tabsAfter = {"System", "#x"}},
        {.name = "own join echo for a channel whose tab is open leaves the current tab",
         .tabs = {"#x", "#y"},
         .current = "#y",
         .nick = "tom",
         .lines = {in("#x", green("* Now talking in #x"))},
         .logs = {"#x\t* Now talking in #x"},
         .users = {"refresh"},
         .currentAfter = "#y"},
        {.name = "own join after a kick: closing the tab parts the channel again",
         .tabs = {"#x"},
         .left = {"#x"},
         .nick = "tom",
         .lines = {in("#x", green("* Now talking in #x"))},
         .logs = {"#x\t* Now talking in #x"},
         .users = {"refresh"},
         .currentAfter = "System",
         .leftAfter = {nullptr}},
        {.name = "ten tabs: a channel that has its tab is rejoined normally",
         .tabs = {"#x"},
         .full = true,
         .nick = "tom",
         .lines = {in("#x", green("* Now talking in #x"))},
         .logs = {"#x\t* Now talking in #x"},
         .users = {"refresh"},
         .currentAfter = "System"},
        {.name = "ten tabs: a new channel is refused",
         .full = true,
         .nick = "tom",
         .raw = ":#new",
         .lines = {in("System", red("* Failed to join #new, too many channels created"))}},
        {.name = "an own join without a channel changes nothing",
         .tabs = {"#x"},
         .current = "#x",
         .nick = "tom",
         .raw = ":"},
        {.name = "own nick in another letter case is someone else",
         .tabs = {"#x"},
         .nick = "TOM",
         .lines = {in("#x", green("* TOM has joined #x"))},
         .logs = {"#x\t* TOM has joined #x"}},
        {.name = "part with a reason",
         .tabs = {"#x"},
         .current = "#x",
         .usersListOpen = true,
         .type = T::Part,
         .raw = "#x :bye now",
         .lines = {in("#x", green("* bob has left #x (bye now)"))},
         .logs = {"#x\t* bob has left #x (bye now)"},
         .users = {"remove:bob"}},
        {.name = "part without a reason",
         .tabs = {"#x"},
         .type = T::Part,
         .lines = {in("#x", green("* bob has left #x"))},
         .logs = {"#x\t* bob has left #x"}},
        {.name = "part with an empty reason",
         .tabs = {"#x"},
         .type = T::Part,
         .raw = "#x :",
         .lines = {in("#x", green("* bob has left #x"))},
         .logs = {"#x\t* bob has left #x"}},
        {.name = "part with trailing blanks and no colon",
         .tabs = {"#x"},
         .type = T::Part,
         .raw = "#x  ",
         .lines = {in("#x", green("* bob has left #x"))},
         .logs = {"#x\t* bob has left #x"}},
        {.name = "part with a colon but no blank before it takes the channel up to the colon",
         .tabs = {"#x"},
         .type = T::Part,
         .raw = "#x:a b",
         .lines = {in("#x", green("* bob has left #x (a b)"))},
         .logs = {"#x\t* bob has left #x (a b)"}},
        {.name = "a part text that starts with its colon names no channel",
         .tabs = {"#x"},
         .type = T::Part,
         .raw = ":bye now"},
        {.name = "part of ':#x' finds no tab (only JOIN drops the colon), logged under that name",
         .tabs = {"#x"},
         .type = T::Part,
         .raw = ":#x",
         .logs = {":#x\t* bob has left :#x"}},
        {.name = "own part closes the tab and selects System",
         .tabs = {"#x", "#y"},
         .current = "#x",
         .type = T::Part,
         .nick = "tom",
         .raw = "#x :bye",
         .currentAfter = "System",
         .tabsAfter = {"System", "#y"}},
        {.name = "own part of a channel without a tab keeps the current tab",
         .tabs = {"#x"},
         .current = "#x",
         .type = T::Part,
         .nick = "tom",
         .raw = "#gone"},
    };
    // The checks sit in runCase(), so a failure points to the same few lines for each case. The
    // trace adds which case it was.
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.name);
        runCase(c);
    }
}

// A kick and an own part differ in what they leave behind: the part closes the tab, the kick keeps
// it and marks it as left, so its text stays readable. The mark depends on an exact match with the
// user's nick, which is why "Tom" leaves the tab unmarked.
TEST(ChannelHandlers, KickAndQuit)
{
    // A KICK text holds channel, nick and reason; "#x bob :see: rules" gives the reason "see:
    // rules", because only the first colon separates. Without a reason the brackets stay, as "()",
    // unlike in a part; a quit without a message shows "( )". If the users list shows the channel,
    // someone else's kick removes one row, while the user's own asks for a rebuild. "#x" alone
    // names nobody and is dropped without a line or a mark.
    const ChannelCase cases[] = {
        {.name = "the user is kicked: the tab stays, marked",
         .tabs = {"#x"},
         .current = "#x",
         .type = T::Kick,
         .nick = "op",
         .raw = "#x tom :flood",
         .lines = {in("#x", red("* op has kicked tom (flood)"))},
         .logs = {"#x\t* op has kicked tom (flood)"},
         .leftAfter = {"#x"}},
        {.name = "someone else is kicked without a reason",
         .tabs = {"#x"},
         .type = T::Kick,
         .nick = "op",
         .raw = "#x bob",
         .lines = {in("#x", red("* op has kicked bob ()"))},
         .logs = {"#x\t* op has kicked bob ()"}},
        {.name = "a kicked nick sent as the last parameter",
         .tabs = {"#x"},
         .type = T::Kick,
         .nick = "op",
         .raw = "#x :tom",
         .lines = {in("#x", red("* op has kicked tom ()"))},
         .logs = {"#x\t* op has kicked tom ()"},
         .leftAfter = {"#x"}},
        {.name = "the reason keeps its own colons",
         .tabs = {"#x"},
         .type = T::Kick,
         .nick = "op",
         .raw = "#x bob :see: rules",
         .lines = {in("#x", red("* op has kicked bob (see: rules)"))},
         .logs = {"#x\t* op has kicked bob (see: rules)"}},
        {.name = "someone is kicked from the channel the users list shows",
         .tabs = {"#x"},
         .current = "#x",
         .usersListOpen = true,
         .type = T::Kick,
         .nick = "op",
         .raw = "#x bob :out",
         .lines = {in("#x", red("* op has kicked bob (out)"))},
         .logs = {"#x\t* op has kicked bob (out)"},
         .users = {"remove:bob"}},
        {.name = "the user is kicked from the channel the users list shows: it is rebuilt",
         .tabs = {"#x"},
         .current = "#x",
         .usersListOpen = true,
         .type = T::Kick,
         .nick = "op",
         .raw = "#x tom",
         .lines = {in("#x", red("* op has kicked tom ()"))},
         .logs = {"#x\t* op has kicked tom ()"},
         .users = {"refresh"},
         .leftAfter = {"#x"}},
        {.name = "a kick in a channel the users list does not show",
         .tabs = {"#x", "#y"},
         .current = "#y",
         .usersListOpen = true,
         .type = T::Kick,
         .nick = "op",
         .raw = "#x bob",
         .lines = {in("#x", red("* op has kicked bob ()"))},
         .logs = {"#x\t* op has kicked bob ()"}},
        {.name = "a kick without a blank shows nothing",
         .tabs = {"#x"},
         .type = T::Kick,
         .nick = "op",
         .raw = "#x"},
        {.name = "the user's nick in another letter case is not the user",
         .tabs = {"#x"},
         .type = T::Kick,
         .nick = "op",
         .raw = "#x Tom :x",
         .lines = {in("#x", red("* op has kicked Tom (x)"))},
         .logs = {"#x\t* op has kicked Tom (x)"}},
        {.name = "quit with a message, the users list shows the channel",
         .tabs = {"#x"},
         .current = "#x",
         .usersListOpen = true,
         .type = T::ChannelQuit,
         .raw = ":gone home",
         .target = "#x",
         .lines = {in("#x", green("* bob has quit IRC (gone home)"))},
         .logs = {"#x\t* bob has quit IRC (gone home)"},
         .users = {"remove:bob"}},
        {.name = "quit without a message",
         .tabs = {"#x"},
         .type = T::ChannelQuit,
         .raw = "",
         .target = "#x",
         .lines = {in("#x", green("* bob has quit IRC ( )"))},
         .logs = {"#x\t* bob has quit IRC ( )"}},
    };
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.name);
        runCase(c);
    }
}

// These events differ in where they show. A nick change has no channel in its text and goes by
// membership, modes and topics go to the tab of the channel they name, and the end of a names
// reply prints nothing but may refresh the users list.
TEST(ChannelHandlers, NickModeTopicAndNames)
{
    // In the first case tim is a member of #x and #y, so these get the green line, #z does not,
    // and System gets it plain and unlogged. A member channel without a tab is still logged, as
    // the second case shows. Modes reach the users list only when they carry arguments: "+h bob"
    // does, "-nt" does not. The topic with codes is written as two literals because "\x03"
    // directly followed by 4 would be read as one longer hex escape.
    const ChannelCase cases[] = {
        {.name = "own nick change: saved nick, plain line in System, green in each channel",
         .tabs = {"#x", "#y", "#z"},
         .current = "#x",
         .usersListOpen = true,
         .members = {{"tim", "#x"}, {"bob", "#z"}, {"tim", "#y"}},
         .type = T::NickChange,
         .nick = "tom",
         .raw = ":tim",
         .lines = {"System\t* tom changed name to tim",
                   in("#x", green("* tom changed name to tim")),
                   in("#y", green("* tom changed name to tim"))},
         .logs = {"#x\t* tom changed name to tim", "#y\t* tom changed name to tim"},
         .users = {"rename:tom>tim"},
         .nickAfter = "tim"},
        {.name = "a new nick sent without the colon",
         .members = {{"tim", "#x"}},
         .type = T::NickChange,
         .nick = "tom",
         .raw = "tim",
         .lines = {"System\t* tom changed name to tim"},
         .logs = {"#x\t* tom changed name to tim"},
         .nickAfter = "tim"},
        {.name = "someone else's nick change; a query under the old name gets nothing",
         .tabs = {"#x", "bob"},
         .members = {{"bobby", "#x"}},
         .type = T::NickChange,
         .raw = ":bobby",
         .lines = {in("#x", green("* bob changed name to bobby"))},
         .logs = {"#x\t* bob changed name to bobby"}},
        {.name = "an empty new nick changes nothing",
         .members = {{"tom", "#x"}},
         .type = T::NickChange,
         .nick = "tom",
         .raw = ":"},
        {.name = "channel mode with an argument",
         .tabs = {"#x"},
         .type = T::Mode,
         .nick = "op",
         .raw = "#x +o bob",
         .lines = {in("#x", red("op sets mode: +o bob"))},
         .logs = {"#x\top sets mode: +o bob"}},
        {.name = "channel mode with several arguments",
         .tabs = {"#x"},
         .type = T::Mode,
         .nick = "op",
         .raw = "#x +ov bob ann",
         .lines = {in("#x", red("op sets mode: +ov bob ann"))},
         .logs = {"#x\top sets mode: +ov bob ann"}},
        {.name = "mode changes in the channel the users list shows go to it",
         .tabs = {"#x"},
         .current = "#x",
         .usersListOpen = true,
         .type = T::Mode,
         .nick = "op",
         .raw = "#x -o+v bob bob",
         .lines = {in("#x", red("op sets mode: -o+v bob bob"))},
         .logs = {"#x\top sets mode: -o+v bob bob"},
         .users = {"modes:-o+v bob bob"}},
        {.name = "the channel's name in another case is the tab's",
         .tabs = {"#x"},
         .current = "#x",
         .usersListOpen = true,
         .type = T::Mode,
         .nick = "op",
         .raw = "#X +h bob",
         .lines = {in("#x", red("op sets mode: +h bob"))},
         .logs = {"#x\top sets mode: +h bob"},
         .users = {"modes:+h bob"}},
        {.name = "a ban goes to the list too, which finds no status in it",
         .tabs = {"#x"},
         .current = "#x",
         .usersListOpen = true,
         .type = T::Mode,
         .nick = "op",
         .raw = "#x +b bob!*@*",
         .lines = {in("#x", red("op sets mode: +b bob!*@*"))},
         .logs = {"#x\top sets mode: +b bob!*@*"},
         .users = {"modes:+b bob!*@*"}},
        {.name = "an operator change in a channel the users list does not show",
         .tabs = {"#x", "#y"},
         .current = "#y",
         .usersListOpen = true,
         .type = T::Mode,
         .nick = "op",
         .raw = "#x +o bob",
         .lines = {in("#x", red("op sets mode: +o bob"))},
         .logs = {"#x\top sets mode: +o bob"}},
        {.name = "channel mode without arguments is shown too",
         .tabs = {"#x"},
         .type = T::Mode,
         .nick = "op",
         .raw = "#x +m",
         .lines = {in("#x", red("op sets mode: +m"))},
         .logs = {"#x\top sets mode: +m"}},
        {.name = "channel modes without arguments, sent as a trailing parameter",
         .tabs = {"#x"},
         .current = "#x",
         .usersListOpen = true,
         .type = T::Mode,
         .nick = "op",
         .raw = "#x :-nt",
         .lines = {in("#x", red("op sets mode: -nt"))},
         .logs = {"#x\top sets mode: -nt"}},
        {.name = "a MODE naming a channel and no change shows nothing",
         .tabs = {"#x"},
         .type = T::Mode,
         .nick = "op",
         .raw = "#x"},
        {.name = "own user mode goes to System, unlogged",
         .type = T::Mode,
         .nick = "tom",
         .raw = "tom :+i",
         .lines = {in("System", QStringLiteral("tom  sets mode: +i"))}},
        {.name = "a user mode without a colon shows nothing",
         .type = T::Mode,
         .nick = "tom",
         .raw = "tom +i"},
        {.name = "topic",
         .tabs = {"#x"},
         .type = T::Topic,
         .nick = "op",
         .raw = "#x :new <topic>",
         .lines = {in("#x", topic("op sets topic: new &lt;topic&gt;"))},
         .logs = {"#x\t(TIME): op sets topic: new <topic>"}},
        {.name = "topic with codes shows without them",
         .tabs = {"#x"},
         .type = T::Topic,
         .nick = "op",
         .raw = "#x :\x02\x03"
                "4new\x0f",
         .lines = {in("#x", topic("op sets topic: new"))},
         .logs = {"#x\t(TIME): op sets topic: new"}},
        {.name = "an empty topic shows nothing",
         .tabs = {"#x"},
         .type = T::Topic,
         .nick = "op",
         .raw = "#x :"},
        {.name = "a topic colon too early shows nothing",
         .tabs = {"#x"},
         .type = T::Topic,
         .nick = "op",
         .raw = "#:x"},
        {.name = "a topic without the blank before its colon",
         .tabs = {"#x"},
         .type = T::Topic,
         .nick = "op",
         .raw = "#x:hi",
         .lines = {in("#x", topic("op sets topic: hi"))},
         .logs = {"#x\t(TIME): op sets topic: hi"}},
        {.name = "a topic of blanks before its colon names no channel",
         .tabs = {"#x"},
         .type = T::Topic,
         .nick = "op",
         .raw = "   :hi"},
        {.name = "topic reply",
         .tabs = {"#x"},
         .type = T::TopicReply,
         .nick = "irc.test",
         .raw = "tom #x :Welcome",
         .lines = {in("#x", topic("* Current topic is Welcome"))},
         .logs = {"#x\t(TIME): * Current topic is Welcome"}},
        {.name = "topic reply without a channel shows nothing",
         .tabs = {"#x"},
         .type = T::TopicReply,
         .nick = "irc.test",
         .raw = "tom x :Welcome"},
        {.name = "end of names for the channel the users list shows",
         .tabs = {"#x"},
         .current = "#x",
         .usersListOpen = true,
         .type = T::NamesEnd,
         .nick = "irc.test",
         .raw = "tom #x :End of /NAMES list.",
         .users = {"refresh"}},
        {.name = "end of names for another channel",
         .tabs = {"#x", "#y"},
         .current = "#y",
         .usersListOpen = true,
         .type = T::NamesEnd,
         .nick = "irc.test",
         .raw = "tom #x :End of /NAMES list."},
        {.name = "end of names without its second blank",
         .tabs = {"#x"},
         .current = "#x",
         .usersListOpen = true,
         .type = T::NamesEnd,
         .nick = "irc.test",
         .raw = "tom #x"},
    };
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.name);
        runCase(c);
    }
}

TEST(ChannelHandlers, OwnNickChangeIsSavedToTheSettingsFile)
{
    HandlerRig rig;
    // Puts the starting settings on disk, so the file already holds the old nick and only a later
    // save can make it tim.
    rig.context.settingsRecord.save();
    rig.deliver(T::NickChange, "tom", nullptr, ":tim");
    // A separate record read from the file, so the nick cannot come from the rig's memory.
    Settings stored;
    ASSERT_TRUE(stored.load());
    EXPECT_EQ(stored.Nick, QStringLiteral("tim"));
}

TEST(ChannelHandlers, OwnNickFromTheServerIsKeptOnlyWhenItIsANickAndChanged)
{
    HandlerRig rig;
    // The limit counts bytes of UTF-8, not characters: "abcdefgh" and an e with an accent are 9
    // characters but 8 + 2 = 10 bytes, and are refused. The last case has exactly 9 and is kept.
    rig.context.nickLength = 9;
    // The cases run in order on one rig, so each starts from the nick the one before left. A
    // refused text therefore shows as "tim" with no save, and the repeated ":tim" shows that an
    // unchanged nick is not written again. The control-character case is split into two literals
    // because b is a hex digit and would otherwise join the escape before it.
    const struct {
        const char* text;
        const char* kept;
        int saves;
    } cases[] = {
        {":tim", "tim", 1},
        {":tim", "tim", 0}, // unchanged: nothing to save
        {"::evil", "tim", 0},
        {":two words", "tim", 0},
        {":a\x01"
         "b",
         "tim", 0},
        {":tab\there", "tim", 0},
        {":abcdefghij", "tim", 0},       // 10 bytes, NICKLEN 9
        {":abcdefgh\xc3\xa9", "tim", 0}, // 9 characters, 10 bytes
        {":abcdefghi", "abcdefghi", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The counter runs on through the whole loop, so only its growth belongs to this case.
        const int before = rig.context.settingsSaves;
        // The event must come from the nick held now, since another sender would make it someone
        // else's change. The bytes are kept in a variable so that the pointer passed below stays
        // valid.
        const QByteArray from = rig.context.settingsRecord.Nick.toUtf8();
        rig.deliver(T::NickChange, from.constData(), nullptr, c.text);
        EXPECT_EQ(rig.context.settingsRecord.Nick, QString::fromUtf8(c.kept));
        EXPECT_EQ(rig.context.settingsSaves - before, c.saves);
    }
}

// The state after a reconnect: the channels' tabs are still open, and the server confirms the
// joins one after another while the user reads a query.
TEST(ChannelHandlers, RejoinConfirmationsLeaveTheCurrentTab)
{
    HandlerRig rig;
    rig.openTabs({"#a", "#b", "bob", "#c"}, "bob");
    for (const char* channel : {"#a", "#b", "#c"}) {
        rig.deliver(T::Join, "tom", nullptr, channel);
        // Checked after each join, so a selection that jumps away and later comes back is caught
        // as well.
        EXPECT_EQ(rig.context.tabList.currentTabName(), QStringLiteral("bob"));
    }
    EXPECT_EQ(rig.takeLines(), (QStringList{in("#a", green("* Now talking in #a")),
                                            in("#b", green("* Now talking in #b")),
                                            in("#c", green("* Now talking in #c"))}));
    // Same tabs in the same order: a confirmation uses the tab that is there and neither adds nor
    // moves one.
    EXPECT_EQ(rig.tabNames(), (QStringList{"System", "#a", "#b", "bob", "#c"}));
}

} // namespace
} // namespace tavlo
