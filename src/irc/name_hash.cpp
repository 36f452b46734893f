/*
 * Draws both key halves from the system generator, so separate calls give unrelated hash keys.
 */
#include "irc/name_hash.h"

#include <QRandomGenerator>

namespace tavlo {

NameHashKey NameHashKey::random()
{
    QRandomGenerator* source = QRandomGenerator::system();
    NameHashKey key;
    key.k0 = source->generate64();
    key.k1 = source->generate64();
    return key;
}

} // namespace tavlo
