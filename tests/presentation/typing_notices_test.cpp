// Who is typing where: the states of a typing tag, the 6 s after the last "active", the
// wording of one, two and more typers, names compared as the server compares them, and a
// bound on how many are kept.

#include "presentation/typing_notices.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

// Tag values match exactly: another case or a trailing space gives no state at all, not a default
// one.
TEST(TypingNoticesTest, TagValuesAndTheLineForOneTwoAndMore)
{
    EXPECT_EQ(typingStateNamed(u"active"), TypingState::Active);
    EXPECT_EQ(typingStateNamed(u"paused"), TypingState::Paused);
    EXPECT_EQ(typingStateNamed(u"done"), TypingState::Done);
    for (const char16_t* other : {u"", u"Active", u"typing", u"active "}) {
        EXPECT_EQ(typingStateNamed(other), std::nullopt) << QString::fromUtf16(other).toStdString();
    }
    EXPECT_EQ(typingText({}), QString());
    EXPECT_EQ(typingText({"bob"}), QStringLiteral("bob is typing"));
    EXPECT_EQ(typingText({"bob", "carol"}), QStringLiteral("bob and carol are typing"));
    // With three typers the names give way to their number, which keeps the line short.
    EXPECT_EQ(typingText({"bob", "carol", "dave"}), QStringLiteral("3 people are typing"));
}

// The steps share one TypingNotices and build on each other, so their order matters and the counts
// add up from step to step.
TEST(TypingNoticesTest, EachChangeOfWhoTypesWhereIsTold)
{
    TypingNotices typing;
    int told = 0;
    // Set before the first step, so that the count covers each change from the start.
    typing.setListener([&told] { ++told; });
    const QString c = QStringLiteral("#c");
    struct Step {
        const char* name;
        std::function<void()> act;
        QStringList inC;
        QStringList inBob;
        int told; ///< how often the listener heard of it so far
    };
    // A repeated "active" is not told but does move the time to 2000, from which the last step
    // reckons. Dave[1] and DAVE{1} are one nick, as IRC's traditional case folding pairs the
    // brackets with the braces. The rename counts twice, 6 to 8: once for "#c", where the new name
    // takes over, and once for the old query, which loses its typer.
    const Step steps[] = {
        {"bob types in #c",
         [&] { typing.update(c, "bob", TypingState::Active, 1000); },
         {"bob"},
         {},
         1},
        {"again: only the time moves",
         [&] { typing.update(c, "bob", TypingState::Active, 2000); },
         {"bob"},
         {},
         1},
        {"carol, in the order they began",
         [&] { typing.update(c, "carol", TypingState::Active, 2500); },
         {"bob", "carol"},
         {},
         2},
        {"bob in his query too",
         [&] { typing.update("bob", "bob", TypingState::Active, 2600); },
         {"bob", "carol"},
         {"bob"},
         3},
        {"the tab's name as the server folds it",
         [&] { typing.update("#C", "Dave[1]", TypingState::Active, 2700); },
         {"bob", "carol", "Dave[1]"},
         {"bob"},
         4},
        {"paused ends it",
         [&] { typing.update(c, "DAVE{1}", TypingState::Paused, 2800); },
         {"bob", "carol"},
         {"bob"},
         5},
        {"done for someone not typing changes nothing",
         [&] { typing.update(c, "eve", TypingState::Done, 2900); },
         {"bob", "carol"},
         {"bob"},
         5},
        {"carol's line", [&] { typing.stopped(u"#c", u"Carol"); }, {"bob"}, {"bob"}, 6},
        {"bob renamed: on in #c, gone from the old query",
         [&] { typing.renamed(u"bob", QStringLiteral("bobby")); },
         {"bobby"},
         {},
         8},
        {"7 s after bobby's last active (at 2000), he is gone",
         [&] { typing.expire(2000 + TypingShownMs); },
         {},
         {},
         9},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(typing.typers(c), step.inC);
        // Asked as "Bob" though stored as "bob", so the lookup folds case as well.
        EXPECT_EQ(typing.typers(u"Bob"), step.inBob);
        EXPECT_EQ(told, step.told);
    }
    EXPECT_TRUE(typing.empty());
}

TEST(TypingNoticesTest, TheNextExpiryAndWhatQuitAndTheConnectionsEndTake)
{
    TypingNotices typing;
    // Nobody types, so there is no expiry to wait for; this differs from 0, which means one is
    // already due.
    EXPECT_EQ(typing.nextExpiryIn(0), std::nullopt);
    typing.update("#a", "bob", TypingState::Active, 1000);
    typing.update("#b", "bob", TypingState::Active, 3000);
    typing.update("#b", "carol", TypingState::Active, 3500);
    // The earliest expiry counts: bob in "#a" was last active at 1000, so 3000 of his time has
    // passed by 4000.
    EXPECT_EQ(typing.nextExpiryIn(4000), TypingShownMs - 3000u);
    typing.expire(1000 + TypingShownMs - 1); // a millisecond early: nobody goes
    EXPECT_EQ(typing.typers(u"#a"), QStringList{"bob"});
    typing.expire(1000 + TypingShownMs);
    EXPECT_TRUE(typing.typers(u"#a").isEmpty());
    // With "#a" gone, bob in "#b" is next: 3000 + TypingShownMs less the present 1000 +
    // TypingShownMs leaves 2000.
    EXPECT_EQ(typing.nextExpiryIn(1000 + TypingShownMs), 2000u);
    // The remaining time must stop at 0; an unsigned difference below it would wrap to a huge
    // wait.
    EXPECT_EQ(typing.nextExpiryIn(20000), 0u); // overdue: at once
    // A quit names no tab and takes the nick out wherever it types, here in another case; carol
    // stays.
    typing.quit(u"BOB");
    EXPECT_EQ(typing.typers(u"#b"), QStringList{"carol"});
    typing.clear();
    EXPECT_TRUE(typing.empty());
    // The tick count wraps: an "active" just before the wrap still lasts its 6 s.
    typing.update("#a", "bob", TypingState::Active, 0xFFFFFF00u);
    // The tick is now smaller than the stored one, yet only 256 + 1000 = 1256 have passed, so bob
    // must stay.
    typing.expire(1000);
    EXPECT_EQ(typing.typers(u"#a"), QStringList{"bob"});
    typing.expire(0xFFFFFF00u + TypingShownMs);
    EXPECT_TRUE(typing.empty());
}

// Were MaxTypers 4, 40 names would arrive and n36 to n39 would stay.
TEST(TypingNoticesTest, AFloodOfNewTypersKeepsAFewAndDropsTheLongestQuiet)
{
    TypingNotices typing;
    for (std::uint32_t i = 0; i < 10 * MaxTypers; ++i) {
        // The index serves as the tick too, so the lowest number is the one longest quiet.
        typing.update("#c", QStringLiteral("n%1").arg(i), TypingState::Active, i);
    }
    const QStringList kept = typing.typers(u"#c");
    // Stops the test here on a wrong size, as front() and back() need a list that is not empty.
    ASSERT_EQ(kept.size(), static_cast<qsizetype>(MaxTypers));
    EXPECT_EQ(kept.front(), QStringLiteral("n%1").arg(9 * MaxTypers));
    EXPECT_EQ(kept.back(), QStringLiteral("n%1").arg(10 * MaxTypers - 1));
}

} // namespace
} // namespace tavlo
