/*
 * Cuts the steady clock down to 32 bits; wall-clock changes do not disturb it.
 */
#include "platform/tick.h"

#include <chrono>

namespace tavlo {

std::uint32_t tickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms)); // keeps the low 32 bits
}

std::uint32_t elapsedSince(std::uint32_t start)
{
    // From 0xFFFFFFF0 to 0x10 gives 0x20, 32 ms.
    return elapsedBetween(start, tickCount());
}

} // namespace tavlo
