#pragma once

// How often the idle timer must be reset so that the device never suspends: two thirds of
// the shorter of its two suspend timeouts.

#include <cstdint>

namespace tavlo {

/// Timer period in milliseconds from the suspend timeouts in seconds (0 meaning never);
/// 0 when neither is set, so no timer is started.
constexpr std::uint32_t suspendGuardInterval(std::uint32_t acSeconds, std::uint32_t battSeconds)
{
    std::uint32_t timeout = acSeconds != 0 ? acSeconds : battSeconds;
    if (battSeconds != 0 && timeout >= battSeconds) {
        timeout = battSeconds;
    }
    return timeout * 2000u / 3u; // 32-bit arithmetic, remainder dropped
}

} // namespace tavlo
