#pragma once

// The clock the chat lines' time stamps and the chat log read the local date and time from:
// an interface, so tests pin the time, and the process's own clock behind it.

#include <QDateTime>
#include <QTimeZone>

namespace tavlo {

/// Where line formats and the chat log take the current local date and time from; tests
/// pass a pinned clock.
class LocalClock {
public:
    virtual ~LocalClock() = default;
    /// The current local date and time; only date() and time() of the result are used.
    virtual QDateTime now() const = 0;
    /// Today's date, from a clock whose now() may be another day's (the time of an older
    /// line); invalid when now() is today.
    virtual QDate today() const { return QDate(); }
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

} // namespace tavlo
