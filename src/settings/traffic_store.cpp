/*
 * Moves the two byte totals between memory and the settings store; the overloads without a key
 * open a default-constructed one for a single call and hand it on.
 */
#include "settings/traffic_store.h"

#include "settings/registry_key.h"
#include "settings/settings.h"

namespace tavlo {

TrafficTotals loadTrafficTotals(RegistryKey& key)
{
    TrafficTotals totals;
    totals.sent = key.readDword(SentTotalValue, 0);
    totals.received = key.readDword(ReceivedTotalValue, 0);
    return totals;
}

TrafficTotals loadTrafficTotals()
{
    RegistryKey key;
    return loadTrafficTotals(key);
}

bool saveTrafficTotals(RegistryKey& key, const TrafficTotals& totals)
{
    const bool written = key.writeDword(SentTotalValue, totals.sent) &&
                         key.writeDword(ReceivedTotalValue, totals.received);
    // A failed first write skips the second, and sync() runs when both went through.
    return written && key.sync();
}

bool saveTrafficTotals(const TrafficTotals& totals)
{
    RegistryKey key;
    return saveTrafficTotals(key, totals);
}

} // namespace tavlo
