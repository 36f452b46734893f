// Each tab's sent lines as Up and Down walk them: newest first, the typed text back after
// the newest, tabs apart, edits starting a new walk, repeats and the size limit.

#include "input/tab_line_recall.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <optional>

namespace tavlo {
namespace {

/// One step of a walk: a line sent, or Up or Down with the box's text, and what comes back.
struct Step {
    enum Kind { Send, Up, Down } kind;
    const char* tab;
    const char* box;  ///< Up and Down: the box's text; Send: the line
    const char* back; ///< what Up or Down puts in the box; null: nothing
};

void run(TabLineRecall& recall, std::initializer_list<Step> steps)
{
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << n++);
        const QString tab = QString::fromUtf8(step.tab);
        const QString box = QString::fromUtf8(step.box);
        if (step.kind == Step::Send) {
            recall.add(tab, box);
            continue;
        }
        const std::optional<QString> got =
            step.kind == Step::Up ? recall.older(tab, box) : recall.newer(tab, box);
        if (step.back == nullptr) {
            EXPECT_FALSE(got.has_value()) << got.value_or(QString()).toStdString();
        } else {
            EXPECT_EQ(got.value_or(QStringLiteral("<nothing>")), QString::fromUtf8(step.back));
        }
    }
}

TEST(TabLineRecall, WalksBackAndForthAndGivesTheTypedTextBack)
{
    TabLineRecall recall;
    run(recall, {
                    {Step::Up, "#x", "", nullptr}, // nothing sent yet
                    {Step::Down, "#x", "", nullptr},
                    {Step::Send, "#x", "one", nullptr},
                    {Step::Send, "#x", "two", nullptr},
                    {Step::Send, "#x", "three", nullptr},
                    {Step::Up, "#x", "typ", "three"},
                    {Step::Up, "#x", "three", "two"},
                    {Step::Up, "#x", "two", "one"},
                    {Step::Up, "#x", "one", nullptr}, // the oldest: the box keeps it
                    {Step::Down, "#x", "one", "two"},
                    {Step::Down, "#x", "two", "three"},
                    {Step::Down, "#x", "three", "typ"},
                    {Step::Down, "#x", "typ", nullptr}, // the walk is over
                    {Step::Up, "#x", "typ", "three"},   // and begins again
                });
}

TEST(TabLineRecall, EachTabHasItsOwnLines)
{
    TabLineRecall recall;
    run(recall, {
                    {Step::Send, "#x", "in x", nullptr},
                    {Step::Send, "bob", "to bob", nullptr},
                    {Step::Send, "#x", "again x", nullptr},
                    {Step::Up, "bob", "", "to bob"},
                    {Step::Up, "bob", "to bob", nullptr},
                    {Step::Up, "system", "", nullptr},
                    // A walk in another tab: Down here has no walk of its own to go on with.
                    {Step::Up, "#x", "to bob", "again x"},
                    {Step::Down, "bob", "again x", nullptr},
                    {Step::Up, "#x", "again x", "in x"},
                    {Step::Down, "#x", "in x", "again x"},
                    {Step::Down, "#x", "again x", "to bob"},
                });
}

TEST(TabLineRecall, AnEditedBoxOrASentLineStartsAnewFromTheNewest)
{
    TabLineRecall recall;
    run(recall, {
                    {Step::Send, "#x", "one", nullptr},
                    {Step::Send, "#x", "two", nullptr},
                    {Step::Up, "#x", "", "two"},
                    {Step::Up, "#x", "two", "one"},
                    // The user changed the recalled line: it is the new typed text.
                    {Step::Up, "#x", "one!", "two"},
                    {Step::Down, "#x", "two", "one!"},
                    // Sending during a walk ends it.
                    {Step::Up, "#x", "", "two"},
                    {Step::Send, "#x", "three", nullptr},
                    {Step::Down, "#x", "two", nullptr},
                    {Step::Up, "#x", "", "three"},
                });
}

TEST(TabLineRecall, ARepeatIsOneLineAndTheOldestGo)
{
    TabLineRecall recall;
    for (const char* line : {"a", "a", "b", "a", "a"}) {
        recall.add(QStringLiteral("#x"), QString::fromUtf8(line));
    }
    EXPECT_EQ(recall.lines(QStringLiteral("#x")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")}));

    for (int n = 0; n < TabRecallSize + 5; ++n) {
        recall.add(QStringLiteral("#y"), QString::number(n));
    }
    const QStringList kept = recall.lines(QStringLiteral("#y"));
    ASSERT_EQ(kept.size(), TabRecallSize);
    EXPECT_EQ(kept.front(), QStringLiteral("5"));
    EXPECT_EQ(kept.back(), QString::number(TabRecallSize + 4));
    // The walk ends at the oldest kept line.
    QString box;
    int steps = 0;
    while (const std::optional<QString> older = recall.older(QStringLiteral("#y"), box)) {
        box = *older;
        ++steps;
    }
    EXPECT_EQ(steps, TabRecallSize);
    EXPECT_EQ(box, QStringLiteral("5"));
}

} // namespace
} // namespace tavlo
