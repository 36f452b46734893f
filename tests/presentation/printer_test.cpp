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

class PrinterTest : public ::testing::Test {
protected:
    Printer& printer() { return rig.context.printer(); }
    HandlerRig rig;
};

TEST_F(PrinterTest, ALineIsShownTracedAndLoggedTogether)
{
    rig.openTabs({"#Chan"});
    printer().print(LineKind::Message, QStringLiteral("#chan"),
                    {.nick = QStringLiteral("bob"),
                     .text = QStringLiteral("a <b> \x02"
                                            "c")});
    const QString markup =
        messageLine(QStringLiteral("bob"), QStringLiteral("a &lt;b&gt; <b>c</b>"),
                    QStringLiteral("tom"), rig.context.clock);
    // Traced and logged as the tab is spelled, whatever spelling the line came with.
    EXPECT_EQ(rig.takeLines(), QStringList{QStringLiteral("#Chan\t") + markup});
    EXPECT_EQ(rig.context.tabList.tabAt(1).name, QStringLiteral("#Chan"));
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
        {LineKind::Event, "hi \x03"
                          "4x"},
        {LineKind::OtherTarget, nullptr},
        {LineKind::TabNotice, nullptr},
        {LineKind::Verbatim, nullptr},
    };
    static_assert(std::size(cases) == LineKindCount);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        HandlerRig caseRig;
        caseRig.openTabs({"#a"});
        caseRig.context.printer().print(c.kind, QStringLiteral("#a"),
                                        {.nick = QStringLiteral("bob"),
                                         .text = QStringLiteral("hi \x03"
                                                                "4x")});
        EXPECT_EQ(caseRig.takeLines().size(), 1);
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
    EXPECT_EQ(rig.logLines(), (QStringList{QStringLiteral("#gone\tx"), QStringLiteral("bob\tx")}));
    // Logging off: shown, not logged.
    rig.context.settingsRecord.Logging = false;
    printer().print(LineKind::Event, QStringLiteral("#a"), {.text = QStringLiteral("y")});
    EXPECT_EQ(rig.takeLines().size(), 1);
    EXPECT_EQ(rig.logLines().size(), 2);
}

TEST_F(PrinterTest, TheTabClearedNoticeIsRedAndNeverLogged)
{
    rig.openTabs({"#a"}, "#a");
    rig.context.tabList.clearCurrentTab();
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
