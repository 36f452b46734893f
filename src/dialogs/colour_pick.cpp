/*
 * Holds the foreground between two taps, with -1 for none yet, and builds the code from it.
 */
#include "dialogs/colour_pick.h"

namespace tavlo {

std::optional<QString> ColourPick::tap(int n)
{
    if (n < 0 || n >= SwatchCount) {
        return std::nullopt;
    }
    if (m_foreground < 0) {
        m_foreground = n;
        return std::nullopt;
    }
    // Taps on 4 and then 12 give the code character followed by "4,12".
    return QString(ColourCodeChar) + QString::number(m_foreground) + u',' + QString::number(n);
}

std::optional<QString> ColourPick::finish() const
{
    if (m_foreground < 0) {
        return std::nullopt;
    }
    return QString(ColourCodeChar) + QString::number(m_foreground);
}

} // namespace tavlo
