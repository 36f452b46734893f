// PRIVMSG and NOTICE driven through the dispatcher: which tab each line reaches, its markup,
// what goes to the log files, the sounds and the private-message notification.

#include "presentation/handler_rig.h"

#include "support/qstring_printer.h"

#include <QDateTime>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

namespace tavlo {
namespace {

using test::HandlerRig;
using T = IrcEventType;

// The markup of a message and an action line from bob, TIME standing for the stamp.
const QString BobSays =
    QStringLiteral("<font color=\"blue\">bob </font><font color=\"gray\">(TIME)</font>: ");
// An action reads as the sentence it is: "(TIME) * bob waves".
const QString BobActs =
    QStringLiteral("<font color=\"gray\">(TIME)</font> <font color=\"orange\">* bob");
// Just the opening tag: a case that uses it must close it after the message text. BobActs likewise
// leaves its orange font open for the case to close.
const QString Highlight = QStringLiteral("<bgfont color=\"#77ffff\">");

// One delivered line and everything it may cause. The defaults describe bob saying hello in #x, so
// a case states only what differs. Expected lists left out are empty, which asserts that nothing
// of that kind happened. Designated initialisers must keep the order of the fields, so a new field
// has to be placed with the existing cases in mind.
struct MessageCase {
    const char* name;
    std::vector<const char*> tabs{}; ///< open after "System"
    // When set, the tabs above are ignored.
    bool full = false;               ///< fill the list to MaxTabs instead
    T type = T::PrivateMessage;
    // Null stands for a line that came without a sender.
    const char* nick = "bob";
    const char* target = "#x";
    // What follows the target on the wire, with its leading colon. When the target is null, as in
    // the notice without an origin, this holds the target word as well.
    const char* raw = ":hello";
    QStringList lines{}; ///< "tab\tmarkup"
    // A message for a channel without a tab is logged under the channel's name, so this can name
    // something that no tab shows.
    QStringList logs{};  ///< "tab\tline"
    QStringList sounds{};
    QStringList notifications{};
    // Null means that the list of tabs must come out unchanged.
    const char* opened = nullptr; ///< the query tab the message opens, in the background
};

// Delivers one line per case to a new rig and compares each kind of output in full: tab lines,
// log, sounds, notifications and the tabs themselves. A change that moves a message elsewhere
// therefore shows up both where it is now missing and where it is now too much.
TEST(MessageHandlers, TabLineLogSoundAndNotificationOfEachCase)
{
    // The two sounds tell how a message was classified. One addressed to exactly "tom" sounds as
    // private; one to a channel or to any other target, "TOM" included, sounds as a channel
    // message.
    const QString channelSound = QStringLiteral("file:message.wav");
    const QString privateSound = QStringLiteral("built-in");
    // The target decides the route. A channel's tab takes its messages, the own nick leads to the
    // sender's query, and other targets end in System as "bob:hello", without a log line. Control
    // codes are split from the text after them, because a hex escape swallows every hex digit that
    // follows: the 4 of "4red" or the A of ACTION would become part of the character. A converted
    // colour leaves a blank after its tag, hence " red" in the markup, while the notification has
    // the bare word.
    const MessageCase cases[] = {
        {.name = "channel message",
         .tabs = {"#x"},
         .lines = {"#x\t" + BobSays + "hello"},
         .logs = {"#x\tbob (TIME): hello"},
         .sounds = {channelSound}},
        {.name = "a message to a channel of another type the server has (&, by default)",
         .tabs = {"&local"},
         .target = "&local",
         .lines = {"&local\t" + BobSays + "hello"},
         .logs = {"&local\tbob (TIME): hello"},
         .sounds = {channelSound}},
        {.name = "a message that addresses the user is highlighted",
         .tabs = {"#x"},
         .raw = ":TOM, look",
         .lines = {"#x\t" + Highlight + BobSays + "TOM, look</bgfont>"},
         .logs = {"#x\tbob (TIME): TOM, look"},
         .sounds = {channelSound}},
        {.name = "markup typed by the sender is escaped, colours become tags; the log keeps it",
         .tabs = {"#x"},
         .raw = ":a<b> \x03"
                "4red",
         .lines = {"#x\t" + BobSays + "a&lt;b&gt; <font color=\"red\"> red</font>"},
         .logs = {"#x\tbob (TIME): a<b> \x03"
                  "4red"},
         .sounds = {channelSound}},
        {.name = "a second bold or underline switches it off; italic and reverse become tags",
         .tabs = {"#x"},
         .raw = ":\x02"
                "bold\x02 \x1funder\x1f \x1dit\x1d \x16rev\x16 plain",
         .lines = {"#x\t" + BobSays + "<b>bold</b> <u>under</u> <i>it</i> <rev>rev</rev> plain"},
         .logs = {"#x\tbob (TIME): \x02"
                  "bold\x02 \x1funder\x1f \x1dit\x1d \x16rev\x16 plain"},
         .sounds = {channelSound}},
        {.name = "a channel without a tab: not shown, still logged and sounded",
         .tabs = {"#x"},
         .target = "#y",
         .logs = {"#y\tbob (TIME): hello"},
         .sounds = {channelSound}},
        {.name = "action",
         .tabs = {"#x"},
         .raw = ":\x01"
                "ACTION waves\x01",
         .lines = {"#x\t" + BobActs + " waves</font>"},
         .logs = {"#x\tbob (TIME): * waves"},
         .sounds = {channelSound}},
        {.name = "action with a colour shows the colour",
         .tabs = {"#x"},
         .raw = ":\x01"
                "ACTION \x03"
                "3waves\x01",
         .lines = {"#x\t" + BobActs + " <font color=\"green\"> waves</font></font>"},
         .logs = {"#x\tbob (TIME): * \x03"
                  "3waves"},
         .sounds = {channelSound}},
        {.name = "action with nothing after the marker",
         .tabs = {"#x"},
         .raw = ":\x01"
                "ACTION ",
         .lines = {"#x\t" + BobActs + "</font>"},
         .logs = {"#x\tbob (TIME): * "},
         .sounds = {channelSound}},
        {.name = "a private message opens a query in the background, unseen",
         .target = "tom",
         .raw = ":hi there",
         .lines = {"bob\t<font color=\"green\">* Now talking with bob</font>",
                   "bob\t" + BobSays + "hi there"},
         .logs = {"bob\t* Now talking with bob", "bob\tbob (TIME): hi there"},
         .sounds = {privateSound},
         .notifications = {"show:bob|hi there"},
         .opened = "bob"},
        {.name = "the notification gets plain text: no colour codes, no markup made of them",
         .target = "tom",
         .raw = ":\x03"
                "4red\x0f <b>&",
         .lines = {"bob\t<font color=\"green\">* Now talking with bob</font>",
                   "bob\t" + BobSays + "<font color=\"red\"> red</font> &lt;b&gt;&"},
         .logs = {"bob\t* Now talking with bob", "bob\tbob (TIME): \x03"
                                                 "4red\x0f <b>&"},
         .sounds = {privateSound},
         .notifications = {"show:bob|red <b>&"},
         .opened = "bob"},
        {.name = "a query open under another letter case takes the message, selects nothing",
         .tabs = {"Bob", "#x"},
         .target = "tom",
         .lines = {"Bob\t" + BobSays + "hello"},
         // The log is the tab's, named as the tab is.
         .logs = {"Bob\tbob (TIME): hello"},
         .sounds = {privateSound},
         .notifications = {"show:bob|hello"}},
        {.name = "ten tabs: the private message goes to System, still notified",
         .full = true,
         .target = "tom",
         .lines = {"System\t" + BobSays + "hello"},
         .sounds = {privateSound},
         .notifications = {"show:bob|hello"}},
        {.name = "the own nick in another letter case is another target",
         .target = "TOM",
         .lines = {"System\t<font color=\"green\">bob:hello</font>"},
         .sounds = {channelSound}},
        {.name = "a name not beginning with a channel type is another target",
         .target = "+local",
         .raw = ":<hi>",
         .lines = {"System\t<font color=\"green\">bob:&lt;hi&gt;</font>"},
         .sounds = {channelSound}},
        {.name = "a VERSION request is answered, not shown",
         .target = "tom",
         .raw = ":\x01VERSION\x01"},
        {.name = "anything starting with the VERSION marker is a request",
         .target = "tom",
         .raw = ":\x01VERSIONX"},
        {.name = "another CTCP request is a private message",
         .target = "tom",
         .raw = ":\x01PING 1\x01",
         .lines = {"bob\t<font color=\"green\">* Now talking with bob</font>",
                   "bob\t" + BobSays + "\x01PING 1\x01"},
         .logs = {"bob\t* Now talking with bob", "bob\tbob (TIME): \x01PING 1\x01"},
         .sounds = {privateSound},
         .notifications = {"show:bob|PING 1"},
         .opened = "bob"},
        {.name = "a private message without a sender stays in System",
         .nick = nullptr,
         .target = "tom",
         .lines =
             {"System\t<font color=\"blue\"> </font><font color=\"gray\">(TIME)</font>: hello"},
         .sounds = {privateSound},
         .notifications = {"show:|hello"}},
        {.name = "notice: the server's text without its codes, in System",
         .tabs = {"#x"},
         .type = T::Notice,
         .nick = "srv",
         .target = "tom",
         .raw = ":\x02\x03"
                "4hi\x0f <x>",
         .lines = {"System\t<font color=\"blue\"><-- srv </font><font color=\"gray\">(TIME)</font>"
                   ":<font color=\"maroon\"> hi &lt;x&gt;</font>"}},
        {.name = "a notice to a channel goes to System too",
         .tabs = {"#x"},
         .type = T::Notice,
         .raw = ":psst",
         .lines = {"System\t<font color=\"blue\"><-- bob </font><font color=\"gray\">(TIME)</font>"
                   ":<font color=\"maroon\"> psst</font>"}},
        {.name = "a VERSION reply",
         .type = T::Notice,
         .target = "tom",
         .raw = ":\x01VERSION client 1.0\x01",
         .lines = {"System\t<font color=\"green\">* bob is using: client 1.0</font>"}},
        {.name = "an empty VERSION reply shows nothing",
         .type = T::Notice,
         .target = "tom",
         .raw = ":\x01VERSION \x01"},
        {.name = "a notice without an origin shows the text after its target word",
         .type = T::Notice,
         .nick = nullptr,
         .target = nullptr,
         .raw = "AUTH :*** Looking up your hostname",
         .lines = {"System\t<font color=\"blue\"><--  </font><font color=\"gray\">(TIME)</font>"
                   ":<font color=\"maroon\"> *** Looking up your hostname</font>"}},
    };
    // The rig is built anew each time, since tabs, log files and sounds would otherwise pile up
    // from case to case.
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        HandlerRig rig;
        if (c.full) {
            // With the list full there is no room for a query, so the private message has to fall
            // back to System, and no log line is written for it.
            rig.fillTabs();
        } else {
            for (const char* tab : c.tabs) {
                rig.context.tabList.openTab(QString::fromUtf8(tab));
            }
            // Puts the view back on System, the first tab, whatever opening the others selected.
            // The trace is cleared afterwards so that the lines compared below come from the
            // message and not from this preparation.
            rig.context.tabList.selectTab(0);
            rig.context.host.traced.clear();
        }
        // Taken after the preparation and before the delivery, so that the difference is what the
        // message itself opened.
        const QStringList tabsBefore = rig.tabNames();
        rig.deliver(c.type, c.nick, c.target, c.raw);
        // TIME in the expected lines becomes the rig's stamp here, for tab lines and log lines
        // alike.
        EXPECT_EQ(rig.takeLines(), rig.withTime(c.lines));
        EXPECT_EQ(rig.logLines(), rig.withTime(c.logs));
        EXPECT_EQ(rig.context.sounds.requests, c.sounds);
        EXPECT_EQ(rig.context.notifications.requests, c.notifications);
        // Nothing but the user changes the current tab: the message never moves the view.
        EXPECT_EQ(rig.context.tabList.currentTabName(), QStringLiteral("System"));
        const QStringList tabsAfter = rig.tabNames();
        if (c.opened != nullptr) {
            // The query is added at the end, so the other tabs keep their places.
            EXPECT_EQ(tabsAfter, tabsBefore + QStringList{QString::fromUtf8(c.opened)});
            const int opened = rig.context.tabList.findTab(QString::fromUtf8(c.opened));
            // Ends the test if the tab was not found, before its index is used to fetch it.
            ASSERT_GE(opened, 0);
            // The query is not the current tab, so its text must be marked as new or the user
            // would not learn of it there.
            EXPECT_TRUE(rig.context.tabList.tabAt(opened).hasNewText);
        } else {
            EXPECT_EQ(tabsAfter, tabsBefore);
        }
    }
}

// An active window is enough to hold back the notification, even though the message goes to bob's
// query while System is the tab in view. The sound is played all the same.
TEST(MessageHandlers, PrivateMessageWhileTheWindowIsActiveOnlySounds)
{
    HandlerRig rig;
    rig.context.windowActive = true;
    rig.deliver(T::PrivateMessage, "bob", "tom", ":hi");
    EXPECT_EQ(rig.context.sounds.requests, QStringList{QStringLiteral("built-in")});
    EXPECT_TRUE(rig.context.notifications.requests.isEmpty());
}

// Three lines go out and one sound is expected. NewMsgSound silences the channel message, the
// private one keeps its own sound, and the notice has none to begin with.
TEST(MessageHandlers, SoundsFollowTheirOwnSwitches)
{
    HandlerRig rig;
    rig.openTabs({"#x"});
    rig.context.settingsRecord.NewMsgSound = false;
    rig.deliver(T::PrivateMessage, "bob", "#x", ":in the channel");
    rig.deliver(T::PrivateMessage, "bob", "tom", ":private");
    rig.deliver(T::Notice, "bob", "tom", ":a notice never sounds");
    EXPECT_EQ(rig.context.sounds.requests, QStringList{QStringLiteral("built-in")});
}

// Turning logging off must not touch the display, so the tab lines are counted as well as the log.
TEST(MessageHandlers, LoggingOffWritesNoFile)
{
    HandlerRig rig;
    rig.openTabs({"#x"});
    rig.context.settingsRecord.Logging = false;
    rig.deliver(T::PrivateMessage, "bob", "#x", ":hello");
    rig.deliver(T::PrivateMessage, "bob", "tom", ":hello");
    // One line in #x, then two in bob's new query: the one that opens the talk and the message.
    EXPECT_EQ(rig.takeLines().size(), 3);
    EXPECT_TRUE(rig.logLines().isEmpty());
}

// The event is built by hand with its target left empty. Without a target there is nothing to
// choose a tab by, so the handler must give up before it shows or plays anything.
TEST(MessageHandlers, MessageWithoutTargetDoesNothing)
{
    HandlerRig rig;
    IrcEvent event;
    event.type = T::PrivateMessage;
    event.nick = QStringLiteral("bob");
    event.text = QStringLiteral(":hello");
    dispatchEvent(rig.context, &event);
    EXPECT_TRUE(rig.takeLines().isEmpty());
    EXPECT_TRUE(rig.context.sounds.requests.isEmpty());
}

// The text of a PING reply is the time at which the request was sent, in milliseconds. The handler
// subtracts it from the present and shows the difference in seconds. #x is selected so that the
// current tab can be told from System, where ordinary notices go.
TEST(MessageHandlers, APingReplyShowsTheRoundTripInTheCurrentTab)
{
    HandlerRig rig;
    rig.context.tabList.openTab(QStringLiteral("#x"));
    rig.context.tabList.selectTabByName(QStringLiteral("#x"));
    // Uses the real time and not the rig's stamp, because the round trip is measured against the
    // machine's clock. Setting it 250 ms back makes the result at least 0.25 s.
    const qint64 sentAt = QDateTime::currentMSecsSinceEpoch() - 250;
    // Kept in a variable because deliver gets a bare pointer into these bytes.
    const QByteArray reply = ":\x01PING " + QByteArray::number(sentAt) + "\x01";
    rig.deliver(T::Notice, "bob", "tom", reply.constData());
    const QStringList lines = rig.takeLines();
    ASSERT_EQ(lines.size(), 1);
    // Accepts 0.25 to 0.99 s: time spent between taking the stamp and handling the reply only adds
    // to the 250 ms, and a slow machine must not fail the test.
    const QRegularExpression shown(
        QStringLiteral("^#x\t.*\\* PING reply from bob: 0\\.(2[5-9]|[3-9][0-9]) s.*$"));
    EXPECT_TRUE(shown.match(lines[0]).hasMatch()) << lines[0].toStdString();
    // A PING text that is no time of ours is a notice like any other.
    rig.deliver(T::Notice, "bob", "tom", ":\x01PING abc\x01");
    // #x is still selected, so a line in System shows that the reply was treated as a plain notice
    // and not as a measured one.
    const QStringList other = rig.takeLines();
    ASSERT_EQ(other.size(), 1);
    EXPECT_TRUE(other[0].startsWith(QStringLiteral("System\t"))) << other[0].toStdString();
}

} // namespace
} // namespace tavlo

namespace tavlo {
namespace {

using test::HandlerRig;
using T = IrcEventType;

// A channel message that mentions the user, or one of the highlight words, can raise the private
// sound and a notification. That depends on whether the user can already see it: both the window
// must be active and the tab shown for it to be left alone. The two switches act separately, one
// for the sound and one for the notification.
TEST(MessageHandlers, HighlightInATabNotShownGetsItsOwnSoundAndNotification)
{
    struct Case {
        const char* name;
        const char* current; ///< the tab shown
        bool windowActive;
        bool sound;   ///< HighlightSound
        bool balloon; ///< HighlightBalloon
        const char* raw;
        QStringList sounds;
        QStringList notifications;
    };
    const QString channelSound = QStringLiteral("file:message.wav");
    const QString highlightSound = QStringLiteral("built-in"); // PvtSndFile is empty
    // The title names the sender and the channel, since the line came from #x and not from a
    // query. The nick stands at the end of the text here and still counts, unlike for the coloured
    // background, which needs it at the start.
    const QString shown = QStringLiteral("show:bob (#x)|are you there, tom?");
    // Each case expects exactly one sound: the highlight's replaces the channel's and is not added
    // to it. The last case holds the nick's letters inside "tomorrow", which must not count as a
    // mention.
    const Case cases[] = {
        {"hidden tab, both switches on",
         "System",
         true,
         true,
         true,
         ":are you there, tom?",
         {highlightSound},
         {shown}},
        {"hidden tab, switches off: the channel's sound only",
         "System",
         true,
         false,
         false,
         ":are you there, tom?",
         {channelSound},
         {}},
        {"hidden tab, notification only",
         "System",
         true,
         false,
         true,
         ":are you there, tom?",
         {channelSound},
         {shown}},
        {"shown tab in the active window: nothing more",
         "#x",
         true,
         true,
         true,
         ":are you there, tom?",
         {channelSound},
         {}},
        {"shown tab, window in the background",
         "#x",
         false,
         true,
         true,
         ":are you there, tom?",
         {highlightSound},
         {shown}},
        {"a highlight word",
         "System",
         true,
         true,
         true,
         ":the release is out",
         {highlightSound},
         {QStringLiteral("show:bob (#x)|the release is out")}},
        {"no highlight", "System", true, true, true, ":tomorrow then", {channelSound}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandlerRig rig;
        // The second argument picks the tab in view: "System" hides #x, "#x" shows it.
        rig.openTabs({"#x"}, c.current);
        rig.context.windowActive = c.windowActive;
        rig.context.settingsRecord.HighlightSound = c.sound;
        rig.context.settingsRecord.HighlightBalloon = c.balloon;
        // Set in all cases, so the ones that mention tom also show that a word list does not get
        // in the way of the nick.
        rig.context.settingsRecord.Highlights = QStringLiteral("release, deploy");
        rig.deliver(T::PrivateMessage, "bob", "#x", c.raw);
        EXPECT_EQ(rig.context.sounds.requests, c.sounds);
        EXPECT_EQ(rig.context.notifications.requests, c.notifications);
    }
}

} // namespace
} // namespace tavlo
