/*
 * Holds a thread event to its contract: once set it lets waiters on other threads through, and it
 * stays set until reset() clears it. Results pass between threads in atomics or are read after
 * join(), so the checks do not race with the waiters.
 */
#include "platform/manual_reset_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tavlo {
namespace {

TEST(ManualResetEvent, SetReleasesAWaiterOnAnotherThread)
{
    ManualResetEvent event;
    std::atomic<bool> released{false};
    std::thread waiter([&] {
        event.wait();
        released = true;
    });
    // Gives the waiter time to reach wait(). Should it start late, the check below still passes,
    // so a slow machine causes no false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(released.load()) << "wait() returned before set()";
    event.set();
    waiter.join();
    EXPECT_TRUE(released.load());
}

TEST(ManualResetEvent, StaysSetForEveryWaiterUntilReset)
{
    ManualResetEvent event;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            event.wait();
            ++released;
        });
    }
    // Some of the four threads may reach wait() only after this call. They must get through as
    // well, since nothing resets the event before the joins.
    event.set();
    for (std::thread& t : waiters) {
        t.join();
    }
    EXPECT_EQ(released.load(), 4);
    // Not an auto-reset event: still set after the waits.
    EXPECT_TRUE(event.isSet());
    EXPECT_TRUE(event.waitFor(0));
    event.reset();
    EXPECT_FALSE(event.isSet());
    EXPECT_FALSE(event.waitFor(10));
}

TEST(ManualResetEvent, WaitForTimesOutOrSeesASetFromAnotherThread)
{
    ManualResetEvent event;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.waitFor(30));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event.set();
    });
    // The minute is just an upper limit: the setter acts after about 20 ms, and true means its
    // set() was seen.
    EXPECT_TRUE(event.waitFor(60000));
    setter.join();
}

TEST(ManualResetEvent, StartsSetWhenAsked)
{
    ManualResetEvent event(true);
    EXPECT_TRUE(event.isSet());
    event.wait(); // returns at once
    event.reset();
    EXPECT_FALSE(event.waitFor(0));
}

TEST(ManualResetEvent, ResetClearsAnEarlierSet)
{
    // A set() followed by reset() before the waiter looks: the waiter must keep waiting.
    ManualResetEvent event;
    event.set();
    event.reset();
    std::atomic<bool> released{false};
    std::thread waiter([&] { released = event.waitFor(50); });
    waiter.join();
    EXPECT_FALSE(released.load());
}

} // namespace
} // namespace tavlo
