#include "presentation/time_stamp.h"

#include "presentation/pinned_clock.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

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
        {u"Bh:mm", u"H:mm"},
        {u"h:mm bbbb", u"H:mm"},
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
        {"zh_TW", QTime(21, 41, 7), u"21:41"},
        // Its own form would run past 19 units and lose the minutes: hours and minutes only.
        {"dz_BT", QTime(21, 7, 7), u"\u0f22\u0f21:\u0f20\u0f27"},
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

TEST(TimeStamp, KeptForTheMinuteOnlyAndPerLocale)
{
    // The stamp is cached per thread for the minute it shows; every step below must still
    // show the clock's minute in the locale asked for.
    struct Step {
        QTime time;
        const char* locale;
        const char16_t* expected;
    };
    const Step steps[] = {
        {QTime(9, 5, 0), "C", u"09:05"},      {QTime(9, 5, 59), "C", u"09:05"},
        {QTime(9, 6, 0), "C", u"09:06"},      {QTime(9, 6, 1), "fi_FI", u"9.06"},
        {QTime(9, 6, 2), "C", u"09:06"},      {QTime(10, 6, 2), "C", u"10:06"},
        {QTime(10, 6, 3), "en_US", u"10:06"}, {QTime(22, 6, 3), "en_US", u"22:06"},
    };
    test::PinnedClock clock{QDateTime()};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.time.toString().toStdString() + " " + step.locale);
        clock.set(QDateTime(QDate(2026, 3, 1), step.time));
        EXPECT_EQ(timeStamp(clock, QLocale(QString::fromLatin1(step.locale))),
                  QString::fromUtf16(step.expected));
    }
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

qint64 utcMs(QDate date, QTime time)
{
    return QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
}

TEST(TimeStampAs, TheSettingsFormatOrHoursAndMinutes)
{
    struct Case {
        const char16_t* format;
        const char16_t* expected; ///< at 09:05:07
    };
    const Case cases[] = {
        {u"HH:mm", u"09:05"},
        {u"HH:mm:ss", u"09:05:07"},
        {u"H.mm", u"9.05"},
        {u"[HH:mm]", u"[09:05]"},
        {u"hh:mm:ss", u"09:05:07"},
        // Refused: no minutes, no hours, nothing, or longer than a stamp may be.
        {u"ss", u"09:05"},
        {u"mm", u"09:05"},
        {u"HH", u"09:05"},
        {u"", u"09:05"},
        {u"HH:mm 'and a long tail'", u"09:05"},
        {u"x", u"09:05"},
    };
    test::PinnedClock clock(QDateTime(QDate(2026, 12, 25), QTime(9, 5, 7)));
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.format).toStdString());
        EXPECT_EQ(timeStampAs(clock, QString::fromUtf16(c.format)), QString::fromUtf16(c.expected));
    }
}

TEST(TimeStampAs, SecondsFollowTheClockWithinTheMinute)
{
    test::PinnedClock clock(QDateTime(QDate(2026, 12, 25), QTime(23, 59, 58)));
    EXPECT_EQ(timeStampAs(clock, u"HH:mm:ss"), u"23:59:58"_s);
    EXPECT_EQ(timeStampAs(clock, u"HH:mm"), u"23:59"_s);
    clock.set(QDateTime(QDate(2026, 12, 25), QTime(23, 59, 59)));
    EXPECT_EQ(timeStampAs(clock, u"HH:mm:ss"), u"23:59:59"_s);
    EXPECT_EQ(timeStampAs(clock, u"HH:mm"), u"23:59"_s);
    clock.set(QDateTime(QDate(2026, 12, 26), QTime(0, 0, 0)));
    EXPECT_EQ(timeStampAs(clock, u"HH:mm"), u"00:00"_s);
    EXPECT_EQ(timeStampAs(clock, u"HH:mm:ss"), u"00:00:00"_s);
}

TEST(ZoneOffsetCache, FollowsTransitionsAndLooksUpOncePerHour)
{
    struct Case {
        const char* zone;
        ZoneOffsetCache::ZoneSource source;
        QDateTime transitionUtc; // when the offset changes
        int before;
        int after;
    };
    const Case cases[] = {
        // Summer time in Berlin starts at 01:00 UTC, on the hour.
        {"Europe/Berlin", [] { return QTimeZone("Europe/Berlin"); },
         QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC), 3600, 7200},
        // Lord Howe Island moves by half an hour, at half past the UTC hour.
        {"Australia/Lord_Howe", [] { return QTimeZone("Australia/Lord_Howe"); },
         QDateTime(QDate(2026, 10, 3), QTime(15, 30), Qt::UTC), 37800, 39600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        ASSERT_TRUE(c.source().isValid());
        ZoneOffsetCache cache(c.source);
        const qint64 change = c.transitionUtc.toMSecsSinceEpoch();
        const qint64 start = change - 20 * 60 * 1000;
        // Within the hour before the change, one look-up serves every call.
        for (qint64 ms = start; ms < change; ms += 60 * 1000)
            EXPECT_EQ(cache.offsetAt(ms), c.before);
        EXPECT_EQ(cache.offsetAt(change - 1), c.before);
        EXPECT_EQ(cache.lookups(), 1);
        EXPECT_EQ(cache.offsetAt(change), c.after);
        EXPECT_EQ(cache.lookups(), 2);
        // A clock set back is looked up again.
        EXPECT_EQ(cache.offsetAt(start), c.before);
        EXPECT_EQ(cache.lookups(), 3);
    }
}

TEST(ZoneOffsetCache, LooksUpAgainEveryFullHour)
{
    ZoneOffsetCache cache([] { return QTimeZone::utc(); });
    const qint64 noon = utcMs(QDate(2026, 12, 22), QTime(12, 0));
    EXPECT_EQ(cache.offsetAt(noon + 1), 0);
    EXPECT_EQ(cache.offsetAt(noon + 3599999), 0);
    EXPECT_EQ(cache.lookups(), 1);
    EXPECT_EQ(cache.offsetAt(noon + 3600000), 0);
    EXPECT_EQ(cache.lookups(), 2);
    // Times before 1970 round down to their hour, too.
    const qint64 old = utcMs(QDate(1960, 1, 1), QTime(5, 30));
    cache.offsetAt(old);
    cache.offsetAt(old + 29 * 60 * 1000);
    EXPECT_EQ(cache.lookups(), 3);
    cache.offsetAt(old + 30 * 60 * 1000);
    EXPECT_EQ(cache.lookups(), 4);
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
