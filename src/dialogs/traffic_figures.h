#pragma once

// What the Traffic Counter dialog shows and what its reset does, window-free.

#include <QString>

#include <array>
#include <cstdint>

namespace tavlo {

struct TrafficCounters;

/// A counter as its value field shows it: "%i bytes" under 10 KB, "%i.%i KB" (tenths, the
/// rest dropped) under 100 KB, whole kibibytes "%i KB" from there on.
QString trafficAmount(std::uint32_t bytes);

/// The four value fields in the dialog's order: session sent and received, then the totals.
std::array<QString, 4> trafficFields(const TrafficCounters& counters);

/// "Reset Counters": all four counters become 0 and the totals ("send", "recv") are written
/// to the settings file. False when the file could not be written.
bool resetTrafficCounters(TrafficCounters& counters);

} // namespace tavlo
