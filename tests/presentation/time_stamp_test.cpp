#include "presentation/time_stamp.h"

#include "presentation/pinned_clock.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

namespace tavlo {
namespace {

using namespace Qt::StringLiterals;

struct FormatCase {
    const char16_t* localeFormat;
    const char16_t* expected;
};

TEST(TimeStampFormat, DropsSecondsZoneAndDayPeriodAndUses24Hours)
{
    const FormatCase cases[] = {
        {u"HH:mm:ss", u"HH:mm"},
        {u"h:mm AP", u"H:mm"},
        {u"hh:mm:ss ap", u"HH:mm"},
        {u"h:mm:ss AP t", u"H:mm"},
        {u"AP h:mm", u"H:mm"},
        {u"a h:mm", u"H:mm"},
        {u"t HH:mm:ss", u"HH:mm"},
        {u"H.mm", u"H.mm"},
        {u"HH.mm.ss.zzz", u"HH.mm"},
        {u"HH 'h' mm", u"HH 'h' mm"},
        // Letters inside quotes are text, and "''" is one quote.
        {u"h 'o''clock, ss' mm A", u"H 'o''clock, ss' mm"},
        // Nothing usable left: the plain 24-hour form.
        {u"ss", u"HH:mm"},
        {u"", u"HH:mm"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.localeFormat).toStdString());
        EXPECT_EQ(derivedTimeStampFormat(QString::fromUtf16(c.localeFormat)),
                  QString::fromUtf16(c.expected));
    }
}

struct StampCase {
    const char* locale;
    QTime time;
    const char16_t* expected;
};

TEST(TimeStamp, FormatsThePinnedTimeInTheLocale)
{
    const StampCase cases[] = {
        {"C", QTime(9, 5, 42), u"09:05"},
        {"C", QTime(23, 41, 59), u"23:41"},
        {"C", QTime(0, 0), u"00:00"},
        {"en_US", QTime(9, 5, 42), u"9:05"},
        {"en_US", QTime(21, 41, 7), u"21:41"},
        {"en_US", QTime(0, 30), u"0:30"},
        {"de_DE", QTime(21, 41, 7), u"21:41"},
        {"ko_KR", QTime(21, 41, 7), u"21:41"},
        {"fi_FI", QTime(21, 41, 7), u"21.41"},
        {"fr_CA", QTime(21, 41, 7), u"21 h 41"},
        // The locale's own digits.
        {"ar_EG", QTime(21, 41, 7), u"\u0662\u0661:\u0664\u0661"},
    };
    test::PinnedClock clock{QDateTime()};
    for (const StampCase& c : cases) {
        SCOPED_TRACE(c.locale);
        clock.set(QDateTime(QDate(2026, 12, 22), c.time));
        EXPECT_EQ(timeStamp(clock, QLocale(QString::fromLatin1(c.locale))),
                  QString::fromUtf16(c.expected));
    }
}

TEST(TimeStamp, FollowsTheClockFromCallToCall)
{
    test::PinnedClock clock(QDateTime(QDate(2026, 1, 31), QTime(23, 59, 59)));
    const QLocale c = QLocale::c();
    EXPECT_EQ(timeStamp(clock, c), u"23:59"_s);
    clock.set(QDateTime(QDate(2026, 2, 1), QTime(0, 0, 1)));
    EXPECT_EQ(timeStamp(clock, c), u"00:00"_s);
    // The per-thread format cache must not keep a previous locale's form.
    EXPECT_EQ(timeStamp(clock, QLocale(QStringLiteral("fi_FI"))), u"0.00"_s);
    EXPECT_EQ(timeStamp(clock, c), u"00:00"_s);
}

TEST(TimeStamp, NeverLongerThanNineteenUnits)
{
    // QLocale takes its time formats from its tables; a long one is checked through the same
    // truncation the stamp applies to any locale.
    test::PinnedClock clock(QDateTime(QDate(2026, 12, 22), QTime(12, 0)));
    for (const QLocale& locale : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript,
                                                          QLocale::AnyTerritory)) {
        const QString stamp = timeStamp(clock, locale);
        SCOPED_TRACE(locale.name().toStdString());
        ASSERT_LE(stamp.size(), MaxTimeStampLength);
        ASSERT_FALSE(stamp.isEmpty());
        // No day-period marker: noon and midnight differ, as they do on a 24-hour clock.
        clock.set(QDateTime(QDate(2026, 12, 22), QTime(0, 0)));
        ASSERT_NE(timeStamp(clock, locale), stamp);
        clock.set(QDateTime(QDate(2026, 12, 22), QTime(12, 0)));
    }
}

TEST(SystemClock, ShowsTheLocalTime)
{
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime now = systemClock().now();
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_LE(before.toMSecsSinceEpoch(), now.toMSecsSinceEpoch());
    EXPECT_LE(now.toMSecsSinceEpoch(), after.toMSecsSinceEpoch());
    EXPECT_EQ(now.offsetFromUtc(), after.offsetFromUtc());
    // The local fields, which are what the stamp and the log's file name use.
    const QDateTime local(now.date(), now.time());
    EXPECT_LE(qAbs(local.secsTo(after)), 2);
}

} // namespace
} // namespace tavlo
