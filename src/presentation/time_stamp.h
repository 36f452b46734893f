#pragma once

// The time stamp of chat lines and the clock it and the chat log read the local time from.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace tavlo {

/// Where line formats and the chat log take the current local date and time from; tests
/// pass a pinned clock.
class LocalClock {
public:
    virtual ~LocalClock() = default;
    /// The current local date and time; only date() and time() of the result are used.
    virtual QDateTime now() const = 0;
};

/// The UTC offset of a time zone, looked up again only at the zone's next transition or the
/// next full hour, whichever comes first (the hour also notices a replaced system zone).
/// Not thread-safe.
class ZoneOffsetCache {
public:
    using ZoneSource = QTimeZone (*)();
    explicit ZoneOffsetCache(ZoneSource zone = &QTimeZone::systemTimeZone) : m_zone(zone) {}

    /// Seconds ahead of UTC at `msSinceEpoch`.
    int offsetAt(qint64 msSinceEpoch);
    /// How often the zone was consulted.
    int lookups() const { return m_lookups; }

private:
    ZoneSource m_zone;
    qint64 m_validFrom = 0;
    qint64 m_validUntil = 0;
    int m_offsetSeconds = 0;
    int m_lookups = 0;
};

/// The process's clock: system time in the system time zone. Thread-safe.
const LocalClock& systemClock();

/// Longest time stamp, in UTF-16 units.
inline constexpr qsizetype MaxTimeStampLength = 19;

/// `localeFormat` (a QLocale time format) forced to 24 hours, without seconds, fractions, time
/// zone and day-period marker, each removed with the separator that leads to it.
QString derivedTimeStampFormat(QStringView localeFormat);

/// The time format of `locale` forced to 24 hours, without seconds and without a day-period
/// marker ("h:mm AP" becomes "H:mm", "HH:mm:ss" becomes "HH:mm").
QString timeStampFormat(const QLocale& locale);

/// The current time of `clock` in timeStampFormat(locale), at most MaxTimeStampLength units.
QString timeStamp(const LocalClock& clock = systemClock(), const QLocale& locale = QLocale());

} // namespace tavlo
