// The print path: one call shows the line, logs its twin and traces it; which kinds are
// logged, where a line is logged, and what a missing tab drops.

#include "presentation/printer.h"

#include "presentation/handler_rig.h"
#include "presentation/line_formats.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

using test::HandlerRig;

// GoogleTest builds a new fixture for each test, so every test starts with its own tabs, settings
// and empty log. Tests that loop over cases make further rigs themselves.
class PrinterTest : public ::testing::Test {
protected:
    Printer& printer() { return rig.context.printer(); }
    HandlerRig rig;
};

TEST_F(PrinterTest, ALineIsShownTracedAndLoggedTogether)
{
    rig.openTabs({"#Chan"});
    // The literal is split after \x02 because a hex escape takes in every hex digit that follows:
    // "\x02c" would be one character, not the bold code and a "c". The same split appears before
    // the "4" further down.
    printer().print(LineKind::Message, QStringLiteral("#chan"),
                    {.nick = QStringLiteral("bob"),
                     .text = QStringLiteral("a <b> \x02"
                                            "c")});
    // The tab gets markup: the angle brackets of the text are escaped and the bold code becomes a
    // tag. The user's own nick and the rig's clock are passed in so that the expected line has the
    // same highlighting and time as the printed one.
    const QString markup =
        messageLine(QStringLiteral("bob"), QStringLiteral("a &lt;b&gt; <b>c</b>"),
                    QStringLiteral("tom"), rig.context.clock);
    // Traced and logged as the tab is spelled, whatever spelling the line came with.
    EXPECT_EQ(rig.takeLines(), QStringList{QStringLiteral("#Chan\t") + markup});
    EXPECT_EQ(rig.context.tabList.tabAt(1).name, QStringLiteral("#Chan"));
    // The log gets the text as it came, with bare angle brackets and the control code still in it.
    // withTime() puts the rig's time in place of TIME.
    EXPECT_EQ(rig.logLines(),
              QStringList{rig.withTime(QStringLiteral("#Chan\tbob (TIME): a <b> \x02"
                                                      "c"))});
}

TEST_F(PrinterTest, WhichKindsAreLogged)
{
    struct Case {
        LineKind kind;
        const char* logged; ///< the log line, or null
    };
    // The text holds a colour code, \x03 followed by the colour number 4, and then "x". Notice and
    // Topic log it stripped, as "hi x"; the other logged kinds keep the raw code.
    const Case cases[] = {
        {LineKind::Message, "bob (TIME): hi \x03"
                            "4x"},
        {LineKind::Action, "bob (TIME): hi \x03"
                           "4x"},
        {LineKind::Notice, "<-- bob (TIME): hi x"},
        {LineKind::OwnNotice, "--> bob (TIME): hi \x03"
                              "4x"},
        {LineKind::Topic, "(TIME): hi x"},
        {LineKind::Status, "hi \x03"
                           "4x"},
        {LineKind::Info, "hi \x03"
                         "4x"},
        {LineKind::Event, "hi \x03"
                          "4x"},
        {LineKind::OtherTarget, nullptr},
        {LineKind::TabNotice, nullptr},
        {LineKind::Verbatim, nullptr},
    };
    // A new line kind stops the build here until it gets a row saying whether and how it is
    // logged.
    static_assert(std::size(cases) == LineKindCount);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // A rig for each case keeps the log down to the one line of that case, so the whole log
        // can be compared.
        HandlerRig caseRig;
        caseRig.openTabs({"#a"});
        caseRig.context.printer().print(c.kind, QStringLiteral("#a"),
                                        {.nick = QStringLiteral("bob"),
                                         .text = QStringLiteral("hi \x03"
                                                                "4x")});
        // Each kind is shown, including the three that are not logged.
        EXPECT_EQ(caseRig.takeLines().size(), 1);
        // isLogged() is checked against the table and the log itself is checked below, so the
        // predicate and the print path cannot drift apart.
        EXPECT_EQ(isLogged(c.kind), c.logged != nullptr);
        const QStringList expected =
            c.logged ? QStringList{caseRig.withTime(QStringLiteral("#a\t") +
                                                    QString::fromUtf8(c.logged))}
                     : QStringList{};
        EXPECT_EQ(caseRig.logLines(), expected);
    }
}

TEST_F(PrinterTest, WhereALineIsLogged)
{
    rig.openTabs({"#a"});
    // All five lines below have the same text, so the expected entries differ only in the tab or
    // log they name.
    const LineFields fields{.text = QStringLiteral("x")};
    // "System" is never logged, not even when named as the log.
    printer().printSystem(LineKind::Event, fields);
    printer().print(LineKind::Event, QStringLiteral("System"), fields);
    // Shown in one tab, logged to another one's file; or not logged at all.
    printer().print(LineKind::Event, QStringLiteral("#a"), fields, QStringLiteral("bob"));
    printer().print(LineKind::Event, QStringLiteral("#a"), fields, QString());
    // A line for a tab that does not exist is neither shown nor traced, but logged.
    printer().print(LineKind::Event, QStringLiteral("#gone"), fields);
    EXPECT_EQ(rig.takeLines(), (QStringList{QStringLiteral("System\t") + eventLine(u"x"_qs),
                                            QStringLiteral("System\t") + eventLine(u"x"_qs),
                                            QStringLiteral("#a\t") + eventLine(u"x"_qs),
                                            QStringLiteral("#a\t") + eventLine(u"x"_qs)}));
    // Five calls leave two log entries. They are not listed in the order of printing: "bob" was
    // written before "#gone" but comes after it here.
    EXPECT_EQ(rig.logLines(), (QStringList{QStringLiteral("#gone\tx"), QStringLiteral("bob\tx")}));
    // Logging off: shown, not logged.
    rig.context.settingsRecord.Logging = false;
    printer().print(LineKind::Event, QStringLiteral("#a"), {.text = QStringLiteral("y")});
    EXPECT_EQ(rig.takeLines().size(), 1);
    // Reading the log does not empty it, unlike takeLines(): the two entries from above are still
    // there, and "y" has not been added.
    EXPECT_EQ(rig.logLines().size(), 2);
}

TEST_F(PrinterTest, TheTabClearedNoticeIsRedAndNeverLogged)
{
    rig.openTabs({"#a"}, "#a");
    rig.context.tabList.clearCurrentTab();
    // Printed after the clearing, so that the notice is a line of the emptied tab and is not wiped
    // with the rest.
    printer().print(LineKind::TabNotice, rig.context.tabList.currentTabName(),
                    {.text = QStringLiteral("Current tab has been cleared.")});
    EXPECT_EQ(rig.takeLines(),
              QStringList{
                  QStringLiteral("#a\t<font color=\"red\">Current tab has been cleared.</font>")});
    EXPECT_TRUE(rig.logLines().isEmpty());
}

TEST_F(PrinterTest, ANickIsHighlightedByTheOwnNickAtTheTimeOfTheLine)
{
    rig.openTabs({"#a"});
    printer().print(LineKind::Message, QStringLiteral("#a"),
                    {.nick = QStringLiteral("bob"), .text = QStringLiteral("tom: hi")});
    // Only the nick changes between the two prints; the text names "tom" both times. The first
    // line has to keep its highlight although the nick is "tim" by the time the lines are read.
    rig.context.settingsRecord.Nick = QStringLiteral("tim");
    printer().print(LineKind::Message, QStringLiteral("#a"),
                    {.nick = QStringLiteral("bob"), .text = QStringLiteral("tom: hi")});
    const QStringList lines = rig.takeLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringView(HighlightColour)));
    EXPECT_FALSE(lines[1].contains(QStringView(HighlightColour)));
}

} // namespace
} // namespace tavlo

namespace tavlo {
namespace {

// The rig's own nick is "tom"; the Highlights setting holds "release".
TEST(PrinterActivity, ALineNotSeenRaisesItsTabByKindAndByWhetherItNamesTheUser)
{
    struct Case {
        LineKind kind;
        const char* nick;
        const char* text;
        TabActivity activity;
        bool highlighted; ///< drawn on the highlight background
    };
    using A = TabActivity;
    // Only Message and Action rows reach Highlight; a Notice that names the user stays at Message,
    // and an Event that names the user stays at Events. The nick has to stand as a word of its
    // own, so "tomorrow" does not match "tom". A word from the Highlights setting counts like the
    // nick.
    const Case cases[] = {
        {LineKind::Message, "bob", "hello", A::Message, false},
        {LineKind::Message, "bob", "tom: hello", A::Highlight, true},
        {LineKind::Message, "bob", "hello tom", A::Highlight, true},
        {LineKind::Message, "bob", "the release is out", A::Highlight, true},
        {LineKind::Message, "bob", "tomorrow", A::Message, false},
        {LineKind::Message, "tom", "I am tom", A::Message, false}, // the user's own line
        {LineKind::Action, "bob", "* waves at tom", A::Highlight, true},
        {LineKind::Action, "bob", "* waves", A::Message, false},
        {LineKind::Notice, "bob", "tom: a notice", A::Message, false},
        {LineKind::OwnNotice, "bob", "hi", A::Events, false},
        {LineKind::OtherTarget, "bob", "tom", A::Message, false},
        {LineKind::Topic, "", "tom", A::Events, false},
        {LineKind::Status, "", "tom", A::Events, false},
        {LineKind::Info, "", "tom", A::Events, false},
        {LineKind::Event, "", "* tom has joined #a", A::Events, false},
        {LineKind::TabNotice, "", "x", A::Events, false},
        {LineKind::Verbatim, "", "x", A::Events, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.nick) + ": " + c.text);
        HandlerRig rig;
        rig.context.settingsRecord.Highlights = QStringLiteral("release");
        // No current tab is named, so "#a" stays in the background and what is printed to it
        // counts as unseen.
        rig.openTabs({"#a"});
        const PrintOutcome printed = rig.context.printer().print(
            c.kind, QStringLiteral("#a"),
            {.nick = QString::fromUtf8(c.nick), .text = QString::fromUtf8(c.text)});
        ASSERT_NE(printed.shown, nullptr);
        // The outcome follows the kind as well as the text: for the Notice "tom: a notice" it must
        // be false.
        EXPECT_EQ(printed.namesUser, c.activity == A::Highlight);
        const Tab& tab = rig.context.tabList.tabAt(rig.context.tabList.findTab(u"#a"_qs));
        EXPECT_EQ(tab.activity, c.activity);
        EXPECT_TRUE(tab.hasNewText);
        const QStringList lines = rig.takeLines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0].contains(u"<bgfont"), c.highlighted) << lines[0].toStdString();
    }
}

// Activity only rises while the tab is unseen: an event gives Events, a line with the nick gives
// Highlight, and the plain message and event after it do not lower that. Selecting the tab resets
// the level and the new-text flag together.
TEST(PrinterActivity, TheHighestLevelStaysUntilTheTabIsSeen)
{
    HandlerRig rig;
    rig.openTabs({"#a"});
    TabList& tabs = rig.context.tabList;
    Printer& printer = rig.context.printer();
    const auto activity = [&] { return tabs.tabAt(1).activity; };
    printer.print(LineKind::Event, u"#a"_qs, {.text = u"* x has joined #a"_qs});
    EXPECT_EQ(activity(), TabActivity::Events);
    printer.print(LineKind::Message, u"#a"_qs, {.nick = u"x"_qs, .text = u"hi tom"_qs});
    EXPECT_EQ(activity(), TabActivity::Highlight);
    printer.print(LineKind::Message, u"#a"_qs, {.nick = u"x"_qs, .text = u"hi"_qs});
    printer.print(LineKind::Event, u"#a"_qs, {.text = u"* y has joined #a"_qs});
    EXPECT_EQ(activity(), TabActivity::Highlight);
    tabs.selectTab(1);
    EXPECT_EQ(activity(), TabActivity::None);
    EXPECT_FALSE(tabs.tabAt(1).hasNewText);
    // The tab shown and at its end: nothing is unseen.
    printer.print(LineKind::Message, u"#a"_qs, {.nick = u"x"_qs, .text = u"hi tom"_qs});
    EXPECT_EQ(activity(), TabActivity::None);
    // Leaving the tab makes its lines unseen again. The level starts afresh, so a plain message
    // now gives Message and not the earlier Highlight.
    tabs.selectTab(0);
    printer.print(LineKind::Message, u"#a"_qs, {.nick = u"x"_qs, .text = u"hi"_qs});
    EXPECT_EQ(activity(), TabActivity::Message);
}

TEST(PrinterStamp, LinesAndLogsTakeTheTimeStampFormatSetting)
{
    struct Case {
        const char* format;
        const char* stamp; ///< at the rig's 09:05:17
    };
    // A format that cannot be used falls back to hours and minutes, so "nonsense" gives the same
    // stamp as "HH:mm".
    const Case cases[] = {{"HH:mm", "09:05"}, {"HH:mm:ss", "09:05:17"}, {"nonsense", "09:05"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        HandlerRig rig;
        rig.context.settingsRecord.TimeStampFormat = QString::fromUtf8(c.format);
        rig.openTabs({"#a"});
        rig.context.printer().print(LineKind::Message, u"#a"_qs,
                                    {.nick = u"bob"_qs, .text = u"hi"_qs});
        const QString stamp = QString::fromUtf8(c.stamp);
        const QStringList lines = rig.takeLines();
        ASSERT_EQ(lines.size(), 1);
        // The brackets belong to the check: a bare "09:05" would also be found in "(09:05:17)",
        // and unwanted seconds would go unnoticed.
        EXPECT_TRUE(lines[0].contains(u"("_qs + stamp + u")"_qs)) << lines[0].toStdString();
        EXPECT_EQ(rig.logLines(), QStringList{u"#a\tbob ("_qs + stamp + u"): hi"_qs});
    }
}

} // namespace
} // namespace tavlo
