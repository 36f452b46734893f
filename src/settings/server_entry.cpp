/*
 * Overlays an entry's built-in host, and plain-text port where needed, on the member initialisers;
 * an index outside 0..4 leaves the host empty.
 */
#include "settings/server_entry.h"

namespace tavlo {

ServerEntry ServerEntry::defaults(int index)
{
    ServerEntry entry;
    if (index >= 0 && index < ServerCount) {
        entry.Server = QString::fromLatin1(BuiltInHosts[static_cast<std::size_t>(index)]);
        if (!BuiltInHostsTakeTls[static_cast<std::size_t>(index)]) {
            entry.SSL = false;
            entry.Port = DefaultServerPort;
        }
    }
    return entry;
}

} // namespace tavlo
