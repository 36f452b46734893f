#include "platform/local_clock.h"

#include <algorithm>
#include <mutex>

namespace tavlo {

namespace {

// glibc's localtime() (and Qt on top of it) re-checks /etc/localtime on every call when TZ
// is unset; a chat line needs only the offset, which the cache keeps.
class SystemClock final : public LocalClock {
public:
    QDateTime now() const override
    {
        const qint64 ms = QDateTime::currentMSecsSinceEpoch();
        int offset = 0;
        {
            const std::lock_guard lock(m_mutex);
            offset = m_offsets.offsetAt(ms);
        }
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
    }

private:
    mutable std::mutex m_mutex;
    mutable ZoneOffsetCache m_offsets;
};

} // namespace

int ZoneOffsetCache::offsetAt(qint64 msSinceEpoch)
{
    constexpr qint64 HourMs = 3600 * 1000;
    if (msSinceEpoch >= m_validFrom && msSinceEpoch < m_validUntil)
        return m_offsetSeconds;
    ++m_lookups;
    const QTimeZone zone = m_zone();
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC);
    m_offsetSeconds = zone.isValid() ? zone.offsetFromUtc(utc) : 0;
    // A clock set back starts afresh too.
    m_validFrom = msSinceEpoch;
    const qint64 intoHour = ((msSinceEpoch % HourMs) + HourMs) % HourMs;
    m_validUntil = msSinceEpoch - intoHour + HourMs;
    if (zone.isValid() && zone.hasTransitions()) {
        const QTimeZone::OffsetData next = zone.nextTransition(utc);
        if (next.atUtc.isValid())
            m_validUntil = std::min(m_validUntil, next.atUtc.toMSecsSinceEpoch());
    }
    return m_offsetSeconds;
}

const LocalClock& systemClock()
{
    static const SystemClock clock;
    return clock;
}

} // namespace tavlo
