/*
 * Keeps a flag under a mutex and lets threads wait for it on a condition variable; the flag stays
 * up until reset(), so waiting on a set event returns at once.
 */
#include "platform/manual_reset_event.h"

#include <chrono>

namespace tavlo {

ManualResetEvent::ManualResetEvent(bool initiallySet) : m_set(initiallySet) {}

void ManualResetEvent::set()
{
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
    }
    m_changed.notify_all();
}

void ManualResetEvent::reset()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

void ManualResetEvent::wait()
{
    std::unique_lock lock(m_mutex);
    // The predicate absorbs spurious wake-ups; a reset() before a woken thread retakes the lock
    // makes it wait again.
    m_changed.wait(lock, [this] { return m_set; });
}

bool ManualResetEvent::waitFor(std::uint32_t milliseconds)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                              [this] { return m_set; });
}

bool ManualResetEvent::isSet() const
{
    std::lock_guard lock(m_mutex);
    return m_set;
}

} // namespace tavlo
