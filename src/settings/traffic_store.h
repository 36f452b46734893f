#pragma once

// The persisted traffic totals: values "send" and "recv" of the settings file.

#include <cstdint>

namespace tavlo {

class RegistryKey;

/// Bytes sent and received over all runs; both wrap at 2^32.
struct TrafficTotals {
    std::uint32_t sent = 0;
    std::uint32_t received = 0;
};

/// Reads "send" and "recv" (0 when missing, and then written as 0).
TrafficTotals loadTrafficTotals(RegistryKey& key);
/// The same on the settings file; callable from any thread.
TrafficTotals loadTrafficTotals();

/// Writes "send" and "recv" and syncs; true when the file holds them.
bool saveTrafficTotals(RegistryKey& key, const TrafficTotals& totals);
/// The same on the settings file; callable from any thread (the worker saves after each
/// connection attempt).
bool saveTrafficTotals(const TrafficTotals& totals);

} // namespace tavlo
