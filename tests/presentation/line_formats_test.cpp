/*
 * Compares whole strings from the functions that build tab markup and log lines, and checks when a
 * message counts as addressed to the user. The fixture pins one clock and keeps its stamp, and the
 * tests hand that same clock to the functions that print a time. Expected lines are written with
 * the word TIME, which is swapped for the stamp just before comparing. The tables run case by case
 * under a trace, so a failure tells which entry broke.
 */
#include "presentation/line_formats.h"

#include "presentation/colour_codes.h"
#include "presentation/pinned_clock.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

using namespace Qt::StringLiterals;

// 09:05 in the test's locale; the expected lines take the stamp from the same function so
// that they do not depend on the machine's locale, which the time stamp tests cover.
class LineFormats : public ::testing::Test {
protected:
    // Declared before the stamp because members are initialised in declaration order and timeStamp
    // reads this clock.
    test::PinnedClock clock{QDateTime(QDate(2026, 12, 22), QTime(9, 5, 17))};
    const QString time = timeStamp(clock);

    // A pattern without TIME, such as the one for the status line, comes back unchanged.
    QString withTime(const char16_t* pattern) const
    {
        return QString::fromUtf16(pattern).replace(u"TIME"_s, time);
    }
};

TEST_F(LineFormats, TheStampIsTheClocksTime)
{
    // At 09:05:17 the minutes must show and the seconds must not; neither the hour nor the date
    // contains 17, so the second check cannot fail by chance.
    EXPECT_TRUE(time.contains(u"05")) << time.toStdString();
    EXPECT_FALSE(time.contains(u"17")) << time.toStdString();
}

TEST_F(LineFormats, MarkupLinesFollowTheirTemplates)
{
    struct Case {
        const char* name;
        QString line;
        const char16_t* expected;
    };
    // Message and action texts arrive as markup and go in untouched, while nicks and the texts of
    // notices, topics, statuses and events are escaped. The ampersand in the topic stays bare,
    // since just the angle brackets are replaced. An action's leading "* " moves in front of the
    // nick, so nick n with "* " alone ends as "* n", with no trailing blank.
    const Case cases[] = {
        {"message", messageLine(u"a<b"_s, u"hi"_s, u"Tom"_s, clock),
         u"<font color=\"blue\">a&lt;b </font><font color=\"gray\">(TIME)</font>: hi"},
        {"message text as markup", messageLine(u"n"_s, u"<b>x</b>"_s, u"Tom"_s, clock),
         u"<font color=\"blue\">n </font><font color=\"gray\">(TIME)</font>: <b>x</b>"},
        {"action", actionLine(u"n>"_s, u"* <u>waves</u>"_s, clock),
         u"<font color=\"gray\">(TIME)</font> <font color=\"orange\">* n&gt; <u>waves</u></font>"},
        {"action with nothing said", actionLine(u"n"_s, u"* "_s, clock),
         u"<font color=\"gray\">(TIME)</font> <font color=\"orange\">* n</font>"},
        {"action text without its marker", actionLine(u"n"_s, u"jumps"_s, clock),
         u"<font color=\"gray\">(TIME)</font> <font color=\"orange\">* n jumps</font>"},
        {"notice in", noticeLine(u"srv"_s, u"x<y"_s, false, clock),
         u"<font color=\"blue\"><-- srv </font><font color=\"gray\">(TIME)</font>:<font "
         u"color=\"maroon\"> x&lt;y</font>"},
        {"notice out", noticeLine(u"<n>"_s, u"a>b"_s, true, clock),
         u"<font color=\"blue\">--> &lt;n&gt; </font><font color=\"gray\">(TIME)</font>:<font "
         u"color=\"maroon\"> a&gt;b</font>"},
        {"topic", topicLine(u"t<o>p&c"_s, clock),
         u"<font color=\"blue\">(TIME)</font>: <font color=\"purple\">t&lt;o&gt;p&c</font>"},
        {"status", statusLine(u"a>b"_s), u"<font color=\"red\">a&gt;b</font>"},
        {"event", eventLine(u"* x <joined>"_s), u"<font color=\"green\">* x &lt;joined&gt;</font>"},
        {"empty event", eventLine(QString()), u"<font color=\"green\"></font>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.line, withTime(c.expected));
    }
}

TEST_F(LineFormats, LogLinesFollowTheirTemplatesAndNeverEscape)
{
    struct Case {
        const char* name;
        QString line;
        const char16_t* expected;
    };
    const Case cases[] = {
        {"message", logMessageLine(u"n"_s, u"t"_s, clock), u"n (TIME): t"},
        {"message raw", logMessageLine(u"a<b"_s, u"<b>&"_s, clock), u"a<b (TIME): <b>&"},
        {"timed", logTimedLine(u"x>y"_s, clock), u"(TIME): x>y"},
        {"notice in", logNoticeLine(u"srv"_s, u"x<y"_s, false, clock), u"<-- srv (TIME): x<y"},
        {"notice out", logNoticeLine(u"n"_s, u"t"_s, true, clock), u"--> n (TIME): t"},
        {"plain", logPlainLine(u"* a <b>"_s), u"* a <b>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.line, withTime(c.expected));
    }
}

TEST_F(LineFormats, HighlightWhenTheTextStartsWithTheOwnNick)
{
    struct Case {
        const char16_t* text;
        bool highlighted;
    };
    // The nick must open the text, in any letter case, and be followed by the end, a blank, a
    // colon or a comma. An apostrophe, a tab or a further letter rules it out, so Tom's and Tomcat
    // do not count.
    const Case cases[] = {
        {u"tom: hello", true}, {u"TOM,hi", true}, {u"Tom", true},      {u"Tom hi", true},
        {u"Tomcat hi", false}, {u"Tom's", false}, {u"x Tom", false},   {u"To", false},
        {u"", false},          {u" Tom", false},  {u"Tom\thi", false}, {u"tOm:", true},
    };
    const QString ownNick = u"Tom"_s;
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(highlight(text, ownNick), c.highlighted);
        const QString plain = u"<font color=\"blue\">n </font><font color=\"gray\">("_s + time +
                              u")</font>: "_s + text;
        // The background wraps the whole line, nick and stamp included, not just the text.
        const QString expected =
            c.highlighted ? u"<bgfont color=\"#77ffff\">"_s + plain + u"</bgfont>"_s : plain;
        EXPECT_EQ(messageLine(u"n"_s, text, ownNick, clock), expected);
    }
}

TEST_F(LineFormats, HighlightLooksAtTheInsertedForm)
{
    // A message that starts with a colour code starts with a tag once converted.
    const QString coloured = convertIrcCodes(QString(QChar(3)) + u"4Tom: hi"_s);
    EXPECT_FALSE(highlight(coloured, u"Tom"));
    // Case folding is per character, beyond ASCII too.
    EXPECT_TRUE(highlight(u"\u00c9MILE: salut", u"\u00e9mile"));
    EXPECT_TRUE(highlight(u"\u0421\u0435\u0440\u0433\u0435\u0439, hi",
                          u"\u0441\u0415\u0420\u0433\u0435\u0439"));
    // No nick, no highlight (rather than lighting every line that starts with a blank).
    EXPECT_FALSE(highlight(u" x", u""));
    // An empty nick matches the start of an empty text and ends where the text ends, so it has to
    // be ruled out on its own.
    EXPECT_FALSE(highlight(u"", u""));
}

} // namespace
} // namespace tavlo
