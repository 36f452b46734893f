/*
 * Works out when a line was said. lineTimeMs() looks up the time tag with tagValue(), has
 * parseServerTime() turn it into milliseconds, and falls back to the arrival time whenever a step
 * yields nothing or the result lies too far ahead. No state is kept between calls.
 */
#include "irc/server_time.h"

#include <QDate>

namespace tavlo {

namespace {

/// `count` digits at `at` as a number; -1 when any of them is not a digit.
int digitsAt(QStringView text, qsizetype at, qsizetype count)
{
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            return -1;
        }
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

std::optional<std::int64_t> parseServerTime(QStringView text)
{
    // The fixed part "YYYY-MM-DDThh:mm:ss" is 19 units; then ".fraction" and "Z".
    constexpr qsizetype FixedLength = 19;
    // Comes first because the fixed positions read below need at least 20 units; the upper limit
    // also bounds the fraction.
    if (text.size() < FixedLength + 1 || text.size() > 40 || text.back() != u'Z') {
        return std::nullopt;
    }
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' ||
        text[16] != u':') {
        return std::nullopt;
    }
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    // The lower bounds also catch the -1 that digitsAt() gives for a non-digit. Months above 12
    // and days past the month's end are left to QDate::isValid().
    if (year < 1970 || month < 1 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 60) {
        return std::nullopt;
    }
    if (!QDate::isValid(year, month, day)) {
        return std::nullopt;
    }
    int millis = 0;
    const qsizetype fractionEnd = text.size() - 1;
    if (fractionEnd > FixedLength) {
        // At least one digit after the point; only the first three count.
        if (text[FixedLength] != u'.' || fractionEnd == FixedLength + 1) {
            return std::nullopt;
        }
        // Digits past the third are checked too, though they don't count.
        for (qsizetype i = FixedLength + 1; i < fractionEnd; ++i) {
            if (digitsAt(text, i, 1) < 0) {
                return std::nullopt;
            }
        }
        for (qsizetype i = 0; i < 3; ++i) {
            const qsizetype at = FixedLength + 1 + i;
            // Missing digits count as 0, so ".5" becomes 5, 50, 500.
            millis = millis * 10 + (at < fractionEnd ? text[at].unicode() - u'0' : 0);
        }
    }
    const std::int64_t days = QDate(1970, 1, 1).daysTo(QDate(year, month, day));
    // A leap second is read as the second before the next minute's start.
    const std::int64_t seconds =
        days * 86400 + hour * 3600 + minute * 60 + (second == 60 ? 59 : second);
    // "1970-01-02T00:00:01.5Z" is 1 day and 1 second, 86401 seconds, which gives 86401500.
    return seconds * 1000 + millis;
}

std::optional<QString> tagValue(const EventTags& tags, QStringView key)
{
    for (qsizetype i = 0; i < tags.size(); ++i) {
        EventTag tag = tags[i];
        if (tag.key == key) {
            // The tag is a local copy, so moving its value out leaves the caller's tags as they
            // were.
            return std::move(tag.value);
        }
    }
    return std::nullopt;
}

std::int64_t lineTimeMs(const EventTags& tags, std::int64_t arrivedMs)
{
    if (tags.isEmpty()) {
        return arrivedMs;
    }
    const std::optional<QString> value = tagValue(tags, u"time");
    if (!value) {
        return arrivedMs;
    }
    const std::optional<std::int64_t> said = parseServerTime(*value);
    // Only times ahead are limited: one exactly at the limit still counts, and an old one is taken
    // however far back it lies.
    if (!said || *said > arrivedMs + MaxServerTimeAheadMs) {
        return arrivedMs;
    }
    return *said;
}

} // namespace tavlo
