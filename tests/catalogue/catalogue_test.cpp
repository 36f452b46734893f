#include "catalogue/catalogue.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <set>

using namespace tavlo;

TEST(Catalogue, EveryNumberTheProgramUsesHasAText)
{
    // The numbers the handlers, menus and dialogs look up.
    const int used[] = {1,     2,     3,     4,     5,     6,     7,     8,     9,     10,
                        11,    12,    13,    14,    15,    16,    17,    18,    19,    20,
                        103,   104,   205,   40022, 40023, 40024, 40026, 40028, 40030, 40032,
                        40033, 40034, 40035, 40036, 40037, 40038, 40040, 40042, 40043, 40044,
                        40045, 40046, 40047, 40048, 40049, 40050, 40051, 40056, 40057, 40058,
                        40059, 40061, 40062, 40063, 40064, 40065, 40066, 40067, 40068, 40069,
                        40070, 40071, 40099, 40100, 40101, 40120, 40121, 40122, 40123, 40124,
                        40125, 40126, 40127, 40129, 40130, 40159, 40160, 40161, 40170,
                        40171, 40172, 40173, 40174};
    for (int n : used) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(catalogue::contains(n));
        EXPECT_FALSE(catalogue::text(n).isEmpty());
    }
    EXPECT_EQ(catalogue::entries().size(), std::size(used));
}

TEST(Catalogue, MissingNumbersHaveNoText)
{
    for (int n : {0, 21, 40025, 40060, 40128, 65535, -1}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(catalogue::contains(n));
        EXPECT_TRUE(catalogue::text(n).isNull());
        EXPECT_TRUE(catalogue::format(n, {QStringLiteral("x")}).isEmpty());
    }
}

TEST(Catalogue, TextsAreVerbatim)
{
    EXPECT_EQ(catalogue::text(Msg::ConnectingTo), QStringLiteral("* Connecting to %s ..."));
    EXPECT_EQ(catalogue::text(Msg::Blank), QStringLiteral(" "));
    EXPECT_EQ(catalogue::text(Msg::CodePageKoi8U), QStringLiteral("Ukranian - KOI8-U"));
    EXPECT_EQ(catalogue::text(Msg::WaveFileFilter), QStringLiteral("(*.wav)#*.wav#(*.*)#*.*##"));
    EXPECT_EQ(catalogue::text(Msg::ChooseOtherNick),
              QStringLiteral("Please use: /nick othernick to continue or change your nickname "
                             "in Preferences dialog."));
}

TEST(Catalogue, FormatsTypedArguments)
{
    struct Case {
        int number;
        QString expected;
        QString result;
    };
    const Case cases[] = {
        {Msg::ConnectingTo, QStringLiteral("* Connecting to irc.example.org ..."),
         catalogue::format(Msg::ConnectingTo, {QStringLiteral("irc.example.org")})},
        {Msg::HasKicked, QStringLiteral("* op has kicked bob (bye)"),
         catalogue::format(Msg::HasKicked,
                           {QStringLiteral("op"), QStringLiteral("bob"), QStringLiteral("bye")})},
        {Msg::VersionReply,
         QStringLiteral("Tavlo for Windows Mobile, running on Windows CE 6.1 (Debian GNU/Linux 12)"),
         catalogue::format(Msg::VersionReply, {6, 1, QStringLiteral("Debian GNU/Linux 12")})},
        // An argument that itself holds "%s" is inserted as it is, never re-read as a format.
        {Msg::SetsTopic, QStringLiteral("a%s sets topic: 100% %i"),
         catalogue::format(Msg::SetsTopic, {QStringLiteral("a%s"), QStringLiteral("100% %i")})},
        // Too few arguments: the placeholder yields nothing.
        {Msg::HasJoined, QStringLiteral("* nick has joined "),
         catalogue::format(Msg::HasJoined, {QStringLiteral("nick")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(c.result, c.expected);
    }
}

TEST(Catalogue, FormatPatternHandlesPercentSigns)
{
    EXPECT_EQ(catalogue::formatPattern(u"100%% of %s", {QStringLiteral("x")}),
              QStringLiteral("100% of x"));
    EXPECT_EQ(catalogue::formatPattern(u"trailing %", {}), QStringLiteral("trailing %"));
    EXPECT_EQ(catalogue::formatPattern(u"%d stays", {1}), QStringLiteral("%d stays"));
}

TEST(Catalogue, ResultIsCutAt1024Units)
{
    const QString longNick(3000, u'n');
    const QString out = catalogue::format(Msg::ConnectingTo, {longNick});
    EXPECT_EQ(out.size(), catalogue::MaxFormattedLength);
    EXPECT_TRUE(out.startsWith(QStringLiteral("* Connecting to nnn")));

    // A surrogate pair straddling the cut is dropped whole rather than split.
    QString pairs = QString(1023, u'a') + QString::fromUcs4(U"\U0001F600\U0001F600");
    const QString cut = catalogue::formatPattern(u"%s", {pairs});
    EXPECT_EQ(cut.size(), 1023);
    EXPECT_FALSE(cut.back().isHighSurrogate());
}
