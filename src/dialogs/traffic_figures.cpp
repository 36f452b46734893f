#include "dialogs/traffic_figures.h"

#include "catalogue/catalogue.h"
#include "irc/traffic_counters.h"
#include "settings/traffic_store.h"

namespace tavlo {

namespace {

constexpr char16_t KilobytesPattern[] = u"%i KB";
constexpr char16_t TenthsPattern[] = u"%i.%i KB";
constexpr char16_t BytesPattern[] = u"%i bytes";
constexpr char16_t OneBytePattern[] = u"%i byte";
constexpr std::uint32_t Kibibyte = 1024;
constexpr std::uint32_t BytesBelow = 10 * Kibibyte;
constexpr std::uint32_t TenthsBelow = 100 * Kibibyte;

} // namespace

QString trafficAmount(std::uint32_t bytes)
{
    // A few lines are a few hundred bytes: "0 KB" would say nothing happened.
    if (bytes < BytesBelow) {
        return catalogue::formatPattern(bytes == 1 ? OneBytePattern : BytesPattern,
                                        {static_cast<unsigned>(bytes)});
    }
    if (bytes < TenthsBelow) {
        const std::uint32_t tenths = bytes * 10 / Kibibyte;
        return catalogue::formatPattern(TenthsPattern, {static_cast<unsigned>(tenths / 10),
                                                        static_cast<unsigned>(tenths % 10)});
    }
    return catalogue::formatPattern(KilobytesPattern, {static_cast<unsigned>(bytes / Kibibyte)});
}

std::array<QString, 4> trafficFields(const TrafficCounters& counters)
{
    return {trafficAmount(counters.sentSession.load()),
            trafficAmount(counters.receivedSession.load()),
            trafficAmount(counters.sentTotal.load()), trafficAmount(counters.receivedTotal.load())};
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
