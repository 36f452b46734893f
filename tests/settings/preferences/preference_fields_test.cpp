// The Preferences fields' text rules: number fields, cuts, the after-connect lines, the log
// folder, the code-page list and the sound files' filter.

#include "settings/preferences/preference_fields.h"

#include "catalogue/catalogue.h"
#include "platform/codepage.h"
#include "settings/server_entry.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo::prefs {
namespace {

TEST(PreferenceFields, NumberFieldsReadAsUnsignedNumbers)
{
    struct Case {
        const char16_t* text;
        std::uint32_t number;
        std::uint16_t port;
    };
    // Leading blanks and zeros are skipped and reading stops at the first other character, so
    // "12ab" gives 12 and "-5" gives 0. A number beyond 32 bits gives 0, not the largest value.
    // The port is the low 16 bits of the number: 70000 becomes 70000 - 65536 = 4464.
    const Case cases[] = {
        {u"", 0, 0},
        {u"abc", 0, 0},
        {u"6667", 6667, 6667},
        {u"  113", 113, 113},
        {u"12ab", 12, 12},
        {u"0007000", 7000, 7000},
        {u"65535", 65535, 65535},
        {u"65536", 65536, 0},
        {u"70000", 70000, 70000 % 65536},
        {u"4294967295", 4294967295u, 65535},
        {u"4294967296", 0, 0},
        {u"99999999999999999999", 0, 0},
        {u"-5", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(parseUnsignedField(QString::fromUtf16(c.text)), c.number);
        EXPECT_EQ(portFromField(QString::fromUtf16(c.text)), c.port);
    }
}

TEST(PreferenceFields, CutNeverSplitsASurrogatePair)
{
    // The limit counts UTF-16 units: 300 go in and the first 254 stay.
    EXPECT_EQ(cutText(QString(300, u'x'), MaxFieldLength), QString(254, u'x'));
    EXPECT_EQ(cutText(QStringLiteral("short"), MaxFieldLength), QStringLiteral("short"));
    const QString smile = QString::fromUtf16(u"\U0001F600");
    // A plain cut at 254 would keep unit 253, the first half of the pair, and leave broken text.
    // The whole pair goes instead, so the result is one unit shorter than the limit.
    const QString text = QString(253, u'a') + smile; // the pair spans units 253 and 254
    EXPECT_EQ(cutText(text, MaxFieldLength), QString(253, u'a'));
}

TEST(PreferenceFields, AfterConnectShownAsLinesAndStoredWithCrLf)
{
    struct Case {
        const char16_t* stored;
        const char16_t* shown;
    };
    // Each row is run in both directions, so the two functions have to undo each other for text
    // with CR LF. Empty lines and a line end after the last line must survive the round trip.
    const Case cases[] = {
        {u"", u""},
        {u"/join #a", u"/join #a"},
        {u"/join #a\r\n/msg x hi", u"/join #a\n/msg x hi"},
        {u"a\r\n\r\nb\r\n", u"a\n\nb\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.stored).toStdString());
        EXPECT_EQ(afterConnectForEdit(QString::fromUtf16(c.stored)), QString::fromUtf16(c.shown));
        EXPECT_EQ(afterConnectForStore(QString::fromUtf16(c.shown)), QString::fromUtf16(c.stored));
    }
    // Hand-edited files may hold lone line ends; they read as lines and are stored in CR LF.
    EXPECT_EQ(afterConnectForEdit(QStringLiteral("a\nb\rc")), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(afterConnectForStore(QStringLiteral("a\rb\r\nc")), QStringLiteral("a\r\nb\r\nc"));
}

TEST(PreferenceFields, AfterConnectIsCutAtFiveHundredStoredCharacters)
{
    // 499 characters and a line end: the CR LF pair no longer fits and is not split.
    const QString stored = afterConnectForStore(QString(499, u'a') + QStringLiteral("\nb"));
    // The limit applies after the line ends are widened: 499 + 2 = 501 is over 500, so the cut
    // falls before the pair and the "b" behind it goes too.
    EXPECT_EQ(stored, QString(499, u'a'));
    // Every line end counts two.
    QString lines;
    // Each line is stored as four characters, so 200 lines make 800. The cut at 500 keeps 125
    // whole lines and falls right behind a CR LF, which therefore stays.
    for (int i = 0; i < 200; ++i) {
        lines += QStringLiteral("ab\n");
    }
    const QString cut = afterConnectForStore(lines);
    EXPECT_LE(cut.size(), MaxAfterConnectLength);
    EXPECT_EQ(cut.size(), 500);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("\r\n")));
    EXPECT_EQ(afterConnectForStore(QString(600, u'z')), QString(500, u'z'));
}

TEST(PreferenceFields, LogFolderLosesOneTrailingSeparator)
{
    struct Case {
        const char16_t* edited;
        const char16_t* stored;
    };
    // Both kinds of slash count as a separator, and just one is taken off, so "logs//" keeps its
    // first. A lone "/" stays, since without it the root folder would turn into an empty path.
    const Case cases[] = {
        {u"\\My Documents\\Logs\\", u"\\My Documents\\Logs"},
        {u"/home/u/logs/", u"/home/u/logs"},
        {u"/home/u/logs//", u"/home/u/logs/"},
        {u"/home/u/logs", u"/home/u/logs"},
        {u"/", u"/"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.edited).toStdString());
        EXPECT_EQ(logPathForStore(QString::fromUtf16(c.edited)), QString::fromUtf16(c.stored));
    }
}

TEST(PreferenceFields, CodePageListFollowsTheTable)
{
    // The checks below rely on the rows and the table having the same length, so the test stops
    // here if they differ.
    ASSERT_EQ(CodePageRows.size(), codepage::TableCodePages.size());
    EXPECT_EQ(catalogue::text(CodePageRows[7].text), QStringLiteral("Ukranian - KOI8-U"));
    EXPECT_EQ(CodePageRows[7].codePage, 20866u);
    EXPECT_EQ(catalogue::text(CodePageRows[8].text), QStringLiteral("21866 Urkanian - KOI8"));
    for (std::size_t i = 0; i < CodePageRows.size(); ++i) {
        EXPECT_FALSE(catalogue::text(CodePageRows[i].text).isEmpty()) << i;
        // Looking up a row's code page must lead back to that row. This also catches a code page
        // listed twice, because one lookup cannot return two rows.
        EXPECT_EQ(codePageRowOf(CodePageRows[i].codePage), static_cast<int>(i));
    }
    // A page outside the list gives -1, which a QComboBox takes as "nothing selected".
    EXPECT_EQ(codePageRowOf(437), -1);
    EXPECT_EQ(catalogue::text(FontFaceTexts[2]), QStringLiteral("The system's fixed-width font"));
    EXPECT_EQ(catalogue::text(FontSizeTexts[1]), QStringLiteral("Medium"));
}

TEST(PreferenceFields, SoundFilterInQtForm)
{
    EXPECT_EQ(qtFileFilter(catalogue::text(Msg::WaveFileFilter)), QStringLiteral("(*.wav);;(*.*)"));
    // The parts between the '#' signs are read in pairs of description and pattern. Each pair
    // becomes "description (pattern)", the pairs are joined by ";;", and the empty parts at the
    // end add no filter.
    EXPECT_EQ(qtFileFilter(u"Wave files#*.wav#All#*##"),
              QStringLiteral("Wave files (*.wav);;All (*)"));
    EXPECT_EQ(qtFileFilter(u""), QString());
}

} // namespace
} // namespace tavlo::prefs
