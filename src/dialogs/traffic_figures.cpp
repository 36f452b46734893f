#include "dialogs/traffic_figures.h"

#include "catalogue/catalogue.h"
#include "irc/traffic_counters.h"
#include "settings/traffic_store.h"

namespace tavlo {

namespace {

constexpr char16_t KilobytesPattern[] = u"%i KB";

} // namespace

QString trafficKilobytes(std::uint32_t bytes)
{
    return catalogue::formatPattern(KilobytesPattern, {static_cast<unsigned>(bytes / 1024)});
}

std::array<QString, 4> trafficFields(const TrafficCounters& counters)
{
    return {trafficKilobytes(counters.sentSession.load()),
            trafficKilobytes(counters.receivedSession.load()),
            trafficKilobytes(counters.sentTotal.load()),
            trafficKilobytes(counters.receivedTotal.load())};
}

bool resetTrafficCounters(TrafficCounters& counters)
{
    // No lock: bytes counted in the same instant by the worker may be lost, as they may be
    // at any reset while traffic flows.
    counters.sentSession.store(0);
    counters.receivedSession.store(0);
    counters.sentTotal.store(0);
    counters.receivedTotal.store(0);
    return saveTrafficTotals(TrafficTotals{0, 0});
}

} // namespace tavlo
