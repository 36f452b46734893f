/*
 * Checks how numbers in server replies become readable text: durations, dates and whole numeric
 * replies. The functions under test take all their input as arguments and need no rig, so the rows
 * do not depend on each other. The time zone is passed in as well, which keeps the expected dates
 * the same on every machine. The numeric replies reuse a moment from the date test, 1798214797,
 * which must read 2026-12-25 16:06 in UTC in both.
 */
#include "presentation/reply_formats.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

using namespace Qt::StringLiterals;

TEST(ReplyFormats, DurationsInTheirTwoLargestUnits)
{
    struct Case {
        qint64 seconds;
        const char* text;
    };
    // Values are cut off, not rounded, and a second unit of zero is left out. 90061 seconds are 1
    // day, 1 hour, 1 minute and 1 second, of which the first two units remain. Negative input
    // counts as zero.
    const Case cases[] = {
        {0, "0 s"},
        {-5, "0 s"},
        {1, "1 s"},
        {42, "42 s"},
        {60, "1 min"},
        {200, "3 min 20 s"},
        {3599, "59 min 59 s"},
        {3600, "1 h"},
        {3605, "1 h"}, // the seconds are below the two units shown
        {7500, "2 h 5 min"},
        {86399, "23 h 59 min"},
        {86400, "1 d"},
        {90061, "1 d 1 h"},
        {30 * 86400 + 7200, "30 d 2 h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(durationText(c.seconds), QString::fromUtf8(c.text));
    }
}

TEST(ReplyFormats, ServerTimesAsLocalDatesAndTimes)
{
    const QTimeZone utc = QTimeZone::utc();
    const QTimeZone plusTwo(2 * 3600);
    // The brackets make the whole offset negative, 5 hours and 30 minutes, which takes 16:06 back
    // to 10:36.
    const QTimeZone minusFiveThirty(-(5 * 3600 + 1800));
    EXPECT_EQ(dateTimeText(0, utc), u"1970-01-01 00:00"_s);
    EXPECT_EQ(dateTimeText(1798214797, utc), u"2026-12-25 16:06"_s);
    EXPECT_EQ(dateTimeText(1798214797, plusTwo), u"2026-12-25 18:06"_s);
    EXPECT_EQ(dateTimeText(1798214797, minusFiveThirty), u"2026-12-25 10:36"_s);
    EXPECT_EQ(dateTimeText(1798243200, plusTwo), u"2026-12-26 02:00"_s) << "past midnight";
    EXPECT_EQ(secondsOf(u"977"_s), 977);
    // The whole string has to be digits, so a sign, a space or a trailing letter is refused. The
    // last value is all digits but too large for a signed 64-bit number.
    for (const QString& bad : {u""_s, u"-1"_s, u"12a"_s, u" 1"_s, u"9999999999999999999"_s}) {
        EXPECT_FALSE(secondsOf(bad).has_value()) << bad.toStdString();
    }
}

TEST(ReplyFormats, NumericRepliesWhoseNumbersMeanSomething)
{
    struct Case {
        const char* numeric;
        QStringList params;
        bool worded;
        const char* channel;
        const char* text;
    };
    // The first parameter is the user's own nick, so the values start at the second. For 333 a
    // full mask is cut down to the nick, and a bare nick gives the same text.
    const Case cases[] = {
        {"252", {u"me"_s, u"3"_s, u"operator(s) online"_s}, true, "", "3 IRC operators online"},
        {"253",
         {u"me"_s, u"1"_s, u"unknown connection(s)"_s},
         true,
         "",
         "1 connections not yet registered"},
        {"254", {u"me"_s, u"12"_s, u"channels formed"_s}, true, "", "12 channels formed"},
        {"265",
         {u"me"_s, u"2"_s, u"4"_s, u"Current local users 2, max 4"_s},
         true,
         "",
         "Users on this server: 2 now, 4 at most"},
        {"266",
         {u"me"_s, u"7"_s, u"9"_s, u"Current global users 7, max 9"_s},
         true,
         "",
         "Users on the network: 7 now, 9 at most"},
        {"329",
         {u"me"_s, u"#c"_s, u"1798214797"_s},
         true,
         "#c",
         "* Channel created on 2026-12-25 16:06"},
        {"333",
         {u"me"_s, u"#c"_s, u"pal!~p@host"_s, u"1798214797"_s},
         true,
         "#c",
         "* Topic set by pal on 2026-12-25 16:06"},
        {"333",
         {u"me"_s, u"#c"_s, u"pal"_s, u"1798214797"_s},
         true,
         "#c",
         "* Topic set by pal on 2026-12-25 16:06"},
        // Shown as they came: only words, no number, or not a reply we word.
        {"265", {u"me"_s, u"Current local users: 2  Max: 4"_s}, false, "", ""},
        {"252", {u"me"_s, u"x"_s, u"operator(s) online"_s}, false, "", ""},
        {"252", {u"me"_s}, false, "", ""},
        {"329", {u"me"_s, u"#c"_s}, false, "", ""},
        {"333", {u"me"_s, u"#c"_s, u"pal"_s, u"soon"_s}, false, "", ""},
        {"251", {u"me"_s, u"There are 2 users and 0 services on 1 servers"_s}, false, "", ""},
        {"002", {u"me"_s, u"Your host is irc.test"_s}, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.numeric) + " " + c.params.join(u' ').toStdString());
        const std::optional<WordedReply> reply =
            wordedReply(QString::fromUtf8(c.numeric), c.params, QTimeZone::utc());
        // Rows that are not worded leave channel and text empty, because those are compared only
        // when there is a reply.
        ASSERT_EQ(reply.has_value(), c.worded);
        if (reply) {
            EXPECT_EQ(reply->channel, QString::fromUtf8(c.channel));
            EXPECT_EQ(reply->text, QString::fromUtf8(c.text));
        }
    }
}

} // namespace
} // namespace tavlo
