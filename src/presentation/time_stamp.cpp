#include "presentation/time_stamp.h"

#include <vector>

namespace tavlo {

namespace {

// One piece of a time format: a field (a run of one pattern letter) or literal text.
struct FormatPiece {
    QString text;
    char16_t field = 0; // the pattern letter; 0 for literal text
};

// The day-period marker ("a", "A", "ap", "AP", "B") is one field whatever its spelling.
std::vector<FormatPiece> splitTimeFormat(QStringView format)
{
    std::vector<FormatPiece> pieces;
    auto literal = [&pieces](QStringView text) {
        if (pieces.empty() || pieces.back().field != 0)
            pieces.push_back({});
        pieces.back().text += text;
    };
    qsizetype i = 0;
    while (i < format.size()) {
        const char16_t c = format[i].unicode();
        qsizetype end = i + 1;
        if (c == u'\'') {
            // Quoted text runs to the next lone quote; "''" is a quote character.
            while (end < format.size()) {
                if (format[end] == u'\'') {
                    if (end + 1 < format.size() && format[end + 1] == u'\'') {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                ++end;
            }
            literal(format.sliced(i, end - i));
        } else if (c == u'a' || c == u'A') {
            if (end < format.size() && (format[end] == u'p' || format[end] == u'P'))
                ++end;
            pieces.push_back({format.sliced(i, end - i).toString(), u'a'});
        } else if (c == u'b' || c == u'B') {
            // The locale data's own day periods ("Bh:mm" in Traditional Chinese): not a Qt
            // field, so left in place it would show as a stray letter.
            while (end < format.size() && format[end] == c)
                ++end;
            pieces.push_back({format.sliced(i, end - i).toString(), u'a'});
        } else if (c == u'h' || c == u'H' || c == u'm' || c == u's' || c == u'z' || c == u't') {
            while (end < format.size() && format[end] == c)
                ++end;
            pieces.push_back({format.sliced(i, end - i).toString(), c});
        } else {
            literal(format.sliced(i, 1));
        }
        i = end;
    }
    return pieces;
}

bool droppedField(char16_t field)
{
    return field == u's' || field == u'z' || field == u'a' || field == u't';
}

} // namespace

QString timeStampFormat(const QLocale& locale)
{
    return derivedTimeStampFormat(locale.timeFormat(QLocale::ShortFormat));
}

QString derivedTimeStampFormat(QStringView localeFormat)
{
    std::vector<FormatPiece> pieces = splitTimeFormat(localeFormat);
    for (std::size_t k = 0; k < pieces.size();) {
        if (!droppedField(pieces[k].field)) {
            ++k;
            continue;
        }
        // The separator goes with the field: the one before it, or after it at the start.
        if (k >= 2 && pieces[k - 1].field == 0) {
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(k - 1),
                         pieces.begin() + static_cast<std::ptrdiff_t>(k + 1));
            --k;
        } else if (k + 1 < pieces.size() && pieces[k + 1].field == 0) {
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(k),
                         pieces.begin() + static_cast<std::ptrdiff_t>(k + 2));
        } else {
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    QString format;
    bool hours = false;
    bool minutes = false;
    for (FormatPiece& piece : pieces) {
        if (piece.field == u'h' || piece.field == u'H') {
            piece.text.fill(u'H');
            hours = true;
        }
        minutes = minutes || piece.field == u'm';
        format += piece.text;
    }
    if (!hours || !minutes)
        return QStringLiteral("HH:mm");
    return format;
}

QString timeStamp(const LocalClock& clock, const QLocale& locale)
{
    // Deriving the format walks the locale's data and formatting a time costs more than the
    // rest of a chat line: keep the last format and the last stamp per thread. The stamp
    // shows hours and minutes only, so it holds for the whole minute.
    thread_local QLocale cachedLocale = QLocale::c();
    thread_local QString cachedFormat = timeStampFormat(cachedLocale);
    thread_local int cachedMinute = -1; // minutes since midnight of the cached stamp
    thread_local QString cachedStamp;
    if (!(locale == cachedLocale)) {
        cachedLocale = locale;
        cachedFormat = timeStampFormat(locale);
        cachedMinute = -1;
    }
    const QTime now = clock.now().time();
    const int minute = now.hour() * 60 + now.minute();
    if (minute == cachedMinute)
        return cachedStamp;
    // Seconds stay out of the formatted time so that it equals the cached one all minute.
    const QTime atMinute(now.hour(), now.minute());
    QString stamp = locale.toString(atMinute, cachedFormat);
    if (stamp.size() > MaxTimeStampLength) {
        // Cutting a long form (words around the numbers) would cut into the minutes; the
        // bare hours and minutes fit.
        stamp = locale.toString(atMinute, QStringLiteral("HH:mm"));
    }
    if (stamp.size() > MaxTimeStampLength)
        stamp.truncate(stamp[MaxTimeStampLength - 1].isHighSurrogate() ? MaxTimeStampLength - 1
                                                                       : MaxTimeStampLength);
    cachedMinute = minute;
    cachedStamp = stamp;
    return stamp;
}

bool isTimeStampFormat(QStringView format)
{
    if (format.isEmpty() || format.size() > MaxTimeStampLength) {
        return false;
    }
    bool hours = false;
    bool minutes = false;
    for (const FormatPiece& piece : splitTimeFormat(format)) {
        hours = hours || piece.field == u'h' || piece.field == u'H';
        minutes = minutes || piece.field == u'm';
    }
    return hours && minutes;
}

QString timeStampAs(const LocalClock& clock, QStringView format)
{
    // As timeStamp(): one stamp per second (or minute) and format, kept per thread.
    thread_local QString cachedFormat;
    thread_local bool cachedValid = false;
    thread_local bool cachedSeconds = false;
    thread_local int cachedKey = -1;
    thread_local QString cachedStamp;
    if (format != cachedFormat) {
        cachedFormat = format.toString();
        cachedValid = isTimeStampFormat(format);
        cachedSeconds = cachedValid && format.contains(u's');
        cachedKey = -1;
    }
    const QTime now = clock.now().time();
    const int key =
        cachedSeconds ? now.msecsSinceStartOfDay() / 1000 : now.hour() * 60 + now.minute();
    if (key == cachedKey) {
        return cachedStamp;
    }
    const QTime shown(now.hour(), now.minute(), cachedSeconds ? now.second() : 0);
    QString stamp =
        QLocale::c().toString(shown, cachedValid ? cachedFormat : QString::fromUtf16(u"HH:mm"));
    if (stamp.size() > MaxTimeStampLength) {
        stamp = QLocale::c().toString(shown, QStringLiteral("HH:mm"));
    }
    cachedKey = key;
    cachedStamp = stamp;
    return stamp;
}

} // namespace tavlo
