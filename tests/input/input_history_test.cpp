// The input history and the way a line goes from the box to the interpreter.

#include "input/input_history.h"
#include "irc/case_mapping.h"
#include "presentation/connected_context.h"
#include "presentation/test_context.h"
#include "support/qstring_printer.h"
#include "tabs/tab_list.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tavlo {
namespace {

using test::TestContext;

TEST(InputHistory, KeepsTheTenNewestOldestFirst)
{
    InputHistory history;
    for (int i = 0; i < HistorySize; ++i) {
        EXPECT_TRUE(history.entry(i).isEmpty());
    }
    for (int n = 1; n <= 3; ++n) {
        history.add(QStringLiteral("line %1").arg(n));
    }
    EXPECT_EQ(history.entry(9), QStringLiteral("line 3"));
    EXPECT_EQ(history.entry(8), QStringLiteral("line 2"));
    EXPECT_EQ(history.entry(7), QStringLiteral("line 1"));
    EXPECT_TRUE(history.entry(6).isEmpty());
    for (int n = 4; n <= 11; ++n) {
        history.add(QStringLiteral("line %1").arg(n));
    }
    // Eleven lines: the first is gone, the second is the oldest.
    EXPECT_EQ(history.entry(0), QStringLiteral("line 2"));
    EXPECT_EQ(history.entry(9), QStringLiteral("line 11"));
    EXPECT_TRUE(history.entry(-1).isEmpty());
    EXPECT_TRUE(history.entry(10).isEmpty());
}

class InputHistorySent : public test::ConnectedContext {};

TEST_F(InputHistorySent, EveryLineTheBoxSendsIsKept)
{
    InputHistory history;
    context.tabList.openTab(QStringLiteral("#a"));
    context.tabList.selectTabByName(QStringLiteral("#a"));
    struct Case {
        const char* name;
        QString text;
        InputOutcome outcome;
        QString kept; ///< the newest entry afterwards
    };
    const QString longLine(600, u'y');
    const Case cases[] = {
        {"plain text", QStringLiteral("hello"), InputOutcome::Clear, QStringLiteral("hello")},
        {"a refused command too", QStringLiteral("/join "), InputOutcome::Beep,
         QStringLiteral("/join ")},
        {"cut to 510", longLine, InputOutcome::Clear, QString(510, u'y')},
        {"an empty box: nothing", QString(), InputOutcome::Keep, QString(510, u'y')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(submitInputLine(context, history, c.text), c.outcome);
        EXPECT_EQ(history.entry(HistorySize - 1), c.kept);
    }
    // The 510 units reached the tab, in as many lines as the message went out in.
    qsizetype shownUnits = 0;
    const QRegularExpression run(QStringLiteral("y{2,}"));
    for (const QString& line : context.host.traced) {
        for (auto m = run.globalMatch(line); m.hasNext();) {
            shownUnits += m.next().capturedLength();
        }
    }
    EXPECT_EQ(shownUnits, 510);

    // No current tab: the line stays in the box and out of the history.
    context.tabList.selectTabByName(QStringLiteral("nobody"));
    EXPECT_EQ(submitInputLine(context, history, QStringLiteral("lost?")), InputOutcome::Keep);
    EXPECT_EQ(history.entry(HistorySize - 1), QString(510, u'y'));
}

TEST_F(InputHistorySent, EachTabKeepsTheLinesTypedInIt)
{
    InputHistory history;
    context.tabList.setCaseMapping(CaseMapping::Rfc1459);
    ASSERT_TRUE(context.tabList.openTab(QStringLiteral("#Tea[1]")));
    ASSERT_TRUE(context.tabList.selectTabByName(QStringLiteral("#Tea[1]")));
    EXPECT_EQ(submitInputLine(context, history, QStringLiteral("first")), InputOutcome::Clear);
    // The line that opens another tab belongs to the tab it was typed in.
    EXPECT_EQ(submitInputLine(context, history, QStringLiteral("/query pal")), InputOutcome::Clear);
    ASSERT_EQ(context.tabList.currentTabName(), QStringLiteral("pal"));
    EXPECT_EQ(submitInputLine(context, history, QStringLiteral("hi pal")), InputOutcome::Clear);

    TabLineRecall& lines = history.tabLines();
    // The server's folding: "#TEA{1}" is the same channel as "#Tea[1]".
    EXPECT_EQ(lines.lines(foldName(QStringLiteral("#TEA{1}"), CaseMapping::Rfc1459)),
              (QStringList{QStringLiteral("first"), QStringLiteral("/query pal")}));
    EXPECT_EQ(lines.lines(currentRecallKey(context.tabList)),
              QStringList{QStringLiteral("hi pal")});
    EXPECT_EQ(lines.older(currentRecallKey(context.tabList), QString()), QStringLiteral("hi pal"));
}

TEST(InputLines, BreaksSplitAndNothingIsJoined)
{
    struct Case {
        const char* name;
        QString text;
        QStringList lines;
        QString pasted; ///< the text as the box keeps it after a paste
    };
    const Case cases[] = {
        {"one line", QStringLiteral("hello"), {QStringLiteral("hello")}, QStringLiteral("hello")},
        {"LF", QStringLiteral("a\nb\nc"), {"a", "b", "c"}, QStringLiteral("a\nb\nc")},
        {"CR LF and CR", QStringLiteral("a\r\nb\rc"), {"a", "b", "c"}, QStringLiteral("a\nb\nc")},
        {"one trailing break dropped",
         QStringLiteral("a\nb\r\n"),
         {"a", "b"},
         QStringLiteral("a\nb")},
        {"only one of two trailing breaks", QStringLiteral("a\n\n"), {"a"}, QStringLiteral("a\n")},
        {"empty lines are no lines",
         QStringLiteral("\na\n\n b "),
         {"a", " b "},
         QStringLiteral("\na\n\n b ")},
        {"nothing", QString(), {}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inputLines(c.text), c.lines);
        EXPECT_EQ(pastedText(c.text), c.pasted);
    }
}

TEST_F(InputHistorySent, EachLineGoesInOrderAndARefusedOneKeepsTheRest)
{
    InputHistory history;
    context.tabList.openTab(QStringLiteral("#a"));
    context.tabList.selectTabByName(QStringLiteral("#a"));

    InputSubmission sent = submitInputLines(context, history, QStringLiteral("one\ntwo\r\nthree"));
    EXPECT_EQ(sent.outcome, InputOutcome::Clear);
    EXPECT_EQ(sent.rest, QString());
    EXPECT_EQ(history.entry(HistorySize - 3), QStringLiteral("one"));
    EXPECT_EQ(history.entry(HistorySize - 2), QStringLiteral("two"));
    EXPECT_EQ(history.entry(HistorySize - 1), QStringLiteral("three"));
    QStringList shown;
    for (const QString& line : context.host.traced) {
        for (const char* word : {"one", "two", "three"}) {
            if (line.startsWith(QStringLiteral("#a\t")) && line.endsWith(QLatin1String(word))) {
                shown.append(QLatin1String(word));
            }
        }
    }
    EXPECT_EQ(shown, (QStringList{"one", "two", "three"}));

    // A refused command stops the send; it and the lines after it stay, the ones before went.
    sent = submitInputLines(context, history, QStringLiteral("four\n/join \nfive\nsix"));
    EXPECT_EQ(sent.outcome, InputOutcome::Beep);
    EXPECT_EQ(sent.rest, QStringLiteral("/join \nfive\nsix"));
    EXPECT_EQ(history.entry(HistorySize - 2), QStringLiteral("four"));
    EXPECT_EQ(history.entry(HistorySize - 1), QStringLiteral("/join "));

    // One line is kept exactly as typed.
    sent = submitInputLines(context, history, QStringLiteral("/join "));
    EXPECT_EQ(sent.rest, QStringLiteral("/join "));
    sent = submitInputLines(context, history, QStringLiteral("\n\n"));
    EXPECT_EQ(sent.outcome, InputOutcome::Keep);
    EXPECT_EQ(sent.rest, QStringLiteral("\n\n"));

    // Nothing goes out without a connection: every line stays in the box.
    context.session().closeConnection();
    sent = submitInputLines(context, history, QStringLiteral("seven\neight"));
    EXPECT_EQ(sent.outcome, InputOutcome::Keep);
    EXPECT_EQ(sent.rest, QStringLiteral("seven\neight"));
}

} // namespace
} // namespace tavlo
