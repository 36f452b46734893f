// The ignore list's parts: masks with * and ? under each case mapping, what a typed mask
// stands for, level words, the kind of line each event is, and texts from the settings
// file, spoilt ones included.

#include "irc/ignore_list.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

using M = CaseMapping;

TEST(IgnoreList, MasksMatchWithWildcardsAsTheServerComparesNames)
{
    struct Case {
        const char16_t* mask;
        const char16_t* text;
        CaseMapping mapping;
        bool matches;
    };
    // In "*aab" against "aaaab" the star first takes nothing, and "b" meets the third "a". With
    // one character taken it meets the fourth; with two taken, "aab" fits the end.
    const Case cases[] = {
        {u"eve!*@*", u"eve!e@host.example", M::Rfc1459, true},
        {u"eve!*@*", u"EVE!e@host.example", M::Ascii, true},
        {u"eve!*@*", u"evelyn!e@host.example", M::Rfc1459, false},
        {u"eve*!*@*", u"evelyn!e@host.example", M::Rfc1459, true},
        {u"*!*@*.spam.example", u"x!y@a.b.spam.example", M::Rfc1459, true},
        {u"*!*@*.spam.example", u"x!y@spam.example", M::Rfc1459, false},
        {u"e?e!*@*", u"eve!u@h", M::Rfc1459, true},
        {u"e?e!*@*", u"ee!u@h", M::Rfc1459, false},
        {u"*", u"", M::Rfc1459, true},
        {u"", u"", M::Rfc1459, true},
        {u"", u"a", M::Rfc1459, false},
        {u"a", u"", M::Rfc1459, false},
        {u"**a**", u"bab", M::Rfc1459, true},
        {u"*a*b*c", u"xaybzc", M::Rfc1459, true},
        {u"*a*b*c", u"xaybzcd", M::Rfc1459, false},
        {u"*aab", u"aaaab", M::Rfc1459, true}, // the star must take back what it gave
        // The brackets are twins under rfc1459, not under ascii; "~" and "^" only under rfc1459.
        {u"[eve]!*@*", u"{EVE}!u@h", M::Rfc1459, true},
        {u"[eve]!*@*", u"{eve}!u@h", M::Ascii, false},
        {u"e~e!*@*", u"e^e!u@h", M::Rfc1459, true},
        {u"e~e!*@*", u"e^e!u@h", M::StrictRfc1459, false},
        {u"e\\e!*@*", u"e|e!u@h", M::StrictRfc1459, true},
        // Nothing outside ASCII folds: the server would not fold it either.
        {u"\u00c9ve!*@*", u"\u00e9ve!u@h", M::Rfc1459, false},
        {u"\u00e9ve!*@*", u"\u00e9ve!u@h", M::Rfc1459, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            (QString::fromUtf16(c.mask) + QStringLiteral(" ~ ") + QString::fromUtf16(c.text))
                .toStdString());
        EXPECT_EQ(maskMatches(QString::fromUtf16(c.mask), QString::fromUtf16(c.text), c.mapping),
                  c.matches);
    }
}

TEST(IgnoreList, StarHeavyMasksStayCheap)
{
    // A backtracking matcher would take 2^n steps here; this one answers at once.
    const QString mask = QString(u'*').repeated(1) + QStringLiteral("a*").repeated(40) + u'b';
    const QString text = QString(u'a').repeated(200);
    EXPECT_FALSE(maskMatches(mask, text, M::Rfc1459));
}

TEST(IgnoreList, TypedMasksStandForFullOnes)
{
    // Missing parts become "*". A lone word is a nick, and with an "@" but no "!" the left side is
    // the user, so "user@host" becomes "*!user@host". Blanks and control characters have no place
    // in a mask and give an empty result, which stands for a refusal.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"eve", u"eve!*@*"},
        {u"*@spam.example", u"*!*@spam.example"},
        {u"user@host", u"*!user@host"},
        {u"eve!u", u"eve!u@*"},
        {u"eve!u@h", u"eve!u@h"},
        {u"e?e*", u"e?e*!*@*"},
        {u"", u""},
        {u"eve bob", u""},
        {u"eve\tbob", u""},
        {u"e\u0001ve", u""},
        {u"e\u007fve", u""},
    };
    for (const auto& [typed, full] : cases) {
        SCOPED_TRACE(QString::fromUtf16(typed).toStdString());
        EXPECT_EQ(fullIgnoreMask(QString::fromUtf16(typed)), QString::fromUtf16(full));
    }
    // The length limit holds for the completed mask. A bare nick gains the four characters "!*@*",
    // so one of the maximum length is refused, while one four shorter just fits.
    EXPECT_EQ(fullIgnoreMask(QString(u'a').repeated(MaxIgnoreMaskLength)), QString());
    EXPECT_EQ(fullIgnoreMask(QString(u'a').repeated(MaxIgnoreMaskLength - 4)),
              QString(u'a').repeated(MaxIgnoreMaskLength - 4) + QStringLiteral("!*@*"));
}

TEST(IgnoreList, LevelWordsInAnyCaseAndTheirText)
{
    // The levels are bits in one byte, so a set of them is built with "|" and compared as a
    // number.
    constexpr auto Msgs = static_cast<std::uint8_t>(IgnoreLevel::Msgs);
    constexpr auto Notices = static_cast<std::uint8_t>(IgnoreLevel::Notices);
    constexpr auto Ctcps = static_cast<std::uint8_t>(IgnoreLevel::Ctcps);
    constexpr auto Invites = static_cast<std::uint8_t>(IgnoreLevel::Invites);
    struct Case {
        const char16_t* words;
        // Empty when the words are refused. The text is then not compared, since there are no
        // levels to write out.
        std::optional<std::uint8_t> levels;
        const char16_t* text;
    };
    // No words at all mean every level. One unknown word spoils the whole input, even beside a
    // good one. The text has a fixed order whatever was typed, so "CTCPS Notices" gives
    // "NOTICES,CTCPS", and naming all four levels gives "ALL".
    const Case cases[] = {
        {u"", AllIgnoreLevels, u"ALL"},
        {u"   ", AllIgnoreLevels, u"ALL"},
        {u"ALL", AllIgnoreLevels, u"ALL"},
        {u"msgs", Msgs, u"MSGS"},
        {u"CTCPS Notices", Notices | Ctcps, u"NOTICES,CTCPS"},
        {u"invites,msgs", Msgs | Invites, u"MSGS,INVITES"},
        {u"MSGS NOTICES CTCPS INVITES", AllIgnoreLevels, u"ALL"},
        {u"MSGS ALL", AllIgnoreLevels, u"ALL"},
        {u"MSG", std::nullopt, u""},
        {u"MSGS bogus", std::nullopt, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.words).toStdString());
        const std::optional<std::uint8_t> levels = parseIgnoreLevels(QString::fromUtf16(c.words));
        EXPECT_EQ(levels, c.levels);
        if (levels) {
            EXPECT_EQ(ignoreLevelsText(*levels), QString::fromUtf16(c.text));
        }
    }
}

TEST(IgnoreList, EachEventIsTheKindOfLineItCarries)
{
    using T = IrcEventType;
    struct Case {
        T type;
        const char16_t* text;
        // Empty for events that no ignore level covers, such as joins, nick changes and kicks.
        std::optional<IgnoreLevel> level;
    };
    const Case cases[] = {
        {T::PrivateMessage, u":hello", IgnoreLevel::Msgs},
        {T::PrivateMessage, u":\u0001ACTION waves\u0001", IgnoreLevel::Msgs},
        {T::PrivateMessage, u":\u0001VERSION\u0001", IgnoreLevel::Ctcps},
        {T::PrivateMessage, u":\u0001PING 1\u0001", IgnoreLevel::Ctcps},
        {T::Notice, u":hello", IgnoreLevel::Notices},
        {T::Notice, u":\u0001VERSION x\u0001", IgnoreLevel::Ctcps},
        {T::Invite, u":#chan", IgnoreLevel::Invites},
        {T::Join, u"", std::nullopt},
        {T::NickChange, u":eve2", std::nullopt},
        {T::Kick, u"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(eventTypeName(c.type) + std::string(" ") +
                     QString::fromUtf16(c.text).toStdString());
        // Just the type and the text are filled in, so the level has to come from these two and
        // not from the sender or the target.
        IrcEvent event;
        event.type = c.type;
        event.text = QString::fromUtf16(c.text);
        EXPECT_EQ(ignoreLevelOf(event), c.level);
    }
}

TEST(IgnoreList, AddMergesLevelsRemoveFoldsCaseAndTheListIsBounded)
{
    IgnoreList list;
    EXPECT_TRUE(list.add(QStringLiteral("eve!*@*"), static_cast<std::uint8_t>(IgnoreLevel::Msgs)));
    // The same mask again adds its levels to the entry already there, so the list keeps one entry
    // that holds both.
    EXPECT_TRUE(list.add(QStringLiteral("eve!*@*"), static_cast<std::uint8_t>(IgnoreLevel::Ctcps)));
    ASSERT_EQ(list.entries().size(), 1u);
    EXPECT_EQ(list.toTexts(), QStringList{QStringLiteral("eve!*@* MSGS,CTCPS")});
    // The mask matches "Eve" although it was added as "eve", and the level must be one the entry
    // holds: Ctcps is, Notices in the next check is not. An event without a sender is not ignored
    // either.
    EXPECT_TRUE(list.ignores(u"Eve", u"e", u"h", IgnoreLevel::Ctcps, M::Rfc1459));
    EXPECT_FALSE(list.ignores(u"Eve", u"e", u"h", IgnoreLevel::Notices, M::Rfc1459));
    EXPECT_FALSE(list.ignores(u"", u"", u"", IgnoreLevel::Msgs, M::Rfc1459));

    // Removing reports whether an entry was found. The comparison folds case under the given
    // mapping, so "EVE!*@*" takes out "eve!*@*".
    EXPECT_FALSE(list.remove(QStringLiteral("bob!*@*"), M::Rfc1459));
    EXPECT_TRUE(list.remove(QStringLiteral("EVE!*@*"), M::Rfc1459));
    EXPECT_TRUE(list.entries().empty());

    // Fills the list to its limit with distinct masks. After that a new mask is refused, but one
    // already held is still accepted, because merging its levels needs no further entry.
    for (std::size_t i = 0; i < MaxIgnoreEntries; ++i) {
        ASSERT_TRUE(list.add(QStringLiteral("n%1!*@*").arg(i), AllIgnoreLevels));
    }
    EXPECT_FALSE(list.add(QStringLiteral("one!*@*"), AllIgnoreLevels));
    EXPECT_TRUE(list.add(QStringLiteral("n7!*@*"), AllIgnoreLevels)) << "an entry it holds";
    EXPECT_EQ(list.entries().size(), MaxIgnoreEntries);
}

TEST(IgnoreList, SettingsTextsSurviveGarbage)
{
    // Ten texts leave four entries: five are dropped one by one without harming their neighbours,
    // and the second "eve" text is merged into the first.
    const QStringList stored = {
        QStringLiteral("eve!*@* MSGS,NOTICES"),
        QStringLiteral("bob"),                  // a bare nick: all levels
        QStringLiteral("*@spam.example ctcps"), // typed by hand
        QStringLiteral(""),                     // empty
        QStringLiteral(" MSGS"),                // no mask
        QStringLiteral("carol!*@* SOMETIMES"),  // no such level
        QStringLiteral("dave!*@*\u0001 ALL"),   // a control character
        QString(u'x').repeated(5000),           // far too long
        QStringLiteral("eve!*@* INVITES"),      // merges with the first
        QStringLiteral("\u00e9ric!*@* MSGS"),   // not ASCII: kept as it is
    };
    const IgnoreList list = IgnoreList::fromTexts(stored);
    // Entries keep the order in which their masks first appeared, so INVITES joins the first line
    // although it was stored near the end. Masks and levels come out in full form, however they
    // were typed.
    EXPECT_EQ(list.toTexts(), (QStringList{
                                  QStringLiteral("eve!*@* MSGS,NOTICES,INVITES"),
                                  QStringLiteral("bob!*@* ALL"),
                                  QStringLiteral("*!*@spam.example CTCPS"),
                                  QStringLiteral("\u00e9ric!*@* MSGS"),
                              }));
    // What it writes reads back the same.
    EXPECT_EQ(IgnoreList::fromTexts(list.toTexts()).toTexts(), list.toTexts());
}

} // namespace
} // namespace tavlo
