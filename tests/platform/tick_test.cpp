/*
 * Covers a 32-bit millisecond counter that wraps around: intervals computed from two readings, the
 * counter's tie to the steady clock, and time passing for real.
 */
#include "platform/tick.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tavlo {
namespace {

TEST(Tick, ElapsedTimeIsCorrectAcrossTheWrap)
{
    struct Case {
        std::uint32_t start;
        std::uint32_t now;
        std::uint32_t elapsed;
    };
    // Unsigned subtraction modulo 2^32 carries an interval over the wrap. In the last row the
    // start lies 10000 ms before the wrap and now is 9999 ms after it, which gives 19999.
    const Case cases[] = {
        {1000, 1000, 0},
        {1000, 121000, 120000},
        {0xFFFFFFF0u, 0x10u, 0x20u}, // across the wrap
        {0xFFFFFFFFu, 0u, 1u},
        {0u, 0xFFFFFFFFu, 0xFFFFFFFFu}, // the longest interval there is
        {4294957296u, 9999u, 19999u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(elapsedBetween(c.start, c.now), c.elapsed);
    }
    static_assert(elapsedBetween(0xFFFFFF00u, 0x100u) == 0x200u);
}

TEST(Tick, FollowsTheMonotonicClockInMilliseconds)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    // Read after ms, so the difference runs forward from the clock's value to the tick; the 1000
    // ms allow for a delay between the two readings.
    const std::uint32_t tick = tickCount();
    // The count is the clock's milliseconds modulo 2^32.
    EXPECT_LE(elapsedBetween(static_cast<std::uint32_t>(ms), tick), 1000u);
}

TEST(Tick, ElapsedSinceCountsRealTime)
{
    const std::uint32_t start = tickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::uint32_t elapsed = elapsedSince(start);
    EXPECT_GE(elapsed, 29u); // steady_clock may round the start down by under 1 ms
    EXPECT_LT(elapsed, 60000u);
}

} // namespace
} // namespace tavlo
