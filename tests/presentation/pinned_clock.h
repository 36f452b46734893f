#pragma once

#include "presentation/time_stamp.h"

#include <QDateTime>

#include <mutex>

namespace tavlo::test {

/// A clock that shows whatever time the test sets.
class PinnedClock final : public LocalClock {
public:
    explicit PinnedClock(QDateTime time) : m_time(std::move(time)) {}

    QDateTime now() const override
    {
        const std::lock_guard lock(m_mutex);
        return m_time;
    }

    void set(QDateTime time)
    {
        const std::lock_guard lock(m_mutex);
        m_time = std::move(time);
    }

private:
    mutable std::mutex m_mutex;
    QDateTime m_time;
};

} // namespace tavlo::test
