// Which CTCP requests are answered, on a clock the test sets: one per sender in any 5 s,
// three in all in any 10 s, and the dropped ones counted per burst.

#include "presentation/ctcp_limiter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlo {
namespace {

using V = CtcpLimiter::Verdict;

// One call to the limiter and the verdict it must give; the tick is in milliseconds and unsigned
// 32-bit, so it may wrap.
struct Request {
    std::uint32_t at;
    const char* sender;
    V expected;
};

struct Case {
    const char* name;
    std::vector<Request> requests;
};

// Rows run in order on one limiter, so each verdict depends on those before it. A dropped request
// does not lengthen the sender's wait: BOB is dropped at 4999, yet bob is answered at 5000,
// counted from the answer at 0. In the wrap case 0xFFFFFF00 + 5000 comes out as 4744, which must
// still count as 5000 ms later.
TEST(CtcpLimiter, AnswersByTheLimits)
{
    const Case cases[] = {
        {"one sender: once per 5 s, in any letter case",
         {{0, "bob", V::Answer},
          {4999, "BOB", V::FirstDrop},
          {5000, "bob", V::Answer},
          {9000, "Bob", V::Drop},
          {10001, "bob", V::Answer}}},
        {"three in all per 10 s, whoever asks",
         {{0, "a", V::Answer},
          {1, "b", V::Answer},
          {2, "c", V::Answer},
          {3, "d", V::FirstDrop},
          {9999, "e", V::Drop},
          {10000, "f", V::Answer},
          {10001, "g", V::Answer},
          {10002, "h", V::Answer},
          {10003, "i", V::Drop}}},
        {"the window slides: an answer frees its place 10 s after it went",
         {{0, "a", V::Answer},
          {6000, "b", V::Answer},
          {7000, "c", V::Answer},
          {9999, "d", V::FirstDrop},
          {10000, "e", V::Answer},
          {15999, "f", V::Drop},
          {16000, "g", V::Answer}}},
        {"across the wrap of the tick count",
         {{0xFFFFFF00u, "a", V::Answer},
          {0xFFFFFF01u, "a", V::FirstDrop},
          {0xFFFFFF00u + 5000, "a", V::Answer}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new limiter for each case, so that no window or running burst leaks into the next one.
        CtcpLimiter limiter;
        for (const Request& r : c.requests) {
            SCOPED_TRACE(std::to_string(r.at) + " " + r.sender);
            EXPECT_EQ(limiter.request(r.sender, r.at), r.expected);
        }
    }
}

TEST(CtcpLimiter, ABurstEndsAfterTenQuietSecondsAndIsCountedOnce)
{
    CtcpLimiter limiter;
    EXPECT_EQ(limiter.msUntilBurstEnds(0), 0u) << "no burst yet";
    // 10 000 requests from 10 000 senders within one second.
    int answered = 0;
    // i / 10 puts ten requests on each tick from 0 to 999, so the last one arrives at 999 and sets
    // when the burst ends.
    for (std::uint32_t i = 0; i < 10000; ++i) {
        const std::string nick = "n" + std::to_string(i);
        answered += limiter.request(nick.c_str(), i / 10) == V::Answer ? 1 : 0;
    }
    EXPECT_EQ(answered, 3);
    EXPECT_EQ(limiter.msUntilBurstEnds(999), CtcpLimiter::BurstQuietMs);
    EXPECT_EQ(limiter.takeDroppedInEndedBurst(5000), 0u) << "still running";
    // The last request came at 999, so the burst ends at 10999, which is 5999 ms after 5000.
    EXPECT_EQ(limiter.msUntilBurstEnds(5000), 5999u);
    EXPECT_EQ(limiter.takeDroppedInEndedBurst(10999), 9997u);
    EXPECT_EQ(limiter.takeDroppedInEndedBurst(20000), 0u) << "counted once";
    EXPECT_EQ(limiter.msUntilBurstEnds(20000), 0u);

    // Less than 10 s without a request keeps the burst going.
    EXPECT_EQ(limiter.request("x", 30000), V::Answer);
    // FirstDrop again, not Drop: the earlier burst is over and this is a new one.
    EXPECT_EQ(limiter.request("x", 30001), V::FirstDrop);
    EXPECT_EQ(limiter.request("x", 34000), V::Drop);
    EXPECT_EQ(limiter.takeDroppedInEndedBurst(43999), 0u);
    // A burst whose end nobody took is counted when the next one starts.
    EXPECT_EQ(limiter.request("y", 60000), V::Answer);
    EXPECT_EQ(limiter.takeDroppedInEndedBurst(60000), 2u);
}

TEST(CtcpLimiter, BurstWithoutDropsHasNothingToReport)
{
    // A lone answered request gives no waiting time either, even 1 ms after it: only a burst with
    // drops needs its end reported.
    CtcpLimiter limiter;
    EXPECT_EQ(limiter.request("a", 0), V::Answer);
    EXPECT_EQ(limiter.msUntilBurstEnds(1), 0u);
    EXPECT_EQ(limiter.takeDroppedInEndedBurst(20000), 0u);
}

} // namespace
} // namespace tavlo
