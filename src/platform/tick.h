#pragma once

// The platform's millisecond tick: a 32-bit count that wraps about every 49.7 days, so
// differences are taken modulo 2^32.

#include <cstdint>

namespace tavlo {

/// Milliseconds of a monotonic clock, wrapping at 2^32. Safe from any thread.
std::uint32_t tickCount();

/// Milliseconds from `start` to `now`, correct across one wrap of the counter.
constexpr std::uint32_t elapsedBetween(std::uint32_t start, std::uint32_t now)
{
    return now - start; // unsigned arithmetic wraps modulo 2^32
}

/// Milliseconds since `start` (a former tickCount()).
std::uint32_t elapsedSince(std::uint32_t start);

} // namespace tavlo
