#pragma once

#include <atomic>
#include <cstdint>

namespace tavlo {

/// Program-wide traffic counters and the activity time stamp. Written by the sending and
/// receiving threads without a lock and read by the UI thread; all wrap at 2^32.
struct TrafficCounters {
    std::atomic<std::uint32_t> sentTotal{0};     ///< persisted as "send"
    std::atomic<std::uint32_t> receivedTotal{0}; ///< persisted as "recv"
    std::atomic<std::uint32_t> sentSession{0};
    std::atomic<std::uint32_t> receivedSession{0};
    std::atomic<std::uint32_t> lastReceiveTick{0}; ///< tick count of the last receive

    void addSent(std::uint32_t n)
    {
        sentTotal.fetch_add(n, std::memory_order_relaxed);
        sentSession.fetch_add(n, std::memory_order_relaxed);
    }
};

} // namespace tavlo
