#pragma once

// An event that stays signalled until reset: every waiter is released while it is set.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tavlo {

/// Manual-reset event over a mutex and a condition variable. Safe from any thread.
class ManualResetEvent {
public:
    /// Starts set when `initiallySet`.
    explicit ManualResetEvent(bool initiallySet = false);
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    /// Signals the event and wakes every waiter.
    void set();
    /// Clears the event; later waits block until the next set().
    void reset();
    /// Blocks until the event is set.
    void wait();
    /// Blocks at most `milliseconds`; true when the event is set.
    bool waitFor(std::uint32_t milliseconds);
    /// True while the event is set.
    bool isSet() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set;
};

} // namespace tavlo
