// Tab completion without a window: the candidates and their order, cycling, the recent
// speakers.

#include "input/tab_completion.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

// A channel built to exercise the rules: nicks with and without status symbols, mixed letter case,
// a speaker who is no longer a member, and commands that are not in alphabetical order.
CompletionSources trialChannel()
{
    CompletionSources sources;
    sources.members = {QStringLiteral("@deskuser"), QStringLiteral("eve"), QStringLiteral("+Erin"),
                       QStringLiteral("bob"), QStringLiteral("edgar")};
    // Newest first, the order in which RecentSpeakers::of returns them. "gone" is missing from the
    // members, so it must not be offered.
    sources.speakers = {QStringLiteral("edgar"), QStringLiteral("gone"), QStringLiteral("eve")};
    sources.channels = {QStringLiteral("#trial"), QStringLiteral("#Tea"), QStringLiteral("#ops")};
    sources.commands = {QStringLiteral("join"), QStringLiteral("j"), QStringLiteral("me"),
                        QStringLiteral("msg"), QStringLiteral("mode")};
    return sources;
}

TEST(TabCompletion, CandidatesInTheOrderTabOffersThem)
{
    struct Case {
        const char* name;
        QString word;
        // Decides what follows a completed nick, ": " at the start of the line and a blank inside
        // it, and whether a word with a slash is taken as a command.
        bool atLineStart;
        QStringList candidates;
    };
    // For "e", edgar and eve come first in speaking order, then Erin, who has not spoken. Matching
    // ignores letter case, so "e" finds Erin and "E" finds edgar.
    const Case cases[] = {
        {"speakers first, newest first, then the rest by name",
         QStringLiteral("e"),
         true,
         {"edgar: ", "eve: ", "Erin: "}},
        {"inside the line a blank follows",
         QStringLiteral("E"),
         false,
         {"edgar ", "eve ", "Erin "}},
        {"status symbols are not part of the nick", QStringLiteral("desk"), false, {"deskuser "}},
        {"a speaker who left is not offered", QStringLiteral("g"), true, {}},
        {"channels by name", QStringLiteral("#t"), false, {"#Tea ", "#trial "}},
        {"a channel at the start too", QStringLiteral("#o"), true, {"#ops "}},
        {"commands at the start", QStringLiteral("/m"), true, {"/me ", "/mode ", "/msg "}},
        {"a slash inside the line is no command", QStringLiteral("/m"), false, {}},
        {"no match", QStringLiteral("zz"), true, {}},
        {"an empty word completes nothing", QString(), false, {}},
    };
    const CompletionSources sources = trialChannel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(completionCandidates(c.word, c.atLineStart, sources), c.candidates);
    }
}

TEST(TabCompletion, TabCyclesShiftTabGoesBackAnotherEditStartsAfresh)
{
    const CompletionSources sources = trialChannel();
    // One completer serves all the steps, because it remembers the running cycle between calls.
    TabCompleter completer;
    struct Step {
        const char* name;
        QString text;     ///< empty: the text the previous step left
        qsizetype cursor; ///< -1: the caret the previous step left
        int step;
        QString expected;
        qsizetype expectedCursor;
    };
    // In the mid-line step the caret at 4 is just behind "b". That word becomes "bob " and the
    // untouched " and" follows, which gives two blanks and a caret at 3 + 4 = 7. Stepping back
    // with no cycle running starts from the end of the candidates: "#t" matches #Tea and #trial,
    // so #trial is taken.
    const Step steps[] = {
        {"first Tab", QStringLiteral("e"), 1, 1, QStringLiteral("edgar: "), 7},
        {"Tab again", QString(), -1, 1, QStringLiteral("eve: "), 5},
        {"and again", QString(), -1, 1, QStringLiteral("Erin: "), 6},
        {"round to the first", QString(), -1, 1, QStringLiteral("edgar: "), 7},
        {"Shift+Tab back", QString(), -1, -1, QStringLiteral("Erin: "), 6},
        {"mid-line, text after the caret kept", QStringLiteral("hi b and"), 4, 1,
         QStringLiteral("hi bob  and"), 7},
        {"Shift+Tab first takes the last", QStringLiteral("see #t"), 6, -1,
         QStringLiteral("see #trial "), 11},
    };
    QString text;
    qsizetype cursor = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Tests for null, not for empty, so a step could still set an empty text on purpose.
        if (!s.text.isNull()) {
            text = s.text;
        }
        if (s.cursor >= 0) {
            cursor = s.cursor;
        }
        const std::optional<CompletedText> done = completer.complete(text, cursor, s.step, sources);
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(done->text, s.expected);
        EXPECT_EQ(done->cursor, s.expectedCursor);
        // The next step must hand back exactly this text and caret. Anything else counts as an
        // edit and starts a new completion.
        text = done->text;
        cursor = done->cursor;
    }
    // After the user changed the text, Tab completes the new word.
    const std::optional<CompletedText> fresh =
        completer.complete(QStringLiteral("see #trial o"), 12, 1, sources);
    // With no candidate the result is empty, so the caller has no replacement text to put in the
    // box.
    EXPECT_FALSE(fresh.has_value()) << "nobody's nick starts with o";
    const std::optional<CompletedText> again =
        completer.complete(QStringLiteral("see #trial b"), 12, 1, sources);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->text, QStringLiteral("see #trial bob "));
}

TEST(RecentSpeakers, NewestFirstOncePerNickPerChannel)
{
    RecentSpeakers speakers;
    speakers.spoke(QStringLiteral("#trial"), QStringLiteral("eve"));
    speakers.spoke(QStringLiteral("#trial"), QStringLiteral("bob"));
    // Channel and nick are both matched without regard to letter case. Eve therefore moves back to
    // the front instead of appearing twice, and the list keeps her latest spelling, "EVE".
    speakers.spoke(QStringLiteral("#Trial"), QStringLiteral("EVE"));
    speakers.spoke(QStringLiteral("#other"), QStringLiteral("carl"));
    // An empty nick is ignored, so the list checked below has just two entries.
    speakers.spoke(QStringLiteral("#trial"), QString());
    EXPECT_EQ(speakers.of(QStringLiteral("#TRIAL")), (QStringList{"EVE", "bob"}));
    EXPECT_EQ(speakers.of(QStringLiteral("#other")), QStringList{"carl"});
    EXPECT_TRUE(speakers.of(QStringLiteral("#none")).isEmpty());
    for (int i = 0; i < RecentSpeakersPerChannel + 5; ++i) {
        speakers.spoke(QStringLiteral("#busy"), QStringLiteral("n%1").arg(i));
    }
    const QStringList busy = speakers.of(QStringLiteral("#busy"));
    // Five more nicks speak than the list can hold, so it stays at its limit and the last one to
    // speak is at the front.
    ASSERT_EQ(busy.size(), RecentSpeakersPerChannel);
    EXPECT_EQ(busy.front(), QStringLiteral("n%1").arg(RecentSpeakersPerChannel + 4));
}

} // namespace
} // namespace tavlo
